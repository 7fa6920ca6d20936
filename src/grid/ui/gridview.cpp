/*
 * Shows a Grid in a Qt table view, with a second view laid over its left edge for the fixed
 * columns. The model offers the rows below the fixed ones as table rows, joins the fixed rows into
 * the header texts and turns the grid's notifications into Qt signals. Changes of the grid reach
 * the views through those signals, while presses, cursor moves and widths dragged by the user are
 * written back to it. The syncing_ flag keeps the current cell from echoing between the two
 * directions.
 */
#include "grid/ui/gridview.h"

#include "common/units.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>

namespace morvane {

namespace {

Qt::Alignment qtAlignment(Grid::Alignment a) {
    switch (a) {
    case Grid::Alignment::LeftTop:
        return Qt::AlignLeft | Qt::AlignTop;
    case Grid::Alignment::LeftCenter:
        return Qt::AlignLeft | Qt::AlignVCenter;
    case Grid::Alignment::CenterCenter:
        return Qt::AlignCenter;
    case Grid::Alignment::RightCenter:
        return Qt::AlignRight | Qt::AlignVCenter;
    }
    // Reached only by a value that is none of the enumerators.
    return Qt::AlignLeft | Qt::AlignVCenter;
}

} // namespace

GridModel::GridModel(Grid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
    grid_.setListener(this);
    // The row count is a copy, not asked of the grid at each call, because Qt requires a model's
    // count to change only between the begin and end calls of a reset or an insertion.
    rowCount_ = std::max(0, grid_.rows() - grid_.fixedRows());
}

// The grid is held by reference and must still exist here.
GridModel::~GridModel() {
    grid_.setListener(nullptr);
}

int GridModel::rowCount(const QModelIndex& parent) const {
    // A valid parent asks for the children of a cell, and cells of a table have none.
    return parent.isValid() ? 0 : rowCount_;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_.cols();
}

QString GridModel::displayText(QString text) {
    // The pairs go first: in the other order "a\r\nb" would become "a\n\nb", with an empty line
    // between.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        // The text returned may point into scratch, so scratch has to live until fromUtf8 has made
        // its copy.
        std::string scratch;
        const std::string_view v = grid_.cell(gridRow(index.row()), index.column(), scratch);
        QString text = QString::fromUtf8(v.data(), qsizetype(v.size()));
        if (role == Qt::ToolTipRole && text.isEmpty())
            return {};
        return text.contains(u'\r') ? displayText(text) : text;
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(qtAlignment(grid_.colAlignment(index.column())));
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= grid_.cols())
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        QStringList lines;
        // The second bound matters when the grid has fewer rows than it calls fixed.
        for (int r = 0; r < grid_.fixedRows() && r < grid_.rows(); ++r)
            lines << displayText(grid_.textMatrix(r, section));
        return lines.join(u'\n');
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(qtAlignment(grid_.colAlignment(section)));
    default:
        return {};
    }
}

void GridModel::gridReset() {
    beginResetModel();
    rowCount_ = std::max(0, grid_.rows() - grid_.fixedRows());
    endResetModel();
    // Both signals wait for the end of the reset, which clears the views' current cell: the sizes
    // are put back first, then the grid's own current cell is shown again.
    emit geometryChanged();
    emit currentCellChanged();
}

void GridModel::gridCellChanged(int row, int col) {
    // A fixed row has no model index; its text is part of the header, so the header's section is
    // announced instead.
    if (row < grid_.fixedRows()) {
        emit headerDataChanged(Qt::Horizontal, col, col);
        return;
    }
    const QModelIndex i = index(modelRow(row), col);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

void GridModel::gridCurrentChanged() {
    emit currentCellChanged();
}

void GridModel::gridRowsAppended(int first, int last) {
    beginInsertRows({}, modelRow(first), modelRow(last));
    rowCount_ = std::max(0, grid_.rows() - grid_.fixedRows());
    endInsertRows();
}

void GridModel::gridGeometryChanged() {
    emit geometryChanged();
}

namespace {

// Both views of a grid: no row header, rows of fixed height (so a million rows
// scroll at once), the column header's mouse events going to the grid's view.
void setUpHeaders(QTableView& view, QObject* headerEvents) {
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The style's own minimum could be larger than a row or column the grid asks for.
    view.verticalHeader()->setMinimumSectionSize(1);
    view.horizontalHeader()->setMinimumSectionSize(1);
    view.horizontalHeader()->setSectionsClickable(false);
    view.horizontalHeader()->setHighlightSections(false);
    // The filter sits on the viewport because that is the widget which receives a header's mouse
    // events, not the header itself.
    view.horizontalHeader()->viewport()->installEventFilter(headerEvents);
}

} // namespace

// The fixed columns, drawn over the left edge of the grid's view. It shares the
// view's model and selection, scrolls up and down with it and passes its mouse
// events to it, so windows see one grid whichever part was clicked.
class FrozenColumnsView final : public QTableView {
public:
    explicit FrozenColumnsView(GridView* owner) : QTableView(owner), owner_(owner) {
        setObjectName(QStringLiteral("frozenColumns"));
        setModel(owner->model());
        // This has to follow setModel, which gives the view a new selection model of its own.
        setSelectionModel(owner->selectionModel());
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(owner->selectionMode());
        setSelectionBehavior(owner->selectionBehavior());
        setCornerButtonEnabled(false);
        setUpHeaders(*this, owner);
        // Both scroll bars hold the same range: the views are equally high.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, owner->verticalScrollBar(),
                &QScrollBar::setValue);
        // The two connections do not run in a circle, since a scroll bar emits valueChanged only
        // when its value really changes.
        connect(owner->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(),
                &QScrollBar::setValue);
        hide();
    }

protected:
    // The same steps as a press in the grid's view: the grid gets its cell, Qt updates the
    // selection, and mousePressed follows with a position converted from this viewport.
    void mousePressEvent(QMouseEvent* event) override {
        owner_->beforePress(indexAt(event->position().toPoint()));
        QTableView::mousePressEvent(event);
        owner_->afterPress(event, viewport());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QTableView::mouseReleaseEvent(event);
        owner_->afterRelease(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QTableView::mouseDoubleClickEvent(event);
        owner_->afterDoubleClick(event);
    }
    // The grid's view scrolls both: this one must not move sideways.
    void scrollTo(const QModelIndex&, ScrollHint) override {}

private:
    GridView* owner_;
};

GridView::GridView(Grid& grid, QWidget* parent)
    : QTableView(parent), model_(new GridModel(grid, this)) {
    setModel(model_);
    setUpHeaders(*this, this);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Built only after the settings above, because its constructor copies the model, the selection
    // model and the selection modes from this view.
    frozen_ = new FrozenColumnsView(this);
    // Widths are kept equal in both directions, and the comparisons end the echo. If the user
    // drags a fixed column in the overlay from 80 to 100, the handler below sets 100 here; this
    // one then finds the overlay at 100 already, and only places it anew and notes the column.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int w) {
        if (col < frozenCount() && frozen_->columnWidth(col) != w)
            frozen_->setColumnWidth(col, w);
        placeFrozenColumns();
        headerResized(col);
    });
    connect(frozen_->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int col, int, int w) {
                // Hiding the other columns there resizes them too; only a fixed
                // column the user widened counts.
                if (col < frozenCount() && w > 0 && columnWidth(col) != w)
                    setColumnWidth(col, w);
            });

    connect(model_, &GridModel::geometryChanged, this, &GridView::applyGeometry);
    connect(model_, &GridModel::currentCellChanged, this, &GridView::showGridCurrent);
    // The model emitted nothing while it was built, so the first sizes and the first current cell
    // are fetched by hand.
    applyGeometry();
    showGridCurrent();
}

int GridView::headerHeight() const {
    int h = 0;
    for (int r = 0; r < grid().fixedRows() && r < grid().rows(); ++r)
        h += units::twipsToPixels(grid().rowHeight(r));
    return h;
}

// Brings the grid's font, widths and heights to both views. The overlay is synchronised after this
// view's columns and header, from which it copies, and scrolling comes last because the position
// of the top row depends on the heights above it.
void GridView::applyGeometry() {
    const Grid& g = grid();
    QFont f = font();
    if (g.fontSize() > 0 && f.pointSizeF() != g.fontSize()) {
        f.setPointSizeF(g.fontSize());
        setFont(f);
        horizontalHeader()->setFont(f);
    }
    setWordWrap(g.wordWrap());
    horizontalHeader()->setSectionResizeMode(g.allowUserResizing() ? QHeaderView::Interactive
                                                                   : QHeaderView::Fixed);
    for (int c = 0; c < g.cols(); ++c) {
        const int w = units::twipsToPixels(g.colWidth(c));
        // A width of 0 hides the column and leaves its section size alone, so no column is resized
        // to nothing.
        setColumnHidden(c, w == 0);
        if (w > 0 && columnWidth(c) != w)
            setColumnWidth(c, w);
    }
    const int header = headerHeight();
    horizontalHeader()->setVisible(header > 0);
    if (header > 0)
        horizontalHeader()->setFixedHeight(header);
    const int defaultHeight = units::twipsToPixels(Grid::DefaultRowHeight);
    // The default comes before the rows' own heights, since it also applies to rows already there
    // and would undo them.
    verticalHeader()->setDefaultSectionSize(defaultHeight);
    frozen_->verticalHeader()->setDefaultSectionSize(defaultHeight);
    // Only rows whose height was set differ from the default; a loop over the
    // texts' rows costs nothing next to one section resize per row.
    for (int r = g.fixedRows(); r < g.rows(); ++r) {
        const int h = units::twipsToPixels(g.rowHeight(r));
        if (h != defaultHeight) {
            setRowHeight(model_->modelRow(r), h);
            frozen_->setRowHeight(model_->modelRow(r), h);
        }
    }
    syncFrozenColumns();
    // A top row among the fixed rows or past the end leaves the scroll position as it is.
    if (g.topRow() >= g.fixedRows() && g.topRow() < g.rows()) {
        const int top = model_->modelRow(g.topRow());
        if (rowAt(0) != top)
            scrollTo(model_->index(top, 0), QAbstractItemView::PositionAtTop);
    }
}

QTableView* GridView::frozenView() const {
    return frozen_;
}

int GridView::frozenCount() const {
    // A grid may name more fixed columns than it has: 5 fixed of 3 columns gives 3.
    return std::clamp(grid().fixedCols(), 0, grid().cols());
}

// Adds this view's pixel widths rather than converting the grid's twips, so the overlay ends
// exactly on a column's edge.
int GridView::frozenWidth() const {
    int w = 0;
    for (int c = 0; c < frozenCount(); ++c)
        if (!isColumnHidden(c))
            w += columnWidth(c);
    return w;
}

// The grid's view keeps its fixed columns underneath, so its column positions still count them;
// the overlay repeats their look and hides every other column.
void GridView::syncFrozenColumns() {
    const int n = frozenCount();
    if (n == 0) {
        frozen_->hide();
        return;
    }
    frozen_->setFont(font());
    frozen_->horizontalHeader()->setFont(horizontalHeader()->font());
    frozen_->setWordWrap(wordWrap());
    frozen_->horizontalHeader()->setSectionResizeMode(horizontalHeader()->sectionResizeMode(0));
    // isHidden tells what was set on the header itself; isVisible would also be false while the
    // window is not shown yet, as during construction.
    frozen_->horizontalHeader()->setVisible(!horizontalHeader()->isHidden());
    frozen_->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    for (int c = 0; c < model_->columnCount(); ++c) {
        const bool hidden = c >= n || isColumnHidden(c);
        frozen_->setColumnHidden(c, hidden);
        if (!hidden && frozen_->columnWidth(c) != columnWidth(c))
            frozen_->setColumnWidth(c, columnWidth(c));
    }
    placeFrozenColumns();
}

void GridView::placeFrozenColumns() {
    // Qt can call updateGeometries, and so this method, before the constructor has built the
    // overlay.
    if (!frozen_)
        return;
    const int w = std::min(frozenWidth(), viewport()->width());
    if (frozenCount() == 0 || w <= 0) {
        frozen_->hide();
        return;
    }
    const QRect area = viewport()->geometry();
    frozen_->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    // The overlay covers the header as well as the rows, so it starts at the frame, not at the
    // viewport. QRect::bottom() is the last row of pixels inside, hence the 1: with a frame of 1
    // and a viewport from 21, 100 high, bottom is 120 and the height 120, ending where the
    // viewport ends.
    frozen_->setGeometry(area.left(), frameWidth(), w, area.bottom() + 1 - frameWidth());
    frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
    frozen_->show();
}

// The overlay is no part of Qt's layout of this view, so it is placed again whenever that layout
// is recomputed.
void GridView::updateGeometries() {
    QTableView::updateGeometries();
    placeFrozenColumns();
}

// Qt takes the whole viewport as visible and would leave a cell hidden under the overlay. Such a
// cell is moved out by the missing pixels: with an overlay 120 wide and the cell's left edge at
// 50, the scroll value changes by -70. This relies on the horizontal scroll mode being per pixel.
void GridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const int n = frozenCount();
    if (n == 0 || !index.isValid() || frozen_->isHidden()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    const int sideways = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    if (index.column() < n) {
        // A fixed column is always in sight; only the rows need to move.
        horizontalScrollBar()->setValue(sideways);
        return;
    }
    const int left = visualRect(index).left();
    const int covered = frozenWidth();
    if (left < covered)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + left - covered);
}

// Moves by keyboard get the same shift as in scrollTo, made here for the cell the cursor is about
// to enter.
QModelIndex GridView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    const QModelIndex next = QTableView::moveCursor(cursorAction, modifiers);
    if (next.isValid() && next.column() >= frozenCount() && !frozen_->isHidden()) {
        const int left = visualRect(next).left();
        const int covered = frozenWidth();
        if (left < covered)
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + left - covered);
    }
    return next;
}

// Turns an x of this view, frame included, into twips of the grid. Left of the viewport the answer
// is 0, and -1 means beyond the last column. Where the overlay lies on top, the column is looked
// up there, since the columns beneath it may be scrolled.
double GridView::twipsX(double x) const {
    const double inViewport = x - viewport()->geometry().left();
    const QTableView* over = !frozen_->isHidden() && inViewport < frozen_->width()
                                 ? static_cast<const QTableView*>(frozen_)
                                 : this;
    const int col = over->columnAt(int(inViewport));
    if (col < 0)
        return inViewport < 0 ? 0 : -1;
    // Within the column the pixels count in twips; the column's left edge comes
    // from the grid, so rounded pixel widths do not add up to a wrong column.
    const double offset = (inViewport - over->columnViewportPosition(col)) * units::TwipsPerPixel;
    const int width = grid().colWidth(col);
    // The clamp keeps the result inside the column found: for one 1000 twips wide the offset stops
    // at 999, even where the rounded pixels would reach into the next.
    return grid().colPos(col) + std::clamp(offset, 0.0, double(std::max(width - 1, 0)));
}

// From the grid to the view. A current cell without a model index, such as one in a fixed row,
// leaves the view's own cell unchanged.
void GridView::showGridCurrent() {
    if (syncing_)
        return;
    const Grid& g = grid();
    const QModelIndex wanted = model_->index(model_->modelRow(g.row()), g.col());
    if (!wanted.isValid() || wanted == currentIndex())
        return;
    // setCurrentIndex calls currentChanged, which must not write the same cell back to the grid.
    syncing_ = true;
    selectionModel()->setCurrentIndex(wanted, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (syncing_ || !current.isValid())
        return;
    // Row and column are set one after the other; without the flag, a notification between them
    // could send the view to the new row in the old column.
    syncing_ = true;
    Grid& g = grid();
    const int row = model_->gridRow(current.row());
    if (g.row() != row)
        g.setRow(row);
    if (g.col() != current.column())
        g.setCol(current.column());
    syncing_ = false;
}

// The widget must lie inside this view, as mapTo requires. With a viewport at (1, 21), a press at
// (10, 5) becomes (11, 26).
QPointF GridView::gridPos(QWidget* from, QPointF pos) const {
    return QPointF(from->mapTo(this, QPoint(0, 0))) + pos;
}

void GridView::mousePressEvent(QMouseEvent* event) {
    beforePress(indexAt(event->position().toPoint()));
    QTableView::mousePressEvent(event);
    afterPress(event, viewport());
}

// Gives the grid the pressed cell before Qt handles the press, so listeners of mousePressed and of
// selection changes find it current. A press beside the cells keeps the old one. The flag leaves
// moving the view's cell to Qt's own handler, which also treats the selection.
void GridView::beforePress(const QModelIndex& pressed) {
    if (!pressed.isValid())
        return;
    syncing_ = true;
    grid().setRow(model_->gridRow(pressed.row()));
    grid().setCol(pressed.column());
    syncing_ = false;
}

void GridView::afterPress(QMouseEvent* event, QWidget* from) {
    // A press of another button drops a pending click as well.
    clickPending_ = event->button() == Qt::LeftButton;
    emit mousePressed(event->button(), event->modifiers(), gridPos(from, event->position()));
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    afterRelease(event);
}

// Every left release sends a click, pending or not. A double-click on one cell therefore gives
// mousePressed, clicked, doubleClicked and, at the second release, clicked again.
void GridView::afterRelease(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emitClick();
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt itself calls mousePressEvent from here when the cell is not the one pressed last, which
    // makes a click pending again; so afterDoubleClick has to come second.
    QTableView::mouseDoubleClickEvent(event);
    afterDoubleClick(event);
}

void GridView::afterDoubleClick(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Windows read at the double-click what they noted at the click, so a
        // click always comes first, even when the second press brings no release
        // before the double-click.
        if (clickPending_)
            emitClick();
        emit doubleClicked();
    }
}

void GridView::emitClick() {
    clickPending_ = false;
    emit clicked();
}

// Only resizes during a header press are the user's; those made by applyGeometry at other times
// find no press and are not noted. Each column is listed once, however many steps the drag takes.
void GridView::headerResized(int col) {
    if (headerPress_ && !headerPress_->resized.contains(col))
        headerPress_->resized << col;
}

namespace {

// True when x (in the header's viewport) is on the border between two columns,
// where a press starts widening the column on its left.
bool onColumnBorder(const QHeaderView* header, double x) {
    if (header->sectionResizeMode(0) != QHeaderView::Interactive)
        return false;
    const int grip = header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header);
    const int col = header->logicalIndexAt(int(x));
    if (col < 0)
        return false;
    const int left = header->sectionViewportPosition(col);
    const int right = left + header->sectionSize(col);
    const bool first = header->visualIndex(col) == 0;
    // With a grip of 4 and a column from 100 to 180, the border is 176 to 180 on the right and 100
    // to 103 on the left, where the column before it is widened. The first column has none before
    // it, so its left edge does not count.
    return right - x <= grip || (!first && x - left < grip);
}

} // namespace

void GridView::headerPressed(QWidget* header, QMouseEvent* event) {
    HeaderPress press;
    press.header = header;
    press.at = event->position();
    press.gridAt = gridPos(header, event->position());
    // Decided at the press, because the edges move along while a column is dragged. The header
    // view is the parent of the viewport that got the event.
    press.border = onColumnBorder(qobject_cast<QHeaderView*>(header->parentWidget()), press.at.x());
    headerPress_ = press;
}

// A release ends in one of three ways: resized columns are stored in the grid, a press on a border
// or a drag does nothing, and the rest is a header click. The caller must have checked that a
// press is noted.
void GridView::headerReleased(QMouseEvent* event) {
    const HeaderPress press = *headerPress_;
    // Cleared first, so column resizes set off by the calls below are not noted as the user's.
    headerPress_.reset();
    if (!press.resized.isEmpty()) {
        // The grid keeps the widths the user gave, as commands read them there.
        for (int col : press.resized)
            if (!isColumnHidden(col) && columnWidth(col) > 0)
                grid().setColWidth(col, units::pixelsToTwips(columnWidth(col)));
        return;
    }
    // The lengths across and down are added: with a drag distance of 10, a move by 4 and 3 counts
    // as 7 and is still a click.
    const bool moved =
        (event->position() - press.at).manhattanLength() >= QApplication::startDragDistance();
    if (!press.border && !moved)
        emit headerClicked(press.gridAt);
}

// Watches both headers and reports their mouse events as the cells' are reported. The events are
// passed on to the base class, not consumed, so Qt's own widening of columns goes on working.
bool GridView::eventFilter(QObject* watched, QEvent* event) {
    const bool header = watched == horizontalHeader()->viewport() ||
                        (frozen_ && watched == frozen_->horizontalHeader()->viewport());
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick;
    if (header && mouse) {
        auto* me = static_cast<QMouseEvent*>(event);
        switch (type) {
        case QEvent::MouseButtonPress:
            clickPending_ = me->button() == Qt::LeftButton;
            if (me->button() == Qt::LeftButton)
                headerPressed(static_cast<QWidget*>(watched), me);
            emit mousePressed(me->button(), me->modifiers(),
                              gridPos(static_cast<QWidget*>(watched), me->position()));
            break;
        case QEvent::MouseButtonRelease:
            if (me->button() == Qt::LeftButton) {
                // clicked is sent even after a column was widened; only headerClicked depends on
                // how the press went.
                emitClick();
                // A release counts as a header click only in the header where the press began.
                if (headerPress_ && headerPress_->header == watched)
                    headerReleased(me);
            }
            break;
        // Qt sends this event in place of the second press, so no new header press is noted: the
        // release after it sends clicked but no second headerClicked.
        case QEvent::MouseButtonDblClick:
            if (me->button() == Qt::LeftButton) {
                if (clickPending_)
                    emitClick();
                emit doubleClicked();
            }
            break;
        default:
            break;
        }
    }
    return QTableView::eventFilter(watched, event);
}

} // namespace morvane
