#include "app/session.h"

#include "db/opendatabase.h"
#include "engine/access/accessdatabase.h"

namespace morvane {

Session::Session(const QString& appDir, QObject* parent) : QObject(parent), appDir_(appDir) {
    loadSettings(settings_, appDir_);
    // A code page the system does not know is passed over: the files' headers
    // decide, rather than no Access file opening at all.
    engine::setJet3Codepage(engine::isKnownCodepage(settings_.jet3Codepage) ? settings_.jet3Codepage
                                                                            : QString());
    database_.initWorkspace();
    openTables_.clear();
}

Session::~Session() {
    database_.closeCurrentDatabase();
    database_.closeWorkspace();
}

void Session::settingsEdited() {
    emit settingsChanged();
}

bool Session::openDatabase(bool fromCommandLine, const QString& commandLinePath, FileDialog& dialog,
                           Prompt& prompt) {
    if (!morvane::openDatabase(database_, fromCommandLine, commandLinePath, dialog, prompt,
                               appDir_))
        return false;
    emit databaseOpened();
    return true;
}

bool Session::newDatabase(FileDialog& dialog, Prompt& prompt) {
    if (!morvane::newDatabase(database_, dialog, prompt, appDir_))
        return false;
    emit databaseOpened();
    return true;
}

void Session::closeDatabase() {
    if (!database_.currentDatabase())
        return;
    emit aboutToCloseDatabase();
    database_.closeCurrentDatabase();
    emit databaseClosed();
}

void Session::end() {
    closeDatabase();
    database_.closeWorkspace();
}

void Session::tableBrowserOpened(const QString& table) {
    openTables_.registerOpenTable(table);
}

void Session::tableBrowserClosed(const QString& table, std::optional<qint64> count) {
    openTables_.unregisterOpenTable(table);
    if (count)
        emit tableRecordCountChanged(table, *count);
}

void Session::tableListEdited() {
    emit tableListChanged();
}

} // namespace morvane
