#include "exchange/import.h"

#include "checks/checks.h"
#include "common/prompt.h"
#include "common/regularfile.h"
#include "common/valuetext.h"
#include "db/catalogue.h"
#include "db/fieldattributes.h"
#include "db/paths.h"
#include "db/tabledesigner.h"
#include "engine/access/accessdatabase.h"
#include "engine/engine.h"
#include "history/backups.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <optional>

namespace morvane {

namespace {

using engine::Database;
using engine::Error;
using engine::FieldDef;
using engine::TableDef;
using engine::Value;

QString keyText(const QString& text) {
    return text.trimmed().toLower();
}

// Records between two commits. Each insert still stands on its own: a refused
// record does not end the transaction, and without one a million records would
// each wait for the disk.
constexpr qint64 CommitEvery = 20000;

// The value inserted for a source value of a field of the source's type.
Value insertedValue(int type, Value value) {
    const bool isNull = std::holds_alternative<std::monostate>(value);
    if (type == engine::Currency) {
        // Read as ten-thousandths, put in as the exact amount.
        if (const auto* amount = std::get_if<qint64>(&value))
            return currencyText(*amount);
        return value;
    }
    if (engine::isNumericType(type))
        return value; // a null number goes in as null: the record is not lost
    if (type == engine::Date) {
        if (isNull)
            return value;
        // The date alone: a time of day is dropped.
        if (const auto* text = std::get_if<QString>(&value))
            return text->left(10);
        return value;
    }
    if (type == engine::Binary)
        return value;
    if (isNull)
        return QString();
    return value;
}

class Importer {
public:
    Importer(Database& target, Database& source, Prompt& prompt, ImportHandler& handler)
        : target_(target), source_(source), prompt_(prompt), handler_(handler) {}

    ImportedTable run(int position, ImportReport& report) {
        reported_ = false;
        ImportedTable result;
        TableDef def;
        try {
            def = source_.tableDef(position);
        } catch (const Error& e) {
            result.source = source_.tableName(position);
            result.problem = e.message();
            return result;
        }
        result.source = def.name;
        QString attributeText;
        if (tableAttributeText(def.attributes, attributeText))
            return result;
        result.dataTable = true;
        if (!def.problem.isEmpty()) {
            result.problem = def.problem;
            return result;
        }
        if (def.fields.isEmpty()) {
            result.problem = QStringLiteral("数据表 %1 没有字段。").arg(def.name);
            return result;
        }
        std::optional<int> found;
        try {
            found = findTable(target_, def.name);
        } catch (const Error& e) {
            result.problem = e.message();
            return result;
        }
        if (!engine::isValidName(def.name)) {
            // A name our tables cannot have is never created as it is.
            if (!handler_.askRename(
                    def.name,
                    QStringLiteral("%1 不能用作数据表名称，是否将表改名后加入 ？").arg(def.name)))
                return result;
            result.decision = ImportDecision::Rename;
        } else if (found) {
            TableDef existing;
            try {
                existing = target_.tableDef(*found);
            } catch (const Error& e) {
                result.problem = e.message();
                return result;
            }
            if (sameTableStructure(existing, def) == TableStructure::Same) {
                result.decision = ImportDecision::Append;
                result.target = existing.name;
            } else if (handler_.askRename(def.name, def.name + importtexts::DifferentStructure)) {
                result.decision = ImportDecision::Rename;
            } else {
                return result;
            }
        } else {
            result.decision = ImportDecision::Create;
        }
        progressBefore(position, def.name);
        if (result.decision == ImportDecision::Append)
            append(def, result);
        else
            create(def, result);
        if (result.counted)
            ++report.importedTables;
        return result;
    }

    // The progress value before table i; reported for every table, skipped
    // ones included.
    void progressBefore(int position, const QString& name) {
        const int n = source_.tableDefCount();
        handler_.reportProgress(float(double(position) * 90.0 / double(n) + 5.0),
                                importtexts::ProgressTable + name);
        reported_ = true;
    }
    bool reported() const { return reported_; }

private:
    void append(const TableDef& def, ImportedTable& result) {
        if (def.recordCount < 1)
            return;
        FirstFieldKeys keys;
        try {
            keys.load(target_, result.target);
        } catch (const Error& e) {
            result.problem = e.message();
            return;
        }
        std::unique_ptr<engine::Recordset> rs = openSource(def, result);
        if (!rs) {
            result.decision = ImportDecision::Skip;
            return;
        }
        copyRecords(*rs, result.target, &keys, true, result);
        keys.clear();
        if (result.inserted > 0) {
            copyLinkedFiles(folderOf(source_.sidePath(), def.name),
                            folderOf(target_.sidePath(), def.name));
            result.counted = true;
        }
    }

    void create(const TableDef& def, ImportedTable& result) {
        QString name = def.name;
        if (result.decision == ImportDecision::Rename)
            name = handler_.newTableName(def.name, proposedName(def.name)).trimmed();
        const Result<bool> exists = tableExists(&target_, name);
        if (!exists) {
            prompt_.inform(titles::Notice, exists.error());
            result.decision = ImportDecision::Skip;
            return;
        }
        if (name.isEmpty() || *exists) {
            prompt_.inform(titles::Notice, name + importtexts::ExistsOrEmpty);
            result.decision = ImportDecision::Skip;
            return;
        }
        // A table whose records cannot be read, or are not all wanted, is
        // not made at all.
        std::unique_ptr<engine::Recordset> rs;
        if (def.recordCount >= 1) {
            rs = openSource(def, result);
            if (!rs) {
                result.decision = ImportDecision::Skip;
                return;
            }
        }
        // The first field is the table's key only when its values can be one;
        // otherwise the table is made without a key and every record comes
        // along, rather than losing those the key would refuse.
        bool sourceKeyed = false; // a unique index on it already says so
        for (const engine::IndexDef& index : def.indexes)
            sourceKeyed =
                sourceKeyed || ((index.primary || index.unique) &&
                                index.field.compare(def.fields[0].name, Qt::CaseInsensitive) == 0);
        const bool keyed = !rs || sourceKeyed || firstFieldIsKey(*rs);
        const QList<FieldInfo> fields =
            fieldsWithAttributes(source_, def.name, def.fields, int(def.fields.size()));
        // The table and its records are one transaction: the disk is synced
        // once for the table, and a table that fails on the way is not left
        // half filled.
        try {
            target_.beginTrans();
        } catch (const Error& e) {
            prompt_.inform(titles::Notice, e.message());
            result.problem = e.message();
            result.decision = ImportDecision::Skip;
            return;
        }
        const Result<MadeTable> made =
            createTable(&target_, name, fields, int(fields.size()), keyed);
        if (!made) {
            target_.rollback();
            // The user is told why; the run goes on with the next table.
            prompt_.inform(titles::Notice, made.error());
            result.problem = made.error();
            result.decision = ImportDecision::Skip;
            return;
        }
        if (!made->notice.isEmpty())
            prompt_.inform(titles::Notice, made->notice);
        if (!keyed)
            prompt_.inform(titles::Notice, importtexts::NotKeyed.arg(name));
        result.target = name;
        copyChecks(def.name, name);
        if (rs)
            copyRecords(*rs, name, nullptr, keyed, result);
        try {
            target_.commitTrans();
        } catch (const Error& e) {
            prompt_.inform(titles::Notice, e.message());
            result.problem = e.message();
            result.inserted = 0;
            result.target.clear();
            result.decision = ImportDecision::Skip;
            return;
        }
        if (!rs)
            return;
        if (result.inserted > 0)
            copyLinkedFiles(folderOf(source_.sidePath(), def.name),
                            folderOf(target_.sidePath(), name));
        result.counted = true;
    }

    // Opens the source table's records. A table that cannot be read, or was
    // read short and the user does not want what was read, gives nothing and
    // says why in result.
    std::unique_ptr<engine::Recordset> openSource(const TableDef& def, ImportedTable& result) {
        std::unique_ptr<engine::Recordset> rs;
        try {
            rs = source_.openRecordset(def.name);
        } catch (const Error& e) {
            result.problem = e.message();
            return nullptr;
        }
        result.read = rs->readReport();
        if (!result.read.isShort())
            return rs;
        const QString why = result.read.complaint.isEmpty()
                                ? QString()
                                : QStringLiteral("（%1）").arg(result.read.complaint);
        result.keptPartial = handler_.keepPartial(
            def.name, importtexts::ShortRead.arg(def.name)
                          .arg(result.read.read)
                          .arg(std::max(result.read.expected, result.read.read))
                          .arg(why));
        if (!result.keptPartial)
            return nullptr;
        return rs;
    }

    // Whether every record has a first-field value, none the same as another
    // (blanks and letter case ignored). Leaves the record set on its first record.
    static bool firstFieldIsKey(engine::Recordset& rs) {
        QSet<QString> seen;
        bool key = true;
        for (; key && !rs.eof(); rs.moveNext()) {
            const QString text = keyText(rs.text(0));
            key = !text.isEmpty() && !seen.contains(text);
            seen.insert(text);
        }
        if (!rs.bof())
            rs.moveFirst();
        return key;
    }

    // Walks the source records and inserts each one whose first field is not
    // blank (unless blanks are kept) and, when appending, not among the keys;
    // counts in result what went in and what was left out, and why.
    void copyRecords(engine::Recordset& rs, const QString& table, const FirstFieldKeys* keys,
                     bool skipBlank, ImportedTable& result) {
        const qsizetype n = rs.fields().size();
        QList<int> types;
        for (const FieldDef& f : rs.fields())
            types << f.type;
        QList<Value> values(n);
        qint64 inserted = 0;
        qint64 pending = 0; // inserted since the last commit
        bool inTransaction = false;
        bool committing = false;
        try {
            target_.beginTrans();
            inTransaction = true;
            for (; !rs.eof(); rs.moveNext()) {
                const QString key = rs.text(0).trimmed();
                if (skipBlank && key.isEmpty()) {
                    ++result.blankKeys;
                    continue;
                }
                if (keys && keys->find(key)) {
                    ++result.knownKeys;
                    continue;
                }
                for (qsizetype i = 0; i < n; ++i)
                    values[i] = insertedValue(types[i], rs.value(int(i)));
                try {
                    target_.insertRow(table, values);
                    ++inserted;
                    ++pending;
                } catch (const Error& e) {
                    if (e.kind() == Error::DiskFull || e.kind() == Error::InUse)
                        throw;
                    // A refused record is not counted; the first reason is kept.
                    if (result.refused++ == 0)
                        result.refusal = e.message();
                    continue;
                }
                if (pending >= CommitEvery) {
                    committing = true;
                    target_.commitTrans();
                    committing = false;
                    inTransaction = false;
                    pending = 0;
                    target_.beginTrans();
                    inTransaction = true;
                }
            }
            committing = true;
            target_.commitTrans();
        } catch (const Error& e) {
            // What the last commit would have kept is gone with it.
            if (inTransaction) {
                if (!committing)
                    target_.rollback();
                inserted -= pending;
            }
            prompt_.inform(titles::Notice, e.message());
            result.problem = e.message();
        }
        rs.close();
        result.inserted = inserted;
    }

    static QString folderOf(const QString& databasePath, const QString& table) {
        return linkedFileFolder(databasePath, table).valueOr({});
    }

    // The source name with "1" appended; a name our rule refuses has its
    // refused characters replaced first.
    static QString proposedName(const QString& name) {
        if (engine::isValidName(name))
            return name + u'1';
        QString cleaned;
        for (const QChar c : name)
            cleaned +=
                (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                 c == u'/' || c == u'\\' || c == u'[' || c == u']' || c.isSurrogate())
                    ? QChar(u'_')
                    : c;
        cleaned.replace(QStringLiteral(".."), QStringLiteral("_"));
        cleaned = cleaned.trimmed().left(63);
        return cleaned + u'1';
    }

    Database& target_;
    // A new table takes the checks its source kept (a database of this
    // program's own); the user is told when they cannot come along.
    void copyChecks(const QString& sourceTable, const QString& table) {
        try {
            const TableChecks checks = loadChecks(source_, sourceTable);
            if (!checks.isEmpty())
                saveChecks(target_, table, checks);
        } catch (const engine::Error& e) {
            prompt_.inform(
                titles::Notice,
                QStringLiteral("数据表 %1 的检查规则没有导入：%2").arg(table, e.message()));
        }
    }

    Database& source_;
    Prompt& prompt_;
    ImportHandler& handler_;
    bool reported_ = false;
};

} // namespace

int FirstFieldKeys::load(Database& db, const QString& table) {
    clear();
    auto rs = db.openRecordset(table);
    int stored = 0;
    for (; !rs->eof(); rs->moveNext()) {
        const QString key = keyText(rs->text(0));
        if (key.isEmpty())
            continue;
        positions_.insert(key, positions_.value(key, stored));
        ++stored;
    }
    rs->close();
    count_ = stored;
    return stored;
}

void FirstFieldKeys::clear() {
    positions_.clear();
    count_ = 0;
}

std::optional<int> FirstFieldKeys::find(const QString& text) const {
    if (count_ <= 0)
        return std::nullopt;
    const QString key = keyText(text);
    if (key.isEmpty())
        return std::nullopt;
    const auto it = positions_.constFind(key);
    if (it == positions_.cend())
        return std::nullopt;
    return *it;
}

std::optional<int> findTable(Database& db, const QString& name) {
    const int position = db.tableDefPosition(name);
    if (position < 0)
        return std::nullopt;
    return position;
}

TableStructure sameTableStructure(const TableDef& target, const TableDef& source) {
    if (target.fields.size() != source.fields.size())
        return TableStructure::OtherFieldCount;
    for (qsizetype i = 0; i < target.fields.size(); ++i) {
        const FieldDef& t = target.fields[i];
        const FieldDef& s = source.fields[i];
        if (t.name.compare(s.name, Qt::CaseInsensitive) != 0 || t.type != s.type ||
            (t.type == engine::Text && t.size != s.size))
            return TableStructure::OtherFields;
    }
    return TableStructure::Same;
}

std::optional<int> copyLinkedFiles(const QString& sourceFolder, const QString& targetFolder) {
    if (sourceFolder.isEmpty() || targetFolder.isEmpty())
        return std::nullopt;
    const QDir source(sourceFolder);
    if (!source.exists() || !source.isReadable())
        return std::nullopt;
    QList<QRegularExpression> patterns;
    for (const QString& p : LinkedFilePatterns.split(u';'))
        patterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                                       QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (const QString& name : source.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        for (const QRegularExpression& re : patterns)
            if (re.match(name).hasMatch()) {
                names << name;
                break;
            }
    if (names.isEmpty())
        return 0;
    QDir().mkpath(targetFolder);
    int copied = 0;
    for (const QString& name : names) {
        const QString to = QDir(targetFolder).filePath(name);
        if (QFileInfo::exists(to) && QFileInfo(to).isFile())
            QFile::remove(to);
        // A FIFO or device behind a link would make the copy wait or run on.
        if (isRegularFile(source.filePath(name)) && QFile::copy(source.filePath(name), to))
            ++copied;
    }
    return copied;
}

ImportReport importDatabase(Database& target, const QString& sourcePath, Prompt& prompt,
                            ImportHandler& handler) {
    ImportReport report;
    // An Access file open as the current database takes nothing in.
    if (target.isReadOnly()) {
        prompt.inform(titles::Notice, importtexts::TargetReadOnly);
        return report;
    }
    if (const QString notBackedUp = backupBefore(&target, backupreason::Import);
        !notBackedUp.isEmpty()) {
        prompt.inform(titles::Notice, notBackedUp);
        return report;
    }
    // Its records and tables are in the history as the import's.
    // Ended before the catalogue is refreshed, which may open the database anew.
    std::optional<engine::ChangeCause> cause;
    cause.emplace(target, QStringLiteral("import"));
    std::unique_ptr<Database> source;
    try {
        source = engine::Workspace().openDatabase(sourcePath);
    } catch (const Error& e) {
        prompt.inform(titles::Notice, importtexts::OpenFailed + e.message());
        return report;
    }
    int n = 0;
    int dataTables = 0;
    try {
        n = source->tableDefCount();
        for (int i = 0; i < n; ++i) {
            QString text;
            if (!tableAttributeText(source->tableSummary(i).attributes, text))
                ++dataTables;
        }
    } catch (const Error& e) {
        prompt.inform(titles::Notice, importtexts::OpenFailed + e.message());
        return report;
    }
    if (n == 0) {
        prompt.inform(titles::Notice, importtexts::NoTables);
        return report;
    }
    if (dataTables == 0) {
        prompt.inform(titles::Notice, importtexts::OnlySystemTables);
        return report;
    }
    report.opened = true;
    report.codepage = engine::jet3Codepage();
    handler.reportProgress(-1, importtexts::ProgressTitle);
    Importer importer(target, *source, prompt, handler);
    for (int i = 0; i < n; ++i) {
        if (i == 0)
            handler.reportProgress(5, QString());
        ImportedTable table;
        try {
            table = importer.run(i, report);
        } catch (const Error& e) {
            // a step that cannot be done is skipped; the run goes on
            table.problem = e.message();
            table.dataTable = true;
            try {
                table.source = source->tableName(i);
            } catch (const Error&) {
                // The reason is the one above; the table is named by its place.
                table.source = QStringLiteral("（第 %1 个数据表）").arg(i + 1);
            }
        }
        // Every table definition is named while it is processed.
        if (!importer.reported())
            importer.progressBefore(i, table.source);
        if (table.decision == ImportDecision::Skip)
            table.target.clear();
        report.tables << table;
    }
    cause.reset();
    if (report.importedTables > 0)
        handler.refreshCatalogue();
    handler.reportProgress(99, importtexts::ProgressDone);
    source->close();
    handler.reportProgress(101, QString());
    return report;
}

bool ImportReport::anyTrouble() const {
    for (const ImportedTable& t : tables)
        if (!t.problem.isEmpty() || t.read.isShort())
            return true;
    return false;
}

QString importSummary(const ImportReport& report) {
    int created = 0, appended = 0, skipped = 0;
    qint64 inserted = 0, leftOut = 0;
    QStringList details;
    for (const ImportedTable& t : report.tables) {
        if (!t.dataTable)
            continue;
        switch (t.decision) {
        case ImportDecision::Create:
        case ImportDecision::Rename:
            ++created;
            break;
        case ImportDecision::Append:
            ++appended;
            break;
        case ImportDecision::Skip:
            ++skipped;
            break;
        }
        inserted += t.inserted;
        leftOut += t.blankKeys + t.knownKeys + t.refused;
        const QString name = t.decision == ImportDecision::Rename
                                 ? QStringLiteral("%1（改名为 %2）").arg(t.source, t.target)
                                 : t.source;
        if (t.read.isShort()) {
            const QString why = t.read.complaint.isEmpty()
                                    ? QString()
                                    : QStringLiteral("（%1）").arg(t.read.complaint);
            details << QStringLiteral("数据表 %1 已损坏：只读出 %2 条记录，表中记有 %3 条%4；%5。")
                           .arg(name)
                           .arg(t.read.read)
                           .arg(std::max(t.read.expected, t.read.read))
                           .arg(why, t.keptPartial ? QStringLiteral("读出的记录已导入")
                                                   : QStringLiteral("该表未导入"));
        }
        if (!t.problem.isEmpty())
            details << (t.decision == ImportDecision::Skip
                            ? QStringLiteral("数据表 %1 未导入：%2").arg(name, t.problem)
                            : QStringLiteral("数据表 %1 导入中断：%2").arg(name, t.problem));
        if (t.blankKeys > 0)
            details << QStringLiteral("数据表 %1：%2 条记录的第一个字段为空，未导入。")
                           .arg(name)
                           .arg(t.blankKeys);
        if (t.knownKeys > 0)
            details << QStringLiteral("数据表 %1：%2 条记录的第一个字段值在目标表中已有，未导入。")
                           .arg(name)
                           .arg(t.knownKeys);
        if (t.refused > 0)
            details << QStringLiteral("数据表 %1：%2 条记录被拒绝，未导入（%3）。")
                           .arg(name)
                           .arg(t.refused)
                           .arg(t.refusal);
        if (t.read.undecodable > 0)
            details << QStringLiteral("数据表 %1：%2 个文字值不能按代码页 %3 解读，可能显示为乱码。"
                                      "请在设置文件的 Jet3Codepage 项（morvane-cli 用 "
                                      "--jet3-codepage）中指定该文件所用的代码页后重新导入。")
                           .arg(name)
                           .arg(t.read.undecodable)
                           .arg(report.codepage.isEmpty() ? QStringLiteral("（文件自带）")
                                                          : report.codepage);
    }
    QString text = QStringLiteral("导入结束：新建数据表 %1 个，追加 %2 个，跳过 %3 个；导入记录 %4 "
                                  "条，未导入 %5 条。")
                       .arg(created)
                       .arg(appended)
                       .arg(skipped)
                       .arg(inserted)
                       .arg(leftOut);
    if (!details.isEmpty())
        text += u'\n' + details.join(u'\n');
    return text;
}

} // namespace morvane
