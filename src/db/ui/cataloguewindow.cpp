/*
 * Shows the current database's tables in a grid and turns menu choices, right clicks and double
 * clicks into work on the current row. The grid holds the data and the view draws it; commands
 * read a table's name and position from the grid's text, then ask the session for a designer or
 * browser, or pass the grid to the catalogue functions. Failures come back as results and are
 * shown through the prompt. The session's signals lead back here to refill the list, update a
 * record count or set the menu again. An import runs inside one call while events still arrive, so
 * a close during it is put off until it has ended.
 */
#include "db/ui/cataloguewindow.h"

#include "app/session.h"
#include "common/filedialog.h"
#include "common/leadingnumber.h"
#include "common/prompt.h"
#include "common/units.h"
#include "db/catalogue.h"
#include "db/cataloguecommands.h"
#include "db/tabledesigner.h"
#include "exchange/import.h"
#include "grid/ui/gridview.h"
#include "ui/lineinputdialog.h"
#include "ui/progresswindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>

namespace morvane {

namespace {

// The window's height in twips; it is as wide as its columns need.
constexpr int WindowHeight = 6180;
// The grid sits this far from the client area's left and top edges and is
// this much smaller than the client area.
constexpr int GridMargin = 5;
// Less than twice the margin would not centre the grid: a client 400 wide gives a grid 389 wide at
// 5, which leaves 6 at the right.
constexpr int GridShrink = 11;

// The import's questions and progress in the window: the name dialog, the
// progress window of the frame, the hourglass and the catalogue's refresh.
// The progress window is modal while it shows, so that the events the import
// lets through cannot reach a command that closes the database it holds.
class WindowImportHandler final : public ImportHandler {
public:
    WindowImportHandler(CatalogueWindow& catalogue, Prompt& prompt)
        : catalogue_(catalogue), prompt_(prompt) {}
    // An import that ends without reporting 100 leaves the hourglass set; it is taken back here.
    ~WindowImportHandler() override {
        if (waiting_)
            QGuiApplication::restoreOverrideCursor();
    }

    bool askRename(const QString&, const QString& question) override {
        return prompt_.ask(titles::Notice, question, Prompt::Icon::Question);
    }
    // A dialog that gives no name yields an empty string, so the import sees a cancelled dialog
    // and an empty name alike. Events are processed before returning so that the windows the
    // dialog covered can repaint before the import goes on.
    QString newTableName(const QString&, const QString& proposed) override {
        const auto name = LineInputDialog::ask(&catalogue_, importtexts::RenameCaption,
                                               importtexts::RenameLabel, proposed);
        QCoreApplication::processEvents();
        return name.value_or(QString());
    }
    // The value picks the step: 0 or less starts, 100 or more ends, and anything between only
    // moves the bar, cut to a whole number (42.7 shows as 42). Without a progress window it
    // returns before the cursor is touched, so there is no hourglass either.
    void reportProgress(float value, const QString& caption) override {
        ProgressWindow* progress = progressWindow();
        if (!progress)
            return;
        if (value <= 0) {
            // Qt does not apply a new modality to a window that is already visible, so it is set
            // before showing.
            if (!progress->isVisible())
                progress->setWindowModality(Qt::ApplicationModal);
            progress->showProgress();
            if (!caption.isEmpty())
                progress->setCaption(caption);
            progress->setValue(0);
            // Qt stacks override cursors. A start reported twice must push only one, because the
            // end restores only one.
            if (!waiting_)
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            waiting_ = true;
        } else if (value >= 100) {
            progress->setValue(100);
            progress->closeProgress();
            // The frame owns this window and may use it again, so the modality set for the import
            // is taken back once it is closed.
            progress->setWindowModality(Qt::NonModal);
            if (waiting_)
                QGuiApplication::restoreOverrideCursor();
            waiting_ = false;
        } else {
            if (!caption.isEmpty())
                progress->setCaption(caption);
            progress->setValue(int(value));
        }
    }
    void refreshCatalogue() override { catalogue_.refresh(); }
    bool keepPartial(const QString&, const QString& question) override {
        return prompt_.ask(titles::Notice, question, Prompt::Icon::Question);
    }

private:
    ProgressWindow* progressWindow() { return catalogue_.progressWindow(); }

    CatalogueWindow& catalogue_;
    Prompt& prompt_;
    // True while this handler has an override cursor on Qt's stack that it must still restore.
    bool waiting_ = false;
};

} // namespace

// A dialog-type window for the window system: one owned by (transient for) the
// main window, which window managers keep above it, yet with the buttons of
// an ordinary window.
CatalogueWindow::CatalogueWindow(Session& session, Prompt& prompt, FileDialog& fileDialog,
                                 QWidget* owner)
    : QMainWindow(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      session_(session), prompt_(prompt), fileDialog_(fileDialog), view_(new GridView(grid_)) {
    setObjectName(QStringLiteral("TableListFrm"));
    // The window must be created with new: an accepted close deletes it. A close that is ignored,
    // as during an import, leaves it alive.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* client = new QWidget(this);
    // The grid follows the client area's size, not the window's, since the menu bar takes part of
    // the window's height.
    client->installEventFilter(this);
    setCentralWidget(client);
    // The view was made without a parent, on a grid that is declared before it and so already
    // exists. From here the client widget is its parent.
    view_->setParent(client);
    view_->setObjectName(QStringLiteral("MSFlexGrid1"));
    connect(view_, &GridView::mousePressed, this, &CatalogueWindow::onPressed);
    connect(view_, &GridView::clicked, this, &CatalogueWindow::onClicked);
    connect(view_, &GridView::doubleClicked, this, &CatalogueWindow::onDoubleClicked);
    // A browser reports its table's record count as it closes.
    connect(&session_, &Session::tableRecordCountChanged, this,
            [this](const QString& table, qint64 count) {
                setTableRecordCount(grid_, table, count, false);
            });
    connect(&session_, &Session::tableListChanged, this, &CatalogueWindow::fillGrid);
    connect(&session_, &Session::settingsChanged, this, &CatalogueWindow::updateMenu);

    buildMenu();

    initGrid();
    // Keeps the width that initGrid has just set from the columns, so it has to come after it.
    resize(width(), units::twipsToPixels(WindowHeight));
    int top = 0;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        top = screen->availableGeometry().top() +
              (screen->availableGeometry().height() - frameGeometry().height()) / 2;
    // At the left edge, centred vertically in the available area. A frame taller than that area
    // gives a negative top, such as (300 - 400) / 2 = -50, which becomes 0 so the title bar stays
    // reachable.
    move(0, std::max(top, 0));
}

CatalogueWindow::~CatalogueWindow() {
    // The view listens to the grid, which goes before the window's children.
    delete view_;
}

void CatalogueWindow::buildMenu() {
    operate_ = menuBar()->addMenu(QStringLiteral("数据库之表操作"));
    operate_->setObjectName(QStringLiteral("idm_Operate"));
    connect(operate_, &QMenu::aboutToShow, this, &CatalogueWindow::updateMenu);

    // The object name is the key by which updateMenu finds the action again, so the two lists of
    // names must stay the same.
    auto add = [this](const char* name, const QString& caption) {
        QAction* a = operate_->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    connect(add("idm_AddTable", QStringLiteral("添加 新表")), &QAction::triggered, this,
            &CatalogueWindow::addTable);
    connect(add("idm_ModifyTable", QStringLiteral("修改 当前表")), &QAction::triggered, this,
            &CatalogueWindow::modifyTable);
    connect(add("idm_ViewFields", QStringLiteral("查看 表字段")), &QAction::triggered, this,
            &CatalogueWindow::viewFields);
    connect(add("idm_BrowseTable", QStringLiteral("浏览 表数据")), &QAction::triggered, this,
            &CatalogueWindow::browseTable);
    connect(add("idm_DeleteTable", QStringLiteral("删除 当前表")), &QAction::triggered, this,
            &CatalogueWindow::deleteTable);
    connect(add("idm_Refresh", QStringLiteral("刷新 本列表")), &QAction::triggered, this,
            &CatalogueWindow::refresh);
    connect(add("idm_EmptyDB", QStringLiteral("清空 当前表")), &QAction::triggered, this,
            &CatalogueWindow::emptyTable);
    connect(add("idm_ImportDB", QStringLiteral("导入 数据")), &QAction::triggered, this,
            &CatalogueWindow::importData);
    operate_->addSeparator()->setObjectName(QStringLiteral("idm_Sep2"));
    connect(add("idm_Close", QStringLiteral("关闭窗口")), &QAction::triggered, this,
            &QWidget::close);
    // Comes after the last add, because updateMenu looks up the actions by name and uses them
    // without a null check.
    updateMenu();
}

void CatalogueWindow::updateMenu() {
    const CatalogueMenuState s =
        catalogueMenuEnabling(session_.openWindowCount() > 0, session_.settings().tableCanModify);
    auto set = [this](const char* name, bool enabled) {
        findChild<QAction*>(QString::fromLatin1(name))->setEnabled(enabled);
    };
    set("idm_AddTable", s.addTable);
    set("idm_ModifyTable", s.modifyTable);
    set("idm_ViewFields", s.viewFields);
    set("idm_BrowseTable", s.browseTable);
    set("idm_DeleteTable", s.deleteTable);
    set("idm_Refresh", s.refresh);
    set("idm_EmptyDB", s.emptyTable);
    set("idm_ImportDB", s.importData);
    set("idm_Close", s.close);
}

void CatalogueWindow::initGrid() {
    initCatalogueGrid(grid_);
    fitColumns();
}

// Works back from the grid to the window: columns of 500 in total, a frame of 1 and a scroll bar
// of 16 need a grid of 518, so the window becomes 529 wide. layoutGrid later subtracts the same
// GridShrink and arrives at 518 again.
void CatalogueWindow::fitColumns() {
    int columns = 0;
    for (int c = 0; c < grid_.cols(); ++c)
        columns += units::twipsToPixels(grid_.colWidth(c));
    // Room for the vertical scroll bar too, so a long list needs no sideways
    // scrolling.
    const int gridWidth =
        columns + 2 * view_->frameWidth() + view_->verticalScrollBar()->sizeHint().width();
    // The client area is the window's whole width: there are no docks.
    resize(gridWidth + GridShrink, height());
}

void CatalogueWindow::fillGrid() {
    if (const Result<int> listed = fillCatalogueGrid(grid_, session_.currentDatabase()); !listed)
        prompt_.inform(titles::Notice, listed.error());
}

void CatalogueWindow::addTable() {
    // There is no table yet, hence the empty name and position 0.
    session_.requestDesigner(designer::Create, QString(), 0);
}

void CatalogueWindow::modifyTable() {
    showDesigner(designer::Modify);
}

void CatalogueWindow::viewFields() {
    showDesigner(designer::View);
}

// Does nothing unless the current row lists a table. The position comes from the row's own
// position column, not from the row number. The column is noted first and set again afterwards, so
// the request does not leave the user in another one.
void CatalogueWindow::showDesigner(designer::Mode mode) {
    const int col = grid_.col();
    const int row = grid_.row();
    if (!isCatalogueTableRow(grid_, row))
        return;
    const int position = int(leadingNumber(grid_.textMatrix(row, catalogue::Position)));
    session_.requestDesigner(mode, grid_.textMatrix(row, catalogue::Name), position);
    grid_.setCol(col);
}

// Acts on the grid's current row. Only a failed result brings a message here; the value of a
// successful one is not looked at.
void CatalogueWindow::deleteTable() {
    if (const auto deleted = deleteCurrentTable(grid_, session_.currentDatabase(), prompt_);
        !deleted)
        prompt_.inform(titles::Notice, deleted.error());
}

void CatalogueWindow::emptyTable() {
    if (const auto emptied = emptyCurrentTable(grid_, session_.currentDatabase(), prompt_);
        !emptied)
        prompt_.inform(titles::Notice, emptied.error());
}

void CatalogueWindow::refresh() {
    if (const Result<int> listed = refreshCatalogue(grid_, session_.databaseState()); !listed)
        prompt_.inform(titles::Notice, listed.error());
}

// Takes name and position from the current row as showDesigner does, but a row with an empty name
// opens nothing.
void CatalogueWindow::browseTable() {
    const int col = grid_.col();
    const int row = grid_.row();
    if (!isCatalogueTableRow(grid_, row))
        return;
    const QString name = grid_.textMatrix(row, catalogue::Name);
    const int position = int(leadingNumber(grid_.textMatrix(row, catalogue::Position)));
    if (!name.isEmpty())
        session_.requestBrowser(name, position);
    grid_.setCol(col);
}

void CatalogueWindow::importData() {
    engine::Database* db = session_.currentDatabase();
    // Checked here as well as in the menu, so a direct call also needs a database and no open
    // windows.
    if (!db || session_.openWindowCount() > 0)
        return;
    // The dialog is shared and keeps its settings between uses, so every one this import relies on
    // is set before it opens.
    fileDialog_.dialogTitle = importtexts::DialogTitle;
    fileDialog_.cancelError = true;
    fileDialog_.filter = importtexts::DialogFilter;
    fileDialog_.filterIndex = 1;
    if (!fileDialog_.showOpen())
        return;
    // Copied out of the shared dialog before events run, since they could lead to another use of
    // it.
    const QString source = fileDialog_.fileName;
    QCoreApplication::processEvents();
    ImportReport report;
    // From here until it is cleared, closeEvent refuses to close, because the import works on the
    // database that closing would take away.
    importing_ = true;
    {
        // The inner block ends the handler's life before the summary appears, so the hourglass is
        // gone by the time the user has to answer.
        WindowImportHandler handler(*this, prompt_);
        report = importDatabase(*db, source, prompt_, handler);
    }
    // Has to be cleared before the close below, or closeEvent would put that one off too.
    importing_ = false;
    if (report.opened)
        prompt_.inform(importtexts::SummaryTitle, importSummary(report),
                       report.anyTrouble() ? Prompt::Icon::Warning : Prompt::Icon::Information);
    if (closeAfterImport_)
        close();
}

// The position is kept for every button, because onDoubleClicked needs the height of the last
// press.
void CatalogueWindow::onPressed(Qt::MouseButton button, Qt::KeyboardModifiers, QPointF pos) {
    pressed_ = pos;
    if (button == Qt::RightButton) {
        updateMenu();
        operate_->popup(view_->mapToGlobal(pos.toPoint()));
    }
}

void CatalogueWindow::onClicked() {
    clickedRow_ = grid_.row();
    clickedCol_ = grid_.col();
}

// The test uses the last press's height and the row noted at the last click, while browseTable
// then works on the grid's current row.
void CatalogueWindow::onDoubleClicked() {
    if (doubleClickOpensTable(grid_, pressed_.y(), clickedRow_))
        browseTable();
}

// A client too small for the margins leaves that side of the view as it was: a height of 8 gives
// -3, so the present height stays.
void CatalogueWindow::layoutGrid() {
    const QSize client = centralWidget()->size();
    view_->move(GridMargin, GridMargin);
    const int w = client.width() - GridShrink;
    const int h = client.height() - GridShrink;
    view_->resize(w > 0 ? w : view_->width(), h > 0 ? h : view_->height());
}

bool CatalogueWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        layoutGrid();
    // The resize is only observed, not consumed, so the client still handles it itself.
    return QMainWindow::eventFilter(watched, event);
}

void CatalogueWindow::closeEvent(QCloseEvent* event) {
    if (importing_) {
        // Remembers the request; importData closes the window itself once the import has ended and
        // its summary was shown.
        closeAfterImport_ = true;
        event->ignore();
        return;
    }
    // Browsers report their record counts here as they close; then the
    // database goes, so the user can open or create another one.
    session_.closeDatabase();
    event->accept();
}

} // namespace morvane
