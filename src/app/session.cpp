#include "app/session.h"

#include "db/opendatabase.h"

namespace morvane {

Session::Session(const QString& appDir, QObject* parent) : QObject(parent), appDir_(appDir) {
    LoadSettings(settings_, appDir_);
    database_.InitWorkspace();
    openTables_.clear();
}

Session::~Session() {
    database_.CloseCurrentDatabase();
    database_.CloseWorkspace();
}

void Session::settingsEdited() {
    emit settingsChanged();
}

bool Session::openDatabase(bool fromCommandLine, const QString& commandLinePath, FileDialog& dialog,
                           Prompt& prompt) {
    if (!OpenDB(database_, fromCommandLine, commandLinePath, dialog, prompt, appDir_))
        return false;
    emit databaseOpened();
    return true;
}

bool Session::newDatabase(FileDialog& dialog, Prompt& prompt) {
    if (!NewDatabase(database_, dialog, prompt, appDir_))
        return false;
    emit databaseOpened();
    return true;
}

void Session::closeDatabase() {
    if (!database_.CurrentDatabase())
        return;
    emit aboutToCloseDatabase();
    database_.CloseCurrentDatabase();
    emit databaseClosed();
}

void Session::end() {
    closeDatabase();
    database_.CloseWorkspace();
}

void Session::tableBrowserOpened(const QString& table) {
    openTables_.RegisterOpenTable(table);
}

void Session::tableBrowserClosed(const QString& table, std::optional<qint64> count) {
    openTables_.UnregisterOpenTable(table);
    if (count)
        emit tableRecordCountChanged(table, *count);
}

void Session::tableListEdited() {
    emit tableListChanged();
}

} // namespace morvane
