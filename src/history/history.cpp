/*
 * Turns the change history into lines for display and checks the database against it in two ways.
 * checkHistoryChain tests the entries themselves, by their numbering and linked hashes.
 * checkDataAgainstHistory replays the entries in order into a picture of what each table should
 * hold, then compares the stored records with it. The second check takes the entries as they are,
 * so its result means something when the chain is sound.
 */
#include "history/history.h"

#include "common/cellvalue.h"
#include "engine/addrows.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <map>
#include <memory>
#include <vector>

namespace morvane {

using engine::HistoryEntry;
using engine::Value;
namespace action = engine::action;

namespace {

// The table is built once, on first use. An action it does not know is shown by its raw code.
QString plainActionText(const QString& a) {
    static const QHash<QString, QString> words = {
        {action::Add, QStringLiteral("添加")},
        {action::Modify, QStringLiteral("修改")},
        {action::Delete, QStringLiteral("删除")},
        {action::Empty, QStringLiteral("清空")},
        {action::CreateTable, QStringLiteral("建立数据表")},
        {action::DropTable, QStringLiteral("删除数据表")},
        {action::AddField, QStringLiteral("增加字段")},
        {action::DeleteField, QStringLiteral("删除字段")},
        {action::ChangeField, QStringLiteral("修改字段")},
        {action::CreateIndex, QStringLiteral("建立索引")},
        {action::Start, QStringLiteral("开始记录")},
        {action::AddRows, QStringLiteral("添加记录")},
        {action::Backup, QStringLiteral("备份")},
    };
    return words.value(a, a);
}

// The table's fields as they are now, for showing values as the browser does;
// none for a table that is gone or cannot be read.
QList<engine::FieldDef> currentFields(engine::Database& db, const QString& table) {
    const int position = db.tableDefPosition(table);
    if (position < 0)
        return {};
    try {
        return db.tableSummary(position).fields;
    } catch (const engine::Error&) {
        return {};
    }
}

// A null value gives an empty text. scratch is a named local so that it still exists while
// cellQText reads the cell made with it.
QString shown(const Value& v, int type) {
    if (std::holds_alternative<std::monostate>(v))
        return {};
    std::string scratch;
    return cellQText(engine::cellOf(v, type, scratch));
}

// For values that belong to no field of known type: text is shown as it is, a double as Double,
// and everything else as Long.
QString shownPlain(const Value& v) {
    if (const auto* t = std::get_if<QString>(&v))
        return *t;
    return shown(v, std::holds_alternative<double>(v) ? engine::Double : engine::Long);
}

// Qt reads an ISO time without a zone mark as local, so the stored text needs its UTC mark (a
// trailing Z) to be shifted. A time that cannot be parsed is shown as stored.
QString localTime(const QString& utc) {
    const QDateTime t = QDateTime::fromString(utc, Qt::ISODate);
    return t.isValid() ? t.toLocalTime().toString(u"yyyy-MM-dd hh:mm:ss") : utc;
}

// Compares the displayed form, without regard to case, so the key passed in must be written the
// way the field's type is shown.
bool sameKey(const Value& stored, const QString& key, int type) {
    return shown(stored, type).compare(key, Qt::CaseInsensitive) == 0;
}

} // namespace

// An undo is recognised by how its cause begins, an import by the exact word. An undone
// modification reads "撤销 修改".
QString actionText(const HistoryEntry& e) {
    const QString plain = plainActionText(e.action);
    if (e.cause.startsWith(u"undo"))
        return QStringLiteral("撤销 ") + plain;
    if (e.cause == u"import")
        return QStringLiteral("导入 ") + plain;
    return plain;
}

QList<HistoryLine> historyLines(engine::Database& db, const QString& table,
                                const std::optional<QString>& key) {
    const QList<engine::FieldDef> fields = currentFields(db, table);
    // Types come from the table as it is today. A field since deleted or renamed is not found, and
    // its old values are shown as text.
    const auto typeOf = [&](const QString& field) {
        for (const auto& f : fields)
            if (f.name.compare(field, Qt::CaseInsensitive) == 0)
                return f.type;
        return int(engine::Text);
    };
    // The table's first field is taken as the record key.
    const int keyType = fields.isEmpty() ? int(engine::Text) : fields[0].type;
    const QString keyField = fields.isEmpty() ? QString() : fields[0].name;
    QList<HistoryLine> lines;
    db.readHistory(
        [&](const HistoryEntry& e) {
            // An AddRows entry holds a row number in its key, which could equal the wanted key by
            // chance, so it is left out whenever one record is asked for.
            if (key && (e.action == action::AddRows || !sameKey(e.key, *key, keyType))) {
                // Also keeps the entry that changed the key itself. If a record went from key 5 to
                // 7, asking for 5 finds that change through its old value; later entries under 7
                // are not included.
                const bool keyChanged = e.action == action::Modify &&
                                        e.field.compare(keyField, Qt::CaseInsensitive) == 0 &&
                                        sameKey(e.oldValue, *key, keyType);
                if (!keyChanged)
                    return true;
            }
            HistoryLine line;
            line.entry = e.id;
            line.time = localTime(e.time);
            line.user = e.user;
            line.program = e.program;
            line.action = actionText(e);
            line.key = shown(e.key, keyType);
            const bool wholeRecord = e.action == action::Add || e.action == action::Delete;
            if (wholeRecord) {
                // Adding fills newValue with the whole encoded record, deleting fills oldValue.
                // Each field becomes a line that shares the entry's number, which the regrouping
                // below relies on.
                const engine::RecordValues record =
                    engine::decodeRecord(e.action == action::Add ? e.newValue : e.oldValue);
                for (const auto& [name, value] : record) {
                    HistoryLine l = line;
                    l.field = name;
                    (e.action == action::Add ? l.newText : l.oldText) = shown(value, typeOf(name));
                    lines.append(l);
                }
                return true;
            }
            if (e.action == action::AddRows) {
                // The key holds the first row and e.row the last, both included: 101 and 150 give
                // "第 101–150 行" and 150 - 101 + 1 = 50 records.
                const auto* first = std::get_if<qint64>(&e.key);
                line.key.clear(); // rows, not a record's key
                line.field = QStringLiteral("第 %1–%2 行").arg(first ? *first : 0).arg(e.row);
                line.newText =
                    QStringLiteral("%1 条记录").arg(first ? e.row - *first + 1 : qint64(0));
                lines.append(line);
                return true;
            }
            line.field = e.field;
            // -1 marks values that are not cell contents, such as a backup's reason or a field's
            // new definition; they go through shownPlain.
            const int type = e.action == action::Modify ? typeOf(e.field) : -1;
            line.oldText = type < 0 ? shownPlain(e.oldValue) : shown(e.oldValue, type);
            line.newText = type < 0 ? shownPlain(e.newValue) : shown(e.newValue, type);
            lines.append(line);
            return true;
        },
        table);
    // Newest first; the lines of one entry stay in field order.
    QList<HistoryLine> newestFirst;
    newestFirst.reserve(lines.size());
    // Walks back from the end, one entry at a time, and copies that entry's lines forwards. Lines
    // of the entries 1, 2, 2, 3 come out as 3, 2, 2, 1 with the two lines of entry 2 in their
    // first order, which a plain reversal would swap.
    qsizetype end = lines.size();
    while (end > 0) {
        qsizetype begin = end - 1;
        while (begin > 0 && lines[begin - 1].entry == lines[end - 1].entry)
            --begin;
        for (qsizetype i = begin; i < end; ++i)
            newestFirst.append(lines[i]);
        end = begin;
    }
    return newestFirst;
}

// Each entry's hash is computed together with the hash of the one before it, starting from an
// empty one, so the entries must be read in order. Reading stops at the first entry that does not
// fit.
HistoryCheck checkHistoryChain(engine::Database& db) {
    HistoryCheck check;
    QByteArray previous;
    // Entries are numbered from 1 without gaps.
    qint64 expectedId = 1;
    db.readHistory([&](const HistoryEntry& e) {
        ++check.entries;
        // The number is tested before the hash: a missing entry would break the hash of the next
        // one too, and the message would then blame the wrong entry.
        if (e.id != expectedId) {
            check.sound = false;
            check.badEntry = e.id;
            // With 5 expected, 6 means that entry 5 is missing, 9 that entries 5 to 8 are missing,
            // and 3 that the number itself is wrong.
            check.message =
                e.id == expectedId + 1
                    ? QStringLiteral("修改历史中缺少第 %1 条：它在本程序之外被删除了。")
                          .arg(expectedId)
                : e.id > expectedId
                    ? QStringLiteral("修改历史中缺少第 %1 条到第 %2 条：它们在本程序之外被删除了。")
                          .arg(expectedId)
                          .arg(e.id - 1)
                    : QStringLiteral("修改历史第 %1 条的编号不对：修改历史在本程序之外被改动过。")
                          .arg(e.id);
            return false;
        }
        if (engine::entryHash(e, previous) != e.hash) {
            check.sound = false;
            check.badEntry = e.id;
            check.message = QStringLiteral("修改历史第 %1 条（%2，数据表 %3）与它的校验值不符："
                                           "它在本程序之外被改动过。")
                                .arg(e.id)
                                .arg(actionText(e), e.table);
            return false;
        }
        previous = e.hash;
        ++expectedId;
        return true;
    });
    if (check.sound)
        check.message = QStringLiteral("修改历史的 %1 条记录完整，没有被改动。").arg(check.entries);
    return check;
}

namespace {

// What the history says a table holds: each stored row's last values (only
// the fields it knows), and up to which row records need no entry.
// The rows an import added as one entry, checked as a whole by their digest
// while none of them has been changed since.
struct ImportedRange {
    // first and last are row numbers, both part of the range; entry is the history entry quoted in
    // the message.
    qint64 entry = 0, first = 0, last = 0;
    QByteArray digest;
    // The digest covers all rows of the range together, so one changed row, or a change to the
    // table's fields, makes it useless for the whole range. replay then clears this.
    bool comparable = true;
    // seen and hash are filled while checkDataAgainstHistory walks the table. hash stays null
    // until the first row of the range is met.
    qint64 seen = 0;
    std::shared_ptr<QCryptographicHash> hash;
};

struct KnownTable {
    // By row number. The bytes "gone" in place of a record mark a row that the history says was
    // deleted.
    std::map<qint64, QByteArray> rows; // encoded RecordValues
    // Rows up to this number were there when the history began; -1 means there were none.
    qint64 startRow = -1;
    std::vector<ImportedRange> imported;
    // Whether a row has no entry of its own because it was there when the
    // history began or came with an import; an import's row is no longer
    // compared as part of its range once it changes.
    ImportedRange* importedRange(qint64 row) {
        // The pointer goes into the vector and is valid until another range is added.
        for (ImportedRange& r : imported)
            if (row >= r.first && row <= r.last)
                return &r;
        return nullptr;
    }
    bool needsNoEntry(qint64 row) { return row <= startRow || importedRange(row); }
};

QString lower(const QString& s) {
    return s.toLower();
}

// Works on its own copy of the record. A known field is replaced where it stands, a new one goes
// to the end, so the field order is kept.
engine::RecordValues withField(engine::RecordValues record, const QString& field, const Value& v) {
    for (auto& [name, value] : record)
        if (name.compare(field, Qt::CaseInsensitive) == 0) {
            value = v;
            return record;
        }
    record.append({field, v});
    return record;
}

engine::RecordValues withoutField(engine::RecordValues record, const QString& field) {
    record.removeIf(
        [&](const auto& p) { return p.first.compare(field, Qt::CaseInsensitive) == 0; });
    return record;
}

// Applies one entry to the picture built so far. Entries must come oldest first, since each one
// changes what the earlier ones left behind. Tables are keyed by lower-case name, so differing
// case in a name leads to the same table.
void replay(std::map<QString, KnownTable>& tables, const HistoryEntry& e) {
    // Has to come before the lookup below, which would create a table for the entry.
    if (e.action == action::Backup)
        return;
    if (e.action == action::DropTable) {
        tables.erase(lower(e.table));
        return;
    }
    KnownTable& t = tables[lower(e.table)];
    const auto eachRow = [&](const auto& change) {
        for (auto& [row, bytes] : t.rows)
            bytes = engine::encodeRecord(change(engine::decodeRecord(bytes)));
    };
    if (e.action == action::Start) {
        t.startRow = e.row;
    } else if (e.action == action::AddRows) {
        const auto* first = std::get_if<qint64>(&e.key);
        const auto* digest = std::get_if<QByteArray>(&e.newValue);
        // The range is taken only if the key is a row number and the value a digest.
        if (first && digest)
            t.imported.push_back({e.id, *first, e.row, *digest, true, 0, nullptr});
    } else if (e.action == action::CreateTable || e.action == action::Empty) {
        // Forgets the start row and the imported ranges as well, so rows found later need entries
        // of their own.
        t = KnownTable();
    } else if (e.action == action::Add) {
        // Also overwrites a "gone" mark when a row number is used again.
        t.rows[e.row] = std::get<QByteArray>(e.newValue);
    } else if (e.action == action::Delete) {
        // Erasing alone is not enough for an old or imported row: needsNoEntry would excuse it if
        // it turned up in the table again. The mark makes such a row a mismatch.
        t.rows.erase(e.row);
        // A record of the time before the history, or of an import, is known gone.
        if (t.needsNoEntry(e.row))
            t.rows[e.row] = QByteArray("gone");
        if (ImportedRange* r = t.importedRange(e.row))
            r->comparable = false;
    } else if (e.action == action::Modify) {
        if (ImportedRange* r = t.importedRange(e.row))
            r->comparable = false;
        auto it = t.rows.find(e.row);
        const engine::RecordValues known =
            it == t.rows.end() ? engine::RecordValues() : engine::decodeRecord(it->second);
        // For a row with no known values this starts a record holding just the changed field, so
        // that field alone is compared later.
        t.rows[e.row] = engine::encodeRecord(withField(known, e.field, e.newValue));
    } else if (e.action == action::AddField) {
        for (ImportedRange& r : t.imported)
            r.comparable = false;
        // The new field is null in each row known so far, until an entry sets it.
        eachRow([&](engine::RecordValues r) { return withField(r, e.field, Value()); });
    } else if (e.action == action::DeleteField || e.action == action::ChangeField) {
        // A changed field's values were converted: what they are now is not
        // in the history, so they are not compared until changed again.
        const QString newName = std::get_if<QString>(&e.newValue)
                                    ? std::get<QString>(e.newValue).section(u':', 0, 0)
                                    : QString();
        for (ImportedRange& r : t.imported)
            r.comparable = false;
        // newName is the part of the new definition before the first colon. Both names are
        // dropped, so a renamed field is not compared under either one until it is modified again.
        eachRow([&](engine::RecordValues r) {
            return withoutField(withoutField(r, e.field), newName);
        });
    }
}

} // namespace

// Replays the whole history first, then makes three passes over each table: stored records against
// their last known values, imported ranges against their digests, and known rows that were not
// found. It stops at the first mismatch, so the message describes a single one.
HistoryCheck checkDataAgainstHistory(engine::Database& db) {
    HistoryCheck check;
    std::map<QString, KnownTable> tables;
    db.readHistory([&](const HistoryEntry& e) {
        ++check.entries;
        replay(tables, e);
        return true;
    });
    const auto mismatch = [&](const QString& text) {
        check.sound = false;
        check.message = text;
    };
    if (check.entries == 0) {
        check.message = QStringLiteral("这个数据库还没有修改历史，没有可以比较的记录。");
        return check;
    }
    const int n = db.tableDefCount();
    qint64 compared = 0;
    for (int i = 0; i < n && check.sound; ++i) {
        const engine::TableDef def = db.tableSummary(i);
        // System tables are not compared.
        if (def.attributes & engine::attributes::SystemObject)
            continue;
        // Creates an empty picture for a table the history never mentions. Its startRow is -1, so
        // the first record found in it is a mismatch.
        KnownTable& known = tables[lower(def.name)];
        auto records = db.openRecordset(def.name);
        std::map<qint64, bool> seen;
        const auto keyText = [&](const engine::RecordValues& r) {
            return r.isEmpty() ? QString() : shownPlain(r.first().second);
        };
        // A recordset that opens at bof is empty. The passes below still run, since the history
        // may expect rows in it.
        if (!records->bof()) {
            for (records->moveFirst(); !records->eof(); records->moveNext()) {
                const qint64 row = records->rowId();
                auto it = known.rows.find(row);
                // A row without an entry is accepted if it is older than the history or came with
                // an import. One marked "gone" is not excused and falls through to the mismatch.
                if (it == known.rows.end() || it->second == "gone") {
                    if (it == known.rows.end() && known.needsNoEntry(row)) {
                        if (ImportedRange* r = known.importedRange(row); r && r->comparable) {
                            if (!r->hash)
                                r->hash = std::make_shared<QCryptographicHash>(
                                    QCryptographicHash::Sha256);
                            // The digest is taken over the values in field order and the rows in
                            // reading order. Both must be the same as when the import was
                            // recorded, or unchanged rows would fail.
                            QByteArray bytes;
                            for (int f = 0; f < def.fields.size(); ++f)
                                engine::appendCanonical(bytes, records->value(f));
                            r->hash->addData(bytes);
                            ++r->seen;
                        }
                        continue;
                    }
                    mismatch(QStringLiteral("数据表 %1 第 %2 行的记录（%3 = %4）不在修改历史中："
                                            "它是在本程序之外加入的。")
                                 .arg(def.name)
                                 .arg(row)
                                 .arg(def.fields.value(0).name, records->text(0)));
                    break;
                }
                seen[row] = true;
                ++compared;
                const engine::RecordValues last = engine::decodeRecord(it->second);
                for (const auto& [name, value] : last) {
                    int f = -1;
                    for (int k = 0; k < def.fields.size(); ++k)
                        if (def.fields[k].name.compare(name, Qt::CaseInsensitive) == 0)
                            f = k;
                    // A field the table no longer has cannot be compared.
                    if (f < 0)
                        continue;
                    const Value now = records->value(f);
                    if (!engine::sameValue(now, value)) {
                        mismatch(QStringLiteral("数据表 %1 第 %2 行的记录（%3 = %4）的字段 %5 是"
                                                "“%6”，修改历史中最后记下的是“%7”：它是在本程序"
                                                "之外修改的。")
                                     .arg(def.name)
                                     .arg(row)
                                     .arg(def.fields.value(0).name, records->text(0), name,
                                          shown(now, def.fields[f].type),
                                          shown(value, def.fields[f].type)));
                        break;
                    }
                }
                // The break above leaves only the loop over the fields; this one ends the loop
                // over the records.
                if (!check.sound)
                    break;
            }
        }
        if (!check.sound)
            break;
        for (const ImportedRange& r : known.imported) {
            if (!r.comparable)
                continue;
            // The count is tested first: rows 101 to 150 need seen to be 50. hash is null if no
            // row of the range was met, so it has to be tested before result() is called.
            if (r.seen == r.last - r.first + 1 && r.hash && r.hash->result() == r.digest) {
                compared += r.seen;
                continue;
            }
            mismatch(
                QStringLiteral("数据表 %1 第 %2 行到第 %3 行的记录（修改历史第 %4 条记下的导入）"
                               "与导入时记下的校验值不符：它们是在本程序之外修改或删除的。")
                    .arg(def.name)
                    .arg(r.first)
                    .arg(r.last)
                    .arg(r.entry));
            break;
        }
        if (!check.sound)
            break;
        // What is left are rows the history still holds. One that the walk did not meet was
        // removed without an entry; rows marked "gone" are meant to be absent.
        for (const auto& [row, bytes] : known.rows) {
            if (bytes == "gone" || seen.count(row))
                continue;
            mismatch(QStringLiteral("数据表 %1 第 %2 行的记录（关键字 %3）在修改历史中存在，"
                                    "表中却没有：它是在本程序之外删除的。")
                         .arg(def.name)
                         .arg(row)
                         .arg(keyText(engine::decodeRecord(bytes))));
            break;
        }
    }
    // compared counts rows with known values and the rows of matching imports. Rows accepted only
    // because they are older than the history are not in it.
    if (check.sound)
        check.message = QStringLiteral("%1 条记录与修改历史中最后的值一致。").arg(compared);
    return check;
}

} // namespace morvane
