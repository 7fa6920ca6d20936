#include "app/ui/mainwindow.h"

#include "app/frame.h"
#include "app/ui/helpwindow.h"
#include "app/ui/messageboxprompt.h"
#include "app/ui/progressfrm.h"
#include "app/ui/qtfiledialog.h"
#include "app/ui/systemsettingsdialog.h"
#include "db/opendatabase.h"
#include "db/ui/tablelistfrm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTimer>

namespace morvane {

MainWindow::MainWindow(const MainWindowSetup& setup, QWidget* parent)
    : QMainWindow(parent), mdi_(new QMdiArea(this)), appDir_(setup.appDir),
      commandLinePath_(setup.commandLinePath) {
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

    LoadSettings(settings_, appDir_);
    // A workspace that cannot be made shows itself later, when opening or
    // creating a database fails with its own message.
    database_.InitWorkspace();
    openTables_.clear();
}

MainWindow::~MainWindow() {
    // The catalogue closes the database as it closes; here the process ends, so
    // it goes without that sequence.
    delete catalogue_.data();
    database_.CloseCurrentDatabase();
    database_.CloseWorkspace();
}

void MainWindow::buildMenus() {
    QMenu* db = menuBar()->addMenu(QStringLiteral("数据库"));
    db->setObjectName(QStringLiteral("idm_Database"));
    connect(db, &QMenu::aboutToShow, this, &MainWindow::updateDatabaseMenu);

    auto add = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    connect(add(db, "idm_NewDatabase", QStringLiteral("新建数据库")), &QAction::triggered, this,
            &MainWindow::NewDatabase);
    connect(add(db, "idm_OpenDatabase", QStringLiteral("打开数据库")), &QAction::triggered, this,
            [this] { OpenDB(false); });
    connect(add(db, "idm_SPSS", QStringLiteral("系统设置")), &QAction::triggered, this,
            &MainWindow::ShowSystemSettings);
    connect(add(db, "idm_Version", QStringLiteral("版本号")), &QAction::triggered, this,
            &MainWindow::ShowVersion);
    db->addSeparator()->setObjectName(QStringLiteral("idm_Separator"));
    QAction* exit = add(db, "idm_exit", QStringLiteral("退出系统"));
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    windowMenu_ = menuBar()->addMenu(QStringLiteral("窗口[&W]"));
    windowMenu_->setObjectName(QStringLiteral("idm_Windows"));
    connect(windowMenu_, &QMenu::aboutToShow, this, &MainWindow::updateWindowMenu);
    connect(add(windowMenu_, "idm_Cascade", QStringLiteral("层叠")), &QAction::triggered, this,
            [this] { Arrange(0); });
    connect(add(windowMenu_, "idm_HorzTile", QStringLiteral("水平平铺")), &QAction::triggered, this,
            [this] { Arrange(1); });
    connect(add(windowMenu_, "idm_VertTile", QStringLiteral("垂直平铺")), &QAction::triggered, this,
            [this] { Arrange(2); });
    connect(add(windowMenu_, "idm_ArrangeIcons", QStringLiteral("排列图标")), &QAction::triggered,
            this, [this] { Arrange(3); });
    connect(add(windowMenu_, "idm_CloseWindow", QStringLiteral("关闭窗口")), &QAction::triggered,
            this, &MainWindow::closeActiveChild);
    connect(add(windowMenu_, "idm_CloseAll", QStringLiteral("关闭所有窗口")), &QAction::triggered,
            this, &MainWindow::CloseAllWins);

    QAction* help = menuBar()->addAction(QStringLiteral("帮助[&H]"));
    help->setObjectName(QStringLiteral("idm_Help"));
    connect(help, &QAction::triggered, this, &MainWindow::ShowHelp);
}

void MainWindow::updateDatabaseMenu() {
    const bool catalogueShown = catalogue_ && catalogue_->isVisible();
    for (const char* name : {"idm_NewDatabase", "idm_OpenDatabase"})
        findChild<QAction*>(QString::fromLatin1(name))->setEnabled(!catalogueShown);
}

void MainWindow::updateWindowMenu() {
    listChildWindows(windowMenu_, windowListActions_);
}

void MainWindow::listChildWindows(QMenu* menu, QList<QAction*>& listed) {
    for (QAction* a : listed)
        menu->removeAction(a);
    qDeleteAll(listed);
    listed.clear();
    const QList<QMdiSubWindow*> children = mdi_->subWindowList();
    const bool catalogueShown = catalogue_ && catalogue_->isVisible();
    if (children.isEmpty() && !catalogueShown)
        return;
    QAction* separator = new QAction(menu);
    separator->setSeparator(true);
    menu->addAction(separator);
    listed << separator;
    int n = 0;
    if (catalogueShown) {
        // The catalogue is a window of its own beside the frame, listed first.
        QAction* a =
            new QAction(QStringLiteral("&%1 %2").arg(++n).arg(catalogue_->windowTitle()), menu);
        a->setCheckable(true);
        a->setChecked(QApplication::activeWindow() == catalogue_);
        connect(a, &QAction::triggered, this, [this] {
            if (catalogue_) {
                catalogue_->showNormal();
                catalogue_->raise();
                catalogue_->activateWindow();
            }
        });
        menu->addAction(a);
        listed << a;
    }
    QMdiSubWindow* active = activeChild();
    for (QMdiSubWindow* child : children) {
        QAction* a = new QAction(QStringLiteral("&%1 %2").arg(++n).arg(child->windowTitle()), menu);
        a->setCheckable(true);
        a->setChecked(child == active);
        connect(a, &QAction::triggered, this, [this, w = QPointer<QMdiSubWindow>(child)] {
            if (w)
                mdi_->setActiveSubWindow(w);
        });
        menu->addAction(a);
        listed << a;
    }
}

TableListFrm* MainWindow::catalogue() const {
    return catalogue_;
}

SystemSettingsDialog* MainWindow::systemSettings() const {
    return systemSettings_;
}

ProgressFrm* MainWindow::progressFrm() {
    if (!progress_)
        progress_ = new ProgressFrm(this);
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

bool MainWindow::ActiveExist() const {
    return activeChild() != nullptr;
}

void MainWindow::closeActiveChild() {
    if (QMdiSubWindow* w = activeChild())
        w->close();
}

void MainWindow::CloseAllWins() {
    while (QMdiSubWindow* w = activeChild()) {
        // A child that refuses to close would otherwise keep this loop going.
        if (!w->close())
            break;
        // Closed children leave the list only once they are deleted.
        if (mdi_->subWindowList().contains(w)) {
            mdi_->removeSubWindow(w);
            w->deleteLater();
        }
    }
}

void MainWindow::Arrange(int mode) {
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
            if (w->isMaximized())
                w->showNormal();
            if (mode == 1) {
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

void MainWindow::OpenDB(bool fromCommandLine) {
    if (morvane::OpenDB(database_, fromCommandLine, commandLinePath_, *fileDialog_, *prompt_,
                        appDir_))
        showCatalogue();
}

void MainWindow::NewDatabase() {
    if (morvane::NewDatabase(database_, *fileDialog_, *prompt_, appDir_))
        showCatalogue();
}

void MainWindow::showCatalogue() {
    // A catalogue that was closed is only waiting to be deleted.
    if (!catalogue_ || !catalogue_->isVisible())
        catalogue_ = new TableListFrm(this);
    catalogue_->InitGrid();
    if (engine::Database* db = database_.CurrentDatabase())
        catalogue_->setWindowTitle(db->name());
    catalogue_->show();
    catalogue_->raise();
    catalogue_->activateWindow();
    catalogue_->FillGrid();
}

void MainWindow::ShowHelp() {
    const QString path = HelpFilePath(appDir_);
    if (!help_)
        help_ = new HelpWindow(this);
    if (!help_->load(path)) {
        prompt_->inform(titles::Notice, HelpFailedMessage(path), Prompt::Icon::Information);
        return;
    }
    help_->showMaximized();
    help_->raise();
    help_->activateWindow();
}

void MainWindow::ShowVersion() {
    prompt_->inform(titles::Version, VersionText(), Prompt::Icon::Information);
}

void MainWindow::ShowSystemSettings() {
    // A dialog that was closed is only waiting to be deleted.
    if (systemSettings_ && systemSettings_->isVisible()) {
        systemSettings_->raise();
        systemSettings_->activateWindow();
        return;
    }
    systemSettings_ = new SystemSettingsDialog(settings_, *fileDialog_, this);
    // Closing stores the table-changes box: the catalogue's commands follow it
    // at once.
    connect(systemSettings_, &QDialog::finished, this, [this] {
        if (catalogue_)
            catalogue_->UpdateMenu();
    });
    systemSettings_->showCentred();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !firstActivation_)
        return;
    firstActivation_ = false;
    // Opened once the activation is over, so a message box or the catalogue
    // does not appear in the middle of it.
    QTimer::singleShot(0, this, [this] { OpenDB(true); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!ConfirmQuit(*prompt_, settings_, appDir_)) {
        event->ignore();
        return;
    }
    // Browsers update the catalogue's record counts as they close.
    CloseAllWins();
    EndProgram();
    event->accept();
}

void MainWindow::EndProgram() {
    if (catalogue_) {
        catalogue_->hide();
        catalogue_->deleteLater();
    }
    if (help_)
        help_->hide();
    if (progress_)
        progress_->hide();
    database_.CloseCurrentDatabase();
    database_.CloseWorkspace();
}

} // namespace morvane
