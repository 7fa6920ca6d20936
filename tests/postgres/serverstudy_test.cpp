// What a study on the server must keep as the native store does, and what
// only a server study has: its connection text, transactions that a failed
// statement must not end, a history chain several programs share.

#include "engine/enginefixture.h"

#include <QUrl>
#include <atomic>
#include <bit>
#include <cfloat>
#include <set>
#include <thread>

using namespace morvane;
using namespace morvane::engine;

namespace {

const QString T = QStringLiteral("t");

QString messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

TEST_F(EngineTest, ConnectionTextsThatCannotNameAStudyAreRefused) {
    const QString study = location();
    QUrl withPassword(study);
    withPassword.setPassword(QStringLiteral("secret"));
    // A password would be kept wherever the text is: refused before any connection.
    const QString why = messageOf([&] { Workspace().openDatabase(withPassword.toString()); });
    EXPECT_TRUE(why.contains(QStringLiteral("口令"))) << why.toStdString();
    EXPECT_FALSE(why.contains(QStringLiteral("secret"))) << why.toStdString();

    EXPECT_EQ(errorOf([&] { Workspace().openDatabase(study); }), Error::NotADatabase);
    create()->close();
    EXPECT_EQ(errorOf([&] { Workspace().createDatabase(study); }), Error::CannotCreate);
    EXPECT_NO_THROW(Workspace().openDatabase(study));
    for (const char* bad : {"postgresql://", "postgresql://host/db?study=a%2Fb",
                            "postgresql://127.0.0.1:1/db?study=x"})
        EXPECT_EQ(errorOf([&] { Workspace().openDatabase(QString::fromLatin1(bad)); }),
                  Error::NotADatabase)
            << bad;
}

// Every type's values come back from the server as they went in, typed.
TEST_F(EngineTest, EveryTypeKeepsItsValuesExactly) {
    auto db = create();
    makeKeyed(*db, T, everyType());
    const QList<Value> values = {QStringLiteral("病例'\"; --"),
                                 qint64(-1),
                                 qint64(255),
                                 qint64(-32768),
                                 qint64(2147483647),
                                 QStringLiteral("922337203685477.5807"),
                                 double(float(0.1)),
                                 0.30000000000000004,
                                 QStringLiteral("0100-01-02 23:59:59"),
                                 QString(QStringLiteral("长") + QString(300, u'x')),
                                 QByteArray("\x00\xff\\x'", 5)};
    db->insertRow(T, values);
    db->insertRow(T, {QStringLiteral("b"), qint64(0), Value(), Value(), Value(), Value(), Value(),
                      Value(), QStringLiteral("2024-02-29"), Value(), QByteArray()});
    db->close();
    db = Workspace().openDatabase(location());
    auto rs = db->openRecordset(T);
    QList<Value> stored = values;
    stored[5] = qint64(9223372036854775807LL); // ten-thousandths
    for (int i = 0; i < values.size(); ++i)
        EXPECT_TRUE(sameValue(rs->value(i), stored[i])) << "field " << i;
    EXPECT_EQ(rs->text(5), QStringLiteral("922337203685477.5807"));
    rs->moveNext();
    EXPECT_EQ(rs->text(8), QStringLiteral("2024-02-29"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rs->value(2)));
    EXPECT_TRUE(sameValue(rs->value(10), QByteArray()));
}

// Keys compare as in the native store: ASCII letters ignoring case, nothing else folded.
TEST_F(EngineTest, TextKeysIgnoreOnlyTheCaseOfLatinLetters) {
    auto db = create();
    makeKeyed(*db, T, {{QStringLiteral("k"), Text, 10}, {QStringLiteral("n"), Long, 4}});
    db->insertRow(T, {QStringLiteral("Abc"), qint64(1)});
    EXPECT_EQ(errorOf([&] {
                  db->insertRow(T, {QStringLiteral("aBC"), qint64(2)});
              }),
              Error::DuplicateKey);
    db->insertRow(T, {QStringLiteral("ＡＢＣ"), qint64(3)}); // full width: another key
    EXPECT_EQ(db->updateField(T, QStringLiteral("n"), qint64(9), QStringLiteral("k"),
                              QStringLiteral("ABC")),
              1);
    EXPECT_EQ(rowsOf(*db, T), QStringList({"Abc|9", "ＡＢＣ|3"}));
}

// On the server a failed statement would end the whole transaction around
// it; here it changes nothing and the transaction goes on, as in the
// native store.
TEST_F(EngineTest, AFailedStatementLeavesTheTransactionGoing) {
    auto db = create();
    makeKeyed(*db, T, {{QStringLiteral("k"), Long, 4}});
    db->beginTrans();
    db->insertRow(T, {qint64(1)});
    EXPECT_EQ(errorOf([&] { db->insertRow(T, {qint64(1)}); }), Error::DuplicateKey);
    EXPECT_EQ(errorOf([&] {
                  db->createTable(T, {{QStringLiteral("k"), Long, 4}});
              }),
              Error::DuplicateName);
    db->insertRow(T, {qint64(2)});
    db->commitTrans();
    EXPECT_EQ(rowsOf(*db, T), QStringList({"1", "2"}));
}

// The history has the native store's entries and chain, shared by every
// program that writes the study.
TEST_F(EngineTest, HistoryChainsTheChangesOfEveryConnection) {
    auto a = create();
    auto b = Workspace().openDatabase(location());
    makeKeyed(*a, T, {{QStringLiteral("k"), Long, 4}, {QStringLiteral("v"), Text, 10}});
    a->insertRow(T, {qint64(1), QStringLiteral("x")});
    b->insertRow(T, {qint64(2), QStringLiteral("y")});
    a->updateField(T, QStringLiteral("v"), QStringLiteral("z"), QStringLiteral("k"), qint64(2));
    {
        ChangeCause cause(*b, QStringLiteral("import"));
        b->deleteWhere(T, QStringLiteral("k"), qint64(1));
    }
    QStringList seen;
    QByteArray previous;
    qint64 id = 0;
    a->readHistory([&](const HistoryEntry& e) {
        EXPECT_EQ(e.id, ++id);
        EXPECT_EQ(e.hash, entryHash(e, previous)) << e.id;
        previous = e.hash;
        seen << QStringLiteral("%1 %2 %3").arg(e.action, e.cause, e.field);
        return true;
    });
    EXPECT_EQ(seen, QStringList({"create-table  ", "create-index  k", "add  ", "add  ", "modify  v",
                                 "delete import "}));
    HistoryEntry last;
    b->readHistory([&](const HistoryEntry& e) {
        last = e;
        return true;
    });
    EXPECT_EQ(decodeRecord(last.oldValue),
              RecordValues(
                  {{QStringLiteral("k"), qint64(1)}, {QStringLiteral("v"), QStringLiteral("x")}}));
}

} // namespace

namespace {

// A study file opens the study it names wherever a database file goes.
TEST_F(EngineTest, AStudyFileOpensItsStudy) {
    create()->createTable(T, {{QStringLiteral("k"), Long, 4}});
    const QString file =
        dir.write(QStringLiteral("s.mvstudy"), "morvane-study 1\n" + location().toUtf8() + '\n');
    auto db = Workspace().openDatabase(file);
    EXPECT_GE(db->tableDefPosition(T), 0);
    const QString other = dir.write(QStringLiteral("o.mvstudy"), "morvane-study 1\n/etc/passwd\n");
    EXPECT_EQ(errorOf([&] { Workspace().openDatabase(other); }), Error::NotADatabase);
}

} // namespace

namespace {

// Several programs adding to one table at once: every record arrives, each
// with its entry, and the chain of entries stays whole.
TEST_F(EngineTest, ProgramsAddingAtOnceLoseNothing) {
    constexpr int Programs = 4;
    constexpr int Each = 1000;
    create()->createTable(T, {{QStringLiteral("who"), Long, 4}, {QStringLiteral("n"), Long, 4}});
    const QString study = location();
    std::vector<std::thread> programs;
    std::atomic<int> failures{0};
    for (int p = 0; p < Programs; ++p)
        programs.emplace_back([&, p] {
            try {
                auto db = Workspace().openDatabase(study);
                for (int i = 0; i < Each; ++i)
                    db->insertRow(T, {qint64(p), qint64(i)});
            } catch (const Error&) {
                ++failures;
            }
        });
    for (auto& program : programs)
        program.join();
    EXPECT_EQ(failures, 0);
    auto db = Workspace().openDatabase(study);
    EXPECT_EQ(db->tableDef(T).recordCount, Programs * Each);
    qint64 adds = 0;
    qint64 id = 0;
    QByteArray previous;
    bool chained = true;
    std::set<std::pair<qint64, qint64>> added;
    db->readHistory([&](const HistoryEntry& e) {
        chained = chained && e.id == ++id && e.hash == entryHash(e, previous);
        previous = e.hash;
        if (e.action == action::Add) {
            ++adds;
            const RecordValues r = decodeRecord(e.newValue);
            added.emplace(std::get<qint64>(r[0].second), std::get<qint64>(r[1].second));
        }
        return true;
    });
    EXPECT_TRUE(chained);
    EXPECT_EQ(adds, Programs * Each);
    EXPECT_EQ(added.size(), size_t(Programs * Each));
}

// A record set reads its next batch while the current one is handed out;
// other statements on the same connection between moves, a second set read
// alongside, and records another program adds meanwhile change nothing of
// what it reads.
TEST_F(EngineTest, ARecordSetReadAheadReadsEveryRecordInOrder) {
    auto db = create();
    makeKeyed(*db, T, {{QStringLiteral("k"), Long, 4}, {QStringLiteral("v"), Text, 20}});
    constexpr int N = 3000; // batches of 100, 400, 1,600, then more
    db->beginTrans();
    for (int i = 1; i <= N; ++i)
        db->insertRow(T, {qint64(i), QStringLiteral("值%1").arg(i)});
    db->commitTrans();
    auto other = Workspace().openDatabase(location());
    auto rs = db->openRecordset(T);
    auto alongside = db->openRecordset(T);
    qint64 alongsideKey = 1;
    const auto readAlongside = [&](int n) {
        for (int i = 0; i < n && !alongside->eof(); ++i, ++alongsideKey) {
            ASSERT_EQ(std::get<qint64>(alongside->value(0)), alongsideKey);
            alongside->moveNext();
        }
    };
    qint64 expected = 1;
    for (; !rs->eof(); rs->moveNext(), ++expected) {
        ASSERT_EQ(std::get<qint64>(rs->value(0)), expected);
        ASSERT_EQ(rs->text(1),
                  expected > N ? QStringLiteral("后加") : QStringLiteral("值%1").arg(expected));
        if (expected % 450 == 0) {
            EXPECT_EQ(db->countWhere(T, QStringLiteral("k"), expected), 1);
            db->updateField(T, QStringLiteral("v"), QStringLiteral("改%1").arg(expected),
                            QStringLiteral("k"), expected);
            readAlongside(700);
        }
        if (expected == 2000)
            other->insertRow(T, {qint64(N + 1), QStringLiteral("后加")});
    }
    EXPECT_EQ(expected, N + 2);
    EXPECT_EQ(rs->recordCount(), N + 1);
    rs->moveLast();
    EXPECT_EQ(std::get<qint64>(rs->value(0)), N + 1);
    rs->moveFirst();
    EXPECT_EQ(std::get<qint64>(rs->value(0)), 1);
    // It read its last batch before the record was added, or after.
    readAlongside(N + 1);
    EXPECT_GE(alongsideKey, N + 1);
    // A set left in the middle, its database closed under it.
    auto left = db->openRecordset(T);
    for (int i = 0; i < 150; ++i)
        left->moveNext();
    db->close();
    left.reset();
}

// The read ahead runs while the program goes on; inside a transaction, one
// that fails (its table dropped by another program meanwhile) must leave the
// transaction as it was, whether its result is taken or dropped: the next
// statements work, the set tells its own reason when it gets there, and the
// commit keeps every change.
TEST_F(EngineTest, AReadAheadThatFailsInATransactionLeavesItGoing) {
    const QString kept = QStringLiteral("kept");
    auto db = create();
    makeKeyed(*db, T, {{QStringLiteral("k"), Long, 4}});
    makeKeyed(*db, kept, {{QStringLiteral("k"), Long, 4}});
    db->beginTrans();
    for (int i = 1; i <= 600; ++i)
        db->insertRow(T, {qint64(i)});
    for (int i = 1; i <= 150; ++i) // more than a first batch: a set on it reads ahead
        db->insertRow(kept, {qint64(i)});
    db->commitTrans();
    // Batches of 100, then 400 (read ahead at once), then 1,600.
    auto rs = db->openRecordset(T);
    EXPECT_EQ(db->countWhere(kept, QStringLiteral("k"), qint64(1)), 1); // the 400 are read
    Workspace().openDatabase(location())->deleteTable(T);

    db->beginTrans();
    db->insertRow(kept, {qint64(1001)});
    // Into the batch of 400, which starts the read of the next one: it fails.
    for (int i = 0; i < 100; ++i)
        rs->moveNext();
    EXPECT_EQ(std::get<qint64>(rs->value(0)), 101);
    db->insertRow(kept, {qint64(1002)});
    // A read ahead of another set drops the failed result.
    auto other = db->openRecordset(kept);
    db->insertRow(kept, {qint64(1003)});
    for (int i = 0; i < 399; ++i)
        rs->moveNext();
    const QString why = messageOf([&] { rs->moveNext(); });
    EXPECT_TRUE(why.contains(QStringLiteral("does not exist"))) << why.toStdString();
    EXPECT_EQ(db->countWhere(kept, QStringLiteral("k"), qint64(1)), 1);
    db->insertRow(kept, {qint64(1004)});
    db->commitTrans();
    for (const qint64 k : {1001, 1002, 1003, 1004})
        EXPECT_EQ(db->countWhere(kept, QStringLiteral("k"), k), 1) << k;
    EXPECT_EQ(rowsOf(*db, kept).size(), 154);
}

// Every cell of filled columns, exactly: its kind, its integer or the bits of
// its double, its bytes; and the stored rows.
std::string exactly(const CellColumns& c) {
    std::string out;
    for (std::size_t r = 0; r < c.rows; ++r) {
        out += std::to_string(c.rowIds[r]);
        for (const CellColumn& column : c.columns) {
            const CellValue v = column.at(r);
            out += '|' + std::to_string(int(v.kind)) + ':';
            if (v.kind == CellValue::Kind::Double || v.kind == CellValue::Kind::Single)
                out += std::to_string(std::bit_cast<std::uint64_t>(v.real));
            else if (v.kind == CellValue::Kind::Text || v.kind == CellValue::Kind::Bytes)
                out += std::string(v.bytes) + '#' + std::to_string(v.bytes.size());
            else
                out += std::to_string(v.integer);
        }
        out += '\n';
    }
    return out;
}

// A record set of the server fills columns in bulk from whole batches (of
// 100, 400, 1,600, ... records): the same cells as the native store's, bit
// for bit, whatever the limit of each call (within a batch, at its end,
// across several), with nulls and the edges of every type; chosen fields too.
TEST_F(EngineTest, TheBulkFillGivesTheNativeStoresCellsExactly) {
    const QList<FieldDef> fields = {
        {QStringLiteral("ID"), Text, 8},    {QStringLiteral("l"), Long, 4},
        {QStringLiteral("i"), Integer, 2},  {QStringLiteral("b"), Byte, 1},
        {QStringLiteral("d"), Double, 8},   {QStringLiteral("s"), Single, 4},
        {QStringLiteral("m"), Currency, 8}, {QStringLiteral("y"), Boolean, 1},
        {QStringLiteral("when"), Date, 8},  {QStringLiteral("note"), Memo, 0},
        {QStringLiteral("raw"), Binary, 0}};
    const std::vector<Value> longs = {qint64(2147483647), qint64(-2147483647 - 1), qint64(0)};
    const std::vector<Value> shorts = {qint64(32767), qint64(-32768)};
    const std::vector<Value> doubles = {
        -0.0, 5e-324, DBL_MAX, -DBL_MAX, 2.2250738585072014e-308, 0.30000000000000004};
    const std::vector<Value> singles = {double(FLT_MAX), double(FLT_TRUE_MIN), -0.0,
                                        double(float(0.1))};
    const std::vector<Value> amounts = {QStringLiteral("922337203685477.5807"),
                                        QStringLiteral("-922337203685477.5808"),
                                        QStringLiteral("0.0001")};
    const std::vector<Value> dates = {
        QStringLiteral("0100-01-01"), QStringLiteral("9999-12-31 23:59:59"),
        QStringLiteral("2024-02-29"), QStringLiteral("1899-12-30 00:00:01")};
    const std::vector<Value> notes = {QString(), QStringLiteral("制表\t换行\n'\"\\"),
                                      QStringLiteral("备注")};
    const std::vector<Value> bytes = {QByteArray("\x00\xff\\x", 4), QByteArray()};
    constexpr int N = 2300; // into a fourth batch
    const auto pick = [](const std::vector<Value>& v, int i) { return v[size_t(i) % v.size()]; };
    auto native = Workspace().createDatabase(dir.file(QStringLiteral("native.mdb")));
    auto server = create();
    for (Database* db : {native.get(), server.get()}) {
        makeKeyed(*db, T, fields);
        db->beginTrans();
        for (int i = 0; i < N; ++i)
            db->insertRow(
                T, {QStringLiteral("K%1").arg(i),
                    i % 7 == 0 ? Value()
                    : i % 2    ? pick(longs, i)
                               : qint64(i - 500),
                    pick(shorts, i), qint64(i % 256), i % 2 ? pick(doubles, i) : Value(0.1 * i),
                    i % 11 == 0 ? Value()
                    : i % 2     ? pick(singles, i)
                                : double(float(i) / 3),
                    pick(amounts, i), qint64(i % 3 == 0), i % 5 == 0 ? Value() : pick(dates, i),
                    i % 3 == 0  ? Value()
                    : i == 1000 ? QString(30000, u'长') // past 65,535 bytes
                                : pick(notes, i),
                    i % 4 == 0 ? Value() : pick(bytes, i)});
        db->commitTrans();
    }
    const auto columns = [&](std::size_t n) {
        CellColumns c;
        c.columns.resize(n);
        return c;
    };
    CellColumns reference = columns(fields.size());
    auto set = native->openRecordset(T);
    EXPECT_EQ(set->appendRecords(reference, -1), N);
    ASSERT_EQ(reference.rows, size_t(N));

    for (const qint64 limit :
         {qint64(-1), qint64(1), qint64(99), qint64(100), qint64(512), qint64(2100)}) {
        SCOPED_TRACE(limit);
        CellColumns filled = columns(fields.size());
        set = server->openRecordset(T);
        while (!set->eof()) {
            const std::size_t before = filled.rows;
            const qint64 n = set->appendRecords(filled, limit);
            ASSERT_EQ(filled.rows - before, size_t(n));
            ASSERT_TRUE(limit < 0 ? set->eof() : n == limit || (n < limit && set->eof()));
        }
        EXPECT_EQ(set->recordCount(), N);
        EXPECT_TRUE(exactly(filled) == exactly(reference));
    }

    // Two chosen fields, from a record further on; the set moves past them.
    set = server->openRecordset(T);
    for (int i = 0; i < 3; ++i)
        set->moveNext();
    CellColumns chosen = columns(2);
    chosen.fields = {9, 4};
    EXPECT_EQ(set->appendRecords(chosen, 600), 600);
    EXPECT_EQ(set->text(0), QStringLiteral("K603"));
    EXPECT_EQ(set->appendRecords(chosen, -1), N - 603);
    EXPECT_TRUE(set->eof());
    ASSERT_EQ(chosen.rows, size_t(N - 3));
    for (std::size_t r = 0; r < chosen.rows; ++r) {
        ASSERT_EQ(chosen.columns[0].kindAt(r), reference.columns[9].kindAt(r + 3)) << r;
        ASSERT_EQ(cellText(chosen.columns[0].at(r)), cellText(reference.columns[9].at(r + 3)));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(chosen.columns[1].at(r).real),
                  std::bit_cast<std::uint64_t>(reference.columns[4].at(r + 3).real));
        ASSERT_EQ(chosen.rowIds[r], reference.rowIds[r + 3]);
    }
}

// A date column can hold what the program never stores as a date (another
// program wrote it): such a value reads as the text the server writes for
// it, a date of the program's range as a date; one by one and in bulk alike.
TEST_F(EngineTest, DatesOutsideTheProgramsRangeReadAsTheServerWritesThem) {
    struct Case {
        const char* stored;
        CellValue::Kind kind;
        const char* cell;
        const char* value;
    };
    using Kind = CellValue::Kind;
    const Case cases[] = {
        {"0001-01-01", Kind::Date, "0001-01-01", "0001-01-01"},
        {"1999-12-31 23:59:59", Kind::Date, "1999-12-31 23:59:59", "1999-12-31 23:59:59"},
        {"infinity", Kind::Text, "infinity", "infinity"},
        {"-infinity", Kind::Text, "-infinity", "-infinity"},
        {"0044-03-15 BC", Kind::Text, "0044-03-15 00:00:00 BC", "0044-03-15 00:00:00 BC"},
        {"0001-12-31 23:59:59 BC", Kind::Text, "0001-12-31 23:59:59 BC", "0001-12-31 23:59:59 BC"},
        {"10000-01-01", Kind::Text, "10000-01-01 00:00:00", "10000-01-01"},
        {"12345-06-07 08:09:10", Kind::Text, "12345-06-07 08:09:10", "12345-06-07 08:09:10"},
    };
    auto db = create();
    makeKeyed(*db, T, {{QStringLiteral("k"), Long, 4}, {QStringLiteral("when"), Date, 8}});
    QList<qint64> rows;
    QList<QList<Value>> records;
    for (const Case& c : cases) {
        rows << rows.size() + 1;
        records << QList<Value>{qint64(rows.size()), QString::fromLatin1(c.stored)};
    }
    db->beginTrans();
    db->copyInRecords(T, rows, records);
    db->commitTrans();
    CellColumns bulk;
    bulk.columns.resize(2);
    db->openRecordset(T)->appendRecords(bulk, -1);
    ASSERT_EQ(bulk.rows, std::size(cases));
    auto rs = db->openRecordset(T);
    for (std::size_t i = 0; i < std::size(cases); ++i, rs->moveNext()) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(rs->cell(1).kind, c.kind);
        EXPECT_EQ(cellText(rs->cell(1)), c.cell);
        EXPECT_TRUE(sameValue(rs->value(1), QString::fromLatin1(c.value)))
            << std::get<QString>(rs->value(1)).toStdString();
        EXPECT_EQ(bulk.columns[1].kindAt(i), c.kind);
        EXPECT_EQ(cellText(bulk.columns[1].at(i)), c.cell);
    }
}

} // namespace
