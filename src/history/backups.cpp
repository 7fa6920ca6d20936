/*
 * Makes, prunes, lists and restores dated copies of a database. Each copy's file name carries its
 * moment, and makeBackup records reason, check and hash in the database's history under that name,
 * so listBackups can join the files in the folder with their entries. restoreBackup accepts a copy
 * that listBackups finds sound, and backs up the current state before it replaces anything. The
 * policy is the shared state: it names the folder and the number of copies kept, and sits behind a
 * mutex.
 */
#include "history/backups.h"

#include "db/databasecopy.h"
#include "db/databasestate.h"
#include "db/fieldattributes.h"
#include "db/paths.h"
#include "engine/postgres/postgresdatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace morvane {

namespace {

// Guards currentPolicy. Readers get a copy, so two calls of backupPolicy() within one operation
// can differ if the settings change in between.
std::mutex policyLock;
BackupPolicy currentPolicy;

// Gives 15 characters with a 24-hour clock. The pattern in backupNames and the length cut out in
// stampOf depend on this shape, so the three must change together.
const QString StampFormat = QStringLiteral("yyyyMMdd-hhmmss");

// Feeds the file through the hash as a stream, without loading it whole. A file that cannot be
// opened or read gives an empty string, which does not match a recorded SHA-256 digest.
QString fileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// The database's backups in the folder, oldest first.
QStringList backupNames(const QString& folder, const QString& databasePath) {
    const SplitPath parts = splitFilePath(databasePath);
    // Base name and extension are escaped, so a dot or bracket in them matches literally. The
    // anchors keep other databases in a shared folder apart: for "study", the name
    // "study-old-20261214-093000.mdb" fails because eight digits must follow "study-".
    const QRegularExpression pattern(QStringLiteral("^%1-(\\d{8}-\\d{6})(-\\d+)?%2$")
                                         .arg(QRegularExpression::escape(parts.baseName),
                                              QRegularExpression::escape(parts.extension)));
    // By their moment, and a second copy of the same second after the first.
    std::vector<std::pair<QString, QString>> found;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch m = pattern.match(name);
        // The sort key is the stamp plus the copy number padded to six digits. No suffix gives
        // 000000, "-2" gives 000002 and "-10" gives 000010, so the tenth copy of a second sorts
        // after the second one, which plain name order would reverse.
        if (m.hasMatch())
            found.emplace_back(
                m.captured(1) +
                    QStringLiteral("-%1").arg(m.captured(2).mid(1).toInt(), 6, 10, QChar(u'0')),
                name);
    }
    std::sort(found.begin(), found.end());
    QStringList names;
    for (const auto& f : found)
        names << f.second;
    return names;
}

// Skips the base name and its hyphen, then reads 15 characters, so a "-2" suffix is ignored. For
// "study-20261214-093000.mdb" the start is 5 + 1 = 6.
QDateTime stampOf(const QString& name, const QString& databasePath) {
    const qsizetype start = splitFilePath(databasePath).baseName.size() + 1;
    return QDateTime::fromString(name.mid(start, 15), StampFormat);
}

// What the history recorded of each backup, by file name: reason, check, hash.
struct Recorded {
    QString reason, check, hash;
};

// A later entry for the same file name replaces an earlier one. If reading fails midway, what was
// gathered so far is still returned, and names not found in it count as unrecorded.
QHash<QString, Recorded> recordedBackups(engine::Database& db) {
    QHash<QString, Recorded> found;
    try {
        db.readHistory([&](const engine::HistoryEntry& e) {
            if (e.action == engine::action::Backup) {
                const auto text = [](const engine::Value& v) {
                    const auto* t = std::get_if<QString>(&v);
                    return t ? *t : QString();
                };
                found.insert(e.field, {text(e.oldValue), text(e.newValue), text(e.key)});
            }
            return true;
        });
    } catch (const engine::Error&) {
        // Each copy is then checked afresh.
    }
    return found;
}

// Copies in pieces of 1 MiB. QSaveFile writes to a temporary file and puts it in place on commit,
// so each early return leaves an existing target as it was.
bool copyFileWhole(const QString& from, const QString& to) {
    QFile in(from);
    QSaveFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // An empty read is a failure only together with an error.
        if (chunk.isEmpty() && in.error() != QFile::NoError)
            return false;
        if (out.write(chunk) != chunk.size())
            return false;
    }
    return out.commit();
}

bool isServerStudy(engine::Database& db) {
    return engine::isServerStudyText(db.name());
}

// The path whose folder and base name name the database's backups: the
// database file; for a server study a file named after the study in the
// folder it names (its backups are native database files). Empty when a
// server study names no folder and the settings name none.
QString backupNamePath(engine::Database& db) {
    if (!isServerStudy(db))
        return db.name();
    const SplitPath side = splitFilePath(db.sidePath());
    // A folder from the settings outranks the one the study names.
    const QString folder = backupPolicy().folder.isEmpty() ? side.folder : backupPolicy().folder;
    if (side.baseName.isEmpty() || folder.isEmpty())
        return {};
    return QDir(folder).filePath(side.baseName + QStringLiteral(".mdb"));
}

const QString NoBackupFolder = QStringLiteral(
    "服务器研究没有指定文件夹：请在连接文字中用 files= 指定文件夹（或用研究文件打开），"
    "或在系统设置中指定备份文件夹");

} // namespace

void setBackupPolicy(const BackupPolicy& policy) {
    std::lock_guard lock(policyLock);
    currentPolicy = policy;
}

BackupPolicy backupPolicy() {
    std::lock_guard lock(policyLock);
    return currentPolicy;
}

// The folder is only named here, not created; makeBackup creates it. With no folder in the policy,
// "/data/study.mdb" gives "/data/备份".
QString backupFolderOf(const QString& databasePath) {
    const BackupPolicy policy = backupPolicy();
    if (!policy.folder.isEmpty())
        return QDir::cleanPath(policy.folder);
    return QFileInfo(databasePath).absolutePath() + QStringLiteral("/备份");
}

BackupResult makeBackup(engine::Database& db, const QString& reason) {
    BackupResult result;
    if (!db.keepsHistory()) {
        result.done = true;
        return result;
    }
    const QString dbPath = backupNamePath(db);
    const QString folder = backupFolderOf(dbPath);
    // Fills in the message and returns the result with done still false, so each failing step can
    // leave in one line.
    const auto failed = [&](const QString& why) {
        result.message = QStringLiteral("不能备份数据库 %1：%2").arg(db.name(), why);
        return result;
    };
    if (dbPath.isEmpty())
        return failed(NoBackupFolder);
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return failed(QStringLiteral("不能建立文件夹 %1").arg(folder));
    const SplitPath parts = splitFilePath(dbPath);
    const QString stamp = QDateTime::currentDateTime().toString(StampFormat);
    QString name = parts.baseName + u'-' + stamp + parts.extension;
    // Two backups within one second would get the same name. The first takes the plain name and
    // the next starts at 2, as in "study-20261214-093000-2.mdb", a form that backupNames also
    // accepts.
    for (int n = 2; QFileInfo::exists(folder + u'/' + name); ++n)
        name = QStringLiteral("%1-%2-%3%4").arg(parts.baseName, stamp).arg(n).arg(parts.extension);
    const QString path = folder + u'/' + name;
    QString problems;
    QString hash;
    if (isServerStudy(db)) {
        // A native copy through copy-study's own code, its attributes beside it.
        try {
            copyDatabaseToFile(db, path);
        } catch (const engine::Error& e) {
            return failed(e.message());
        }
        problems = engine::integrityProblems(path);
        hash = fileHash(path);
    } else {
        // The name ends in ".part", which the pattern in backupNames does not match, so an
        // unfinished copy is neither listed nor counted when old ones are removed.
        const QString partial = path + QStringLiteral(".part");
        QFile::remove(partial);
        try {
            db.backupTo(partial);
        } catch (const engine::Error& e) {
            return failed(e.message());
        }
        // Check and hash are taken before the rename. Renaming leaves the bytes alone, so both
        // hold for the final file too.
        problems = engine::integrityProblems(partial);
        hash = fileHash(partial);
        if (!QFile::rename(partial, path)) {
            QFile::remove(partial);
            return failed(QStringLiteral("不能写入 %1").arg(path));
        }
        const QString attributes = attributeFilePath(dbPath);
        // A copy without its attribute file would restore incompletely, so the database copy is
        // withdrawn when the attributes cannot follow it.
        if (QFileInfo(attributes).isFile() && !copyFileWhole(attributes, attributeFilePath(path))) {
            QFile::remove(path);
            return failed(QStringLiteral("不能复制字段属性文件 %1").arg(attributes));
        }
    }
    // listBackups compares the recorded check with this same literal; the two must stay equal, or
    // sound copies would be listed as damaged.
    const QString check = problems.isEmpty() ? QStringLiteral("完好") : problems;
    engine::HistoryEntry e;
    e.action = engine::action::Backup;
    // The entry's general fields are given a layout of their own here: field is the file name, key
    // the hash, oldValue the reason and newValue the check. recordedBackups reads them back in the
    // same layout. The entry is added after the copy was made, so the copy does not contain it.
    e.field = name;
    e.key = hash;
    e.oldValue = reason;
    e.newValue = check;
    // A read-only database takes no entry. Its backup then counts as unrecorded, and listBackups
    // runs the integrity check on it.
    if (!db.isReadOnly()) {
        try {
            db.appendHistory(e);
        } catch (const engine::Error&) {
            // The copy stands; its check is made again when it is listed.
        }
    }
    // The newest N are kept.
    const QStringList names = backupNames(folder, dbPath);
    // Names run from oldest to newest, so the surplus is at the front. With 12 copies and keep at
    // 10, indexes 0 and 1 go, each with its attribute file. The copy just made is among the 12.
    for (qsizetype i = 0; i + backupPolicy().keep < names.size(); ++i) {
        const QString old = folder + u'/' + names[i];
        QFile::remove(old);
        QFile::remove(attributeFilePath(old));
    }
    // A copy that fails its check stays in the folder and its path is returned, but done is false,
    // so backupBefore holds the change back.
    result.done = problems.isEmpty();
    result.path = path;
    result.message =
        problems.isEmpty()
            ? QStringLiteral("数据库已备份到 %1。").arg(path)
            : QStringLiteral("数据库已备份到 %1，但备份检查发现问题：%2").arg(path, problems);
    return result;
}

// Goes by the date in the file names. A copy from today counts whatever its reason, and it is not
// checked again here.
BackupResult makeDailyBackup(engine::Database& db) {
    const QString namePath = backupNamePath(db);
    const QString folder = backupFolderOf(namePath);
    const QDate today = QDate::currentDate();
    for (const QString& name : backupNames(folder, namePath))
        if (stampOf(name, namePath).date() == today)
            return {true, {}, {}};
    return makeBackup(db, backupreason::Opening);
}

// The message says that nothing was changed, so this has to be called before the first step of the
// change. No database, a read-only one or one without a history needs no backup and gives an empty
// string.
QString backupBefore(engine::Database* db, const QString& reason) {
    if (!db || db->isReadOnly() || !db->keepsHistory())
        return {};
    const BackupResult r = makeBackup(*db, reason);
    if (r.done)
        return {};
    return r.message + QStringLiteral("\n没有做任何修改。");
}

QList<BackupInfo> listBackups(engine::Database& db) {
    const QString namePath = backupNamePath(db);
    QList<BackupInfo> list;
    if (namePath.isEmpty())
        return list;
    const QString folder = backupFolderOf(namePath);
    const QHash<QString, Recorded> recorded = recordedBackups(db);
    const QStringList names = backupNames(folder, namePath);
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        BackupInfo info;
        info.path = folder + u'/' + *it;
        info.time = stampOf(*it, namePath);
        const auto r = recorded.find(*it);
        QString problems;
        // For a recorded copy an unchanged hash is enough: the verdict from when it was made still
        // applies, and the slower integrity check is not repeated. A changed hash outranks the
        // recorded verdict.
        if (r != recorded.end()) {
            info.reason = r->reason;
            if (fileHash(info.path) != r->hash)
                problems = QStringLiteral("文件在备份之后被改动或损坏");
            else if (r->check != u"完好")
                problems = r->check;
        } else {
            problems = engine::integrityProblems(info.path);
        }
        info.sound = problems.isEmpty();
        info.check = info.sound ? QStringLiteral("完好") : QStringLiteral("已损坏：") + problems;
        list << info;
    }
    return list;
}

BackupResult restoreBackup(DatabaseState& state, const QString& backupPath) {
    BackupResult result;
    engine::Database* db = state.currentDatabase();
    if (!db) {
        result.message = QStringLiteral("没有打开的数据库。");
        return result;
    }
    // Kept as a string of its own because it is needed after closeCurrentDatabase, when db is not
    // used any more.
    const QString dbPath = db->name();
    const auto failed = [&](const QString& why) {
        result.message =
            QStringLiteral("不能用备份 %1 恢复数据库 %2：%3").arg(backupPath, dbPath, why);
        return result;
    };
    const QString chosen = QFileInfo(backupPath).absoluteFilePath();
    // Points into backups, which must therefore live, unmodified, until the final message has been
    // built from it.
    const BackupInfo* info = nullptr;
    const QList<BackupInfo> backups = listBackups(*db);
    for (const BackupInfo& b : backups)
        if (QFileInfo(b.path).absoluteFilePath() == chosen)
            info = &b;
    if (!info)
        return failed(
            QStringLiteral("它不是这个数据库的备份（备份在 %1 中）").arg(backupFolderOf(dbPath)));
    if (!info->sound)
        return failed(info->check);
    if (db->isReadOnly())
        return failed(QStringLiteral("数据库只能读取"));
    if (isServerStudy(*db)) {
        // The study is emptied and the backup copied in, in one transaction.
        const BackupResult before = makeBackup(*db, backupreason::Restore);
        if (!before.done)
            return failed(before.message);
        try {
            const std::unique_ptr<engine::Database> copy = engine::Workspace().openDatabase(chosen);
            restoreStudy(*copy, *db);
        } catch (const engine::Error& e) {
            return failed(e.message());
        }
        result.done = true;
        result.path = before.path;
        result.message = QStringLiteral("研究已恢复为 %1 的备份；恢复前的研究保存在 %2。")
                             .arg(info->time.toString(u"yyyy-MM-dd hh:mm:ss"), before.path);
        return result;
    }
    // The copy replaces the file only once it is whole beside it. It is taken
    // before the backup of the current file, whose rotation may remove the
    // oldest backup, the chosen one among them.
    const QString partial = dbPath + QStringLiteral(".restore");
    QFile::remove(partial);
    const QString savedAttributes = attributeFilePath(chosen);
    // The attributes are held in memory because the rotation in makeBackup deletes a backup's
    // attribute file along with the backup.
    QByteArray attributeBytes;
    const bool hasAttributes = QFileInfo(savedAttributes).isFile();
    if (hasAttributes) {
        QFile f(savedAttributes);
        if (!f.open(QIODevice::ReadOnly))
            return failed(QStringLiteral("不能读取 %1").arg(savedAttributes));
        attributeBytes = f.readAll();
    }
    if (!copyFileWhole(chosen, partial)) {
        QFile::remove(partial);
        return failed(QStringLiteral("不能写入 %1").arg(partial));
    }
    // Up to here the current files are untouched, so giving up only means removing the partial
    // copy.
    const BackupResult before = makeBackup(*db, backupreason::Restore);
    if (!before.done) {
        QFile::remove(partial);
        return failed(before.message);
    }
    state.closeCurrentDatabase();
    // SQLite removes the -wal file when the last connection closes cleanly. One that is still
    // there points to another connection, and its pages belong to the old file, so the old
    // database is opened again instead.
    if (QFileInfo(dbPath + QStringLiteral("-wal")).exists()) {
        QFile::remove(partial);
        state.openDatabaseFile(dbPath);
        return failed(QStringLiteral("数据库正被另一个程序使用"));
    }
    QFile::remove(dbPath + QStringLiteral("-shm"));
    // POSIX rename replaces an existing file in one step, whereas QFile::rename refuses when the
    // target exists.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(dbPath).constData()) !=
        0) {
        QFile::remove(partial);
        state.openDatabaseFile(dbPath);
        return failed(QStringLiteral("不能替换 %1").arg(dbPath));
    }
    const QString attributes = attributeFilePath(dbPath);
    // The database is already replaced at this point, so a failure here is reported, not undone. A
    // backup without an attribute file means the current one is removed, or old attributes would
    // apply to the restored tables.
    bool attributesOk = true;
    if (hasAttributes) {
        QSaveFile out(attributes);
        attributesOk = out.open(QIODevice::WriteOnly) &&
                       out.write(attributeBytes) == attributeBytes.size() && out.commit();
    } else if (QFileInfo(attributes).isFile())
        attributesOk = QFile::remove(attributes);
    if (state.openDatabaseFile(dbPath) != OpenResult::Opened)
        return failed(state.lastError());
    result.done = attributesOk;
    // The path is that of the backup made just before, the way back to the earlier state, not the
    // one restored.
    result.path = before.path;
    result.message =
        attributesOk
            ? QStringLiteral("数据库已恢复为 %1 的备份；恢复前的数据库保存在 %2。")
                  .arg(info->time.toString(u"yyyy-MM-dd hh:mm:ss"), before.path)
            : QStringLiteral("数据库已恢复为 %1 的备份，但字段属性文件 %2 不能写入；恢复前的数据库"
                             "保存在 %3。")
                  .arg(info->time.toString(u"yyyy-MM-dd hh:mm:ss"), attributes, before.path);
    return result;
}

} // namespace morvane
