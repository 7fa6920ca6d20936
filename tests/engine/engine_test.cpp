/*
 * Checks the database engine through its public calls: opening and creating files, table
 * definitions, value conversion, keys, statements, transactions, recordsets, names and changes of
 * fields. A test makes a new database with create, usually adds a table whose first field is the
 * primary key with makeKeyed, acts on it and reads the result back through tableDef or a
 * recordset. Refusals are checked with errorOf, which runs a lambda and gives the kind of error it
 * raised; many of them are followed by a look at the data, since a refused call must leave it
 * alone.
 */
#include "engine/enginefixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::engine;

namespace {

// A file is judged by its content and not by its ending. A real database opens; the rest are
// refused with one kind of error, and their bytes must stay the same, because opening a stranger's
// file may not turn it into a database.
TEST_F(EngineTest, OnlyDatabasesOpen) {
    MORVANE_FILE_STORE_ONLY();
    // Closed at once, so the next line opens it from the disk.
    create(QStringLiteral("good.mdb"))->close();
    EXPECT_NO_THROW(Workspace().openDatabase(dir.file(QStringLiteral("good.mdb"))));

    // Looks random but comes from a formula, so a failure can be repeated. The first bytes are 13
    // and 151, which is no known file header.
    QByteArray random(4096, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);
    // Carries the Access signature at offset 4 and zeros elsewhere: recognised as an Access file,
    // but with nothing readable behind the signature. The 15 bytes replace as many, so the size
    // stays 2048.
    QByteArray jet(2048, '\0');
    jet.replace(4, 15, "Standard Jet DB");
    // The correct 16-byte SQLite signature, including its zero byte, followed by a header that
    // makes no sense.
    QByteArray damaged = QByteArray("SQLite format 3") + '\0' + QByteArray(100, 'x');
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"text.mdb", "Name,Age\r\nZhang,30\r\n"},
        {"random.mdb", random},
        {"empty.mdb", ""},
        {"damaged.mdb", damaged},
        {"jet.mdb", jet},
    };
    // The zero-length file matters here: SQLite by itself takes an empty file for a new database
    // and would fill it on the first write.
    for (const auto& f : files) {
        const QString path = dir.write(QString::fromLatin1(f.name), f.bytes);
        EXPECT_EQ(errorOf([&] { Workspace().openDatabase(path); }), Error::NotADatabase) << f.name;
        EXPECT_EQ(dir.read(QString::fromLatin1(f.name)), f.bytes) << f.name << " was changed";
    }
    // The Access reader's own reason reaches the message, not only the path.
    try {
        // Uses the file that the loop above wrote. The loop has shown that this call raises an
        // error; here only its text is of interest, which must end with the file name and a reason
        // in full-width brackets.
        Workspace().openDatabase(dir.file(QStringLiteral("jet.mdb")));
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QRegularExpression(QStringLiteral("jet\\.mdb（.+）$"))))
            << e.message().toStdString();
    }
    EXPECT_EQ(errorOf([&] { Workspace().openDatabase(dir.file(QStringLiteral("missing.mdb"))); }),
              Error::NotADatabase);
    // A folder is refused with the same kind of error as a missing file.
    EXPECT_EQ(errorOf([&] { Workspace().openDatabase(dir.path()); }), Error::NotADatabase);
}

TEST_F(EngineTest, ForeignSqliteFileIsNotOurs) {
    MORVANE_FILE_STORE_ONLY();
    // A SQLite file made by another program opens nowhere and stays as it was.
    const QString path = dir.file(QStringLiteral("other.db"));
    {
        // Starts from a real database, so that the blanked id below is the only thing that sets
        // the file apart.
        auto db = create(QStringLiteral("other.db"));
        // The file must be closed before its bytes are changed behind the engine's back.
        db->close();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(68); // the application id in the SQLite header
    f.write(QByteArray(4, '\0'));
    f.close();
    // Read after the change of the id, so it is the state that the refused opening has to
    // preserve.
    const QByteArray before = dir.read(QStringLiteral("other.db"));
    EXPECT_EQ(errorOf([&] { Workspace().openDatabase(path); }), Error::NotADatabase);
    EXPECT_EQ(dir.read(QStringLiteral("other.db")), before);
}

TEST_F(EngineTest, CreateRefusesExistingFilesAndUnwritablePlaces) {
    MORVANE_FILE_STORE_ONLY();
    // Not a database at all: createDatabase must refuse a path that is taken whatever the file
    // contains, and not overwrite it.
    const QString existing = dir.write(QStringLiteral("x.mdb"), "keep me");
    EXPECT_EQ(errorOf([&] { Workspace().createDatabase(existing); }), Error::CannotCreate);
    EXPECT_EQ(dir.read(QStringLiteral("x.mdb")), QByteArray("keep me"));
    // No name is no file (SQLite would make a temporary database of it).
    EXPECT_EQ(errorOf([&] { Workspace().createDatabase(QString()); }), Error::CannotCreate);

    // Below a regular file nothing can be made, even as root.
    EXPECT_EQ(errorOf([&] { Workspace().createDatabase(existing + QStringLiteral("/y.mdb")); }),
              Error::CannotCreate);
    EXPECT_EQ(errorOf([&] { Workspace().createDatabase(dir.path()); }), Error::CannotCreate);
}

// System tables take positions like other tables, so code that lists user tables has to sort them
// out by their attributes.
TEST_F(EngineTest, NewDatabaseHasOnlySystemTablesAndItsFullPath) {
    auto db = create();
    EXPECT_EQ(db->name(), location());
    // Without this the loop below could pass by never running.
    ASSERT_GT(db->tableDefCount(), 0);
    for (int i = 0; i < db->tableDefCount(); ++i) {
        TableDef def = db->tableDef(i);
        EXPECT_EQ(def.attributes, attributes::SystemObject) << def.name.toStdString();
        EXPECT_FALSE(def.updatable);
    }
}

// Writes in one session and reads in another, so that what is compared comes from the file and not
// from memory.
TEST_F(EngineTest, TableDefinitionsKeepTypesSizesOrderAndPositions) {
    {
        auto db = create();
        makeKeyed(*db, QStringLiteral("病例"), everyType());
        db->createTable(QStringLiteral("Alpha"), {{QStringLiteral("k"), Long, 4}});
        db->createTable(QStringLiteral("zeta"), {{QStringLiteral("k"), Text, 255}});
    }
    auto db = Workspace().openDatabase(location());
    // Positions follow the names, ignoring case, with the system tables among them.
    QStringList names;
    for (int i = 0; i < db->tableDefCount(); ++i)
        names << db->tableDef(i).name;
    QStringList sorted = names;
    // The same order as the engine's: by character codes, ignoring case and without a locale.
    // Alpha therefore comes before zeta, and the Chinese name after both.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(db->tableDefPosition(QStringLiteral("ALPHA")),
              names.indexOf(QStringLiteral("Alpha")));
    // A missing table gives -1 here, unlike the calls that raise NoSuchTable.
    EXPECT_EQ(db->tableDefPosition(QStringLiteral("nothing")), -1);

    TableDef def = db->tableDef(QStringLiteral("病例"));
    // ASSERT, because the loop below indexes both lists with the same number.
    ASSERT_EQ(def.fields.size(), everyType().size());
    for (int i = 0; i < def.fields.size(); ++i) {
        EXPECT_EQ(def.fields[i].name, everyType()[i].name);
        EXPECT_EQ(def.fields[i].type, everyType()[i].type);
        EXPECT_EQ(def.fields[i].size, everyType()[i].size);
    }
    // The index comes from makeKeyed; tables made by createTable alone, as the two others were,
    // are given no index list here.
    ASSERT_EQ(def.indexes.size(), 1);
    EXPECT_EQ(def.indexes[0].name, QStringLiteral("PrimaryKey"));
    EXPECT_TRUE(def.indexes[0].primary && def.indexes[0].unique);
    EXPECT_EQ(def.attributes, 0);
    EXPECT_TRUE(def.updatable);
}

TEST_F(EngineTest, DatesAndCountsFollowChanges) {
    auto db = create();
    // One second of slack, so that a creation time cut to whole seconds still passes.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    makeKeyed(*db, QStringLiteral("t"), {{QStringLiteral("k"), Long, 4}});
    TableDef def = db->tableDef(QStringLiteral("t"));
    EXPECT_GE(def.dateCreated, before);
    EXPECT_LE(def.dateCreated, QDateTime::currentDateTime());
    EXPECT_EQ(def.recordCount, 0);

    for (qint64 k = 1; k <= 3; ++k)
        db->insertRow(QStringLiteral("t"), {k});
    EXPECT_EQ(db->tableDef(QStringLiteral("t")).recordCount, 3);
    // Deletes one of the keys 1 to 3, so two rows remain. The count is asked for anew each time,
    // since def is a snapshot.
    db->deleteWhere(QStringLiteral("t"), QStringLiteral("k"), qint64(2));
    EXPECT_EQ(db->tableDef(QStringLiteral("t")).recordCount, 2);

    // A change of the definition moves its last-update date, not its creation date.
    QThread::msleep(1100);
    db->appendField(QStringLiteral("t"), {QStringLiteral("extra"), Text, 20});
    TableDef after = db->tableDef(QStringLiteral("t"));
    EXPECT_EQ(after.dateCreated, def.dateCreated);
    EXPECT_GT(after.lastUpdated, def.lastUpdated);
    EXPECT_EQ(after.fields.size(), 2);
    EXPECT_EQ(after.recordCount, 2);

    db->deleteAll(QStringLiteral("t"));
    EXPECT_EQ(db->tableDef(QStringLiteral("t")).recordCount, 0);
}

// One row per case: the field's type (and size), the value put into it, and the
// text it then reads as, or the error it raises.
struct ConversionCase {
    // Also the source of the test's name, so labels have to differ from one another.
    const char* label;
    FieldDef field;
    Value value;
    const char* stored; // nullptr: the error below is expected
    // Read only when stored is null; the default has no meaning for a case that succeeds.
    Error::Kind error = Error::Io;
};

// EngineTest already is a gtest fixture, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class ConversionTest : public EngineTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, ValueIsConvertedOrRefused) {
    const ConversionCase& c = GetParam();
    auto db = create();
    // The value under test goes into column 1, behind a plain key that is always valid, so an
    // error can come only from the conversion.
    makeKeyed(*db, QStringLiteral("t"), {{QStringLiteral("k"), Long, 4}, c.field});
    // Kept as a lambda because both branches need it: one expects an error, the other none.
    auto insert = [&] { db->insertRow(QStringLiteral("t"), {qint64(1), c.value}); };
    if (!c.stored) {
        EXPECT_EQ(errorOf(insert), c.error);
        // The refusal must come before the row is stored, and not leave a row with an empty field.
        EXPECT_EQ(db->tableDef(QStringLiteral("t")).recordCount, 0) << "nothing may be stored";
        return;
    }
    ASSERT_NO_THROW(insert());
    auto rs = db->openRecordset(QStringLiteral("t"));
    EXPECT_EQ(rs->text(1), QString::fromUtf8(c.stored));
}

// gtest finds this by argument lookup, which is why it stands in the namespace of ConversionCase.
// Without it, a failure would print the raw bytes of the case.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.label;
}

// Must outlive the cases, as the memo case keeps only a pointer into this array. 3000 characters
// are far more than a Text field's 255, and they take 9000 bytes in UTF-8.
const QByteArray longMemo = QString(3000, u'长').toUtf8();
// The size counts characters and not bytes: five Chinese characters fit, and the six digits of
// "123456" do not.
const FieldDef text5{QStringLiteral("f"), Text, 5};
const FieldDef memo{QStringLiteral("f"), Memo, 0};
// A number is true unless it is zero, so 5 reads as "True". Text has to be a known word; "maybe"
// is a mismatch.
const FieldDef boolean{QStringLiteral("f"), Boolean, 1};
// Unsigned, so -1 overflows. Fractions go to the even neighbour: 2.5 becomes 2, not 3.
const FieldDef byte{QStringLiteral("f"), Byte, 1};
// 16 bits with a sign: 40000 is above 32767 and is refused, not wrapped round.
const FieldDef integer{QStringLiteral("f"), Integer, 2};
// Blanks around a number are ignored, but the whole text has to be a number: "12abc" and an empty
// text are mismatches and do not become 12 or 0. 3e9 is a number, though above 2147483647, and so
// an overflow.
const FieldDef longField{QStringLiteral("f"), Long, 4};
const FieldDef currency{QStringLiteral("f"), Currency, 8};
// 0.15 is slightly more once stored in four bytes. The text must show the digits of a single and
// not those of the widened double, 0.150000006.
const FieldDef single{QStringLiteral("f"), Single, 4};
// 0.1 + 0.2 is 0.30000000000000004 in a double and still reads as "0.3", so the text is rounded;
// value() gives the exact number.
const FieldDef dbl{QStringLiteral("f"), Double, 8};
// A number is a count of days from 30 December 1899: 38415 is 4 March 2005. The time is shown only
// if there is one, and a month 13 is a mismatch, not a date in the next year.
const FieldDef date{QStringLiteral("f"), Date, 8};

// Null is no conversion at all: it is stored in a number field as it is and reads as an empty
// text, whereas an empty text given to the same field is refused.
INSTANTIATE_TEST_SUITE_P(
    Engine, ConversionTest,
    ::testing::Values(
        ConversionCase{"text fits", text5, QStringLiteral("五个字正好"), "五个字正好"},
        ConversionCase{"text too long", text5, QStringLiteral("123456"), nullptr,
                       Error::ValueTooLong},
        ConversionCase{"text keeps quotes", text5, QStringLiteral("O'Hu\""), "O'Hu\""},
        ConversionCase{"number into text", text5, 12.5, "12.5"},
        ConversionCase{"memo takes long text", memo, QString(3000, u'长'), longMemo.constData()},
        ConversionCase{"number text", longField, QStringLiteral(" 42 "), "42"},
        ConversionCase{"no number", longField, QStringLiteral("12abc"), nullptr,
                       Error::TypeMismatch},
        ConversionCase{"empty into number", longField, QStringLiteral(""), nullptr,
                       Error::TypeMismatch},
        ConversionCase{"blank into number", dbl, QStringLiteral("  "), nullptr,
                       Error::TypeMismatch},
        ConversionCase{"long overflow", longField, 3e9, nullptr, Error::Overflow},
        ConversionCase{"integer overflow", integer, qint64(40000), nullptr, Error::Overflow},
        ConversionCase{"byte rounds half to even", byte, 2.5, "2"},
        ConversionCase{"byte negative", byte, qint64(-1), nullptr, Error::Overflow},
        ConversionCase{"exponent text", dbl, QStringLiteral("1.5E3"), "1500"},
        ConversionCase{"double digits", dbl, 0.1 + 0.2, "0.3"},
        ConversionCase{"single keeps its digits", single, 0.15, "0.15"},
        ConversionCase{"currency is exact", currency, QStringLiteral("1234.5678"), "1234.5678"},
        ConversionCase{"currency drops zeros", currency, 10.5, "10.5"},
        ConversionCase{"currency text never goes through a double", currency,
                       QStringLiteral("85490080937035"), "85490080937035"},
        ConversionCase{"currency at its top", currency, QStringLiteral("922337203685477.5807"),
                       "922337203685477.5807"},
        ConversionCase{"currency past its top", currency, QStringLiteral("922337203685477.5808"),
                       nullptr, Error::Overflow},
        ConversionCase{"currency at its bottom", currency, QStringLiteral("-922337203685477.5808"),
                       "-922337203685477.5808"},
        ConversionCase{"currency rounds half to even down", currency, QStringLiteral("0.00025"),
                       "0.0002"},
        ConversionCase{"currency rounds half to even up", currency, QStringLiteral("0.00035"),
                       "0.0004"},
        ConversionCase{"currency exponent", currency, QStringLiteral("1.5D3"), "1500"},
        ConversionCase{"currency from a double", currency, 0.1, "0.1"},
        ConversionCase{"double too large", dbl, QStringLiteral("1e400"), nullptr, Error::Overflow},
        ConversionCase{"day count beyond the year 9999", date, 1e12, nullptr, Error::Overflow},
        ConversionCase{"yes/no from number", boolean, qint64(5), "True"},
        ConversionCase{"yes/no from text", boolean, QStringLiteral("False"), "False"},
        ConversionCase{"yes/no from other text", boolean, QStringLiteral("maybe"), nullptr,
                       Error::TypeMismatch},
        ConversionCase{"date text", date, QStringLiteral("2005-3-4"), "2005-03-04"},
        ConversionCase{"date with time", date, QStringLiteral("2005/03/04 8:05"),
                       "2005-03-04 08:05:00"},
        ConversionCase{"date from day count", date, 38415.0, "2005-03-04"},
        ConversionCase{"no date", date, QStringLiteral("2005-13-01"), nullptr, Error::TypeMismatch},
        ConversionCase{"empty into date", date, QStringLiteral(""), nullptr, Error::TypeMismatch},
        ConversionCase{"null stays null", longField, Value(), ""}),
    labelName<ConversionCase>);

// The single valid row goes in first, and the last count shows that none of the four refused
// inserts left anything behind.
TEST_F(EngineTest, PrimaryKeyRefusesDuplicatesAndNulls) {
    auto db = create();
    makeKeyed(*db, QStringLiteral("t"),
              {{QStringLiteral("k"), Text, 10}, {QStringLiteral("v"), Long, 4}});
    db->insertRow(QStringLiteral("t"), {QStringLiteral("a1"), qint64(1)});
    EXPECT_EQ(errorOf([&] {
                  db->insertRow(QStringLiteral("t"), {QStringLiteral("a1"), qint64(2)});
              }),
              Error::DuplicateKey);
    // Keys ignore letter case, as texts compare in this engine.
    EXPECT_EQ(errorOf([&] {
                  db->insertRow(QStringLiteral("t"), {QStringLiteral("A1"), qint64(2)});
              }),
              Error::DuplicateKey);
    // A null key is reported as a mismatch and not as a duplicate.
    EXPECT_EQ(errorOf([&] {
                  db->insertRow(QStringLiteral("t"), {Value(), qint64(3)});
              }),
              Error::TypeMismatch);
    // One value for two fields: the list has to cover the whole row, and missing values are not
    // filled with null.
    EXPECT_EQ(errorOf([&] { db->insertRow(QStringLiteral("t"), {QStringLiteral("x")}); }),
              Error::TypeMismatch);
    EXPECT_EQ(db->tableDef(QStringLiteral("t")).recordCount, 1);
}

TEST_F(EngineTest, StatementsChangeWhatTheyName) {
    auto db = create();
    // The value field is a Double although the rows are filled with text, so conversion is
    // exercised on insert as well as on update.
    makeKeyed(*db, QStringLiteral("t"),
              {{QStringLiteral("k"), Text, 10}, {QStringLiteral("v"), Double, 8}});
    for (const char* k : {"a", "b", "c"})
        db->insertRow(QStringLiteral("t"), {QString::fromLatin1(k), QStringLiteral("1")});

    // The key given as text matches ignoring case; the value is converted to the field.
    EXPECT_EQ(db->updateField(QStringLiteral("t"), QStringLiteral("V"), QStringLiteral("2.5"),
                              QStringLiteral("k"), QStringLiteral("B")),
              1);
    // No row has this key. That is no error: the returned count of changed rows is 0.
    EXPECT_EQ(db->updateField(QStringLiteral("t"), QStringLiteral("v"), QStringLiteral("9"),
                              QStringLiteral("k"), QStringLiteral("zz")),
              0);
    EXPECT_EQ(errorOf([&] {
                  db->updateField(QStringLiteral("t"), QStringLiteral("v"), QStringLiteral("x"),
                                  QStringLiteral("k"), QStringLiteral("a"));
              }),
              Error::TypeMismatch);
    EXPECT_EQ(errorOf([&] {
                  db->updateField(QStringLiteral("t"), QStringLiteral("nope"), qint64(1),
                                  QStringLiteral("k"), QStringLiteral("a"));
              }),
              Error::NoSuchField);
    // A quote in a key is only a character.
    EXPECT_EQ(
        db->deleteWhere(QStringLiteral("t"), QStringLiteral("k"), QStringLiteral("a' OR '1'='1")),
        0);
    EXPECT_EQ(db->deleteWhere(QStringLiteral("t"), QStringLiteral("k"), QStringLiteral("c")), 1);

    // Reads back the sum of the steps: a kept its 1 through two failed updates, b was changed and
    // c is gone.
    auto rs = db->openRecordset(QStringLiteral("t"));
    QStringList rows;
    for (; !rs->eof(); rs->moveNext())
        rows << rs->text(0) + u'=' + rs->text(1);
    EXPECT_EQ(rows, QStringList({QStringLiteral("a=1"), QStringLiteral("b=2.5")}));
    // The return value is the number of rows deleted.
    EXPECT_EQ(db->deleteAll(QStringLiteral("t")), 2);
}

// Transactions nest. Row 1 belongs to the outer one, row 2 to the inner one that is rolled back,
// row 3 to the outer one again, so the commit keeps two rows.
TEST_F(EngineTest, TransactionsGroupStatements) {
    auto db = create();
    makeKeyed(*db, QStringLiteral("t"), {{QStringLiteral("k"), Long, 4}});
    db->beginTrans();
    db->insertRow(QStringLiteral("t"), {qint64(1)});
    db->beginTrans();
    db->insertRow(QStringLiteral("t"), {qint64(2)});
    db->rollback(); // only the inner one
    db->insertRow(QStringLiteral("t"), {qint64(3)});
    db->commitTrans();
    EXPECT_EQ(db->tableDef(QStringLiteral("t")).recordCount, 2);

    // The counterpart at the outermost level: the deletion of both rows is undone.
    db->beginTrans();
    db->deleteAll(QStringLiteral("t"));
    db->rollback();
    EXPECT_EQ(db->tableDef(QStringLiteral("t")).recordCount, 2);
    // The rollback has closed the only transaction, so there is nothing left to commit and the
    // call raises an error.
    EXPECT_EQ(errorOf([&] { db->commitTrans(); }), Error::Io);

    // A committed transaction survives closing the file.
    db->beginTrans();
    db->insertRow(QStringLiteral("t"), {qint64(4)});
    db->commitTrans();
    db->close();
    // Opened anew, so the third row can come only from the file.
    auto again = Workspace().openDatabase(location());
    EXPECT_EQ(again->tableDef(QStringLiteral("t")).recordCount, 3);
}

// recordCount is the number of rows reached so far and not the size of the table, so a caller who
// needs the total must call moveLast first.
TEST_F(EngineTest, RecordsetCountsWhatItHasReached) {
    auto db = create();
    makeKeyed(*db, QStringLiteral("Cases"), {{QStringLiteral("k"), Long, 4}});
    {
        auto rs = db->openRecordset(QStringLiteral("cases"));
        // The name is given as the table was defined, not as it was typed when opening.
        EXPECT_EQ(rs->name(), QStringLiteral("Cases"));
        // Both ends at once is how an empty recordset shows itself. Moving or reading then raises
        // an error.
        EXPECT_TRUE(rs->eof());
        EXPECT_TRUE(rs->bof());
        EXPECT_EQ(rs->recordCount(), 0);
        EXPECT_EQ(errorOf([&] { rs->moveFirst(); }), Error::NoCurrentRecord);
        EXPECT_EQ(errorOf([&] { rs->moveLast(); }), Error::NoCurrentRecord);
        EXPECT_EQ(errorOf([&] { rs->value(0); }), Error::NoCurrentRecord);
    }
    for (qint64 k = 1; k <= 5; ++k)
        db->insertRow(QStringLiteral("Cases"), {k * 10});
    // A new recordset, as the one above was opened on the empty table. It starts on the first row,
    // so one row counts as reached.
    auto rs = db->openRecordset(QStringLiteral("Cases"));
    EXPECT_FALSE(rs->eof());
    EXPECT_FALSE(rs->bof());
    EXPECT_EQ(rs->recordCount(), 1);
    rs->moveNext();
    EXPECT_EQ(rs->recordCount(), 2);
    rs->moveLast();
    EXPECT_EQ(rs->recordCount(), 5);
    EXPECT_EQ(rs->text(0), QStringLiteral("50"));
    // One step past the last row is allowed and sets eof; the step after that is an error.
    rs->moveNext();
    EXPECT_TRUE(rs->eof());
    EXPECT_EQ(errorOf([&] { rs->moveNext(); }), Error::NoCurrentRecord);
    // Going back from the end works without opening the recordset again.
    rs->moveFirst();
    // A Long comes back as a 64-bit integer; std::get would throw if the value held another type.
    EXPECT_EQ(std::get<qint64>(rs->value(0)), 10);
    EXPECT_EQ(errorOf([&] { db->openRecordset(QStringLiteral("missing")); }), Error::NoSuchTable);
}

// Names end up in more places than SQL, among them the attribute file, where a bracket would end a
// section. The same list is therefore tried as table name and as field name.
TEST_F(EngineTest, NamesThatCouldEscapeAreRefused) {
    auto db = create();
    // Includes the empty name, a leading blank, a control character, a name of 65 characters and
    // half of a surrogate pair.
    for (const QString& bad :
         {QString(), QStringLiteral(" lead"), QStringLiteral("a/b"), QStringLiteral("a\\b"),
          QStringLiteral("x]y"), QStringLiteral("[x"), QStringLiteral(".."),
          QStringLiteral("../up"), QStringLiteral("tab\there"), QString(65, u'n'),
          QString(QChar(0xD800)) + u'x'}) {
        EXPECT_EQ(errorOf([&] {
                      db->createTable(bad, {{QStringLiteral("k"), Long, 4}});
                  }),
                  Error::InvalidName)
            << bad.toStdString();
        // The table name is valid here, so the refusal can come only from the field.
        EXPECT_EQ(errorOf([&] {
                      db->createTable(QStringLiteral("ok"), {{bad, Long, 4}});
                  }),
                  Error::InvalidName)
            << bad.toStdString();
    }
    // A field name is a key of the attribute file too: "=" would cut it.
    EXPECT_EQ(errorOf([&] {
                  db->createTable(QStringLiteral("eq"), {{QStringLiteral("a=b"), Long, 4}});
              }),
              Error::InvalidName);
    // As a table name it becomes a section and not a key, so "=" does no harm there.
    EXPECT_NO_THROW(db->createTable(QStringLiteral("a=b"), {{QStringLiteral("k"), Long, 4}}));
    // A character beyond the first plane is a whole pair, and a name like any other.
    EXPECT_NO_THROW(db->createTable(QStringLiteral("𠀀表"), {{QStringLiteral("k"), Long, 4}}));
    // Quotes are ordinary characters of a name.
    EXPECT_NO_THROW(
        db->createTable(QStringLiteral("a\"b'c d"), {{QStringLiteral("x\"y"), Long, 4}}));
    // Differs from the table just made only in letter case, which makes it the same name.
    EXPECT_EQ(errorOf([&] {
                  db->createTable(QStringLiteral("A\"B'C D"), {{QStringLiteral("k"), Long, 4}});
              }),
              Error::DuplicateName);
    // Field names within one table also clash when only their case differs.
    EXPECT_EQ(errorOf([&] {
                  db->createTable(QStringLiteral("dup"),
                                  {{QStringLiteral("k"), Long, 4}, {QStringLiteral("K"), Long, 4}});
              }),
              Error::DuplicateName);
    // 255 is the most that a Text field can have; a larger size is refused and not cut down.
    EXPECT_EQ(errorOf([&] {
                  db->createTable(QStringLiteral("t256"), {{QStringLiteral("k"), Text, 256}});
              }),
              Error::Overflow);
}

TEST_F(EngineTest, DeletingTablesAndFields) {
    auto db = create();
    makeKeyed(*db, QStringLiteral("t"),
              {{QStringLiteral("k"), Long, 4},
               {QStringLiteral("a"), Text, 5},
               {QStringLiteral("b"), Double, 8}});
    db->insertRow(QStringLiteral("t"), {qint64(1), QStringLiteral("x"), 2.0});
    // Given in the other case, and still finds the field a.
    db->deleteField(QStringLiteral("t"), QStringLiteral("A"));
    TableDef def = db->tableDef(QStringLiteral("t"));
    ASSERT_EQ(def.fields.size(), 2);
    EXPECT_EQ(def.fields[1].name, QStringLiteral("b"));
    auto rs = db->openRecordset(QStringLiteral("t"));
    // The field b has moved up to column 1 and kept its value, so column numbers from before a
    // deletion no longer hold.
    EXPECT_EQ(rs->text(1), QStringLiteral("2"));
    // Lets go of the recordset first, so that no open reader holds the table when it is deleted
    // below.
    rs.reset();

    const int count = db->tableDefCount();
    db->deleteTable(QStringLiteral("T"));
    EXPECT_EQ(db->tableDefCount(), count - 1);
    EXPECT_EQ(db->tableDefPosition(QStringLiteral("t")), -1);
    // System tables stay.
    EXPECT_EQ(errorOf([&] { db->deleteTable(db->tableDef(0).name); }), Error::ReadOnly);
    // The name can be used again.
    EXPECT_NO_THROW(db->createTable(QStringLiteral("t"), {{QStringLiteral("k"), Long, 4}}));
}

// Replacing is stricter than inserting: a value that would have to be rounded or cut stops the
// change. The refused cases come first and share one table, so any trace of one would show in the
// next.
TEST_F(EngineTest, ReplacingAFieldKeepsItsValuesOrRefuses) {
    auto db = create();
    makeKeyed(*db, QStringLiteral("t"),
              {{QStringLiteral("k"), Text, 10},
               {QStringLiteral("name"), Text, 20},
               {QStringLiteral("num"), Text, 10},
               {QStringLiteral("w"), Double, 8}});
    db->insertRow(QStringLiteral("t"),
                  {QStringLiteral("a"), QStringLiteral("张三"), QStringLiteral("12"), 2.5});
    // The null in w has to survive a change of type, and "Li Si" with its five characters sets the
    // smallest size for name.
    db->insertRow(QStringLiteral("t"),
                  {QStringLiteral("b"), QStringLiteral("Li Si"), QStringLiteral("7"), Value()});
    // Called anew after each step; before keeps the original rows.
    auto rows = [&] { return rowsOf(*db, QStringLiteral("t")); };
    const QStringList before = rows();

    // Refused, and nothing changes: values that would not fit or convert.
    const struct {
        const char* field;
        FieldDef replacement;
        Error::Kind error;
    } refused[] = {
        {"name", {QStringLiteral("name"), Text, 4}, Error::TypeMismatch},
        {"name", {QStringLiteral("name"), Long, 4}, Error::TypeMismatch},
        {"w", {QStringLiteral("w"), Long, 4}, Error::TypeMismatch},
        {"num", {QStringLiteral("num"), Text, 1}, Error::TypeMismatch},
        {"num", {QStringLiteral("k"), Text, 10}, Error::DuplicateName},
        {"num", {QStringLiteral("bad/name"), Text, 10}, Error::InvalidName},
    };
    // "Li Si" does not fit 4 characters, names are no numbers, 2.5 would lose its fraction as a
    // Long, and "12" does not fit 1 character. In the last two cases the new name is the problem:
    // one is taken, the other invalid.
    for (const auto& r : refused) {
        EXPECT_EQ(errorOf([&] {
                      db->replaceField(QStringLiteral("t"), QString::fromLatin1(r.field),
                                       r.replacement);
                  }),
                  r.error)
            << r.field;
        EXPECT_EQ(rows(), before) << r.field;
        // Field 1 is name, whose size must still be 20 after its own refused cases and the others.
        EXPECT_EQ(db->tableDef(QStringLiteral("t")).fields[1].size, 20);
    }

    // Carried over in place: a shorter text that still fits, a text of numbers
    // into a number, a rename of the key.
    db->replaceField(QStringLiteral("t"), QStringLiteral("name"),
                     {QStringLiteral("name"), Text, 5});
    db->replaceField(QStringLiteral("t"), QStringLiteral("num"), {QStringLiteral("数目"), Long, 4});
    db->replaceField(QStringLiteral("t"), QStringLiteral("w"), {QStringLiteral("w"), Text, 8});
    db->replaceField(QStringLiteral("t"), QStringLiteral("k"), {QStringLiteral("key"), Text, 12});
    // The null is still an empty text and not "0" or a word for null.
    EXPECT_EQ(rows(), QStringList({"a|张三|12|2.5", "b|Li Si|7|"}));
    TableDef def = db->tableDef(QStringLiteral("t"));
    EXPECT_EQ(def.fields[0].name, QStringLiteral("key"));
    EXPECT_EQ(def.fields[2].name, QStringLiteral("数目"));
    EXPECT_EQ(def.fields[2].type, Long);
    ASSERT_EQ(def.indexes.size(), 1);
    // The index follows the renamed key.
    EXPECT_EQ(def.indexes[0].field, QStringLiteral("key"));
    // The rebuilt key still works and still ignores case: "A" clashes with the stored "a".
    EXPECT_EQ(errorOf([&] {
                  db->insertRow(QStringLiteral("t"), {QStringLiteral("A"), QStringLiteral("x"),
                                                      qint64(1), QStringLiteral("y")});
              }),
              Error::DuplicateKey);
    // Numbers sort as numbers now.
    EXPECT_EQ(db->deleteWhere(QStringLiteral("t"), QStringLiteral("数目"), QStringLiteral("7.0")),
              1);
}

// Only Text has a size to choose. For the other types here the given size is ignored, whether it
// is 0, too small or too large, on each of the three ways to define a field.
TEST_F(EngineTest, FieldsOfFixedSizeTypesTakeTheirOwnSize) {
    auto db = create();
    db->createTable(QStringLiteral("t"),
                    {{QStringLiteral("k"), Long, 0}, {QStringLiteral("d"), Double, 4}});
    db->appendField(QStringLiteral("t"), {QStringLiteral("flag"), Boolean, 99});
    db->replaceField(QStringLiteral("t"), QStringLiteral("d"), {QStringLiteral("d"), Currency, 0});
    db->appendField(QStringLiteral("t"), {QStringLiteral("t"), Text, 12});
    QList<int> sizes;
    for (const auto& f : db->tableDef(QStringLiteral("t")).fields)
        sizes << f.size;
    // Long 0 becomes 4, Double 4 is replaced by Currency 0 and gives 8, Boolean 99 becomes 1, and
    // Text keeps its 12.
    EXPECT_EQ(sizes, QList<int>({4, 8, 1, 12}));
}

} // namespace
