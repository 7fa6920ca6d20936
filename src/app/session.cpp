/*
 * Holds the settings, the current database and the tables with an open browser, and reports
 * changes to them by signals. A database that opens is first checked and backed up, and only then
 * announced with databaseOpened(). Closing emits aboutToCloseDatabase() while the database is
 * still current, so that listeners can finish their work on it, and databaseClosed() once it is
 * gone.
 */
#include "app/session.h"

#include "common/prompt.h"
#include "db/opendatabase.h"
#include "engine/access/accessdatabase.h"
#include "history/backups.h"
#include "history/history.h"

namespace morvane {

Session::Session(const QString& appDir, QObject* parent) : QObject(parent), appDir_(appDir) {
    loadSettings(settings_, appDir_);
    setBackupPolicy({settings_.backupFolder, settings_.backupCount});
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
    // The namespace must be written out: inside the class the plain name would find this method
    // instead of the free function.
    if (!morvane::openDatabase(database_, fromCommandLine, commandLinePath, dialog, prompt,
                               appDir_))
        return false;
    checkOpenedDatabase(prompt);
    emit databaseOpened();
    return true;
}

void Session::checkOpenedDatabase(Prompt& prompt) {
    engine::Database* db = database_.currentDatabase();
    // A database that keeps no history gets neither the check nor the daily backup.
    if (!db || !db->keepsHistory())
        return;
    try {
        const HistoryCheck check = checkHistoryChain(*db);
        if (!check.sound)
            prompt.inform(titles::Warning,
                          QStringLiteral("这个数据库的修改历史在本程序之外被改动过：\n") +
                              check.message,
                          Prompt::Icon::Warning);
    } catch (const engine::Error& e) {
        // An unreadable history is only reported. The database stays open, and the daily backup
        // below is still tried.
        prompt.inform(titles::Warning,
                      QStringLiteral("这个数据库的修改历史无法读取：%1").arg(e.message()),
                      Prompt::Icon::Warning);
    }
    if (db->isReadOnly())
        return;
    const BackupResult backup = makeDailyBackup(*db);
    if (!backup.done)
        prompt.inform(titles::Warning, backup.message, Prompt::Icon::Warning);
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

bool Session::restoreBackup(const QString& backup, Prompt& prompt) {
    if (!database_.currentDatabase())
        return false;
    emit aboutToCloseDatabase();
    const BackupResult r = morvane::restoreBackup(database_, backup);
    prompt.inform(titles::Notice, r.message);
    // The state after the restore picks the signal, not r.done: if the restore failed but a
    // database is still current, it is announced as opened again. Either way
    // aboutToCloseDatabase() is answered by exactly one of the two signals.
    if (database_.currentDatabase())
        emit databaseOpened();
    else
        emit databaseClosed();
    return r.done;
}

void Session::end() {
    // A copy as the database was left, made while it is still open.
    if (engine::Database* db = database_.currentDatabase(); db && !db->isReadOnly())
        makeBackup(*db, backupreason::Quitting);
    // Does nothing without a current database, while the workspace below is closed in either case.
    closeDatabase();
    database_.closeWorkspace();
}

void Session::tableBrowserOpened(const QString& table) {
    openTables_.registerOpenTable(table);
}

void Session::tableBrowserClosed(const QString& table, std::optional<qint64> count) {
    // Unregistered before the signal, so a slot that asks openTables() sees the state after this
    // browser has closed.
    openTables_.unregisterOpenTable(table);
    if (count)
        emit tableRecordCountChanged(table, *count);
}

void Session::tableListEdited() {
    emit tableListChanged();
}

} // namespace morvane
