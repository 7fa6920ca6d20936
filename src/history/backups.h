#pragma once

#include "engine/engine.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace morvane {

class DatabaseState;

// Backups of a database: a consistent copy of the file (SQLite's online
// backup) and of its attribute file, named for the database and the moment
// ("study-20261214-093000.mdb" and ".ini"), in the folder "备份" beside the
// database or the one the settings name. Each copy is checked
// (integrity_check) before it takes its name, and the check and the copy's
// SHA-256 are recorded in the database's history; the newest N are kept.

struct BackupPolicy {
    QString folder; // empty: "备份" beside the database
    int keep = 10;
};

// The policy every backup of this program follows; set at start from the
// settings.
void setBackupPolicy(const BackupPolicy& policy);
BackupPolicy backupPolicy();

// Why a backup is made, as it is recorded.
namespace backupreason {
inline const QString Opening = QStringLiteral("打开数据库");
inline const QString Quitting = QStringLiteral("退出程序");
inline const QString StructureChange = QStringLiteral("修改表结构之前");
inline const QString Empty = QStringLiteral("清空数据表之前");
inline const QString Drop = QStringLiteral("删除数据表之前");
inline const QString Import = QStringLiteral("导入之前");
inline const QString Restore = QStringLiteral("恢复备份之前");
inline const QString ByHand = QStringLiteral("手动备份");
} // namespace backupreason

QString backupFolderOf(const QString& databasePath);

struct BackupResult {
    bool done = false;
    QString path;    // the copy, when made
    QString message; // what was made, or why nothing was
};

// Makes a backup now. A store that cannot be copied (an Access file) gives
// done with nothing made. On failure nothing is left in the folder.
BackupResult makeBackup(engine::Database& db, const QString& reason);

// A backup made by the start of the program, unless one of today's is there.
BackupResult makeDailyBackup(engine::Database& db);

// The backup before a change that cannot be undone record by record: the
// message for the user when it could not be made (the change must not go
// ahead), empty when it was made or none was needed.
QString backupBefore(engine::Database* db, const QString& reason);

struct BackupInfo {
    QString path;
    QDateTime time; // local, from its name
    QString reason; // as recorded, or empty
    QString check;  // "完好", or what is wrong
    bool sound = false;
};

// The database's backups, newest first, each checked: a copy whose bytes
// differ from what was recorded when it was made, or that fails the integrity
// check, is marked damaged.
QList<BackupInfo> listBackups(engine::Database& db);

// Replaces the current database (and its attribute file) of the state with
// a backup, after making a backup of the current one; the database is then
// opened again. A damaged backup is refused. Returns the message for the user.
BackupResult restoreBackup(DatabaseState& state, const QString& backupPath);

} // namespace morvane
