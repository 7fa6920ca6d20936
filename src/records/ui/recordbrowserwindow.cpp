/*
 * Shows one table in a grid and offers commands that edit, search, export, refresh and undo its
 * records. showAllRecords() reads a first slice at once; if rows remain, fillTimer_ calls
 * fillNextSlice() between the user's events until finishFill() ends the fill, and a running timer
 * is the sign that the grid is incomplete. The commands share browser_ and the cell stored by
 * onPressed(). watch_ is reset after a reading and after records are added, changed, deleted or
 * undone here, so the notice given on coming back to the grid leaves these out.
 */
#include "records/ui/recordbrowserwindow.h"

#include "app/session.h"
#include "common/filedialog.h"
#include "common/prompt.h"
#include "common/units.h"
#include "engine/engine.h"
#include "exchange/exportaccess.h"
#include "exchange/exportcommands.h"
#include "exchange/exportgrid.h"
#include "exchange/exportlabelled.h"
#include "files/documentsearch.h"
#include "files/externalprograms.h"
#include "grid/ui/gridview.h"
#include "history/ui/historydialog.h"
#include "history/undo.h"
#include "query/recordquery.h"
#include "query/ui/querydialog.h"
#include "records/displayedfields.h"
#include "records/recordcommands.h"
#include "records/ui/displayedfieldsdialog.h"
#include "records/ui/recordinputdialog.h"
#include "ui/lineinputdialog.h"
#include "ui/waitcursor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

namespace morvane {

namespace {

constexpr int GridMargin = 5;
// Used both for the grid and in gridTextMetrics(), so the fill gets measures of the size the grid
// is set to.
constexpr double GridFontPoints = 10;
// Each step of a large fill reads for this long, then lets the window answer
// and draw: short enough that it never seems to wait.
constexpr int FillSliceMs = 30;
// The first step is shorter: opening the window has taken its own time already.
constexpr int FirstSliceMs = 25;

} // namespace

// launcher_ is set from ownLauncher_, which therefore has to be declared first in the class, as
// members are initialised in declaration order. browser_ also gets the address of the session's
// openTables(), so the session has to outlive this window.
RecordBrowserWindow::RecordBrowserWindow(Session& session, Prompt& prompt, FileDialog& fileDialog)
    : session_(session), prompt_(prompt), fileDialog_(fileDialog),
      ownLauncher_(std::make_unique<DetachedLauncher>()), launcher_(ownLauncher_.get()),
      browser_(session.currentDatabase(), &session.openTables()) {
    setObjectName(QStringLiteral("FirstFrm"));
    auto* client = new QWidget(this);
    client->installEventFilter(this);
    setCentralWidget(client);
    browser_.grid.setFontSize(GridFontPoints);
    view_ = new GridView(browser_.grid, client);
    // Coming back to the grid, the user is told when another program changed
    // the table meanwhile.
    view_->installEventFilter(this);
    view_->setObjectName(QStringLiteral("MSFlexGrid1"));
    connect(view_, &GridView::mousePressed, this, &RecordBrowserWindow::onPressed);
    connect(view_, &GridView::headerClicked, this, &RecordBrowserWindow::onHeaderClicked);
    connect(view_, &GridView::doubleClicked, this, &RecordBrowserWindow::gridDoubleClicked);
    buildMenus();
    fillTimer_ = new QTimer(this);
    // An interval of 0 makes the timer fire whenever the event loop has handled what is waiting,
    // so slices of the fill alternate with the user's input and repainting.
    fillTimer_->setInterval(0);
    connect(fillTimer_, &QTimer::timeout, this, &RecordBrowserWindow::fillNextSlice);
    fillProgress_ = new QLabel(this);
    fillProgress_->setObjectName(QStringLiteral("fillProgress"));
    statusBar()->addWidget(fillProgress_, 1);
    statusBar()->hide();
}

RecordBrowserWindow::~RecordBrowserWindow() {
    // The view listens to the grid, which goes before the window's children.
    delete view_;
}

// The names given here matter to other methods: applyMenuState() finds the record commands by
// them, and setFillingState() finds the idm_DataProcess menu.
void RecordBrowserWindow::buildMenus() {
    auto add = [this](QMenu* menu, const char* name, const QString& caption, bool built) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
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
    connect(add(recordMenu_, "idm_RecordHistory", QStringLiteral("修改历史"), true),
            &QAction::triggered, this, &RecordBrowserWindow::showRecordHistory);
    connect(add(recordMenu_, "idm_Undo", QStringLiteral("撤销"), true), &QAction::triggered, this,
            &RecordBrowserWindow::undoLastChange);
    connect(add(recordMenu_, "idm_RefreshRecords", QStringLiteral("刷新 记录"), true),
            &QAction::triggered, this, &RecordBrowserWindow::refreshRecords);

    QMenu* data = menuBar()->addMenu(QStringLiteral("数据处理[&D]"));
    data->setObjectName(QStringLiteral("idm_DataProcess"));
    connect(add(data, "idm_TotalRecords", QStringLiteral("记录总数"), true), &QAction::triggered,
            this, &RecordBrowserWindow::showTotals);
    connect(add(data, "idm_DefShowFields", QStringLiteral("定义显示字段"), true),
            &QAction::triggered, this, &RecordBrowserWindow::chooseShownColumns);
    QMenu* exports = data->addMenu(QStringLiteral("数据导出"));
    exports->setObjectName(QStringLiteral("idm_Export"));
    // The exports write what the grid shows; the hourglass shows while they write.
    auto exportToFile = [this](const QString& extension, auto write) {
        // fileName is read only after askExportFile() has said yes, because the shared fileDialog_
        // holds the answer. The hourglass starts after the question too.
        if (!askExportFile(browser_, fileDialog_, extension))
            return;
        WaitCursor wait;
        write(browser_, fileDialog_.fileName, prompt_);
    };
    connect(add(exports, "idm_ExportAsText", QStringLiteral("导出成文本文件"), true),
            &QAction::triggered, this,
            [exportToFile] { exportToFile(QStringLiteral(".txt"), exportTextTo); });
    connect(add(exports, "idm_ExportHtml", QStringLiteral("导出成HTML文件"), true),
            &QAction::triggered, this,
            [exportToFile] { exportToFile(QStringLiteral(".htm"), exportHtmlTo); });
    const struct {
        const char* name;
        const char16_t* caption;
        const char16_t* extension;
        const char16_t* description;
        LabelledFormat format;
    } labelled[] = {
        {"idm_ExportAsSav", u"导出成SPSS数据文件", u".sav", u"SPSS Data File",
         LabelledFormat::Spss},
        {"idm_ExportAsDta", u"导出成Stata数据文件", u".dta", u"Stata Data File",
         LabelledFormat::Stata},
    };
    // Each handler copies its table row. The row's pointers lead to string literals, which live as
    // long as the program, so they stay valid after the local table is gone.
    for (const auto& l : labelled)
        connect(add(exports, l.name, QString::fromUtf16(l.caption), true), &QAction::triggered,
                this, [this, l] {
                    if (!askExportFile(browser_, fileDialog_, QString::fromUtf16(l.extension),
                                       QString::fromUtf16(l.description)))
                        return;
                    WaitCursor wait;
                    exportLabelledTo(browser_, l.format, fileDialog_.fileName, prompt_);
                });
    // The Access export asks and tells on its way, without the hourglass.
    connect(add(exports, "idm_ExportAsMDB", QStringLiteral("导出成ACCESS文件"), true),
            &QAction::triggered, this,
            [this] { exportAsAccessCommand(browser_, fileDialog_, prompt_); });
    // A page describing each shown field, to go with any of the files above.
    connect(add(exports, "idm_ExportCodebook", QStringLiteral("导出成变量说明文件"), true),
            &QAction::triggered, this, [this] {
                if (!askExportFile(browser_, fileDialog_, QStringLiteral(".htm")))
                    return;
                WaitCursor wait;
                exportCodebookTo(browser_, fileDialog_.fileName, prompt_);
            });
    connect(add(data, "idm_RunSpss", QStringLiteral("运行SPSS"), true), &QAction::triggered, this,
            [this] {
                runSpssCommand(browser_, session_.settings(), session_.appDir(), *launcher_,
                               prompt_);
            });
    // Whether "运行SPSS" hands over the labelled data file; kept in the settings.
    QAction* labelledSpss =
        add(data, "idm_SpssLabelledFile", QStringLiteral("运行SPSS时使用带标签的数据文件"), true);
    labelledSpss->setCheckable(true);
    labelledSpss->setChecked(session_.settings().spssLabelledFile);
    connect(labelledSpss, &QAction::toggled, this, [this](bool on) {
        session_.settings().spssLabelledFile = on;
        session_.settingsEdited();
    });
    // The settings can also change elsewhere; this brings the tick in line. setChecked() emits
    // toggled only when the state really changes, so the two handlers do not call each other
    // endlessly.
    connect(&session_, &Session::settingsChanged, labelledSpss, [this, labelledSpss] {
        labelledSpss->setChecked(session_.settings().spssLabelledFile);
    });
    // The workbook to a file of the user's choice, beside the hand-off that opens one.
    connect(add(data, "idm_ExportAsXlsx", QStringLiteral("导出成EXCEL文件"), true),
            &QAction::triggered, this, [this] {
                if (!askExportFile(browser_, fileDialog_, QStringLiteral(".xlsx"),
                                   QStringLiteral("Excel Workbook")))
                    return;
                WaitCursor wait;
                exportWorkbookTo(browser_, fileDialog_.fileName, prompt_);
            });
    connect(add(data, "idm_RunEXCEL", QStringLiteral("运行EXCEL"), true), &QAction::triggered, this,
            [this] {
                WaitCursor wait;
                runSpreadsheetCommand(browser_, session_.settings(), *launcher_, prompt_);
            });
    connect(add(data, "idm_CheckFileField", QStringLiteral("检测文件字段"), true),
            &QAction::triggered, this, &RecordBrowserWindow::checkFileFields);
    // These entries go into the same menu, so they too are out of reach during a fill.
    addCheckCommands(data);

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

// The title follows only a successful opening; on failure the old one stays and the result carries
// the error to the caller. Filling the grid takes a separate call of showAllRecords().
Result<> RecordBrowserWindow::openTable(int tableIndex) {
    Result<> opened = browser_.openTable(tableIndex, prompt_);
    if (opened)
        setWindowTitle(browser_.caption());
    return opened;
}

TextMetrics RecordBrowserWindow::gridTextMetrics() const {
    QFont font = view_->font();
    font.setPointSizeF(GridFontPoints);
    const QFontMetricsF fm(font);
    TextMetrics m;
    m.charWidth =
        fm.horizontalAdvance(QStringLiteral("abcABCWXYZwxyz")) / 14 * units::TwipsPerPixel;
    m.textHeight =
        fm.boundingRect(QStringLiteral("ABCDEFGHIJKgjiojlpqr")).height() * units::TwipsPerPixel;
    return m;
}

// Starts reading from the beginning and drops any fill under way. The number returned is that of
// the records read so far: complete for a small table, only the first slice for a large one.
// fillFinished tells the real end; for a small table it is emitted before this method returns, so
// a receiver has to be connected beforehand.
int RecordBrowserWindow::showAllRecords() {
    fillTimer_->stop();
    browser_.beginFill(gridTextMetrics());
    if (browser_.fillSome(FirstSliceMs)) {
        finishFill();
        return browser_.grid.rows() - 1;
    }
    setFillingState(true);
    fillTimer_->start();
    return browser_.grid.rows() - 1;
}

// The timer is the only record of a fill under way, so whatever ends a fill must stop it.
bool RecordBrowserWindow::isFilling() const {
    return fillTimer_->isActive();
}

void RecordBrowserWindow::fillNextSlice() {
    // True from fillSome() means that the reading is over. The timer stops before finishFill(),
    // whose message box could otherwise let further slices run while it is open.
    if (browser_.fillSome(FillSliceMs)) {
        fillTimer_->stop();
        setFillingState(false);
        finishFill();
        return;
    }
    // The header is not a record, so 501 rows are shown as 500 records read.
    fillProgress_->setText(
        QStringLiteral("正在读取数据记录，已读取 %1 条……").arg(browser_.grid.rows() - 1));
}

void RecordBrowserWindow::finishFill() {
    // Reset before the message box: closing the box may bring the window back to the front, and
    // tellChangesElsewhere() then has to compare with this reading.
    watch_.reset(browser_.database(), browser_.table);
    if (!browser_.readError().isEmpty())
        prompt_.inform(titles::Notice,
                       QStringLiteral("读取数据表时出错，只显示了出错前读到的记录。\n") +
                           browser_.readError(),
                       Prompt::Icon::Warning);
    // Emitted after a read error as well, so a receiver may find only part of the records in the
    // grid; readError() tells the two cases apart.
    emit fillFinished();
}

// While the grid fills, the commands that work on every row wait; the window
// menu, the settings and help stay.
void RecordBrowserWindow::setFillingState(bool filling) {
    // Greying the menu's own action closes off its entries at once, submenus included, without
    // touching the state of each.
    if (QMenu* data = menuBar()->findChild<QMenu*>(QStringLiteral("idm_DataProcess")))
        data->menuAction()->setEnabled(!filling);
    if (filling) {
        fillProgress_->setText(QStringLiteral("正在读取数据记录……"));
        statusBar()->show();
    } else {
        statusBar()->hide();
    }
}

void RecordBrowserWindow::layoutGrid() {
    const QSize client = centralWidget()->size();
    view_->move(GridMargin, GridMargin);
    // A direction without room keeps its size: a client of 400 by 8 pixels gives a width of 390,
    // but 8 - 10 = -2 is no height, so the old height stays.
    const int w = client.width() - 2 * GridMargin;
    const int h = client.height() - 2 * GridMargin;
    view_->resize(w > 0 ? w : view_->width(), h > 0 ? h : view_->height());
}

bool RecordBrowserWindow::eventFilter(QObject* watched, QEvent* event) {
    // Both tests only look on; the event still goes to the widget it was meant for.
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        layoutGrid();
    if (watched == view_ && event->type() == QEvent::FocusIn)
        tellChangesElsewhere();
    return QMainWindow::eventFilter(watched, event);
}

// idm_Query has no rule here and stays enabled, because on an empty grid query() serves to load
// the records.
void RecordBrowserWindow::applyMenuState() {
    auto set = [this](const char* name, bool on) {
        QAction* a = recordMenu_->findChild<QAction*>(QString::fromLatin1(name));
        if (!a)
            a = findChild<QAction*>(QString::fromLatin1(name));
        a->setEnabled(on && !notYetBuilt_.contains(a));
    };
    set("idm_AddRecord", menuState_.add);
    set("idm_ModifyRecord", menuState_.modify);
    // A record's history wherever a record can be changed; undo even on an
    // empty table, whose last record may have just been deleted.
    set("idm_RecordHistory", menuState_.modify);
    set("idm_Undo", !isFilling());
    // Another program may have added the first records of an empty table.
    set("idm_RefreshRecords", !isFilling());
    set("idm_DeleteRecord", menuState_.remove);
    set("idm_DelSelRecords", menuState_.removeSelection);
    set("idm_tjValues", menuState_.statistics);
    set("idm_WordSearch", menuState_.search);
}

void RecordBrowserWindow::onPressed(Qt::MouseButton button, Qt::KeyboardModifiers, QPointF pos) {
    // Stored even during a fill and before the button is looked at, since query() and
    // showRecordHistory() read the cell later, once the menu has closed.
    browser_.pressedRow = browser_.grid.row();
    browser_.pressedCol = browser_.grid.col();
    if (isFilling() || button != Qt::RightButton)
        return;
    menuState_ = browser_.menuState(menuState_);
    applyMenuState();
    recordMenu_->popup(view_->mapToGlobal(pos.toPoint()));
}

// A click on a header sorts by its column; a drag on a border only widens.
void RecordBrowserWindow::onHeaderClicked(QPointF pos) {
    // Sorting needs at least two records, which makes three rows with the header. During a fill
    // rows are still arriving, so a sort would cover only part of them.
    if (isFilling() || browser_.grid.rows() <= 2)
        return;
    const double x = view_->twipsX(pos.x());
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

void RecordBrowserWindow::chooseShownColumns() {
    if (const auto checked = DisplayedFieldsDialog::choose(shownColumns(browser_.grid), this))
        applyShownColumns(browser_.grid, *checked);
}

void RecordBrowserWindow::query() {
    if (browser_.grid.rows() <= 1) {
        WaitCursor wait;
        showAllRecords();
        return;
    }
    const int field = browser_.pressedCol - 1;
    if (!browser_.records || field < 0 || field >= int(browser_.records->fields().size()))
        return;
    const engine::FieldDef& def = browser_.records->fields()[field];
    const auto condition = QueryDialog::ask(this, def.name, def.type);
    if (!condition)
        return;
    WaitCursor wait;
    view_->hide();
    const Result<int> found =
        query::runQuery(browser_, field, condition->text, condition->op, condition->range);
    // The view is shown again before an error is told, so the message does not appear over a
    // window without its grid.
    view_->show();
    if (!found)
        prompt_.inform(titles::Notice, found.error());
}

void RecordBrowserWindow::computeStatistics() {
    // Three rows are the header and two records; with fewer the command does nothing.
    if (browser_.grid.rows() >= 3)
        emit statisticsRequested(this);
}

// Null brings back the window's own launcher. A launcher passed in stays the caller's and has to
// outlive its use here.
void RecordBrowserWindow::setLauncher(ProgramLauncher* launcher) {
    launcher_ = launcher ? launcher : ownLauncher_.get();
}

// Passes the browser's own database, which need not be the session's current one; closeEvent()
// compares the two.
std::optional<QStringList> RecordBrowserWindow::askRecord(const RecordFormRequest& request) {
    return RecordInputDialog::ask(request, browser_.database(), session_.settings(), prompt_,
                                  fileDialog_, this);
}

// After records were added or deleted the browser reads its table again as
// opening it does, so the query and the totals count them.
void RecordBrowserWindow::addRecord() {
    // reopenRecords() runs only when the result is Done; after any other result the record set
    // stays as it is. The morvane:: prefix keeps the call from finding this method itself.
    if (morvane::addRecord(
            browser_, [this](const auto& r) { return askRecord(r); }, prompt_) ==
        RecordCommandResult::Done)
        browser_.reopenRecords();
    watch_.reset(browser_.database(), browser_.table); // this window's own change
}

void RecordBrowserWindow::modifyRecord() {
    morvane::modifyRecord(
        browser_, [this](const auto& r) { return askRecord(r); }, prompt_);
    // No reopening here, as changing a record does not alter how many there are. The watch is
    // reset all the same, or the next return to the grid could report this edit as someone else's.
    watch_.reset(browser_.database(), browser_.table);
}

void RecordBrowserWindow::deleteRecord() {
    if (morvane::deleteRecord(browser_, prompt_) == RecordCommandResult::Done)
        browser_.reopenRecords();
    watch_.reset(browser_.database(), browser_.table);
}

void RecordBrowserWindow::deleteSelectedRecords() {
    // A result of 0 or less counts as nothing deleted, and the records are not read again.
    if (morvane::deleteSelectedRecords(browser_, prompt_) > 0)
        browser_.reopenRecords();
    watch_.reset(browser_.database(), browser_.table);
}

void RecordBrowserWindow::refreshRecords() {
    engine::Database* db = browser_.database();
    if (!db || isFilling())
        return;
    int position = -1;
    try {
        // The table is looked up by name again, because its position in the list may have shifted
        // since it was opened. A negative position means the name is gone.
        position = db->tableDefPosition(browser_.table);
    } catch (const engine::Error& e) {
        prompt_.inform(titles::Notice, QStringLiteral("不能刷新：%1").arg(e.message()));
        return;
    }
    if (position < 0) {
        prompt_.inform(titles::Notice,
                       QStringLiteral("数据库中已经没有数据表 %1。").arg(browser_.table));
        return;
    }
    // On failure the method ends here, so no fill starts for a table that did not open.
    if (const Result<> opened = openTable(position); !opened) {
        prompt_.inform(titles::Notice, opened.error());
        return;
    }
    showAllRecords();
}

void RecordBrowserWindow::tellChangesElsewhere() {
    // During a fill the watch still holds the state from before it; finishFill() renews it at the
    // end.
    if (isFilling())
        return;
    if (const QString notice = watch_.changedSinceRead(); !notice.isEmpty())
        prompt_.inform(titles::Notice, notice);
}

void RecordBrowserWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // ActivationChange comes both when the window becomes active and when it stops being so; only
    // the first is a return to it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        tellChangesElsewhere();
}

void RecordBrowserWindow::showRecordHistory() {
    engine::Database* db = browser_.database();
    const int row = browser_.pressedRow;
    // The pressed row can be a header, or lie past the end if the grid has shrunk since. With one
    // fixed row, row 0 is turned away and row 1 is the first record.
    if (!db || row < browser_.grid.fixedRows() || row >= browser_.grid.rows())
        return;
    const QString key = browser_.grid.textMatrix(row, 1).trimmed();
    try {
        // historyLines() runs inside the try while the dialog is being built, so an engine error
        // brings a message and no dialog.
        RecordHistoryDialog dialog(QStringLiteral("修改历史 -- %1 %2").arg(browser_.table, key),
                                   historyLines(*db, browser_.table, key), this);
        dialog.exec();
    } catch (const engine::Error& e) {
        prompt_.inform(titles::Notice, QStringLiteral("不能读取修改历史：%1").arg(e.message()));
    }
}

void RecordBrowserWindow::undoLastChange() {
    engine::Database* db = browser_.database();
    if (!db || isFilling())
        return;
    try {
        const std::optional<LastChange> last = lastChange(*db, browser_.table);
        // The question is asked only when there is a change that can be undone. Otherwise the call
        // below goes ahead unasked, and its message tells the user the outcome.
        if (last && last->undoable &&
            !prompt_.ask(titles::Notice, QStringLiteral("撤销对数据表 %1 的最后一次修改：%2？")
                                             .arg(browser_.table, last->description)))
            return;
        const UndoOutcome out = morvane::undoLastChange(*db, browser_.table);
        // Reset before the message, whose closing may give the grid the focus and set off the
        // check for changes.
        watch_.reset(db, browser_.table);
        prompt_.inform(titles::Notice, out.message);
        // After an undo the table is read afresh, so a query result in the grid gives way to all
        // records.
        if (out.done) {
            browser_.reopenRecords();
            showAllRecords();
        }
    } catch (const engine::Error& e) {
        prompt_.inform(titles::Notice, QStringLiteral("不能撤销：%1").arg(e.message()));
    }
}

void RecordBrowserWindow::gridDoubleClicked() {
    if (const auto request = gridDoubleClick(browser_, session_.settings(), *launcher_, prompt_))
        emit filesViewRequested(*request);
}

void RecordBrowserWindow::searchDocuments() {
    // The word goes on as typed, blanks at its ends included, since the dialog does not trim it.
    // Cancelling ends the command.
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
    // A second close event skips this block, so the session hears of the closing once. No
    // fillFinished follows for a fill cut off here.
    if (!closed_) {
        closed_ = true;
        // Closing ends a fill under way: the rows read so far simply go.
        fillTimer_->stop();
        const QString table = browser_.table;
        // The catalogue shows the table's size as it is now, when the table is
        // still in the database the catalogue lists.
        const bool current = browser_.database() == session_.currentDatabase();
        // The count is read only if the browser's database is still the session's current one;
        // otherwise the session gets an empty value and just the table's name.
        session_.tableBrowserClosed(table, current ? browser_.closingRecordCount() : std::nullopt);
    }
    QMainWindow::closeEvent(event);
}

} // namespace morvane
