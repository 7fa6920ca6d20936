#pragma once

#include "app/settings.h"
#include "db/databasestate.h"
#include "records/opentables.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>

class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace morvane {

class FileDialog;
class HelpWindow;
class ProgressFrm;
class Prompt;
class SystemSettingsDialog;
class TableListFrm;

// What the desktop's main or a test gives the main window.
struct MainWindowSetup {
    QString appDir;                   // settings file, user guide, first folder of the dialogs
    QString commandLinePath;          // opened at the first activation; empty: nothing
    Prompt* prompt = nullptr;         // message boxes when null
    FileDialog* fileDialog = nullptr; // Qt's file dialog when null
};

// MDImain: the multi-document frame. Owns the settings, the database state,
// the prompt service, the shared file dialog (CommonDialog1), the progress
// window and the catalogue window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const MainWindowSetup& setup, QWidget* parent = nullptr);
    ~MainWindow() override;

    QMdiArea* mdiArea() const { return mdi_; }
    const QString& appDir() const { return appDir_; }
    Settings& settings() { return settings_; }
    DatabaseState& database() { return database_; }
    Prompt& prompt() const { return *prompt_; }
    FileDialog& commonDialog() const { return *fileDialog_; }
    ProgressFrm* progressFrm();
    // The catalogue window while it exists.
    TableListFrm* catalogue() const;
    // The system settings dialog while it is open.
    SystemSettingsDialog* systemSettings() const;

    // The tables that have a record browser open; empty at start-up.
    OpenTables& openTables() { return openTables_; }

    // True when the frame has a child window to act on.
    bool ActiveExist() const;
    // Closes child windows until none is left.
    void CloseAllWins();
    // "关闭窗口": closes the child window the user works in; nothing without one.
    void closeActiveChild();
    // Lists the catalogue and the child windows at the end of a window menu, the
    // active one checked, replacing the entries listed the last time.
    void listChildWindows(QMenu* menu, QList<QAction*>& listed);

    // Opens a database from the command line or the open dialog and shows the
    // catalogue for it.
    void OpenDB(bool fromCommandLine);
    void NewDatabase();
    void ShowHelp();
    void ShowVersion();
    // "系统设置": the system settings dialog, modeless; one at a time.
    void ShowSystemSettings();

    // The frame's arrangements: 0 cascade, 1 tile horizontally (windows one
    // above the other), 2 tile vertically (side by side), 3 arrange icons.
    void Arrange(int mode);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void updateDatabaseMenu();
    void updateWindowMenu();
    void showCatalogue();
    void EndProgram();
    QMdiSubWindow* activeChild() const;

    QMdiArea* mdi_;
    QString appDir_;
    QString commandLinePath_;
    bool firstActivation_ = true;
    Settings settings_;
    DatabaseState database_;
    OpenTables openTables_;
    std::unique_ptr<Prompt> ownPrompt_;
    std::unique_ptr<FileDialog> ownFileDialog_;
    Prompt* prompt_;
    FileDialog* fileDialog_;
    QPointer<TableListFrm> catalogue_;
    QPointer<ProgressFrm> progress_;
    QPointer<HelpWindow> help_;
    QPointer<SystemSettingsDialog> systemSettings_;
    QMenu* windowMenu_ = nullptr;
    QList<QAction*> windowListActions_;
};

} // namespace morvane
