#include "db/databasecopy.h"

#include "db/fieldattributes.h"
#include "db/paths.h"
#include "engine/postgres/postgresdatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>
#include <unistd.h>

namespace morvane {

namespace {

using engine::Error;

// Records go to the target in batches: few round trips to a server, little
// memory for a big table.
constexpr qsizetype RecordsPerBatch = 5000;

Error copyError(const QString& why) {
    return Error(Error::Io, why);
}

// What a copy made outside the target database, taken away again when the
// copy fails.
class Leftovers {
public:
    ~Leftovers() {
        if (kept_)
            return;
        for (auto it = folders_.crbegin(); it != folders_.crend(); ++it)
            QDir(*it).removeRecursively();
        for (const QString& f : files_)
            QFile::remove(f);
    }
    void folder(const QString& path) { folders_ << path; }
    void file(const QString& path) { files_ << path; }
    void keep() { kept_ = true; }

private:
    QStringList folders_;
    QStringList files_;
    bool kept_ = false;
};

bool isUserTable(const engine::TableDef& def) {
    return (def.attributes & engine::attributes::SystemObject) == 0;
}

// The user tables of the source, each with its definition; a table that
// cannot be read stops the copy.
QList<engine::TableDef> userTables(engine::Database& source) {
    QList<engine::TableDef> tables;
    const int n = source.tableDefCount();
    for (int i = 0; i < n; ++i) {
        engine::TableDef def = source.tableSummary(i);
        if (!def.problem.isEmpty())
            throw copyError(QStringLiteral("数据表 %1 不能读取：%2").arg(def.name, def.problem));
        if (isUserTable(def))
            tables << def;
    }
    return tables;
}

// Why the database holds something already, or empty when it holds nothing.
QString contentOf(engine::Database& db) {
    for (int i = 0; i < db.tableDefCount(); ++i)
        if (isUserTable(db.tableSummary(i)))
            return QStringLiteral("已有数据表 %1").arg(db.tableName(i));
    bool history = false;
    db.readHistory([&](const engine::HistoryEntry&) {
        history = true;
        return false;
    });
    if (history)
        return QStringLiteral("已有修改历史");
    return {};
}

qint64 copyRecords(engine::Database& source, engine::Database& target, const QString& table) {
    auto records = source.openRecordset(table);
    const int width = int(records->fields().size());
    QList<qint64> rows;
    QList<QList<engine::Value>> values;
    qint64 copied = 0;
    qint64 nextRow = 1;
    const auto flush = [&] {
        target.copyInRecords(table, rows, values);
        copied += rows.size();
        rows.clear();
        values.clear();
    };
    while (!records->eof()) {
        const qint64 row = records->rowId();
        rows << (row >= 0 ? row : nextRow);
        nextRow = rows.back() + 1;
        QList<engine::Value> record;
        record.reserve(width);
        for (int i = 0; i < width; ++i)
            record << records->value(i);
        values << std::move(record);
        if (rows.size() >= RecordsPerBatch)
            flush();
        records->moveNext();
    }
    const engine::ReadReport report = records->readReport();
    if (report.isShort())
        throw copyError(QStringLiteral("数据表 %1 没有完整读出：%2")
                            .arg(table, report.complaint.isEmpty()
                                            ? QStringLiteral("读出 %1 条记录，应有 %2 条")
                                                  .arg(report.read)
                                                  .arg(report.expected)
                                            : report.complaint));
    flush();
    records->close();
    return copied;
}

// The field attributes as the attribute file's bytes (or the same bytes
// where the store keeps them): every table's entries exactly as they were.
void copyAttributes(engine::Database& source, engine::Database& target, const QString& targetName,
                    Leftovers& leftovers) {
    const QByteArray bytes = attributeBytes(source);
    if (bytes.isEmpty())
        return;
    if (target.keepsAttributes()) {
        target.changeKeptAttributes([&](const QByteArray&) { return bytes; });
        return;
    }
    const QString path = attributeFilePath(targetName);
    const bool existed = QFileInfo::exists(path);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw copyError(QStringLiteral("不能写入字段属性文件 %1").arg(path));
    if (!existed)
        leftovers.file(path);
}

// The linked files of a table, folder and all, into the target's folder of
// the same table, which must not be there yet. sourceSide and targetSide
// place the folders (Database::sidePath).
int copyLinkedFiles(const QString& sourceSide, const QString& targetSide, const QString& table,
                    Leftovers& leftovers) {
    // A study that names no folder has no linked files.
    if (sourceSide.isEmpty())
        return 0;
    const Result<QString> fromFolder = linkedFileFolder(sourceSide, table);
    if (!fromFolder)
        throw copyError(fromFolder.error());
    const QString& from = *fromFolder;
    if (!QFileInfo(from).isDir())
        return 0;
    const Result<QString> toFolder = linkedFileFolder(targetSide, table);
    if (!toFolder)
        throw copyError(toFolder.error());
    const QString& to = *toFolder;
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        throw copyError(QStringLiteral("关联文件夹 %1 已经存在").arg(to));
    if (!QDir().mkpath(to))
        throw copyError(QStringLiteral("不能建立关联文件夹 %1").arg(to));
    leftovers.folder(to);
    int copied = 0;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString dest = to + u'/' + QDir(from).relativeFilePath(entry.filePath());
        if (entry.isSymLink())
            throw copyError(
                QStringLiteral("关联文件 %1 是一个链接，不能复制").arg(entry.filePath()));
        if (entry.isDir()) {
            if (!QDir().mkpath(dest))
                throw copyError(QStringLiteral("不能建立文件夹 %1").arg(dest));
        } else if (!QFile::copy(entry.filePath(), dest)) {
            throw copyError(
                QStringLiteral("不能复制关联文件 %1 到 %2").arg(entry.filePath(), dest));
        } else {
            ++copied;
        }
    }
    return copied;
}

struct CopyOptions {
    bool linkedFiles = true;
    // The name a file target's attributes go by and the path its linked
    // files are placed by (a file target is built under another name and
    // renamed at the end).
    QString targetName;
    QString targetSide;
};

// Everything but the records' surroundings, into the target's open
// transaction; the source is read as of one moment.
CopyCounts copyContent(engine::Database& source, engine::Database& target,
                       const CopyOptions& options, Leftovers& leftovers) {
    CopyCounts counts;
    source.beginReading();
    try {
        const QList<engine::TableDef> tables = userTables(source);
        for (const engine::TableDef& def : tables) {
            target.copyInTable(def);
            counts.records += copyRecords(source, target, def.name);
            ++counts.tables;
        }
        for (const engine::TableNote& note : source.tableNotes())
            target.copyInNote(note);
        QList<engine::HistoryEntry> entries;
        source.readHistory([&](const engine::HistoryEntry& e) {
            entries << e;
            return true;
        });
        target.copyInHistory(entries);
        counts.historyEntries = entries.size();
        copyAttributes(source, target, options.targetName, leftovers);
        if (options.linkedFiles)
            for (const engine::TableDef& def : tables)
                counts.linkedFiles +=
                    copyLinkedFiles(source.sidePath(), options.targetSide, def.name, leftovers);
    } catch (...) {
        source.endReading();
        throw;
    }
    source.endReading();
    return counts;
}

// A file target: built under a name of its own beside the target and given
// the target's name when whole.
CopyCounts copyToFile(engine::Database& source, const QString& path, bool linkedFiles) {
    const QFileInfo info(path);
    if (info.isSymLink() || info.isDir() || (info.exists() && info.size() > 0))
        throw copyError(QStringLiteral("%1 已经存在，不是空文件").arg(path));
    const QString attributes = attributeFilePath(path);
    if (QFileInfo(attributes).size() > 0)
        throw copyError(QStringLiteral("字段属性文件 %1 已经存在").arg(attributes));
    const QString partial = QStringLiteral("%1.copy-%2").arg(path).arg(qint64(::getpid()));
    if (QFileInfo::exists(partial) || QFileInfo(partial).isSymLink())
        throw copyError(QStringLiteral("%1 已经存在").arg(partial));
    Leftovers leftovers;
    CopyCounts counts;
    {
        std::unique_ptr<engine::Database> target = engine::Workspace().createDatabase(partial);
        leftovers.file(partial);
        leftovers.file(partial + QStringLiteral("-wal"));
        leftovers.file(partial + QStringLiteral("-shm"));
        target->beginTrans();
        try {
            counts = copyContent(source, *target, {linkedFiles, path, path}, leftovers);
            target->commitTrans();
        } catch (...) {
            target->rollback();
            throw;
        }
        target->close();
    }
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
        throw copyError(QStringLiteral("不能把 %1 改名为 %2").arg(partial, path));
    leftovers.keep();
    return counts;
}

// A server target: the study is made when it is not there; one that is
// there must be empty. The copy is one transaction of it.
CopyCounts copyToServer(engine::Database& source, const QString& name, const QString& text) {
    std::unique_ptr<engine::Database> target;
    try {
        target = engine::Workspace().openDatabase(name);
    } catch (const Error& e) {
        if (e.kind() != Error::NotADatabase)
            throw;
        engine::Workspace().createDatabase(text)->close();
        // Opened by its own name: a study file places the linked files.
        target = engine::Workspace().openDatabase(name);
    }
    if (const QString content = contentOf(*target); !content.isEmpty())
        throw copyError(QStringLiteral("目标研究 %1 不是空的（%2）").arg(target->name(), content));
    Leftovers leftovers;
    CopyCounts counts;
    target->beginTrans();
    try {
        counts =
            copyContent(source, *target, {true, target->name(), target->sidePath()}, leftovers);
        target->commitTrans();
    } catch (...) {
        target->rollback();
        throw;
    }
    leftovers.keep();
    return counts;
}

} // namespace

CopyCounts restoreStudy(engine::Database& backup, engine::Database& study) {
    Leftovers leftovers;
    CopyCounts counts;
    study.beginTrans();
    try {
        study.clearForCopy();
        counts = copyContent(backup, study, {false, study.name(), study.sidePath()}, leftovers);
        study.commitTrans();
    } catch (...) {
        study.rollback();
        throw;
    }
    leftovers.keep();
    return counts;
}

CopyCounts copyDatabaseToFile(engine::Database& source, const QString& path) {
    return copyToFile(source, path, false);
}

Result<CopyCounts> copyStudy(const QString& source, const QString& target) {
    const auto failed = [&](const QString& why) {
        return Result<CopyCounts>::failure(
            QStringLiteral("不能把 %1 复制到 %2：%3").arg(source, target, why));
    };
    if (source.trimmed() == target.trimmed() ||
        (!engine::isServerStudyText(source) && !engine::isServerStudyText(target) &&
         QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath()))
        return failed(QStringLiteral("来源和目标是同一个数据库"));
    try {
        std::unique_ptr<engine::Database> from = engine::Workspace().openDatabase(source);
        if (engine::isServerStudyText(target))
            return copyToServer(*from, target, target);
        if (const QString text = engine::studyFileText(target); !text.isEmpty())
            return copyToServer(*from, target, text);
        return copyToFile(*from, target, true);
    } catch (const Error& e) {
        return failed(e.message());
    }
}

} // namespace morvane
