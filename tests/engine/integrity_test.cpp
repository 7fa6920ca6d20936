// Faults that lose or alter data: two programs on one file, a disk that fills,
// structure read from a file another program changed, values that must come
// through a change of field exactly, names and objects a crafted file holds.

#include "engine/enginefixture.h"
#include "support/sqlitefile.h"

#include <QElapsedTimer>
#include <cmath>
#include <csignal>
#include <sys/resource.h>

using namespace morvane;
using namespace morvane::engine;

namespace {

const QString T = QStringLiteral("t");

QStringList fieldNames(Database& db, const QString& table) {
    QStringList names;
    for (const auto& f : db.tableDef(table).fields)
        names << f.name;
    return names;
}

QString messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

// No transaction of the engine is left open when another program can take
// the write lock at once.
bool anotherProgramCanWrite(const QString& path) {
    test::SqliteFile other(path);
    const bool free = other.exec("BEGIN IMMEDIATE") == SQLITE_OK;
    other.exec("ROLLBACK");
    return free;
}

TEST_F(EngineTest, AWriteLockHeldElsewhereFailsCleanlyAndLosesNothing) {
    MORVANE_FILE_STORE_ONLY();
    auto db = create();
    makeKeyed(*db, T, {{QStringLiteral("k"), Long, 4}});
    const QString path = dir.file(QStringLiteral("t.mdb"));
    {
        test::SqliteFile other(path);
        ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        // The designer's transaction, a structure change of its own and a
        // record statement all fail with the reason, not a later one.
        EXPECT_EQ(errorOf([&] { db->beginTrans(); }), Error::InUse);
        const QString why = messageOf([&] {
            db->createTable(QStringLiteral("u"), {{QStringLiteral("k"), Long, 4}});
        });
        EXPECT_TRUE(why.contains(QStringLiteral("另一个程序"))) << why.toStdString();
        db->rollback(); // what a caller does while cleaning up: never raises
        EXPECT_EQ(errorOf([&] { db->insertRow(T, {qint64(1)}); }), Error::InUse);
        other.exec("ROLLBACK");
    }
    // The engine is usable again, and what it does now stays.
    db->beginTrans();
    db->createTable(QStringLiteral("u"), {{QStringLiteral("k"), Long, 4}});
    db->insertRow(T, {qint64(1)});
    db->commitTrans();
    db->insertRow(T, {qint64(2)});
    db->close();
    auto again = Workspace().openDatabase(path);
    EXPECT_GE(again->tableDefPosition(QStringLiteral("u")), 0);
    EXPECT_EQ(rowsOf(*again, T), QStringList({"1", "2"}));
}

// A disk that fills in the middle of a transaction (or at its commit) loses
// that transaction whole, says why, and leaves the engine usable.
TEST_F(EngineTest, ADiskThatFillsRollsTheWholeTransactionBack) {
    MORVANE_FILE_STORE_ONLY();
    std::signal(SIGXFSZ, SIG_IGN);
    struct Case {
        const char* label;
        int rows; // few rows fail at the commit, many while inserting
    } cases[] = {{"at the commit", 100}, {"while inserting", 3000}};
    for (const auto& c : cases) {
        const QString name =
            QString::fromLatin1(c.label).replace(u' ', u'_') + QStringLiteral(".mdb");
        auto db = create(name);
        makeKeyed(*db, T, {{QStringLiteral("k"), Long, 4}, {QStringLiteral("m"), Memo, 0}});
        db->insertRow(T, {qint64(0), QStringLiteral("before")});

        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 200 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
        QString why;
        try {
            db->beginTrans();
            db->beginTrans();
            for (qint64 k = 1; k <= c.rows; ++k)
                db->insertRow(T, {k, QString(2000, u'x')});
            db->commitTrans();
            db->commitTrans();
        } catch (const Error& e) {
            why = e.message();
            db->rollback();
            db->rollback();
        }
        setrlimit(RLIMIT_FSIZE, &saved);

        EXPECT_FALSE(why.isEmpty()) << c.label << ": the full disk went unnoticed";
        EXPECT_FALSE(why.contains(QStringLiteral("没有开始的事务"))) << why.toStdString();
        EXPECT_TRUE(anotherProgramCanWrite(dir.file(name))) << c.label;
        EXPECT_EQ(rowsOf(*db, T), QStringList({"0|before"})) << c.label;
        db->insertRow(T, {qint64(1), QStringLiteral("after")});
        db->close();
        auto again = Workspace().openDatabase(dir.file(name));
        EXPECT_EQ(rowsOf(*again, T), QStringList({"0|before", "1|after"})) << c.label;
    }
}

TEST_F(EngineTest, AnOpenRecordsetDoesNotKeepOthersFromWriting) {
    auto db = create();
    makeKeyed(*db, T, {{QStringLiteral("k"), Long, 4}});
    for (qint64 k = 1; k <= 3; ++k)
        db->insertRow(T, {k});
    // As the record browser leaves it: read to the end, then back on the first.
    auto rs = db->openRecordset(T);
    while (!rs->eof())
        rs->moveNext();
    rs->moveFirst();

    // The other program: SQLite itself on a file, the program's own store on
    // a server study.
    std::unique_ptr<test::SqliteFile> file;
    std::unique_ptr<Database> study;
    if (onServer())
        study = Workspace().openDatabase(location());
    else
        file = std::make_unique<test::SqliteFile>(dir.file(QStringLiteral("t.mdb")));
    if (study)
        study->insertRow(T, {qint64(10)});
    else
        EXPECT_EQ(file->exec("INSERT INTO t(k) VALUES(10)"), SQLITE_OK) << file->error();
    // This program writes after the other one, with the set still open.
    EXPECT_NO_THROW(db->insertRow(T, {qint64(11)}));
    EXPECT_EQ(rs->text(0), QStringLiteral("1"));
    // A reader elsewhere holding its read open does not block this one's writes.
    if (study) {
        study->beginTrans();
        EXPECT_EQ(study->tableDef(T).recordCount, 5);
    } else {
        ASSERT_EQ(file->exec("BEGIN"), SQLITE_OK);
        EXPECT_EQ(file->scalar("SELECT count(*) FROM t"), QStringLiteral("5"));
    }
    EXPECT_NO_THROW(db->insertRow(T, {qint64(12)}));
    if (study)
        study->commitTrans();
    else
        file->exec("COMMIT");
    EXPECT_EQ(db->tableDef(T).recordCount, 6);
}

TEST_F(EngineTest, StructureIsReadInsideTheWriteTransaction) {
    auto a = create();
    makeKeyed(*a, T,
              {{QStringLiteral("k"), Long, 4},
               {QStringLiteral("v"), Text, 10},
               {QStringLiteral("w"), Text, 10}});
    a->insertRow(T, {qint64(1), QStringLiteral("one"), QStringLiteral("uno")});
    EXPECT_EQ(fieldNames(*a, T).size(), 3); // a caches the table

    // Another program adds a field with values; a then changes another field.
    const QString path = location();
    auto b = Workspace().openDatabase(path);
    b->appendField(T, {QStringLiteral("x"), Long, 4});
    b->updateField(T, QStringLiteral("x"), qint64(7), QStringLiteral("k"), qint64(1));
    a->replaceField(T, QStringLiteral("w"), {QStringLiteral("w2"), Text, 12});
    EXPECT_EQ(fieldNames(*a, T), QStringList({"k", "v", "w2", "x"}));
    EXPECT_EQ(rowsOf(*a, T), QStringList({"1|one|uno|7"}));
    if (onServer())
        return; // what follows is a column written into the file by hand

    // A column the catalogue does not list: every structure change refuses,
    // and the column keeps its values.
    {
        test::SqliteFile other(path);
        ASSERT_EQ(other.exec("ALTER TABLE t ADD COLUMN y; UPDATE t SET y = 5"), SQLITE_OK);
    }
    const std::function<void()> changes[] = {
        [&] {
            a->replaceField(T, QStringLiteral("v"), {QStringLiteral("v"), Text, 20});
        },
        [&] { a->deleteField(T, QStringLiteral("v")); },
        [&] {
            a->appendField(T, {QStringLiteral("z"), Long, 4});
        },
    };
    for (const auto& change : changes)
        EXPECT_EQ(errorOf(change), Error::Damaged);
    test::SqliteFile other(path);
    EXPECT_EQ(other.scalar("SELECT y FROM t"), QStringLiteral("5"));
    EXPECT_EQ(rowsOf(*a, T), QStringList({"1|one|uno|7"}));
}

TEST_F(EngineTest, CatalogueRowsAreFoundByNameWhateverTheirPositions) {
    MORVANE_FILE_STORE_ONLY();
    auto db = create();
    makeKeyed(*db, T,
              {{QStringLiteral("k"), Long, 4},
               {QStringLiteral("a"), Text, 5},
               {QStringLiteral("b"), Text, 5},
               {QStringLiteral("c"), Text, 5}});
    db->insertRow(T, {qint64(1), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    db->close();
    {
        test::SqliteFile other(dir.file(QStringLiteral("t.mdb")));
        ASSERT_EQ(other.exec("UPDATE MSysMorvaneFields SET position = -(position * 10 + 3);"
                             "UPDATE MSysMorvaneFields SET position = -position"),
                  SQLITE_OK);
    }
    db = Workspace().openDatabase(dir.file(QStringLiteral("t.mdb")));
    db->replaceField(T, QStringLiteral("b"), {QStringLiteral("bb"), Text, 5});
    db->deleteField(T, QStringLiteral("a"));
    db->appendField(T, {QStringLiteral("d"), Text, 5});
    EXPECT_EQ(fieldNames(*db, T), QStringList({"k", "bb", "c", "d"}));
    EXPECT_EQ(rowsOf(*db, T), QStringList({"1|B|C|"}));
}

// One row per change of a field: the stored value, the old and new
// definitions, and what the field then holds, or nullptr for a refusal that
// leaves the value as it was.
struct ExactCase {
    const char* label;
    FieldDef from;
    Value value;
    FieldDef to;
    const char* shown;                         // the text the new field shows; nullptr: refused
    std::optional<Value> exact = std::nullopt; // the stored value, where the text is not enough
};

class ExactConversionTest : public EngineTest, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(ExactConversionTest, ValueComesThroughExactlyOrTheChangeIsRefused) {
    const ExactCase& c = GetParam();
    auto db = create();
    makeKeyed(*db, T, {{QStringLiteral("k"), Long, 4}, c.from});
    db->insertRow(T, {qint64(1), c.value});
    const QStringList before = rowsOf(*db, T);
    const auto change = [&] { db->replaceField(T, c.from.name, c.to); };
    if (!c.shown) {
        errorOf(change);
        EXPECT_EQ(rowsOf(*db, T), before);
        EXPECT_EQ(db->tableDef(T).fields[1].type, c.from.type);
        return;
    }
    ASSERT_NO_THROW(change());
    auto rs = db->openRecordset(T);
    EXPECT_EQ(rs->text(1), QString::fromUtf8(c.shown));
    if (c.exact) {
        EXPECT_EQ(rs->value(1), *c.exact);
    }
}

void PrintTo(const ExactCase& c, std::ostream* os) {
    *os << c.label;
}

FieldDef field(int type, int size = 0) {
    return {QStringLiteral("f"), type, size};
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ExactConversionTest,
    ::testing::Values(
        ExactCase{"rename keeps a double's every digit",
                  field(Double),
                  0.30000000000000004,
                  {QStringLiteral("g"), Double, 8},
                  "0.3",
                  Value(0.30000000000000004)},
        ExactCase{"same type keeps pi", field(Double), M_PI, field(Double), "3.14159265358979",
                  Value(M_PI)},
        ExactCase{"rename keeps currency exact",
                  field(Currency),
                  QStringLiteral("9000000000000.0001"),
                  {QStringLiteral("g"), Currency, 8},
                  "9000000000000.0001"},
        ExactCase{"long into single that would round", field(Long), qint64(16777217), field(Single),
                  nullptr},
        ExactCase{"long into single exactly", field(Long), qint64(16777216), field(Single),
                  "1.677722E+07", Value(16777216.0)},
        ExactCase{"long 5 into yes/no", field(Long), qint64(5), field(Boolean), nullptr},
        ExactCase{"long -2 into yes/no", field(Long), qint64(-2), field(Boolean), nullptr},
        ExactCase{"long -1 into yes/no", field(Long), qint64(-1), field(Boolean), "True"},
        ExactCase{"long 0 into yes/no", field(Long), qint64(0), field(Boolean), "False"},
        ExactCase{"text 2 into yes/no", field(Text, 5), QStringLiteral("2"), field(Boolean),
                  nullptr},
        ExactCase{"text yes into yes/no", field(Text, 5), QStringLiteral("Yes"), field(Boolean),
                  "True"},
        ExactCase{"yes/no into long", field(Boolean), QStringLiteral("True"), field(Long), "-1"},
        ExactCase{"yes/no true into byte", field(Boolean), QStringLiteral("True"), field(Byte),
                  nullptr},
        ExactCase{"yes/no false into byte", field(Boolean), QStringLiteral("False"), field(Byte),
                  "0"},
        ExactCase{"yes/no into text", field(Boolean), QStringLiteral("True"), field(Text, 5),
                  "True"},
        ExactCase{"double with a fraction into long", field(Double), 2.5, field(Long), nullptr},
        ExactCase{"whole double into long", field(Double), 3.0, field(Long), "3"},
        ExactCase{"double into currency", field(Double), 0.1, field(Currency), "0.1"},
        ExactCase{"double beyond four places into currency", field(Double), 0.12345,
                  field(Currency), nullptr},
        ExactCase{"currency a double cannot hold", field(Currency),
                  QStringLiteral("9000000000000.0001"), field(Double), nullptr},
        ExactCase{"currency into double", field(Currency), QStringLiteral("12.5"), field(Double),
                  "12.5"},
        ExactCase{"double into text keeps every digit", field(Double), 0.30000000000000004,
                  field(Text, 30), "0.30000000000000004"},
        ExactCase{"double into a text too short", field(Double), 1234.5, field(Text, 3), nullptr},
        ExactCase{"double into single that would round", field(Double), 0.1, field(Single),
                  nullptr},
        ExactCase{"text into single", field(Text, 10), QStringLiteral("0.1"), field(Single), "0.1"},
        ExactCase{"text with more digits than a single keeps", field(Text, 10),
                  QStringLiteral("16777217"), field(Single), nullptr},
        ExactCase{"text into currency", field(Text, 10), QStringLiteral("3.5"), field(Currency),
                  "3.5"},
        ExactCase{"text beyond four places into currency", field(Text, 10),
                  QStringLiteral("1.23456"), field(Currency), nullptr},
        ExactCase{"big text into currency", field(Text, 20), QStringLiteral("922337203685477"),
                  field(Currency), "922337203685477"},
        ExactCase{"text into date", field(Text, 20), QStringLiteral("2005/3/4"), field(Date),
                  "2005-03-04"},
        ExactCase{"date into text", field(Date), QStringLiteral("2005-03-04 08:05"),
                  field(Text, 20), "2005-03-04 08:05:00"},
        ExactCase{"bytes that are text into memo", field(Binary), QByteArray("abc\xe4\xb8\xad"),
                  field(Memo), "abc中"},
        ExactCase{"bytes that are no text into memo", field(Binary),
                  QByteArray("\xff\xfe\x00\x01", 4), field(Memo), nullptr},
        ExactCase{"null stays null", field(Long), Value(), field(Text, 5), ""}),
    labelName<ExactCase>);

TEST_F(EngineTest, FieldsNamedLikeTheRowIdAreOrdinaryFields) {
    auto db = create();
    const struct {
        const char* table;
        QStringList fields;
    } tables[] = {
        {"one", {"k", "RowID"}},
        {"all", {"k", "rowid", "OID", "_rowid_"}},
    };
    for (const auto& t : tables) {
        const QString table = QString::fromLatin1(t.table);
        QList<FieldDef> defs;
        for (const QString& f : t.fields)
            defs << FieldDef{f, Long, 4};
        defs << FieldDef{QStringLiteral("note"), Text, 10};
        makeKeyed(*db, table, defs);
        // Rows keep the order they were stored in, whatever the fields hold.
        const qint64 keys[] = {3, 1, 2};
        for (qint64 k : keys) {
            QList<Value> values{k};
            for (int i = 1; i < t.fields.size(); ++i)
                values << (k == 1 ? Value() : Value(qint64(100 - k)));
            values << QStringLiteral("n%1").arg(k);
            db->insertRow(table, values);
        }
        const QStringList before = rowsOf(*db, table);
        ASSERT_EQ(before.size(), 3);
        EXPECT_TRUE(before[0].startsWith(u"3|")) << t.table;
        EXPECT_TRUE(before[1].startsWith(u"1|")) << t.table;
        // A rebuild for another field keeps their empty values empty and the order.
        db->replaceField(table, QStringLiteral("note"), {QStringLiteral("note"), Text, 20});
        EXPECT_EQ(rowsOf(*db, table), before) << t.table;
    }
}

TEST_F(EngineTest, UserNamesNeverClashWithTheEnginesOwn) {
    auto db = create();
    for (const char* name : {"mvidx_1", "mvidx_2", "mvidx_3", "mv_rebuild", "t"})
        makeKeyed(*db, QString::fromLatin1(name), {{QStringLiteral("k"), Long, 4}});
    db->insertRow(T, {qint64(1)});
    db->replaceField(T, QStringLiteral("k"), {QStringLiteral("k2"), Long, 4});
    EXPECT_EQ(db->tableDefCount(), 3 + 5);
    EXPECT_EQ(errorOf([&] { db->insertRow(T, {qint64(1)}); }), Error::DuplicateKey);
}

// Objects a crafted file holds beside its tables.
TEST_F(EngineTest, ACraftedFileCannotRunOrDisguiseAnything) {
    MORVANE_FILE_STORE_ONLY();
    auto db = create();
    makeKeyed(*db, T, {{QStringLiteral("k"), Long, 4}});
    makeKeyed(*db, QStringLiteral("named"), {{QStringLiteral("k"), Long, 4}});
    db->insertRow(T, {qint64(1)});
    db->close();
    const QString path = dir.file(QStringLiteral("t.mdb"));
    {
        test::SqliteFile other(path);
        const char* craft[] = {
            // A catalogue entry without a table, and one whose table is a view
            // that never ends.
            "INSERT INTO MSysMorvaneTables VALUES('ghost', '2020-01-01 00:00:00', "
            "'2020-01-01 00:00:00', 0)",
            "INSERT INTO MSysMorvaneFields VALUES('ghost', 0, 'k', 4, 4)",
            "CREATE VIEW forever AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
            "FROM c) SELECT n FROM c",
            "INSERT INTO MSysMorvaneTables VALUES('forever', '2020-01-01 00:00:00', "
            "'2020-01-01 00:00:00', 0)",
            "INSERT INTO MSysMorvaneFields VALUES('forever', 0, 'n', 4, 4)",
            // A field the table does not have: its name must not read as data.
            "INSERT INTO MSysMorvaneFields VALUES('named', 1, 'missing', 10, 20)",
            // A trigger that would empty the table on every insert.
            "CREATE TRIGGER wipe AFTER INSERT ON t BEGIN DELETE FROM t; END",
        };
        for (const char* sql : craft)
            ASSERT_EQ(other.exec(sql), SQLITE_OK) << sql << ": " << other.error();
    }
    QElapsedTimer timer;
    timer.start();
    db = Workspace().openDatabase(path);
    for (const char* name : {"ghost", "forever", "named"}) {
        const QString table = QString::fromLatin1(name);
        const TableDef def = db->tableDef(db->tableDefPosition(table));
        EXPECT_EQ(def.name, table);
        EXPECT_FALSE(def.problem.isEmpty()) << name;
        EXPECT_FALSE(def.updatable) << name;
        EXPECT_EQ(errorOf([&] { db->openRecordset(table); }), Error::Damaged) << name;
        EXPECT_EQ(errorOf([&] { db->deleteAll(table); }), Error::Damaged) << name;
    }
    EXPECT_LT(timer.elapsed(), 5000);
    db->insertRow(T, {qint64(2)});
    EXPECT_EQ(rowsOf(*db, T), QStringList({"1", "2"}));
    // Nothing else can remove such a table, so it can be dropped; an object
    // of another kind under its name stays as it is.
    for (const char* name : {"ghost", "forever", "named"}) {
        db->deleteTable(QString::fromLatin1(name));
        EXPECT_EQ(db->tableDefPosition(QString::fromLatin1(name)), -1) << name;
    }
    db->close();
    test::SqliteFile other(path);
    EXPECT_EQ(other.scalar("SELECT type FROM sqlite_schema WHERE name = 'forever'"), u"view");
    EXPECT_EQ(other.scalar("SELECT count(*) FROM sqlite_schema WHERE name = 'named'"), u"0");
}

} // namespace
