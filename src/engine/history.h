#pragma once

#include "engine/value.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace morvane::engine {

// What a change did, as the history keeps it.
namespace action {
inline const QString Add = QStringLiteral("add");
inline const QString Modify = QStringLiteral("modify");
inline const QString Delete = QStringLiteral("delete");
inline const QString Empty = QStringLiteral("empty");
inline const QString CreateTable = QStringLiteral("create-table");
inline const QString DropTable = QStringLiteral("drop-table");
inline const QString AddField = QStringLiteral("add-field");
inline const QString DeleteField = QStringLiteral("delete-field");
inline const QString ChangeField = QStringLiteral("change-field");
inline const QString CreateIndex = QStringLiteral("create-index");
// The records a table held when its history began (row: the highest stored
// row then; new: their count): they have no entry of their own.
inline const QString Start = QStringLiteral("start");
// A backup was written (field: its file name, key: its SHA-256, new: its check).
inline const QString Backup = QStringLiteral("backup");
} // namespace action

// A record's values by field name, as add and delete entries keep them.
using RecordValues = QList<std::pair<QString, Value>>;

// One entry of a database's history (the table "mv]history"). The entries of
// one change (one transaction) share `change`; each entry's hash covers its
// content and the previous entry's hash, so an entry edited, inserted or
// taken out behind the program's back breaks the chain from there on.
struct HistoryEntry {
    qint64 id = 0;
    qint64 change = 0;
    QString time; // UTC, ISO 8601 with "Z"
    QString user;
    QString program;
    QString action;
    QString cause; // why beside the user's own command: "import", "undo N"
    QString table;
    Value key;       // the record's key (its first field) after the change
    qint64 row = -1; // the record's stored row
    QString field;
    Value oldValue; // add/delete: the whole record (encodeRecord)
    Value newValue;
    QByteArray hash;
};

// The canonical bytes of a value: a type byte and its content, so that equal
// bytes mean equal typed values.
void appendCanonical(QByteArray& out, const Value& value);
QByteArray encodeRecord(const RecordValues& record);
// Decodes what encodeRecord made; empty for anything else.
RecordValues decodeRecord(const Value& encoded);
// SHA-256 of the entry's content (its hash member left out) and the previous hash.
QByteArray entryHash(const HistoryEntry& entry, const QByteArray& previousHash);
// Typed equality: the same type and the same value (doubles bit for bit).
bool sameValue(const Value& a, const Value& b);

} // namespace morvane::engine
