/*
 * Drives the program's main frame: menu commands and signals from the session and the browsers
 * arrive here, and windows are made, placed, listed and closed in answer. A database is opened
 * through the session, whose databaseOpened signal then brings up the catalogue; browsers and
 * designers are likewise requested by session signals. The separate windows are held in QPointers,
 * so one that has been deleted reads as null and is made anew when next needed. Quitting closes
 * the child windows first and ends the session last.
 */
#include "app/ui/mainwindow.h"

#include "app/frame.h"
#include "app/ui/helpwindow.h"
#include "app/ui/messageboxprompt.h"
#include "app/ui/qtfiledialog.h"
#include "app/ui/systemsettingsdialog.h"
#include "common/units.h"
#include "db/catalogue.h"
#include "db/tabledesigner.h"
#include "db/ui/cataloguewindow.h"
#include "db/ui/tabledesignerdialog.h"
#include "files/ui/pictureviewerwindow.h"
#include "history/ui/backupsdialog.h"
#include "records/ui/recordbrowserwindow.h"
#include "stats/ui/statisticswindow.h"
#include "ui/progresswindow.h"
#include "ui/waitcursor.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <memory>

namespace morvane {

namespace {

// A record browser starts this far from the frame's left edge and ends this
// far from the screen's right edge.
constexpr int BrowserLeftTwips = 3100;
constexpr double BrowserRightGapMm = 5;

// Marks the entries a window menu lists the windows with.
const char* const WindowEntry = "morvaneWindowEntry";

} // namespace

// A prompt or file dialog given in the setup is only borrowed and has to outlive the window; for a
// null one a default is made here and owned by the window. Both are settled before the signals are
// connected, because the handlers rely on them.
MainWindow::MainWindow(const MainWindowSetup& setup, QWidget* parent)
    : QMainWindow(parent), mdi_(new QMdiArea(this)), commandLinePath_(setup.commandLinePath),
      session_(setup.appDir) {
    setObjectName(QStringLiteral("MDImain"));
    setWindowTitle(QStringLiteral("Morvane"));
    mdi_->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(mdi_);

    if (setup.prompt) {
        prompt_ = setup.prompt;
    } else {
        ownPrompt_ = std::make_unique<MessageBoxPrompt>(this);
        prompt_ = ownPrompt_.get();
    }
    if (setup.fileDialog) {
        fileDialog_ = setup.fileDialog;
    } else {
        ownFileDialog_ = std::make_unique<QtFileDialog>(this);
        fileDialog_ = ownFileDialog_.get();
    }

    buildMenus();

    connect(&session_, &Session::databaseOpened, this, &MainWindow::showCatalogue);
    // Browsers report their record counts as they close, while the database
    // is still there.
    connect(&session_, &Session::aboutToCloseDatabase, this, &MainWindow::closeAllChildren);
    connect(&session_, &Session::browserRequested, this, &MainWindow::browseTable);
    connect(&session_, &Session::designerRequested, this, &MainWindow::showDesigner);
}

MainWindow::~MainWindow() {
    // The catalogue closes the database as it closes; here the process ends, so
    // it goes without that sequence: the session closes the database unannounced.
    delete catalogue_.data();
    // Child windows go with the frame's children, after this part of it is
    // gone: they must not count themselves out on it then.
    for (QMdiSubWindow* sub : findChildren<QMdiSubWindow*>())
        disconnect(sub, nullptr, this, nullptr);
}

void MainWindow::buildMenus() {
    QMenu* db = menuBar()->addMenu(QStringLiteral("数据库"));
    db->setObjectName(QStringLiteral("idm_Database"));
    connect(db, &QMenu::aboutToShow, this, &MainWindow::updateDatabaseMenu);

    // The object name also serves as a lookup key: updateDatabaseMenu finds the new and open
    // entries by it, so a name changed here has to change there too.
    auto add = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    connect(add(db, "idm_NewDatabase", QStringLiteral("新建数据库")), &QAction::triggered, this,
            &MainWindow::newDatabase);
    connect(add(db, "idm_OpenDatabase", QStringLiteral("打开数据库")), &QAction::triggered, this,
            [this] { openDatabase(false); });
    connect(add(db, "idm_SPSS", QStringLiteral("系统设置")), &QAction::triggered, this,
            &MainWindow::showSystemSettings);
    connect(add(db, "idm_Version", QStringLiteral("版本号")), &QAction::triggered, this,
            &MainWindow::showVersion);
    connect(add(db, "idm_Backups", QStringLiteral("备份与恢复")), &QAction::triggered, this,
            &MainWindow::showBackups);
    db->addSeparator()->setObjectName(QStringLiteral("idm_Separator"));
    QAction* exit = add(db, "idm_exit", QStringLiteral("退出系统"));
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    // Leaves through close so that closeEvent asks for confirmation and shuts down in order.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    windowMenu_ = menuBar()->addMenu(QStringLiteral("窗口[&W]"));
    windowMenu_->setObjectName(QStringLiteral("idm_Windows"));
    connect(windowMenu_, &QMenu::aboutToShow, this, &MainWindow::updateWindowMenu);
    connect(add(windowMenu_, "idm_Cascade", QStringLiteral("层叠")), &QAction::triggered, this,
            [this] { arrange(0); });
    connect(add(windowMenu_, "idm_HorzTile", QStringLiteral("水平平铺")), &QAction::triggered, this,
            [this] { arrange(1); });
    connect(add(windowMenu_, "idm_VertTile", QStringLiteral("垂直平铺")), &QAction::triggered, this,
            [this] { arrange(2); });
    connect(add(windowMenu_, "idm_ArrangeIcons", QStringLiteral("排列图标")), &QAction::triggered,
            this, [this] { arrange(3); });
    connect(add(windowMenu_, "idm_CloseWindow", QStringLiteral("关闭窗口")), &QAction::triggered,
            this, &MainWindow::closeActiveChild);
    connect(add(windowMenu_, "idm_CloseAll", QStringLiteral("关闭所有窗口")), &QAction::triggered,
            this, &MainWindow::closeAllChildren);

    QAction* help = menuBar()->addAction(QStringLiteral("帮助[&H]"));
    help->setObjectName(QStringLiteral("idm_Help"));
    connect(help, &QAction::triggered, this, &MainWindow::showHelp);
}

void MainWindow::updateDatabaseMenu() {
    // A closed catalogue may still exist while it waits for deletion, so visibility decides, not
    // the pointer alone.
    const bool catalogueShown = catalogue_ && catalogue_->isVisible();
    for (const char* name : {"idm_NewDatabase", "idm_OpenDatabase"})
        findChild<QAction*>(QString::fromLatin1(name))->setEnabled(!catalogueShown);
}

void MainWindow::updateWindowMenu() {
    listChildWindows(windowMenu_);
}

// Serves the frame's own window menu and those the browsers pass with windowMenuShowing. Only
// entries carrying the WindowEntry property are dropped, so the fixed commands stay. Numbering
// runs on across both groups: with the catalogue, the viewer and two children shown, the entries
// are 1 to 4.
void MainWindow::listChildWindows(QMenu* menu) {
    // actions() returns a copy of the list, so entries can be removed while looping.
    for (QAction* a : menu->actions())
        if (a->property(WindowEntry).toBool()) {
            menu->removeAction(a);
            delete a;
        }
    const QList<QMdiSubWindow*> children = mdi_->subWindowList();
    // The catalogue and the file viewer are windows of their own beside the
    // frame, listed first.
    QList<QWidget*> ownWindows;
    for (QWidget* w :
         {static_cast<QWidget*>(catalogue_.data()), static_cast<QWidget*>(viewer_.data())})
        if (w && w->isVisible())
            ownWindows << w;
    if (children.isEmpty() && ownWindows.isEmpty())
        return;
    QAction* separator = new QAction(menu);
    separator->setSeparator(true);
    separator->setProperty(WindowEntry, true);
    menu->addAction(separator);
    int n = 0;
    for (QWidget* own : ownWindows) {
        QAction* a = new QAction(QStringLiteral("&%1 %2").arg(++n).arg(own->windowTitle()), menu);
        a->setCheckable(true);
        a->setChecked(QApplication::activeWindow() == own);
        // The entry may outlive its window, for it stays until the next rebuild; the QPointer
        // turns such a click into nothing.
        connect(a, &QAction::triggered, this, [w = QPointer<QWidget>(own)] {
            if (w) {
                w->showNormal();
                w->raise();
                w->activateWindow();
            }
        });
        a->setProperty(WindowEntry, true);
        menu->addAction(a);
    }
    // activeChild also answers when the focus is outside the frame, so a child can be checked
    // together with the catalogue or the viewer.
    QMdiSubWindow* active = activeChild();
    for (QMdiSubWindow* child : children) {
        QAction* a = new QAction(QStringLiteral("&%1 %2").arg(++n).arg(child->windowTitle()), menu);
        a->setCheckable(true);
        a->setChecked(child == active);
        connect(a, &QAction::triggered, this, [this, w = QPointer<QMdiSubWindow>(child)] {
            if (w)
                mdi_->setActiveSubWindow(w);
        });
        a->setProperty(WindowEntry, true);
        menu->addAction(a);
    }
}

CatalogueWindow* MainWindow::catalogue() const {
    return catalogue_;
}

SystemSettingsDialog* MainWindow::systemSettings() const {
    return systemSettings_;
}

// Made at the first request and owned by the frame; the catalogue gets a callback to this method,
// not the window itself.
ProgressWindow* MainWindow::progressFrm() {
    if (!progress_)
        progress_ = new ProgressWindow(this);
    return progress_;
}

QMdiSubWindow* MainWindow::activeChild() const {
    // While the catalogue or a dialog has the focus the frame has no active
    // child in Qt's sense, but the last active one is still the one to act on.
    if (QMdiSubWindow* w = mdi_->currentSubWindow())
        return w;
    const QList<QMdiSubWindow*> children = mdi_->subWindowList(QMdiArea::ActivationHistoryOrder);
    return children.isEmpty() ? nullptr : children.last();
}

bool MainWindow::hasActiveChild() const {
    return activeChild() != nullptr;
}

void MainWindow::closeActiveChild() {
    if (QMdiSubWindow* w = activeChild())
        w->close();
}

// Closes one child at a time, taking the active one afresh in each round. A refusal ends the loop
// and leaves that child and the rest open, without telling the caller.
void MainWindow::closeAllChildren() {
    while (QMdiSubWindow* w = activeChild()) {
        // A child that refuses to close would otherwise keep this loop going.
        if (!w->close())
            break;
        // Closed children leave the list only once they are deleted.
        if (mdi_->subWindowList().contains(w)) {
            // WA_DeleteOnClose only schedules the deletion, so without this removal activeChild
            // could return the same window again. Removing it also takes away its parent, hence
            // the explicit deleteLater.
            mdi_->removeSubWindow(w);
            w->deleteLater();
        }
    }
    countChildWindows();
}

// The area wraps the widget in a QMdiSubWindow that owns it, so closing the sub-window also
// deletes the widget inside.
QMdiSubWindow* MainWindow::addChildWindow(QWidget* window) {
    QMdiSubWindow* sub = mdi_->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // destroyed is emitted from the QObject destructor, when the window may still be listed; its
    // address is passed on so the count leaves it out. With three listed and one leaving, the
    // session gets 2.
    connect(sub, &QObject::destroyed, this, [this](QObject* gone) { countChildWindows(gone); });
    sub->show();
    countChildWindows();
    return sub;
}

void MainWindow::countChildWindows(const QObject* leaving) {
    int n = 0;
    for (const QMdiSubWindow* w : mdi_->subWindowList())
        if (w != leaving)
            ++n;
    session_.setOpenWindowCount(n);
}

// One window serves all browsers; it is made again only after the earlier one has been deleted.
void MainWindow::showStatistics(RecordBrowserWindow* browser) {
    if (!statistics_)
        statistics_ = new StatisticsWindow(this);
    statistics_->computeFor(*browser);
}

StatisticsWindow* MainWindow::statisticsWindow() const {
    return statistics_;
}

PictureViewerWindow* MainWindow::fileViewer() const {
    return viewer_;
}

// The browser is built and its table opened before any window appears. Until release() the
// unique_ptr owns it, so an early return also destroys it; afterwards the sub-window does. A
// failed open shows the error's text and returns null.
RecordBrowserWindow* MainWindow::browseTable(const QString& name, int position) {
    if (!name.isEmpty() && session_.openTables().isTableOpen(name)) {
        prompt_->inform(titles::Notice, name + QStringLiteral("数据表已经打开。"),
                        Prompt::Icon::Information);
        return nullptr;
    }
    auto frm = std::make_unique<RecordBrowserWindow>(session_, *prompt_, *fileDialog_);
    if (const Result<> opened = frm->openTable(position); !opened) {
        prompt_->inform(titles::Notice, opened.error());
        return nullptr;
    }
    // Without a name the table is still opened, and an error reported, but the browser is then
    // dropped without a window.
    if (name.isEmpty())
        return nullptr;
    RecordBrowserWindow* w = frm.release();
    connect(w, &RecordBrowserWindow::arrangeRequested, this, &MainWindow::arrange);
    connect(w, &RecordBrowserWindow::closeWindowRequested, this, &MainWindow::closeActiveChild);
    connect(w, &RecordBrowserWindow::closeAllRequested, this, &MainWindow::closeAllChildren);
    connect(w, &RecordBrowserWindow::exitRequested, this, &QWidget::close);
    connect(w, &RecordBrowserWindow::settingsRequested, this, &MainWindow::showSystemSettings);
    connect(w, &RecordBrowserWindow::helpRequested, this, &MainWindow::showHelp);
    connect(w, &RecordBrowserWindow::windowMenuShowing, this, &MainWindow::listChildWindows);
    connect(w, &RecordBrowserWindow::statisticsRequested, this, &MainWindow::showStatistics);
    connect(w, &RecordBrowserWindow::filesViewRequested, this, [this](const ViewerRequest& r) {
        if (!viewer_)
            viewer_ = new PictureViewerWindow(session_.settings(), *prompt_, *fileDialog_, this);
        viewer_->showRecordFiles(r);
        viewer_->show();
        viewer_->raise();
        viewer_->activateWindow();
    });
    placeBrowser(addChildWindow(w));
    {
        WaitCursor wait;
        w->showAllRecords();
    }
    session_.tableBrowserOpened(name);
    return w;
}

void MainWindow::placeBrowser(QMdiSubWindow* sub) {
    const QRect area = mdi_->viewport()->rect();
    int left = units::twipsToPixels(BrowserLeftTwips);
    // The catalogue stays above the frame: while it covers the frame's left
    // part, a browser starts right of it, unless that leaves it too narrow.
    if (catalogue_ && catalogue_->isVisible()) {
        // topRight() is the last pixel inside the catalogue's frame, so adding 1 gives the first
        // free column. In an area 1200 wide the limit is 800: a catalogue ending at 399 moves the
        // browser to 400, one ending at 899 gives 900 and the default left edge stays.
        const int right =
            mdi_->viewport()->mapFromGlobal(catalogue_->frameGeometry().topRight()).x() + 1;
        if (right > left && right < area.width() * 2 / 3)
            left = right;
    }
    // The width first reaches to the gap at the screen's right edge, then the frame caps it: with
    // left at 400 in a 1200-wide area it is at most 800. The cap is skipped when it would be zero
    // or negative.
    int width = (sub->screen() ? sub->screen()->geometry().width() : area.width()) - left -
                units::twipsToPixels(units::mmToTwips(BrowserRightGapMm));
    // A frame smaller than the screen would cut the window's right part off.
    if (area.width() - left > 0)
        width = std::min(width, area.width() - left);
    // The minimum size hint wins over both limits, so the window may reach past a small frame.
    sub->setGeometry(left, 0, std::max(width, sub->minimumSizeHint().width()),
                     std::max(area.height(), sub->minimumSizeHint().height()));
}

void MainWindow::arrange(int mode) {
    switch (mode) {
    case 0:
        mdi_->cascadeSubWindows();
        return;
    case 1:
    case 2: {
        QList<QMdiSubWindow*> shown;
        for (QMdiSubWindow* w : mdi_->subWindowList())
            if (w->isVisible() && !w->isMinimized())
                shown << w;
        if (shown.isEmpty())
            return;
        const QRect area = mdi_->viewport()->rect();
        const int n = int(shown.size());
        for (int i = 0; i < n; ++i) {
            QMdiSubWindow* w = shown[i];
            // A maximized window has to leave that state first, or the tile's geometry would not
            // hold for it.
            if (w->isMaximized())
                w->showNormal();
            if (mode == 1) {
                // Edges are computed from the whole height, not from a rounded tile height, so no
                // pixels are lost: three windows in a height of 100 get edges 0, 33, 66 and 100,
                // the last being one pixel taller. The columns below work the same way.
                const int top = area.height() * i / n;
                const int bottom = area.height() * (i + 1) / n;
                w->setGeometry(0, top, area.width(), bottom - top);
            } else {
                const int left = area.width() * i / n;
                const int right = area.width() * (i + 1) / n;
                w->setGeometry(left, 0, right - left, area.height());
            }
        }
        return;
    }
    case 3: {
        const QRect area = mdi_->viewport()->rect();
        int x = 0;
        // Icons fill rows from the bottom left upwards; y is the lower edge of the current row.
        // With an area of 500 by 400 and icons of 200 by 30, the first two sit at x 0 and 200, top
        // 370; the third would end at 600, so it starts a new row at top 340.
        int y = area.bottom() + 1;
        for (QMdiSubWindow* w : mdi_->subWindowList()) {
            if (!w->isMinimized())
                continue;
            if (x > 0 && x + w->width() > area.width()) {
                x = 0;
                y -= w->height();
            }
            w->move(x, y - w->height());
            x += w->width();
        }
        return;
    }
    default:
        return;
    }
}

void MainWindow::openDatabase(bool fromCommandLine) {
    // The catalogue shows when the session announces the database.
    session_.openDatabase(fromCommandLine, commandLinePath_, *fileDialog_, *prompt_);
}

namespace {

// The backups window's settings: used from the next backup on, written with
// the other settings when the program quits.
void keepBackupSettings(Session& session, const BackupPolicy& policy, Prompt& prompt) {
    // The folder is made sure of first: if it cannot be created, the old settings and the old
    // policy both stay. An empty folder name skips this and is stored as it is.
    if (!policy.folder.isEmpty() && !QDir().mkpath(policy.folder)) {
        prompt.inform(
            titles::Notice,
            QStringLiteral("不能建立备份文件夹 %1，备份设置没有改变。").arg(policy.folder));
        return;
    }
    Settings& settings = session.settings();
    // The policy is kept twice, in the session's settings and through setBackupPolicy; changing
    // one without the other would let them drift apart.
    settings.backupFolder = policy.folder;
    settings.backupCount = policy.keep;
    setBackupPolicy(policy);
    session.settingsEdited();
}

} // namespace

void MainWindow::showBackups() {
    engine::Database* db = session_.currentDatabase();
    if (!db) {
        prompt_->inform(titles::Notice, QStringLiteral("请先打开数据库。"));
        return;
    }
    // Each round lists the backups anew, so one just made can show up when the dialog returns.
    // Cancelling leaves the loop, and so does the restore question, whatever its answer.
    while (true) {
        const auto choice = BackupsDialog::ask(db->name(), listBackups(*db), backupPolicy(), this);
        if (!choice)
            return;
        if (choice->kind == BackupsChoice::Settings) {
            keepBackupSettings(session_, choice->policy, *prompt_);
            continue;
        }
        if (choice->kind == BackupsChoice::BackupNow) {
            const BackupResult r = makeBackup(*db, backupreason::ByHand);
            prompt_->inform(titles::Notice, r.message);
            continue;
        }
        // The two-argument arg fills both places in one pass, so a "%2" in the path is not taken
        // for a marker.
        if (prompt_->ask(titles::Notice,
                         QStringLiteral("用备份 %1 替换数据库 %2？当前的数据库先保存为一份备份，"
                                        "打开的窗口都将关闭。")
                             .arg(choice->path, db->name())))
            session_.restoreBackup(choice->path, *prompt_);
        return;
    }
}

void MainWindow::newDatabase() {
    session_.newDatabase(*fileDialog_, *prompt_);
}

void MainWindow::showCatalogue() {
    // A catalogue that was closed is only waiting to be deleted.
    if (!catalogue_ || !catalogue_->isVisible()) {
        catalogue_ = new CatalogueWindow(session_, *prompt_, *fileDialog_, this);
        catalogue_->setProgressWindowSource([this] { return progressFrm(); });
    }
    catalogue_->initGrid();
    if (session_.currentDatabase())
        catalogue_->setWindowTitle(session_.databaseState().caption());
    catalogue_->show();
    catalogue_->raise();
    catalogue_->activateWindow();
    catalogue_->fillGrid();
}

// Runs the designer modally and afterwards compares the number of tables: going from 5 to 6 is
// announced through tableListEdited, while a changed design with the same count is not announced
// from here. A count that fails is -1, so two failures compare as equal.
void MainWindow::showDesigner(int requestedMode, const QString& table, int position) {
    const auto mode = designer::Mode(requestedMode);
    engine::Database* db = session_.currentDatabase();
    const int before = tableCount(db).valueOr(-1);
    QWidget* owner = catalogue_ ? static_cast<QWidget*>(catalogue_) : this;
    TableDesignerDialog designer(db, *prompt_, owner);
    if (mode == designer::Create) {
        designer.setMode(mode);
        designer.setTableIndex(0);
        designer.setWindowTitle(QStringLiteral("新建 数据库表"));
    } else {
        designer.tableNameBox()->setText(table);
        designer.setMode(mode);
        designer.setTableIndex(position);
        // Only Modify passes true. If the fields cannot be filled, the error is shown and the
        // dialog never opens.
        if (const Result<int> filled = designer.fillFields(position, mode == designer::Modify);
            !filled) {
            prompt_->inform(titles::Notice, filled.error());
            return;
        }
        designer.setWindowTitle(mode == designer::Modify ? QStringLiteral("修改 数据库表")
                                                         : QStringLiteral("查看 数据库表"));
    }
    designer.exec();
    if (tableCount(db).valueOr(-1) != before)
        session_.tableListEdited();
}

void MainWindow::showHelp() {
    const QString path = helpFilePath(session_.appDir());
    if (!help_)
        help_ = new HelpWindow(this);
    if (!help_->load(path)) {
        prompt_->inform(titles::Notice, helpFailedMessage(path), Prompt::Icon::Information);
        return;
    }
    help_->showMaximized();
    help_->raise();
    help_->activateWindow();
}

void MainWindow::showVersion() {
    prompt_->inform(titles::Version, versionText(), Prompt::Icon::Information);
}

void MainWindow::showSystemSettings() {
    // A dialog that was closed is only waiting to be deleted.
    if (systemSettings_ && systemSettings_->isVisible()) {
        systemSettings_->raise();
        systemSettings_->activateWindow();
        return;
    }
    systemSettings_ = new SystemSettingsDialog(session_.settings(), *fileDialog_, this);
    // Closing stores the table-changes box: the catalogue's commands follow it
    // at once.
    connect(systemSettings_, &QDialog::finished, &session_, &Session::settingsEdited);
    systemSettings_->showCentred();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // ActivationChange also comes when the frame loses activation, hence the isActiveWindow test.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !firstActivation_)
        return;
    // Cleared before the timer is set, so coming back from a message box does not open the
    // database a second time.
    firstActivation_ = false;
    // Opened once the activation is over, so a message box or the catalogue
    // does not appear in the middle of it.
    QTimer::singleShot(0, this, [this] { openDatabase(true); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!confirmQuit(*prompt_, session_.settings(), session_.appDir())) {
        event->ignore();
        return;
    }
    // Browsers update the catalogue's record counts as they close.
    closeAllChildren();
    endProgram();
    event->accept();
}

// The last step of quitting, after the children have been told to close. The catalogue is hidden
// and scheduled for deletion instead of closed, because closing it would start its own database
// closing sequence; session_.end() does the ending here.
void MainWindow::endProgram() {
    if (catalogue_) {
        catalogue_->hide();
        catalogue_->deleteLater();
    }
    if (help_)
        help_->hide();
    if (progress_)
        progress_->hide();
    session_.end();
}

} // namespace morvane
