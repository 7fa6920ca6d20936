#pragma once

#include "engine/sqlite/schema.h"
#include "engine/sqlite/statement.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace morvane::engine::sqlite {

// A native database: a SQLite file with the engine's catalogue inside. Its
// work is split by job: reading the structure (catalogue.cpp), changing it
// (structure.cpp), record statements (records.cpp), transactions
// (transactions.cpp), opening and creating files (open.cpp).
class SqliteDatabase final : public Database {
public:
    SqliteDatabase(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}
    ~SqliteDatabase() override { closeConnection(); }
    QString name() const override { return path_; }
    bool isReadOnly() const override { return db_ && sqlite3_db_readonly(db_, "main") == 1; }
    bool isOpen() const override { return db_ != nullptr; }
    int tableDefCount() override { return int(tableNames().size()); }
    TableDef tableDef(int position) override;
    TableDef tableSummary(int position) override;
    QList<TableDef> tableDefs() override;
    QString tableName(int position) override;
    int tableDefPosition(QStringView name) override;
    void createTable(const QString& name, const QList<FieldDef>& given) override;
    void deleteTable(const QString& name) override;
    void appendField(const QString& table, const FieldDef& given) override;
    void deleteField(const QString& table, const QString& field) override;
    void replaceField(const QString& table, const QString& field, const FieldDef& given) override;
    void createIndex(const QString& table, const IndexDef& index) override;
    std::unique_ptr<Recordset> openRecordset(const QString& table) override;
    qint64 insertRow(const QString& table, const QList<Value>& values) override;
    qint64 updateField(const QString& table, const QString& field, const Value& value,
                       const QString& keyField, const Value& key) override;
    qint64 deleteWhere(const QString& table, const QString& field, const Value& value) override;
    qint64 deleteAll(const QString& table) override;
    qint64 updateFieldOfRow(const QString& table, const QString& field, const Value& value,
                            qint64 row) override;
    // The table's change mark (engine/recordchanges.h).
    qint64 changeMark(const QString& table);
    // The same, only while the field holds *asRead (engine/recordchanges.h).
    qint64 updateFieldOfRow(const QString& table, const QString& field, const Value& value,
                            qint64 row, const Value* asRead);
    qint64 deleteRow(const QString& table, qint64 row) override;
    qint64 lastInsertedRow() override;
    qint64 countWhere(const QString& table, const QString& field, const Value& value) override;
    // What the program keeps about a table (engine/tablenotes.h).
    QString tableNote(const QString& table, const QString& kind);
    void setTableNote(const QString& table, const QString& kind, const QString& text);
    void beginTrans() override;
    void commitTrans() override;
    void rollback() override;
    bool keepsHistory() const override { return true; }
    void setChangeCause(const QString& cause) override { cause_ = cause; }
    QString changeCause() const override { return cause_; }
    void readHistory(const std::function<bool(const HistoryEntry&)>& visit,
                     const QString& table) override;
    void appendHistory(HistoryEntry entry) override;
    qint64 insertRowAt(const QString& table, const QList<Value>& values, qint64 row) override;
    void backupTo(const QString& path) override;
    // Copying a whole database (copyin.cpp).
    QList<TableNote> tableNotes() override;
    void beginReading() override;
    void endReading() override;
    void copyInTable(const TableDef& def) override;
    void copyInRecords(const QString& table, const QList<qint64>& rows,
                       const QList<QList<Value>>& records) override;
    void copyInNote(const TableNote& note) override;
    void copyInHistory(const QList<HistoryEntry>& entries) override;
    void close() override { closeConnection(); }
    void setCreated(const QDateTime& when) { created_ = when; }
    // Why the file was opened for reading only (read-only media, a folder the
    // user cannot write); named by every write it refuses.
    void setReadOnlyReason(const QString& why) { readOnlyReason_ = why; }
    // Only for measuring what the history costs: changes made while it is off
    // are not recorded (and the chain's data check will name them).
    void setHistoryOn(bool on) { historyOn_ = on; }

private:
    TableDef definition(int position, bool countRecords);
    sqlite3* db() const {
        if (!db_)
            throw Error(Error::Io, QStringLiteral("数据库已经关闭。"));
        return db_;
    }
    void closeConnection();

    // The store rolls a transaction back by itself after some failures (a full
    // disk): from then on nothing may run as if it were still open.
    void noteAbandoned();
    void abandon();
    void endLevel();
    static Error abandonedError();
    void writable();
    // The name that reaches the table's stored rows; raises when its fields
    // hide every such name.
    static const QString& rowidOf(const Schema& schema);

    // Runs a structure change in a write transaction of its own (or as part of
    // the one open), so that what it reads cannot change under it.
    void inTransaction(const std::function<void()>& body);

    // The table's structure read afresh inside the write transaction; refused
    // when the catalogue and the table disagree (another program changed it, or
    // the file is damaged), since a rebuild would lose what the catalogue lacks.
    Schema structureOf(const QString& table);

    // Copies the table into one with the given fields, the field at `changed`
    // converted exactly from what is stored and every other value untouched,
    // keeping the order of the rows, then puts the copy in the table's place.
    void rebuild(const Schema& schema, const QList<FieldDef>& fields, int changed);
    void insertFieldRow(const QString& table, qint64 position, const FieldDef& f);
    void touch(const QString& table);
    // Removes what the program kept about the table, inside the transaction open.
    void dropTableNotes(const QString& table);
    qint64 rowCount(const QString& table);
    // Fills in the record counts of the readable tables among defs.
    void countRecords(QList<TableDef>& defs);
    void structureChanged();
    Statement& cached(const QString& sql);

    // What is cached of the structure holds until another program commits a
    // change to the file.
    void forgetIfChangedElsewhere();

    // Table names in the engine's order: by name, ignoring case, the
    // catalogue tables among them; each name once.
    const QStringList& tableNames();
    QStringList realColumns(const QString& name);
    QList<FieldDef> catalogueFields(const QString& name);

    // Why the catalogue's fields cannot be read from the table's columns, or nothing.
    static QString fieldProblem(const Schema& schema);
    const Schema& schema(QStringView table);
    // Reads the structure of every table, one query per catalogue list.
    void loadSchemas();
    const Schema& userSchema(const QString& table);
    // The history (history.cpp). record() writes one entry inside the open
    // transaction; logged() runs a record statement and its entries in one
    // transaction, abandoning an enclosing one whose statement is in but
    // whose entry could not be written.
    void record(HistoryEntry& entry);
    // The 14 columns of a history row, in the table's order.
    static void bindHistoryEntry(Statement& s, const HistoryEntry& e);
    void ensureHistory();
    void forgetChain();
    qint64 logged(const std::function<qint64(std::vector<HistoryEntry>&)>& body);
    void knowChain();
    // An import's record joins the open transaction's entry of added rows
    // (action::AddRows); a record that does not follow on starts a new one.
    void noteImported(const Schema& schema, qint64 row, const std::vector<Value>& values);
    // Writes the entry of added rows, if any, inside the open transaction.
    void flushImported();
    // The bound values of a record under its field names.
    static RecordValues namedValues(const Schema& schema, const std::vector<Value>& values);
    // The stored rows matching the statement's condition (rowid first, then
    // every field), read before they change or go.
    std::vector<std::pair<qint64, std::vector<Value>>>
    rowsWhere(const Schema& schema, const QString& condition, const Value& bound);
    // The record statements by a condition on one bound value, with their entries.
    qint64 changeRows(const Schema& schema, int field, const Value& value, const QString& condition,
                      const Value& bound, const Value* asRead = nullptr);
    qint64 deleteRows(const Schema& schema, const QString& condition, const Value& bound);
    qint64 countRows(const Schema& schema, const QString& condition, const Value& bound);

    sqlite3* db_;
    QString path_;
    QString cause_;
    qint64 change_ = 0;
    qint64 lastId_ = 0;
    QByteArray lastHash_;
    bool chainKnown_ = false;
    struct ImportedRows {
        QString table;
        qint64 first, last; // stored rows; set whenever one is made
        std::unique_ptr<QCryptographicHash> digest;
    };
    std::optional<ImportedRows> imported_;
    QByteArray scratch_; // the canonical bytes of one record, reused
    qint64 timeSecond_ = -1;
    QString timeText_; // the entries' time, made once a second
    bool historyOn_ = true;
    qint64 lastRow_ = 0; // the row the last insert of a record made
    QString readOnlyReason_;
    QDateTime created_;
    int depth_ = 0;
    bool reading_ = false; // a read transaction of beginReading() is open
    bool abandoned_ = false;
    qint64 dataVersion_ = -1;
    std::optional<QStringList> names_;
    std::map<QString, Schema> schemas_;
    std::map<QString, Statement> statements_;
};

} // namespace morvane::engine::sqlite
