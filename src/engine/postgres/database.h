#pragma once

#include "engine/postgres/connection.h"
#include "engine/structurerules.h"

#include <QDateTime>
#include <functional>
#include <map>
#include <optional>

namespace morvane::engine::postgres {

inline const QString TablesCatalogue = QStringLiteral("MSysMorvaneTables");
inline const QString FieldsCatalogue = QStringLiteral("MSysMorvaneFields");
inline const QString IndexesCatalogue = QStringLiteral("MSysMorvaneIndexes");
inline const QString HistoryTable = QStringLiteral("mv]history");
inline const QString NotesTable = QStringLiteral("mv]notes");
// The field attributes, as the bytes of an attribute file, in one row.
inline const QString AttributesTable = QStringLiteral("mv]attributes");
// The study's own settings by key: when it was made, the catalogue's version.
inline const QString StudyTable = QStringLiteral("mv]study");
// The advisory lock that every program with the study open holds shared, and
// a restore takes alone.
constexpr qint64 StudyHoldKey = 1836020327;
// The hidden column of every user table that numbers its stored rows.
inline const QString RowColumn = QStringLiteral("mv]row");

// A table as the catalogue describes it. The server's names of tables and
// columns are made by the store ("t12", "c3"): a user's name can be longer
// than the server's identifiers hold, and its case must not matter.
struct Table : TableStructure {
    QString ident;       // the server's table, quoted
    QStringList columns; // the server's column of each field, quoted
    QDateTime created;
    QDateTime updated;
    qint32 attributes = 0;
    bool system = false;

    QString columnList() const { return columns.join(u','); }
};

// A server study. Split by job like the native store: the catalogue
// (catalogue.cpp), structure changes (structure.cpp), record statements and
// their history (records.cpp), transactions and opening (open.cpp).
class PostgresDatabase final : public Database {
public:
    PostgresDatabase(std::unique_ptr<Connection> conn, QString text, QString schema,
                     QString filesFolder)
        : conn_(std::move(conn)), text_(std::move(text)), schema_(std::move(schema)),
          filesFolder_(std::move(filesFolder)) {}
    QString name() const override { return text_; }
    QString sidePath() const override;
    bool keepsAttributes() const override { return true; }
    QByteArray keptAttributes() override;
    void changeKeptAttributes(const std::function<QByteArray(QByteArray)>& change) override;
    bool isReadOnly() const override { return false; }
    bool isOpen() const override { return conn_ != nullptr; }
    int tableDefCount() override { return int(tables().size()); }
    TableDef tableDef(int position) override;
    TableDef tableSummary(int position) override;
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
    // The same, only while the field holds *asRead (engine/recordchanges.h).
    qint64 updateFieldOfRow(const QString& table, const QString& field, const Value& value,
                            qint64 row, const Value* asRead);
    qint64 deleteRow(const QString& table, qint64 row) override;
    qint64 lastInsertedRow() override;
    qint64 countWhere(const QString& table, const QString& field, const Value& value) override;
    // The table's change mark (engine/recordchanges.h).
    qint64 changeMark(const QString& table);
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
    // Copying a whole database (copyin.cpp).
    QList<TableNote> tableNotes() override;
    void beginReading() override;
    void endReading() override;
    void copyInTable(const TableDef& def) override;
    void copyInRecords(const QString& table, const QList<qint64>& rows,
                       const QList<QList<Value>>& records) override;
    void copyInNote(const TableNote& note) override;
    void copyInHistory(const QList<HistoryEntry>& entries) override;
    void clearForCopy() override;
    void close() override;

    // Makes the study's schema and catalogue (open.cpp).
    void createCatalogue();
    // Makes the table of the field attributes (attributes.cpp); a study made
    // before it existed gets it with its first attributes.
    void createAttributesTable();
    // Checks that the schema holds a study; raises NotADatabase when not.
    void checkStudy();
    Connection& conn() const {
        if (!conn_)
            throw Error(Error::Io, QStringLiteral("数据库已经关闭。"));
        return *conn_;
    }
    // A name of the study's schema, quoted.
    QString object(const QString& name) const;

private:
    const std::vector<Table>& tables();
    const Table& table(QStringView name);
    const Table& userTable(const QString& name);
    void loadTables();
    TableDef definition(int position, bool countRecords);
    qint64 rowCount(const Table& t);
    // The catalogue is read again when another program changed it.
    void forgetIfChangedElsewhere();
    void structureChanged() {
        tables_.reset();
        version_ = -1;
    }
    // Runs a structure change in a transaction of its own (or a savepoint of
    // the one open), having taken the catalogue's lock.
    void inTransaction(const std::function<void()>& body);
    void bumpVersion();
    void touch(const Table& t);
    void insertFieldRow(const QString& table, qint64 position, const FieldDef& f,
                        const QString& column);
    QString newIdent(QChar kind);

    // A condition on one field compared with $n, as the engine compares
    // (texts ignoring the case of ASCII letters).
    static QString condition(const Table& t, int field, int n);
    QList<Value> readRow(const Result& r, int row, int first, const Table& t) const;
    qint64 changeRows(const Table& t, int field, const Value& v, const QString& where,
                      const Value& bound, int boundType, const Value* asRead = nullptr);
    // Record statements share the table's lock; a structure change or
    // emptying takes it alone, and is refused (InUse) while another program
    // holds a change of the table. Both last to the end of the transaction.
    void shareTableLock(const Table& t);
    void takeTableLock(const Table& t, const QString& what);
    qint64 deleteRows(const Table& t, const QString& where, const Value& bound, int boundType);
    qint64 insertWithRow(const Table& t, const std::vector<Value>& bound, qint64 row);

    // The history: record() writes one entry inside the open transaction,
    // logged() runs a record statement and its entries at one level.
    void record(HistoryEntry& entry);
    qint64 logged(const std::function<qint64(std::vector<HistoryEntry>&)>& body);

    std::unique_ptr<Connection> conn_;
    QString text_;
    QString schema_;
    QString filesFolder_; // where linked files are kept; empty when not named
    QString cause_;
    int depth_ = 0;
    bool reading_ = false; // a read-only snapshot of beginReading() is open
    qint64 change_ = 0;
    qint64 lastId_ = 0;
    QByteArray lastHash_;
    bool chainKnown_ = false;
    qint64 lastRow_ = -1;
    qint64 version_ = -1;
    QDateTime created_;
    std::optional<std::vector<Table>> tables_;
};

// What a field type is kept as on the server; every value comes back exact.
QString columnType(const FieldDef& f);
// The 14 columns of a history row, in the table's order.
Params& addHistoryEntry(Params& params, const HistoryEntry& e);
// A column's value, as the engine hands values out, from its text form.
Value columnValue(const char* data, int size, int type);
// The fold by which texts compare ignoring the case of ASCII letters, as in
// the native store.
QString folded(const QString& expression);

} // namespace morvane::engine::postgres
