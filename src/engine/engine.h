#pragma once

#include "common/cellcolumns.h"
#include "common/cellvalue.h"
#include "engine/error.h"
#include "engine/history.h"
#include "engine/value.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace morvane::engine {

// One field of a table definition, in its stored order.
struct FieldDef {
    QString name;
    int type = Text; // engine type code
    int size = 0;    // for Text the most characters it holds
};

struct IndexDef {
    QString name;
    QString field;
    bool primary = false;
    bool unique = false;
};

// Table definition attribute bits, as the Access engine reports them.
namespace attributes {
constexpr qint32 HiddenObject = 0x1;
constexpr qint32 AttachExclusive = 0x10000;
constexpr qint32 AttachSavePassword = 0x20000;
constexpr qint32 AttachedOdbc = 0x20000000;
constexpr qint32 AttachedTable = 0x40000000;
constexpr qint32 SystemObject = qint32(0x80000000);
} // namespace attributes

// What the engine says of one table definition. Reading it counts the records.
struct TableDef {
    QString name;
    QDateTime dateCreated;
    QDateTime lastUpdated;
    bool updatable = true;
    qint32 attributes = 0;
    qint64 recordCount = 0;
    QList<FieldDef> fields;
    QList<IndexDef> indexes;
    // Why the table cannot be read (every command on it refuses); empty when it can.
    QString problem;
};

// How completely a record set could read its table. A damaged file can give
// fewer records than its table definition counts, or make its reader complain
// on the way; a Jet 3 file's texts can hold bytes that the code page they are
// read in has no character for.
struct ReadReport {
    qint64 read = 0;
    qint64 expected = -1; // what the table's definition counts; -1 unknown
    QString complaint;    // the reader's first complaint, empty when none
    qint64 undecodable = 0;
    bool isShort() const { return (expected >= 0 && read < expected) || !complaint.isEmpty(); }
};

// A text the program keeps about a table (engine/tablenotes.h), with its
// table and kind.
struct TableNote {
    QString table;
    QString kind;
    QString body;
};

// A dynaset over the rows of one table, in the table's stored order.
// RecordCount is the number of records reached so far and the whole count
// after moveLast(). Moving past either end raises NoCurrentRecord.
class Recordset {
public:
    virtual ~Recordset() = default;

    virtual QString name() const = 0;
    virtual const QList<FieldDef>& fields() const = 0;

    virtual void moveFirst() = 0;
    virtual void moveNext() = 0;
    virtual void moveLast() = 0;
    virtual bool eof() const = 0;
    virtual bool bof() const = 0;
    virtual qint64 recordCount() const = 0;

    // The current record's value of a field (null as std::monostate; Currency as
    // ten-thousandths in qint64; Date as its text "yyyy-MM-dd[ hh:mm:ss]").
    virtual Value value(int field) const = 0;
    // The current record's value of a field, typed; its bytes stay valid
    // until the next call or move. The fast path for filling documents.
    virtual CellValue cell(int field) const = 0;
    // Appends the field's value as it is shown (appendCellText; empty for
    // null) as UTF-8.
    void appendText(int field, std::string& utf8) const { appendCellText(utf8, cell(field)); }
    QString text(int field) const;
    // Appends the records from the current one on, at most limit of them
    // (-1: to the end), to out (which has a column for each field) with
    // their stored rows, and moves past them; returns how many. This is the
    // fill of documents: a store may read whole records without a call per
    // value, and reserve room for what it will append when it starts at the
    // first record; the default reads through cell(). When it raises,
    // out.rows counts the records appended whole (a record cut short may
    // have left cells beyond them: CellColumns::truncate drops those).
    virtual qint64 appendRecords(CellColumns& out, qint64 limit);
    // The stored row of the current record: a number that names this one
    // record whatever its values (two records may share every value), for as
    // long as it exists. -1 where the store has none to give.
    virtual qint64 rowId() const { return -1; }

    // Whether every record of the table was read; the program's own tables
    // always are.
    virtual ReadReport readReport() const { return {}; }

    virtual void close() = 0;
};

class Database {
public:
    virtual ~Database() = default;

    // Full path of the database file.
    virtual QString name() const = 0;
    virtual bool isReadOnly() const = 0;
    // The path whose folder and base name place what sits beside the
    // database (linked-file folders, the names exports propose): the
    // database file itself; for a server study the folder it names, as if a
    // file named after the study were there. Empty when it names none.
    virtual QString sidePath() const { return name(); }

    // Field attributes (db/fieldattributes.h) that the store keeps itself, as
    // the bytes the attribute file would hold: a server study, where no file
    // sits beside the database. A database file keeps none: its attributes
    // are in the file beside it.
    virtual bool keepsAttributes() const { return false; }
    // The kept attributes; empty when none were written. Raises Error.
    virtual QByteArray keptAttributes() { return {}; }
    // Replaces the kept attributes by what change makes of them, in one step
    // that other programs writing them wait for. Raises Error and keeps them
    // as they were when they cannot be written.
    virtual void changeKeptAttributes(const std::function<QByteArray(QByteArray)>& change);

    // Table definitions by position from 0, system tables included. Positions
    // stay stable while no table is created or deleted.
    virtual int tableDefCount() = 0;
    virtual TableDef tableDef(int position) = 0;
    // The same without counting the records (recordCount stays 0): for
    // finding a table by what it is rather than how big it is.
    virtual TableDef tableSummary(int position) = 0;
    // Every table definition in list order, record counts included: what the
    // catalogue lists. Backends may read them all at once.
    virtual QList<TableDef> tableDefs();
    // The name of the table at a position, without reading its definition.
    // Raises NoSuchTable for a position outside the list.
    // Was GetTablename.
    virtual QString tableName(int position) = 0;
    // Position of the table of that name (ignoring case), or -1.
    virtual int tableDefPosition(QStringView name) = 0;
    TableDef tableDef(QStringView name);

    // Structure changes. Names that could escape an identifier or a path are
    // refused with InvalidName.
    virtual void createTable(const QString& name, const QList<FieldDef>& fields) = 0;
    virtual void deleteTable(const QString& name) = 0;
    virtual void appendField(const QString& table, const FieldDef& field) = 0;
    virtual void deleteField(const QString& table, const QString& field) = 0;
    // Replaces a field's name, type or size in place, keeping its position, its
    // indexes and every stored value converted to the new type. Checks the new
    // definition first; raises (TypeMismatch, Overflow, ValueTooLong,
    // DuplicateKey...) and changes nothing when a stored value cannot be
    // carried over whole (a number with a fraction into a whole-number type
    // counts as one that cannot).
    virtual void replaceField(const QString& table, const QString& field,
                              const FieldDef& replacement) = 0;
    virtual void createIndex(const QString& table, const IndexDef& index) = 0;

    virtual std::unique_ptr<Recordset> openRecordset(const QString& table) = 0;

    // Record statements. Values are converted to each field's type; a value the
    // type cannot take raises an error and changes nothing. Each returns the
    // number of records it changed.
    virtual qint64 insertRow(const QString& table, const QList<Value>& values) = 0;
    virtual qint64 updateField(const QString& table, const QString& field, const Value& value,
                               const QString& keyField, const Value& key) = 0;
    virtual qint64 deleteWhere(const QString& table, const QString& field, const Value& value) = 0;
    virtual qint64 deleteAll(const QString& table) = 0;

    // The same by stored row (Recordset::rowId), for records that share a key
    // or have none: one record, never every record with its values. The row
    // of the last record insertRow added, or -1 where the store has none.
    virtual qint64 updateFieldOfRow(const QString& table, const QString& field, const Value& value,
                                    qint64 row) = 0;
    virtual qint64 deleteRow(const QString& table, qint64 row) = 0;
    virtual qint64 lastInsertedRow() = 0;
    // How many records hold the value in the field (compared as deleteWhere
    // compares).
    virtual qint64 countWhere(const QString& table, const QString& field, const Value& value) = 0;

    // Transactions group the statements between begin and commit; they nest.
    // The outermost begin waits briefly for the write lock and raises InUse
    // when another program keeps it. A commit ends its level whether it
    // succeeds or not: when it fails, the whole transaction is rolled back and
    // the original error raised (do not roll back after it). When the store
    // itself abandons a transaction (a full disk), every statement and commit
    // inside it raises until the outermost level has been ended. rollback()
    // never raises: it is what callers run while they clean up.
    virtual void beginTrans() = 0;
    virtual void commitTrans() = 0;
    virtual void rollback() = 0;

    // The history of changes (engine/history.h). A store that keeps one
    // writes an entry for every change in the transaction of the change, so
    // that a change and its entry are saved together or not at all; a store
    // without one (Access files) records and reads nothing.
    virtual bool keepsHistory() const { return false; }
    // Why the changes that follow are made, beside the user's own command
    // ("import", "undo N"); empty for the user's own. See ChangeCause.
    virtual void setChangeCause(const QString& cause) { (void)cause; }
    virtual QString changeCause() const { return {}; }
    // Calls visit with each entry in order, of one table when given (ignoring
    // case), until visit returns false.
    virtual void readHistory(const std::function<bool(const HistoryEntry&)>& visit,
                             const QString& table = {}) {
        (void)visit;
        (void)table;
    }
    // Appends an entry that no record statement makes (a backup's check);
    // the store fills in its number, change, time, user, program and hash.
    virtual void appendHistory(HistoryEntry entry) { (void)entry; }
    // Puts a record back at a stored row it had (undoing its delete), so that
    // it keeps its place in the table's order. Raises when the row is taken.
    virtual qint64 insertRowAt(const QString& table, const QList<Value>& values, qint64 row);
    // Writes a consistent copy of the whole database to a new file at path
    // while the database stays open; raises and leaves no file when it cannot.
    virtual void backupTo(const QString& path);

    // Copying a whole database into another (db/databasecopy.h).
    // Every table's notes, in no particular order.
    virtual QList<TableNote> tableNotes() { return {}; }
    // Reading the whole database as of one moment: what other programs commit
    // between the two calls is not seen. endReading() never raises.
    virtual void beginReading() {}
    virtual void endReading() {}
    // Writing into an empty database, inside the transaction open: a table as
    // the source defines it (fields, indexes, dates, attributes), records at
    // their stored rows with their stored values (as Recordset::value gives
    // them), notes, and the history's entries as they are, replacing whatever
    // the copy itself recorded. Nothing checks the values again; the store
    // raises when it cannot keep one. The defaults raise ReadOnly.
    virtual void copyInTable(const TableDef& def);
    virtual void copyInRecords(const QString& table, const QList<qint64>& rows,
                               const QList<QList<Value>>& records);
    virtual void copyInNote(const TableNote& note);
    virtual void copyInHistory(const QList<HistoryEntry>& entries);
    // Takes out every table, note, history entry and kept attribute inside
    // the transaction open, so that a copy can come in whole in their place
    // (restoring a backup). Raises InUse, having taken nothing out, while
    // another program has the database open. The default raises ReadOnly.
    virtual void clearForCopy();

    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

// Marks the changes made while it lives with a cause (see setChangeCause).
class ChangeCause {
public:
    ChangeCause(Database& db, const QString& cause) : db_(db), previous_(db.changeCause()) {
        db_.setChangeCause(cause);
    }
    ~ChangeCause() { db_.setChangeCause(previous_); }
    ChangeCause(const ChangeCause&) = delete;
    ChangeCause& operator=(const ChangeCause&) = delete;

private:
    Database& db_;
    QString previous_;
};

// Checks a database file on disk (SQLite's integrity_check) without opening
// it for the program: empty when it is sound, otherwise what is wrong.
QString integrityProblems(const QString& path);

// The connection text a study file holds (its first line marks it, its second
// is the text); empty for a path that is no study file. Raises NotADatabase
// for a study file without a connection text.
QString studyFileText(const QString& path);

// The workspace: the door to database files.
class Workspace {
public:
    // Opens a database file for reading and writing (Access files read-only).
    // Raises NotADatabase for anything that is not an openable database.
    std::unique_ptr<Database> openDatabase(const QString& path);
    // Creates a new, empty database file. Raises CannotCreate when a file or
    // folder is at the path already or the file cannot be made.
    std::unique_ptr<Database> createDatabase(const QString& path);
};

// Refuses a table or field name that could escape an identifier's quoting or a
// path: empty, longer than 64 characters, leading blank, "/", "\", "[", "]",
// "..", or a control character. Raises InvalidName.
void checkName(const QString& name, const QString& what);
bool isValidName(const QString& name);
// A field name is also a key of the attribute file: it may not hold "=".
void checkFieldName(const QString& name);
bool isValidFieldName(const QString& name);

} // namespace morvane::engine
