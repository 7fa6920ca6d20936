#pragma once

#include "app/session.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>

class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace morvane {

class FileDialog;
class RecordBrowserWindow;
class HelpWindow;
class PictureViewerWindow;
class ProgressWindow;
class Prompt;
class StatisticsWindow;
class SystemSettingsDialog;
class CatalogueWindow;

// What the desktop's main or a test gives the main window.
struct MainWindowSetup {
    QString appDir;                   // settings file, user guide, first folder of the dialogs
    QString commandLinePath;          // opened at the first activation; empty: nothing
    Prompt* prompt = nullptr;         // message boxes when null
    FileDialog* fileDialog = nullptr; // Qt's file dialog when null
};

// The multi-document frame. Owns the session, the prompt service, the
// shared file dialog and every window of the program: it makes
// them, hands each the session, the prompt service and the file dialog, and
// answers the requests they make through the session or their signals.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const MainWindowSetup& setup, QWidget* parent = nullptr);
    ~MainWindow() override;

    QMdiArea* mdiArea() const { return mdi_; }
    const QString& appDir() const { return session_.appDir(); }
    Session& session() { return session_; }
    Prompt& prompt() const { return *prompt_; }
    FileDialog& commonDialog() const { return *fileDialog_; }
    ProgressWindow* progressFrm();
    // The catalogue window while it exists.
    CatalogueWindow* catalogue() const;
    // The viewer the browsers' grid double-click opened, or null.
    PictureViewerWindow* fileViewer() const;
    // The system settings dialog while it is open.
    SystemSettingsDialog* systemSettings() const;

    // Adds a child window to the frame, shown, deleted when closed, and
    // counted in the session while it is there.
    QMdiSubWindow* addChildWindow(QWidget* window);

    // Opens the table at that position of the database's table list in a new
    // record browser, shown and filled. A table that already has a browser
    // gets the message name + "数据表已经打开。"; a table that cannot be opened
    // gets no window and no message. Returns the new window or nullptr.
    RecordBrowserWindow* browseTable(const QString& name, int position);

    // True when the frame has a child window to act on.
    // Was ActiveExist.
    bool hasActiveChild() const;
    // Closes child windows until none is left.
    // Was CloseAllWins.
    void closeAllChildren();
    // "关闭窗口": closes the child window the user works in; nothing without one.
    void closeActiveChild();
    // Lists the catalogue and the child windows at the end of a window menu, the
    // active one checked, replacing the entries listed the last time.
    void listChildWindows(QMenu* menu);

    // The statistics window of a browser's column, made when none is open.
    void showStatistics(RecordBrowserWindow* browser);
    // The statistics window while it is open.
    StatisticsWindow* statisticsWindow() const;

    // Opens a database from the command line or the open dialog and shows the
    // catalogue for it.
    // Was OpenDB.
    void openDatabase(bool fromCommandLine);
    void newDatabase();
    void showHelp();
    void showVersion();
    // "备份与恢复": the backups of the open database; one made now or restored.
    void showBackups();
    // "系统设置": the system settings dialog, modeless; one at a time.
    void showSystemSettings();

    // The frame's arrangements: 0 cascade, 1 tile horizontally (windows one
    // above the other), 2 tile vertically (side by side), 3 arrange icons.
    void arrange(int mode);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void updateDatabaseMenu();
    void updateWindowMenu();
    void showCatalogue();
    void showDesigner(int mode, const QString& table, int position);
    void placeBrowser(QMdiSubWindow* sub);
    void countChildWindows(const QObject* leaving = nullptr);
    // Was EndProgram.
    void endProgram();
    QMdiSubWindow* activeChild() const;

    QMdiArea* mdi_;
    QString commandLinePath_;
    bool firstActivation_ = true;
    Session session_;
    std::unique_ptr<Prompt> ownPrompt_;
    std::unique_ptr<FileDialog> ownFileDialog_;
    Prompt* prompt_;
    FileDialog* fileDialog_;
    QPointer<CatalogueWindow> catalogue_;
    QPointer<ProgressWindow> progress_;
    QPointer<HelpWindow> help_;
    QPointer<PictureViewerWindow> viewer_; // the one file viewer of the browsers
    QPointer<SystemSettingsDialog> systemSettings_;
    QPointer<StatisticsWindow> statistics_;
    QMenu* windowMenu_ = nullptr;
};

} // namespace morvane
