/*
 * Shows the records of one table in a grid and turns menu choices and mouse presses into work on
 * them. The state lives in browser_, which holds the grid, the records and the last pressed cell;
 * view_ displays that grid. openTable() comes first, then showAllRecords() to fill the grid, and
 * each press stores the cell whose column query() later reads. Record work goes to free functions
 * that receive browser_ and prompt_, while requests that concern other windows leave as signals.
 * Closing the window reports to session_ once.
 */
#include "records/ui/firstfrm.h"

#include "app/session.h"
#include "app/ui/waitcursor.h"
#include "common/prompt.h"
#include "common/units.h"
#include "engine/engine.h"
#include "files/documentsearch.h"
#include "files/externalprograms.h"
#include "grid/ui/gridview.h"
#include "query/recordquery.h"
#include "query/ui/queryfrm.h"
#include "records/displayedfields.h"
#include "records/recordcommands.h"
#include "records/ui/fieldshowfrm.h"
#include "records/ui/gotofrm.h"
#include "records/ui/inputfrm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QMenuBar>

namespace morvane {

namespace {

constexpr int GridMargin = 5;
constexpr double GridFontPoints = 10;

} // namespace

// launcher_ starts out pointing at the window's own launcher, so double clicks have one before
// anyone calls setLauncher(). Since members are initialised in declaration order, ownLauncher_ has
// to be declared ahead of launcher_. The database is taken from the session here, once;
// closeEvent() later checks whether it is still the current one.
RecordBrowserWindow::RecordBrowserWindow(Session& session, Prompt& prompt, FileDialog& fileDialog)
    : session_(session), prompt_(prompt), fileDialog_(fileDialog),
      ownLauncher_(std::make_unique<DetachedLauncher>()), launcher_(ownLauncher_.get()),
      browser_(session.currentDatabase()) {
    setObjectName(QStringLiteral("FirstFrm"));
    auto* client = new QWidget(this);
    // Resizing the client widget is what must move the grid, and the client is a plain QWidget
    // without code of its own, so its events are watched in eventFilter().
    client->installEventFilter(this);
    setCentralWidget(client);
    browser_.grid.setFontSize(GridFontPoints);
    view_ = new GridView(browser_.grid, client);
    view_->setObjectName(QStringLiteral("MSFlexGrid1"));
    connect(view_, &GridView::mousePressed, this, &RecordBrowserWindow::onPressed);
    connect(view_, &GridView::doubleClicked, this, &RecordBrowserWindow::gridDoubleClicked);
    buildMenus();
}

// Deleting a child widget also takes it off its parent's list, so Qt does not delete the view a
// second time with the client widget.
RecordBrowserWindow::~RecordBrowserWindow() {
    // The view listens to the grid, which goes before the window's children.
    delete view_;
}

// Entries get object names, and applyMenuState() finds them again by these names, so a name
// changed here has to change there too.
void RecordBrowserWindow::buildMenus() {
    auto add = [this](QMenu* menu, const char* name, const QString& caption, bool built) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        // An entry with no command behind it is shown greyed and remembered, so applyMenuState()
        // cannot switch it on.
        if (!built) {
            notYetBuilt_.insert(a);
            a->setEnabled(false);
        }
        return a;
    };

    // The grid's pop-up menu; not part of the menu bar.
    recordMenu_ = new QMenu(QStringLiteral("记录操作"), this);
    recordMenu_->setObjectName(QStringLiteral("idm_RecordModify"));
    connect(add(recordMenu_, "idm_AddRecord", QStringLiteral("添加 新记录"), true),
            &QAction::triggered, this, &RecordBrowserWindow::addRecord);
    connect(add(recordMenu_, "idm_ModifyRecord", QStringLiteral("修改 当前记录"), true),
            &QAction::triggered, this, &RecordBrowserWindow::modifyRecord);
    connect(add(recordMenu_, "idm_DeleteRecord", QStringLiteral("删除 当前记录"), true),
            &QAction::triggered, this, &RecordBrowserWindow::deleteRecord);
    connect(add(recordMenu_, "idm_DelSelRecords", QStringLiteral("删除 选定记录"), true),
            &QAction::triggered, this, &RecordBrowserWindow::deleteSelectedRecords);
    connect(add(recordMenu_, "idm_Query", QStringLiteral("查询 记录"), true), &QAction::triggered,
            this, &RecordBrowserWindow::query);
    connect(add(recordMenu_, "idm_tjValues", QStringLiteral("统计 当前列"), true),
            &QAction::triggered, this, &RecordBrowserWindow::computeStatistics);
    connect(add(recordMenu_, "idm_WordSearch", QStringLiteral("检索 文件全文"), true),
            &QAction::triggered, this, &RecordBrowserWindow::searchDocuments);

    QMenu* data = menuBar()->addMenu(QStringLiteral("数据处理[&D]"));
    data->setObjectName(QStringLiteral("idm_DataProcess"));
    connect(add(data, "idm_TotalRecords", QStringLiteral("记录总数"), true), &QAction::triggered,
            this, &RecordBrowserWindow::showTotals);
    connect(add(data, "idm_DefShowFields", QStringLiteral("定义显示字段"), true),
            &QAction::triggered, this, &RecordBrowserWindow::chooseShownColumns);
    QMenu* exports = data->addMenu(QStringLiteral("数据导出"));
    exports->setObjectName(QStringLiteral("idm_Export"));
    add(exports, "idm_ExportAsText", QStringLiteral("导出成文本文件"), false);
    add(exports, "idm_ExportHtml", QStringLiteral("导出成HTML文件"), false);
    add(exports, "idm_ExportAsMDB", QStringLiteral("导出成ACCESS文件"), false);
    add(data, "idm_RunSpss", QStringLiteral("运行SPSS"), false);
    add(data, "idm_RunEXCEL", QStringLiteral("运行EXCEL"), false);
    connect(add(data, "idm_CheckFileField", QStringLiteral("检测文件字段"), true),
            &QAction::triggered, this, &RecordBrowserWindow::checkFileFields);

    windowMenu_ = menuBar()->addMenu(QStringLiteral("窗口[&W]"));
    windowMenu_->setObjectName(QStringLiteral("idm_Windows"));
    connect(windowMenu_, &QMenu::aboutToShow, this,
            [this] { emit windowMenuShowing(windowMenu_); });
    const struct {
        const char* name;
        const char16_t* caption;
        int mode;
    } arrangements[] = {{"idm_Cascade", u"层叠", 0},
                        {"idm_HorzTile", u"水平平铺", 1},
                        {"idm_VertTile", u"垂直平铺", 2},
                        {"idm_ArrangeIcons", u"图标排列", 3}};
    for (const auto& a : arrangements)
        connect(add(windowMenu_, a.name, QString::fromUtf16(a.caption), true), &QAction::triggered,
                this, [this, mode = a.mode] { emit arrangeRequested(mode); });
    windowMenu_->addSeparator();
    connect(add(windowMenu_, "idm_CloseWindow", QStringLiteral("关闭窗口"), true),
            &QAction::triggered, this, &RecordBrowserWindow::closeWindowRequested);
    connect(add(windowMenu_, "idm_CloseAll", QStringLiteral("关闭所有窗口"), true),
            &QAction::triggered, this, &RecordBrowserWindow::closeAllRequested);
    // Ctrl+X belongs to the main window's exit, which reaches every child
    // window; a second binding here would make the key ambiguous and do nothing.
    connect(add(windowMenu_, "idm_Exit", QStringLiteral("退出\tCtrl+X"), true), &QAction::triggered,
            this, &RecordBrowserWindow::exitRequested);

    QAction* options = menuBar()->addAction(QStringLiteral("设置[&S]"));
    options->setObjectName(QStringLiteral("idm_Options"));
    connect(options, &QAction::triggered, this, &RecordBrowserWindow::settingsRequested);
    QAction* help = menuBar()->addAction(QStringLiteral("帮助[&H]"));
    help->setObjectName(QStringLiteral("idm_Help"));
    connect(help, &QAction::triggered, this, &RecordBrowserWindow::helpRequested);
}

// The title changes only when browser_ answers 1; any other answer becomes 0 and leaves the old
// title standing. The caller follows a success with showAllRecords(), which this method does not
// call.
int RecordBrowserWindow::openTable(int tableIndex) {
    if (browser_.openTable(tableIndex, prompt_) != 1)
        return 0;
    setWindowTitle(browser_.caption());
    return 1;
}

TextMetrics RecordBrowserWindow::gridTextMetrics() const {
    QFont font = view_->font();
    font.setPointSizeF(GridFontPoints);
    const QFontMetricsF fm(font);
    TextMetrics m;
    // The average over the 14 sample characters, upper and lower case mixed, scaled from pixels to
    // twips. If the sample is 98 pixels wide, a character counts as 7 pixels, times TwipsPerPixel.
    m.charWidth =
        fm.horizontalAdvance(QStringLiteral("abcABCWXYZwxyz")) / 14 * units::TwipsPerPixel;
    m.textHeight =
        fm.boundingRect(QStringLiteral("ABCDEFGHIJKgjiojlpqr")).height() * units::TwipsPerPixel;
    return m;
}

// Fills the whole grid in one go and returns what browser_ reports, which is negative when reading
// failed. The rows read before the failure stay visible, and the caller gets the negative number
// too, so it must not be taken for a count.
int RecordBrowserWindow::showAllRecords() {
    view_->hide();
    // Lets the window draw itself before the fill; the user's input waits, so
    // nothing can act on a half-filled grid.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const int n = browser_.showAllRecords(gridTextMetrics());
    view_->show();
    if (n < 0)
        prompt_.inform(titles::Notice,
                       QStringLiteral("读取数据表时出错，只显示了出错前读到的记录。\n") +
                           browser_.readError(),
                       Prompt::Icon::Warning);
    return n;
}

void RecordBrowserWindow::layoutGrid() {
    const QSize client = centralWidget()->size();
    view_->move(GridMargin, GridMargin);
    // The margin counts on both sides: a client of 800 by 600 pixels gives a grid of 790 by 590 at
    // (5, 5). Where 10 pixels or fewer leave no room, the grid keeps its present size in that
    // direction.
    const int w = client.width() - 2 * GridMargin;
    const int h = client.height() - 2 * GridMargin;
    view_->resize(w > 0 ? w : view_->width(), h > 0 ? h : view_->height());
}

bool RecordBrowserWindow::eventFilter(QObject* watched, QEvent* event) {
    // By the time the resize event arrives the client already has its new size, which layoutGrid()
    // reads. The event itself is passed on, not swallowed.
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        layoutGrid();
    return QMainWindow::eventFilter(watched, event);
}

// Carries menuState_ over to the entries. idm_Query is not among them and so stays enabled, which
// lets query() fill an empty grid.
void RecordBrowserWindow::applyMenuState() {
    auto set = [this](const char* name, bool on) {
        QAction* a = recordMenu_->findChild<QAction*>(QString::fromLatin1(name));
        if (!a)
            a = findChild<QAction*>(QString::fromLatin1(name));
        a->setEnabled(on && !notYetBuilt_.contains(a));
    };
    set("idm_AddRecord", menuState_.add);
    set("idm_ModifyRecord", menuState_.modify);
    set("idm_DeleteRecord", menuState_.remove);
    set("idm_DelSelRecords", menuState_.removeSelection);
    set("idm_tjValues", menuState_.statistics);
    set("idm_WordSearch", menuState_.search);
}

void RecordBrowserWindow::onPressed(Qt::MouseButton button, Qt::KeyboardModifiers, QPointF pos) {
    Grid& grid = browser_.grid;
    // The pressed cell is kept for commands that run later; query() takes its field from
    // pressedCol.
    browser_.pressedRow = grid.row();
    browser_.pressedCol = grid.col();
    if (button == Qt::RightButton) {
        menuState_ = browser_.menuState(menuState_);
        applyMenuState();
        recordMenu_->popup(view_->mapToGlobal(pos.toPoint()));
        return;
    }
    if (button != Qt::LeftButton)
        return;
    // A press on the header row sorts by the column under it.
    const bool onHeader = pos.y() > 0 && pos.y() < view_->viewport()->geometry().top();
    // rows() includes the header, so with 2 rows there is a single record and nothing to sort.
    if (!onHeader || grid.rows() <= 2)
        return;
    const double x = view_->twipsX(pos.x());
    // The test comes before the conversion because int() cuts towards zero: -0.5 would become 0
    // and pass for a valid position.
    const int col = x < 0 ? -1 : browser_.columnAt(int(x));
    if (col < 0)
        return;
    WaitCursor wait;
    browser_.headerClick(col);
}

void RecordBrowserWindow::showTotals() {
    if (const std::optional<QString> text = browser_.totalsText())
        prompt_.inform(titles::Totals, *text, Prompt::Icon::Information);
}

// A cancelled dialog returns nothing and the grid stays as it is. The test is for an answer, not
// for ticked boxes, so a list of only false values is applied as well.
void RecordBrowserWindow::chooseShownColumns() {
    if (const auto checked = DisplayedFieldsDialog::choose(shownColumns(browser_.grid), this))
        applyShownColumns(browser_.grid, *checked);
}

void RecordBrowserWindow::query() {
    // With only the header in the grid there is no record to search, so the command loads all
    // records instead.
    if (browser_.grid.rows() <= 1) {
        WaitCursor wait;
        showAllRecords();
        return;
    }
    // Grid column 0 comes before the fields, so pressing column 3 means field 2, and column 0
    // gives -1, which the next test turns away.
    const int field = browser_.pressedCol - 1;
    if (!browser_.records || field < 0 || field >= int(browser_.records->fields().size()))
        return;
    const engine::FieldDef& def = browser_.records->fields()[field];
    const auto condition = QueryDialog::ask(this, def.name, def.type);
    if (!condition)
        return;
    WaitCursor wait;
    view_->hide();
    query::runQuery(browser_, field, condition->text, condition->op, condition->range);
    view_->show();
}

void RecordBrowserWindow::computeStatistics() {
    if (browser_.grid.rows() >= 3)
        emit statisticsRequested(this);
}

void RecordBrowserWindow::setLauncher(ProgramLauncher* launcher) {
    launcher_ = launcher ? launcher : ownLauncher_.get();
}

std::optional<QStringList> RecordBrowserWindow::askRecord(const RecordFormRequest& request) {
    return RecordInputDialog::ask(request, browser_.database(), session_.settings(), prompt_,
                                  fileDialog_, this);
}

void RecordBrowserWindow::addRecord() {
    // The morvane:: prefix is needed: without it the name would find this method itself and not
    // the free function.
    morvane::addRecord(
        browser_, [this](const auto& r) { return askRecord(r); }, prompt_);
}

void RecordBrowserWindow::modifyRecord() {
    morvane::modifyRecord(
        browser_, [this](const auto& r) { return askRecord(r); }, prompt_);
}

void RecordBrowserWindow::deleteRecord() {
    morvane::deleteRecord(browser_, prompt_);
}

void RecordBrowserWindow::deleteSelectedRecords() {
    morvane::deleteSelectedRecords(browser_, prompt_);
}

void RecordBrowserWindow::gridDoubleClicked() {
    if (const auto request = gridDoubleClick(browser_, session_.settings(), *launcher_, prompt_))
        emit filesViewRequested(*request);
}

void RecordBrowserWindow::searchDocuments() {
    const auto word = LineInputDialog::ask(this, QStringLiteral("输入全文检索关键词"),
                                           QStringLiteral("检索关键词:"), QString());
    if (!word)
        return;
    WaitCursor wait;
    morvane::searchDocuments(browser_, *word, prompt_);
}

void RecordBrowserWindow::checkFileFields() {
    WaitCursor wait;
    morvane::checkFileFields(browser_, prompt_);
}

void RecordBrowserWindow::closeEvent(QCloseEvent* event) {
    // closed_ lets a window that gets more than one close event tell the session only once.
    if (!closed_) {
        closed_ = true;
        const QString table = browser_.table;
        // The catalogue shows the table's size as it is now, when the table is
        // still in the database the catalogue lists.
        const bool current = browser_.database() == session_.currentDatabase();
        // When the browser's database is no longer the session's current one, no count is read and
        // an empty value goes out in its place.
        session_.tableBrowserClosed(table, current ? browser_.closingRecordCount() : std::nullopt);
    }
    QMainWindow::closeEvent(event);
}

} // namespace morvane
