/*
 * Shows a Grid in a Qt table view. GridModel listens to the grid and turns its notices into model
 * signals; the grid's fixed rows become the horizontal header and the remaining rows the model's
 * rows. GridView takes sizes, font and scroll position from the grid and keeps the current cell
 * equal on both sides, with syncing_ stopping one side's change from coming back as a new one.
 * Mouse events on the cells and on the header leave as the same three signals.
 */
#include "app/ui/gridview.h"

#include "common/units.h"

#include <QHeaderView>
#include <QMouseEvent>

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
    return Qt::AlignLeft | Qt::AlignVCenter;
}

} // namespace

GridModel::GridModel(Grid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
    // The grid calls back into this model until the destructor takes the listener away again, so
    // the grid must outlive the model.
    grid_.setListener(this);
}

GridModel::~GridModel() {
    grid_.setListener(nullptr);
}

int GridModel::rowCount(const QModelIndex& parent) const {
    // Ten grid rows with one fixed give nine model rows. The lower bound of 0 covers a grid with
    // fewer rows than fixed rows. A valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : std::max(0, grid_.rows() - grid_.fixedRows());
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_.cols();
}

QString GridModel::displayText(QString text) {
    // The pair goes first; otherwise each "\r\n" would turn into two line breaks.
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
        std::string_view v = grid_.cell(gridRow(index.row()), index.column());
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
        // Several fixed rows share one header section: the texts "A" and "B" are shown as two
        // lines.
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
    endResetModel();
    // The view loses its current index in a reset, so these signals have to come after it: the
    // sizes are applied again, then the grid's current cell is selected again.
    emit geometryChanged();
    emit currentCellChanged();
}

void GridModel::gridCellChanged(int row, int col) {
    // Fixed rows have no model index. With one fixed row, a change in row 0 is a header change and
    // one in row 3 concerns model row 2.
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

void GridModel::gridGeometryChanged() {
    emit geometryChanged();
}

GridView::GridView(Grid& grid, QWidget* parent)
    : QTableView(parent), model_(new GridModel(grid, this)) {
    setModel(model_);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Without this the style's own minimum would make very low rows and, for the header below,
    // narrow columns larger than the grid asks.
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    // Presses on the header go to its viewport and not to this view's mouse handlers;
    // eventFilter() picks them up there.
    horizontalHeader()->viewport()->installEventFilter(this);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    connect(model_, &GridModel::geometryChanged, this, &GridView::applyGeometry);
    connect(model_, &GridModel::currentCellChanged, this, &GridView::showGridCurrent);
    // The grid may have been filled before the connections existed, so its present state is
    // applied once by hand.
    applyGeometry();
    showGridCurrent();
}

int GridView::headerHeight() const {
    int h = 0;
    for (int r = 0; r < grid().fixedRows() && r < grid().rows(); ++r)
        h += units::twipsToPixels(grid().rowHeight(r));
    return h;
}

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
        // Width 0 means a hidden column. Showing it again comes before the comparison below,
        // because a hidden column reports a width of 0.
        setColumnHidden(c, w == 0);
        if (w > 0 && columnWidth(c) != w)
            setColumnWidth(c, w);
    }
    const int header = headerHeight();
    horizontalHeader()->setVisible(header > 0);
    if (header > 0)
        horizontalHeader()->setFixedHeight(header);
    const int defaultHeight = units::twipsToPixels(Grid::DefaultRowHeight);
    verticalHeader()->setDefaultSectionSize(defaultHeight);
    // Only rows whose height was set differ from the default; a loop over the
    // texts' rows costs nothing next to one section resize per row.
    for (int r = g.fixedRows(); r < g.rows(); ++r) {
        const int h = units::twipsToPixels(g.rowHeight(r));
        if (h != defaultHeight)
            setRowHeight(model_->modelRow(r), h);
    }
    if (g.topRow() >= g.fixedRows() && g.topRow() < g.rows()) {
        const int top = model_->modelRow(g.topRow());
        // Scrolls only when another row is at the top.
        if (rowAt(0) != top)
            scrollTo(model_->index(top, 0), QAbstractItemView::PositionAtTop);
    }
}

void GridView::showGridCurrent() {
    // The change came from this view, which already shows the cell.
    if (syncing_)
        return;
    const Grid& g = grid();
    const QModelIndex wanted = model_->index(model_->modelRow(g.row()), g.col());
    // The index is invalid when the grid's current cell lies in a fixed row or the grid has no
    // rows to show; the view then keeps its own current cell.
    if (!wanted.isValid() || wanted == currentIndex())
        return;
    syncing_ = true;
    // This call leads straight into currentChanged(), where syncing_ keeps the cell from being
    // written back to the grid.
    selectionModel()->setCurrentIndex(wanted, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (syncing_ || !current.isValid())
        return;
    // Row and column are set one after the other. On a move from row 2, column 1 to row 5, column
    // 3 the grid stands at row 5, column 1 in between; without the flag a notice at that moment
    // would send the view there.
    syncing_ = true;
    Grid& g = grid();
    const int row = model_->gridRow(current.row());
    if (g.row() != row)
        g.setRow(row);
    if (g.col() != current.column())
        g.setCol(current.column());
    syncing_ = false;
}

QPointF GridView::gridPos(QWidget* from, QPointF pos) const {
    return QPointF(from->mapTo(this, QPoint(0, 0))) + pos;
}

void GridView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex pressed = indexAt(event->position().toPoint());
    if (pressed.isValid()) {
        // The grid moves to the pressed cell before mousePressed() is emitted, so receivers can
        // read the cell from the grid. A press beside the cells leaves the grid's current cell as
        // it was.
        syncing_ = true;
        grid().setRow(model_->gridRow(pressed.row()));
        grid().setCol(pressed.column());
        syncing_ = false;
    }
    QTableView::mousePressEvent(event);
    clickPending_ = event->button() == Qt::LeftButton;
    emit mousePressed(event->button(), event->modifiers(), gridPos(viewport(), event->position()));
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emitClick();
}

// An ordinary double-click arrives as press, release, double-click, release and gives clicked,
// doubleClicked, clicked. The first release has cleared clickPending_, so no further click is
// added before doubleClicked.
void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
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
    // Cleared before the signal: a slot may run its own event loop, and a double-click handled
    // there must not report the same click again.
    clickPending_ = false;
    emit clicked();
}

bool GridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == horizontalHeader()->viewport()) {
        // The cast is made before the type is known; the pointer may be used only in the mouse
        // cases below.
        auto* me = static_cast<QMouseEvent*>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            clickPending_ = me->button() == Qt::LeftButton;
            // Unlike a press on a cell, a press on the header does not move the grid's current
            // cell.
            emit mousePressed(me->button(), me->modifiers(),
                              gridPos(horizontalHeader()->viewport(), me->position()));
            break;
        case QEvent::MouseButtonRelease:
            if (me->button() == Qt::LeftButton)
                emitClick();
            break;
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
    // The event is passed on, so the header still does its own work, such as resizing columns.
    return QTableView::eventFilter(watched, event);
}

} // namespace morvane
