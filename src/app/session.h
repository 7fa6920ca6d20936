#pragma once

#include "db/databasestate.h"
#include "records/opentables.h"
#include "settings/settings.h"

#include <QObject>
#include <QString>
#include <optional>

namespace morvane {

class FileDialog;
class Prompt;

// What the program has open: the engine workspace and the current database,
// the settings, the tables that have a record browser and the number of child
// windows in the frame. Windows are given the session when they are made and
// follow it through its signals; none of them reaches another window.
class Session : public QObject {
    Q_OBJECT
public:
    // Reads the settings of the application folder and makes the workspace. A
    // workspace that cannot be made shows itself later, when opening or
    // creating a database fails with its own message.
    explicit Session(const QString& appDir, QObject* parent = nullptr);
    // Closes the database and the workspace without announcing it: the
    // program ends.
    ~Session() override;

    const QString& appDir() const { return appDir_; }

    // The settings as loaded at start-up and changed since. Changes made
    // through this reference are announced with settingsEdited().
    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    // True when the settings allow tables to be created, changed and deleted.
    bool tablesCanChange() const { return settings_.tableCanModify != 0; }
    // Emits settingsChanged(): the settings dialog has stored what the user set.
    void settingsEdited();

    DatabaseState& databaseState() { return database_; }
    engine::Database* currentDatabase() const { return database_.currentDatabase(); }

    // The open and new-database commands: the open dialog or the command-line
    // path, the save dialog for a new name; their messages go through prompt.
    // Return true and emit databaseOpened() when a database became current.
    bool openDatabase(bool fromCommandLine, const QString& commandLinePath, FileDialog& dialog,
                      Prompt& prompt);
    bool newDatabase(FileDialog& dialog, Prompt& prompt);
    // Emits aboutToCloseDatabase() (record browsers close then, reporting
    // their counts), closes the current database and emits databaseClosed().
    // Nothing without a current database.
    void closeDatabase();
    // Replaces the current database with one of its backups (the current
    // one kept as a backup first): the windows on it close, and it is
    // announced again as opened. Tells the user how it went.
    bool restoreBackup(const QString& backup, Prompt& prompt);
    // Ends the session: the database and the workspace close, announced.
    void end();

    // The tables that have a record browser open.
    const OpenTables& openTables() const { return openTables_; }
    // Where every window and command on a table gets the table's document.
    OpenTables& openTables() { return openTables_; }
    // A record browser opened on the table.
    void tableBrowserOpened(const QString& table);
    // A record browser closes; count is its table's record count when the
    // table is still in the current database, which then emits
    // tableRecordCountChanged().
    void tableBrowserClosed(const QString& table, std::optional<qint64> count);

    // The table designer or a catalogue command changed the database's list of
    // tables: emits tableListChanged().
    void tableListEdited();

    // The frame's child windows (record browsers and the like); the
    // catalogue's commands depend on whether there are any.
    int openWindowCount() const { return openWindows_; }
    void setOpenWindowCount(int count) { openWindows_ = count; }

    // The catalogue asks for windows this way; the frame makes them.
    void requestBrowser(const QString& table, int position) {
        emit browserRequested(table, position);
    }
    // mode: designer::Create, View or Modify; table and position are those of
    // the catalogue's current row (empty and 0 when creating).
    void requestDesigner(int mode, const QString& table, int position) {
        emit designerRequested(mode, table, position);
    }

signals:
    void databaseOpened();
    void aboutToCloseDatabase();
    void databaseClosed();
    void tableListChanged();
    void tableRecordCountChanged(const QString& table, qint64 count);
    void settingsChanged();
    void browserRequested(const QString& table, int position);
    void designerRequested(int mode, const QString& table, int position);

private:
    // A database just opened: says when its history was changed behind the
    // program's back, and makes the day's first backup.
    void checkOpenedDatabase(Prompt& prompt);

    QString appDir_;
    Settings settings_;
    DatabaseState database_;
    OpenTables openTables_;
    int openWindows_ = 0;
};

} // namespace morvane
