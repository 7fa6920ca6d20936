#include "enginefixture.h"

namespace morvane::engine {

namespace {

QList<qint64> storedRows(Database& db, const QString& table) {
    QList<qint64> rows;
    auto rs = db.openRecordset(table);
    for (; !rs->eof(); rs->moveNext())
        rows << rs->rowId();
    return rows;
}

} // namespace

// Records that share every value are still told apart by their stored rows,
// which survive a change of the table's structure.
TEST_F(EngineTest, StoredRowsNameOneRecordAmongEqualOnes) {
    auto db = create();
    const QString t = QStringLiteral("t");
    db->createTable(t, {{QStringLiteral("k"), Text, 10}, {QStringLiteral("n"), Long, 4}});
    QList<qint64> inserted;
    for (int i = 0; i < 3; ++i) {
        db->insertRow(t, {QStringLiteral("P3"), qint64(1)});
        inserted << db->lastInsertedRow();
    }
    db->insertRow(t, {QStringLiteral("Q"), qint64(1)});
    EXPECT_EQ(storedRows(*db, t).mid(0, 3), inserted);
    EXPECT_EQ(db->countWhere(t, QStringLiteral("k"), QStringLiteral("P3")), 3);
    EXPECT_EQ(db->countWhere(t, QStringLiteral("k"), QStringLiteral("none")), 0);

    EXPECT_EQ(db->updateFieldOfRow(t, QStringLiteral("n"), qint64(2), inserted[1]), 1);
    EXPECT_EQ(db->deleteRow(t, inserted[0]), 1);
    EXPECT_EQ(db->deleteRow(t, inserted[0]), 0); // gone already
    EXPECT_EQ(rowsOf(*db, t), QStringList({"P3|2", "P3|1", "Q|1"}));

    db->appendField(t, {QStringLiteral("x"), Double, 8});
    db->replaceField(t, QStringLiteral("n"), {QStringLiteral("n"), Double, 8});
    EXPECT_EQ(storedRows(*db, t).mid(0, 2), inserted.mid(1));
    EXPECT_EQ(errorOf([&] { db->updateFieldOfRow(t, QStringLiteral("none"), 1.0, 1); }),
              Error::NoSuchField);

    // Fields that take every name of the stored row leave none to find records by
    // in a file; a server study keeps the stored row in a column no field names.
    if (onServer())
        return;
    db->createTable(QStringLiteral("hidden"), {{QStringLiteral("rowid"), Long, 4},
                                               {QStringLiteral("oid"), Long, 4},
                                               {QStringLiteral("_rowid_"), Long, 4}});
    db->insertRow(QStringLiteral("hidden"), {qint64(7), qint64(8), qint64(9)});
    EXPECT_EQ(storedRows(*db, QStringLiteral("hidden")), QList<qint64>({-1}));
    EXPECT_EQ(errorOf([&] { db->deleteRow(QStringLiteral("hidden"), 1); }), Error::NoSuchField);
    EXPECT_EQ(rowsOf(*db, QStringLiteral("hidden")), QStringList({"7|8|9"}));
}

} // namespace morvane::engine
