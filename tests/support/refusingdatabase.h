/*
 * Passes engine calls on to a real database and throws engine::Error with the code Io at chosen
 * points. The public members choose those points; they are read at each call and stay in force
 * until changed. A refusal is thrown before the real call, so that call changes nothing;
 * commitTrans differs, as it rolls the real transaction back first.
 */
#pragma once

#include "engine/engine.h"

#include <QStringList>

namespace morvane::test {

// The database as it is, but for records whose key or stored row it refuses
// to delete, fields it refuses to write, or a commit it refuses (rolling the
// transaction back, as a failed commit does), as a store can refuse one
// statement and take the next.
class Refusing final : public engine::Database {
public:
    // Keeps only a reference: the real database must outlive this object, and destroying this
    // object does not close it.
    explicit Refusing(engine::Database& real) : real_(real) {}
    QString refusedKey;
    qint64 refusedRow = -1;
    // Names are matched by exact spelling, case included, and in whatever table the field stands.
    QStringList refusedFields;
    bool refuseCommit = false;
    QStringList refusedTables;    // whose records cannot be read
    bool refuseCatalogue = false; // the list of tables cannot be read

    QString name() const override { return real_.name(); }
    bool isReadOnly() const override { return real_.isReadOnly(); }
    // Of the catalogue calls only the count fails; tableDef, tableSummary, tableName and
    // tableDefPosition still reach the real database.
    int tableDefCount() override {
        if (refuseCatalogue)
            throw engine::Error(engine::Error::Io, QStringLiteral("磁盘 I/O 错误"));
        return real_.tableDefCount();
    }
    engine::TableDef tableDef(int p) override { return real_.tableDef(p); }
    engine::TableDef tableSummary(int p) override { return real_.tableSummary(p); }
    QString tableName(int p) override { return real_.tableName(p); }
    int tableDefPosition(QStringView n) override { return real_.tableDefPosition(n); }
    void createTable(const QString& n, const QList<engine::FieldDef>& f) override {
        real_.createTable(n, f);
    }
    void deleteTable(const QString& n) override { real_.deleteTable(n); }
    void appendField(const QString& t, const engine::FieldDef& f) override {
        real_.appendField(t, f);
    }
    void deleteField(const QString& t, const QString& f) override { real_.deleteField(t, f); }
    void replaceField(const QString& t, const QString& f, const engine::FieldDef& r) override {
        real_.replaceField(t, f, r);
    }
    void createIndex(const QString& t, const engine::IndexDef& i) override {
        real_.createIndex(t, i);
    }
    // The refusal comes when the recordset is opened. Inserts, updates and deletes on the same
    // table take no notice of refusedTables.
    std::unique_ptr<engine::Recordset> openRecordset(const QString& t) override {
        if (refusedTables.contains(t))
            throw engine::Error(engine::Error::Io, QStringLiteral("磁盘 I/O 错误"));
        return real_.openRecordset(t);
    }
    qint64 insertRow(const QString& t, const QList<engine::Value>& v) override {
        return real_.insertRow(t, v);
    }
    // With refusedFields holding B, a write of A followed by a write of B leaves A changed in the
    // real database, and undoing it is up to the caller's rollback.
    qint64 updateField(const QString& t, const QString& f, const engine::Value& v,
                       const QString& kf, const engine::Value& k) override {
        if (refusedFields.contains(f))
            throw refused();
        return real_.updateField(t, f, v, kf, k);
    }
    // v must hold a QString, since std::get throws std::bad_variant_access for another type. The
    // key is compared whatever the table or field.
    qint64 deleteWhere(const QString& t, const QString& f, const engine::Value& v) override {
        if (std::get<QString>(v) == refusedKey)
            throw refused();
        return real_.deleteWhere(t, f, v);
    }
    qint64 deleteAll(const QString& t) override { return real_.deleteAll(t); }
    qint64 updateFieldOfRow(const QString& t, const QString& f, const engine::Value& v,
                            qint64 row) override {
        if (refusedFields.contains(f))
            throw refused();
        return real_.updateFieldOfRow(t, f, v, row);
    }
    qint64 deleteRow(const QString& t, qint64 row) override {
        if (row == refusedRow)
            throw refused();
        return real_.deleteRow(t, row);
    }
    qint64 lastInsertedRow() override { return real_.lastInsertedRow(); }
    qint64 countWhere(const QString& t, const QString& f, const engine::Value& v) override {
        return real_.countWhere(t, f, v);
    }
    void beginTrans() override { real_.beginTrans(); }
    // Rolling back before the throw means that the transaction's changes are already gone when the
    // caller catches the error.
    void commitTrans() override {
        if (refuseCommit) {
            real_.rollback();
            throw engine::Error(engine::Error::Io, QStringLiteral("磁盘 I/O 错误"));
        }
        real_.commitTrans();
    }
    void rollback() override { real_.rollback(); }
    void close() override { real_.close(); }
    bool isOpen() const override { return real_.isOpen(); }

private:
    static engine::Error refused() {
        return engine::Error(engine::Error::Io, QStringLiteral("refused"));
    }
    engine::Database& real_;
};

} // namespace morvane::test
