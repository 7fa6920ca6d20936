// The Access backend against mdbtools' own tools, on the real files of other
// projects: every table, every record, every value.

#include "engine/access/accessdatabase.h"
#include "engine/engine.h"
#include "support/tempdir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <thread>

namespace morvane::engine {
namespace {

// Empty when the shared files are absent. AccessFiles turns that into a skip, so the code below it
// may take the folder as present.
QString folder() {
    return test::sharedTestData(QStringLiteral("testdata/mdb"));
}

QString fixture(const char* name) {
    return folder() + u'/' + QLatin1StringView(name);
}

// Waits up to 60 seconds and hands back standard output alone. The exit code is not looked at, so
// a program that could not start shows up at the caller as empty output.
QByteArray tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// The order by name matters to the damage test, which picks its files by index: with a fixed seed,
// the same file then gets the same damage on the next run.
QStringList mdbFiles() {
    return QDir(folder()).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name);
}

// Used for failure messages only. QJsonDocument takes an object or an array at its top, so a bare
// value is wrapped first: the number 5 comes out as {"v":5}.
QString json(const QJsonValue& v) {
    return v.isString() ? v.toString()
                        : QString::fromUtf8(
                              QJsonDocument(QJsonObject{{"v", v}}).toJson(QJsonDocument::Compact));
}

// Compares one of our values with what mdb-json printed for it. Numbers and
// dates may differ in their text form only.
void expectSame(const FieldDef& field, const Value& ours, const QJsonValue& theirs,
                const QString& where) {
    SCOPED_TRACE(where.toStdString());
    // A key that is missing from the JSON line arrives as undefined, because the caller looks the
    // value up by field name. It counts as null here.
    if (theirs.isUndefined() || theirs.isNull()) {
        // mdbtools prints an empty text as it prints null.
        const auto* text = std::get_if<QString>(&ours);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(ours) || (text && text->isEmpty()));
        return;
    }
    // Stops before std::get, which would throw on an empty variant. ASSERT leaves this function
    // only, so the caller goes on with the next field.
    ASSERT_FALSE(std::holds_alternative<std::monostate>(ours)) << json(theirs).toStdString();
    switch (field.type) {
    case Boolean:
        // Only zero against non-zero is compared, so -1 and 1 both count as true.
        EXPECT_EQ(std::get<qint64>(ours) != 0, theirs.toInt() != 0);
        return;
    case Byte:
    case Integer:
    case Long:
        // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, so integers of
        // these sizes lose nothing on the way.
        EXPECT_EQ(std::get<qint64>(ours), qint64(theirs.toDouble()));
        return;
    case Currency:
        // Currency is held as a whole number of ten-thousandths: 35000 stands for 3.5.
        EXPECT_EQ(double(std::get<qint64>(ours)) / 10000.0, theirs.toDouble());
        return;
    case Single:
        // The tolerance is relative, in line with the roughly seven digits of a single: 444.555
        // may differ by about 0.00004. At zero the tolerance is zero too, so only equality passes.
        EXPECT_NEAR(std::get<double>(ours), theirs.toDouble(), std::abs(theirs.toDouble()) * 1e-7);
        return;
    case Double:
        // Relative again, but only a few units in the last place of a double: for 1000 the two may
        // differ by 1e-12.
        EXPECT_NEAR(std::get<double>(ours), theirs.toDouble(), std::abs(theirs.toDouble()) * 1e-15);
        return;
    case Date: {
        // mdbtools cannot print dates outside its range; those are checked by
        // the date test below.
        const QString text = theirs.toString();
        // Day zero is in no calendar, so this prefix cannot hide a real date from the comparison.
        if (text.startsWith(u"1900-01-00"))
            return;
        QString expected = text;
        // The format passed to mdb-json always prints a time, while our text leaves midnight out.
        // The suffix is nine characters long, so "1974-09-21 00:00:00" becomes "1974-09-21" and
        // "2003-11-22 22:42:58" stays whole.
        if (expected.endsWith(u" 00:00:00"))
            expected.chop(9);
        EXPECT_EQ(std::get<QString>(ours), expected);
        return;
    }
    case Binary:
        // Bytes cannot stand in JSON as they are; they come as base64 in an object under the key
        // "$binary".
        EXPECT_EQ(std::get<QByteArray>(ours),
                  QByteArray::fromBase64(theirs.toObject()[u"$binary"].toString().toLatin1()));
        return;
    default:
        break;
    }
    // Types without a case above are held as text. What the JSON value looks like, not the field
    // type, then decides how the two are compared.
    const QString text = std::get<QString>(ours);
    if (theirs.isObject()) { // a replication ID, as mdbtools writes its text
        const QString id = QString::fromLatin1(
            QByteArray::fromBase64(theirs.toObject()[u"$binary"].toString().toLatin1()));
        // Only the hyphens are taken out, on both sides; digits, letter case and any braces must
        // still agree.
        EXPECT_EQ(QString(text).remove(u'-'), QString(id).remove(u'-'));
    } else if (theirs.isDouble()) { // a decimal number, as exact text
        // Both go through double, so a difference in trailing zeros, such as 3.50 against 3.5,
        // does not count.
        EXPECT_EQ(text.toDouble(), theirs.toDouble());
    } else {
        EXPECT_EQ(text, theirs.toString());
    }
}

// A skip in SetUp keeps the test body from running, so the tests build paths from folder() without
// checking it again.
class AccessFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (folder().isEmpty())
            GTEST_SKIP() << "the shared Access test files are absent";
    }
};

// mdb-tables gives the names, mdb-count the counts and mdb-json the values, one record a line. Our
// recordset is walked in step with those lines, so record n is compared with line n and both must
// give the records in the same order.
TEST_F(AccessFiles, EveryTableReadsLikeMdbtools) {
    for (const QString& file : mdbFiles()) {
        const QString path = folder() + u'/' + file;
        SCOPED_TRACE(file.toStdString());
        // The workspace is a temporary that is gone after this statement; the database has to work
        // on without it.
        auto db = Workspace().openDatabase(path);
        EXPECT_TRUE(db->isReadOnly());
        // -S adds the system tables and -1 puts one name on a line. Skipping empty parts drops the
        // piece after the last newline.
        QStringList expectedTables =
            QString::fromUtf8(tool(QStringLiteral("mdb-tables"), {"-1", "-S", path}))
                .split(u'\n', Qt::SkipEmptyParts);
        QStringList ours;
        for (int t = 0; t < db->tableDefCount(); ++t) {
            const TableDef def = db->tableDef(t);
            // Linked tables stay out of our list, which is compared with the tables of the file
            // itself.
            if (!(def.attributes & attributes::AttachedTable))
                ours << def.name;
        }
        // Both lists are sorted because only the set of tables has to agree, not the order they
        // are listed in.
        expectedTables.sort();
        ours.sort();
        EXPECT_EQ(ours, expectedTables);

        for (const QString& table : expectedTables) {
            SCOPED_TRACE(table.toStdString());
            const TableDef def = db->tableDef(table);
            EXPECT_TRUE(def.problem.isEmpty()) << def.problem.toStdString();
            const qint64 count =
                tool(QStringLiteral("mdb-count"), {path, table}).trimmed().toLongLong();
            EXPECT_EQ(def.recordCount, count);
            auto rs = db->openRecordset(table);
            // Empty parts are kept here, so the newline at the end adds one piece: three records
            // give four lines. That is why the system tables are checked against lines.size() - 1
            // below.
            const QList<QByteArray> lines =
                tool(QStringLiteral("mdb-json"), {"-T", "%Y-%m-%d %H:%M:%S", path, table})
                    .split('\n');
            qint64 row = 0;
            // Skipping with continue still runs moveNext and counts the record. The test against
            // lines.size() keeps lines[row] in range when we read more records than were printed.
            for (; !rs->eof(); rs->moveNext(), ++row) {
                // The system tables hold binary noise; their records are counted only.
                if (table.startsWith(u"MSys") || row >= lines.size())
                    continue;
                // A line that is not a JSON object gives an empty one. Every field is then
                // undefined, and a record with values fails instead of being passed over.
                const QJsonObject expected = QJsonDocument::fromJson(lines[row]).object();
                for (int f = 0; f < def.fields.size(); ++f)
                    expectSame(
                        def.fields[f], rs->value(f), expected.value(def.fields[f].name),
                        QStringLiteral("record %1 field %2").arg(row).arg(def.fields[f].name));
            }
            // mdb-count tells what the table's definition says; a system table
            // may hold more records than that, which mdb-json shows.
            EXPECT_EQ(row, table.startsWith(u"MSys") ? lines.size() - 1 : count);
        }
    }
}

TEST_F(AccessFiles, FieldDefinitionsKeepTypesSizesAndOrder) {
    auto db = Workspace().openDatabase(fixture("jet4-types.mdb"));
    const TableDef t1 = db->tableDef(QStringLiteral("Table1"));
    QList<int> types;
    for (const FieldDef& f : t1.fields)
        types << f.type;
    EXPECT_EQ(types,
              (QList<int>{Text, Text, Byte, Integer, Long, Double, Date, Currency, Boolean}));
    EXPECT_EQ(t1.fields[0].size, 50); // Jet 4 reports 100 bytes
    // Sizes count characters, not bytes, so this field too is half of what Jet 4 stores at two
    // bytes a character.
    EXPECT_EQ(t1.fields[1].size, 100);
    // A replication ID arrives as its exact text.
    const TableDef t4 = db->tableDef(QStringLiteral("Table4"));
    EXPECT_EQ(t4.fields[0].type, Text);

    auto jet3 = Workspace().openDatabase(fixture("jet3-types.mdb"));
    // Jet 3 stores text at one byte a character, so 50 has to come out here without any halving.
    EXPECT_EQ(jet3->tableDef(QStringLiteral("Table1")).fields[0].size, 50);
    // System tables are listed with their attributes; the catalogue hides them.
    const TableDef objects = jet3->tableDef(QStringLiteral("MSysObjects"));
    EXPECT_NE(objects.attributes & attributes::SystemObject, 0);
    EXPECT_FALSE(objects.updatable);
}

// Checks the text forms against values written down here, independent of the mdbtools programs,
// including dates that the comparison above has to pass over.
TEST_F(AccessFiles, ValuesReadExactly) {
    auto db = Workspace().openDatabase(fixture("jet4-dates-out-of-range.mdb"));
    auto rs = db->openRecordset(QStringLiteral("DateTest"));
    QStringList dates;
    for (; !rs->eof(); rs->moveNext())
        dates << rs->text(1) << rs->text(2) << rs->text(3);
    // Serials mdbtools cannot print: 9999-01-01, 1898 and 1899, the 7th century.
    EXPECT_TRUE(dates.contains(u"9999-01-01"));
    EXPECT_TRUE(dates.contains(u"1898-01-01"));
    EXPECT_TRUE(dates.contains(u"1899-01-01"));
    // Years are padded to four digits, so this prefix matches 0630 to 0639; an unpadded year would
    // begin with "63".
    EXPECT_TRUE(std::any_of(dates.begin(), dates.end(),
                            [](const QString& d) { return d.startsWith(u"063"); }));

    auto types = Workspace().openDatabase(fixture("jet3-types.mdb"));
    rs = types->openRecordset(QStringLiteral("Table1"));
    QStringList rows;
    for (; !rs->eof(); rs->moveNext()) {
        QStringList cells;
        // Whole records are joined and compared, so a value that slips into a neighbouring column
        // is noticed.
        for (int f = 0; f < rs->fields().size(); ++f)
            cells << rs->text(f);
        rows << cells.join(u',');
    }
    // The row fixes the text forms: no thousands separators, a midnight date without its time,
    // Currency without padding zeros and a Boolean as a word.
    EXPECT_TRUE(rows.contains(u"abcdefg,hijklmnop,2,222,333333333,444.555,1974-09-21,3.5,True"));
    EXPECT_TRUE(rows.contains(u"a,b,0,0,0,0,1981-12-12,0,False"));

    auto decimal = Workspace().openDatabase(fixture("jet4-decimal.mdb"));
    rs = decimal->openRecordset(QStringLiteral("t_funcs"));
    // A decimal keeps its sign and digits, and a date with a time of day keeps both parts.
    EXPECT_EQ(rs->text(2), u"-1110.554");
    EXPECT_EQ(rs->text(3), u"2003-11-22 22:42:58");
}

// A Memo value longer than the reader's buffers is read again with larger
// ones, never cut.
TEST_F(AccessFiles, LongMemoValuesComeWhole) {
    // Opens the file anew on each call, so the second call reads through a database opened after
    // the buffer size was changed.
    const auto contents = [] {
        auto db = Workspace().openDatabase(fixture("jet3-northwind.mdb"));
        const TableDef employees = db->tableDef(QStringLiteral("Employees"));
        QStringList texts;
        auto rs = db->openRecordset(employees.name);
        for (; !rs->eof(); rs->moveNext())
            for (int f = 0; f < employees.fields.size(); ++f)
                if (employees.fields[f].type == Memo)
                    texts << rs->text(f);
        return texts;
    };
    const QStringList whole = contents();
    // At least one value must be longer than the 256 set below. Without it nothing would outgrow
    // the small buffers and the comparison would prove nothing.
    ASSERT_TRUE(std::any_of(whole.begin(), whole.end(),
                            [](const QString& t) { return t.toUtf8().size() > 300; }));
    qputenv("MORVANE_MDB_BIND_SIZE", "256");
    const QStringList small = contents();
    // The environment belongs to the whole process, so the small size is removed before other
    // tests run.
    qunsetenv("MORVANE_MDB_BIND_SIZE");
    EXPECT_EQ(small, whole);
}

TEST_F(AccessFiles, Jet3CodePageIsASetting) {
    const QString path = fixture("jet3-gbk-chinese.mdb");
    auto byHeader = Workspace().openDatabase(path);
    auto rs = byHeader->openRecordset(QStringLiteral("table1"));
    // Shows that the file's own header does not lead to the right text, so the match further down
    // is due to the setting.
    EXPECT_NE(rs->text(1), u"GBK编码");
    // Has to come before the open: the database already open above was read without it.
    setJet3Codepage(QStringLiteral("GBK"));
    auto byGbk = Workspace().openDatabase(path);
    rs = byGbk->openRecordset(QStringLiteral("table1"));
    // Put back before the values are read, since the setting is shared by the whole process. The
    // recordset already open must still give its text in GBK.
    setJet3Codepage({});
    EXPECT_EQ(rs->text(0), u"2");
    EXPECT_EQ(rs->text(1), u"GBK编码");
    EXPECT_TRUE(isKnownCodepage(QStringLiteral("CP936")));
    EXPECT_FALSE(isKnownCodepage(QStringLiteral("no-such-page")));
}

TEST_F(AccessFiles, LinkedTablesReadThroughFilesBesideThem) {
    auto db = Workspace().openDatabase(fixture("jet4-linked.mdb"));
    const TableDef t1 = db->tableDef(QStringLiteral("Table1"));
    EXPECT_NE(t1.attributes & attributes::AttachedTable, 0);
    // The count comes from the linked file: the same table counts 0 below, where that file is
    // missing.
    EXPECT_EQ(t1.recordCount, 1);
    auto rs = db->openRecordset(QStringLiteral("table2"));
    EXPECT_EQ(rs->text(1), u"ciao brutto");

    // Without the linked files beside it, the tables are listed, but reading
    // one names the file its link names.
    test::TempDir dir;
    // Only the main file is copied, so the new folder holds none of the files its links name.
    QFile::copy(fixture("jet4-linked.mdb"), dir.file(QStringLiteral("alone.mdb")));
    auto alone = Workspace().openDatabase(dir.file(QStringLiteral("alone.mdb")));
    const TableDef lonely = alone->tableDef(QStringLiteral("Table1"));
    EXPECT_EQ(lonely.recordCount, 0);
    EXPECT_TRUE(lonely.problem.contains(u"linkee1.mdb")) << lonely.problem.toStdString();
    try {
        alone->openRecordset(QStringLiteral("Table1"));
        ADD_FAILURE() << "a linked table without its file was read";
    } catch (const Error& e) {
        // The definition and the failed read must tell the same reason, word for word.
        EXPECT_EQ(e.message(), lonely.problem);
    }
}

// Works on a copy, so a write that did go through would not spoil the shared file for other tests.
TEST_F(AccessFiles, EveryWriteFailsAndLeavesTheFileAlone) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("movies.mdb"));
    QFile::copy(fixture("jet4-movies.mdb"), path);
    // Reads the file afresh on each call, so the result tells what is on disk at that moment.
    const auto hash = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    };
    const QByteArray before = hash();
    auto db = Workspace().openDatabase(path);
    const QString actors = QStringLiteral("Actors");
    const QList<std::function<void()>> writes = {
        [&] {
            db->insertRow(actors, {qint64(9), QStringLiteral("x"), QStringLiteral("y")});
        },
        [&] {
            // The field names come from the definition, so a misspelt name cannot be the reason
            // for the error.
            db->updateField(actors, db->tableDef(actors).fields[1].name, QStringLiteral("x"),
                            db->tableDef(actors).fields[0].name, qint64(1));
        },
        [&] { db->deleteWhere(actors, db->tableDef(actors).fields[0].name, qint64(1)); },
        [&] { db->deleteAll(actors); },
        [&] {
            db->createTable(QStringLiteral("New"), {{QStringLiteral("a"), Text, 10}});
        },
        [&] { db->deleteTable(actors); },
        [&] {
            db->appendField(actors, {QStringLiteral("a"), Text, 10});
        },
    };
    for (const auto& write : writes) {
        // Both ways a write can go wrong are caught: no error at all, or an error of another kind.
        // Neither stops the loop, so the remaining writes are still tried.
        try {
            write();
            ADD_FAILURE() << "a write went through";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), Error::ReadOnly);
        }
    }
    // Closed first, so that anything held back until closing would be on disk before the second
    // hash.
    db->close();
    EXPECT_EQ(hash(), before);
}

// Damaged copies of every file: each opens or fails to open, and every table
// of those that open reads or fails to read, but the program goes on. A table
// that reads gives all the records of the undamaged file or says that it was
// read short, with both counts.
TEST_F(AccessFiles, DamagedFilesNeverEndTheProgram) {
    // A reader that hangs on a damaged file is given up after this long.
    qputenv("MORVANE_MDB_READER_TIMEOUT_MS", "2000");
    test::TempDir dir;
    // With a fixed seed mt19937 gives the same numbers on every run. They are drawn only while the
    // copies are made, before the threads start, so thread timing cannot change the damage.
    std::mt19937 random(20261214);
    const QStringList files = mdbFiles();
    // The record count of each table of the undamaged files.
    QList<QHash<QString, qint64>> wholeCounts;
    for (const QString& file : files) {
        QHash<QString, qint64> counts;
        auto db = Workspace().openDatabase(folder() + u'/' + file);
        for (int t = 0; t < db->tableDefCount(); ++t) {
            // A table that cannot be read even undamaged gets no entry, and the check for short
            // reads leaves it out later.
            try {
                const TableDef def = db->tableDef(t);
                auto rs = db->openRecordset(def.name);
                // Goes to the last record before asking for the count. Still being at the end
                // after that means the table is empty.
                rs->moveLast();
                counts.insert(def.name, rs->eof() ? 0 : rs->recordCount());
            } catch (const Error&) {
            }
        }
        // Added for each file, even when empty, so that wholeCounts[i] belongs to files[i].
        wholeCounts << counts;
    }
    constexpr int Copies = 200;
    QStringList paths;
    for (int copy = 0; copy < Copies; ++copy) {
        QFile source(folder() + u'/' + files[copy % files.size()]);
        source.open(QIODevice::ReadOnly);
        QByteArray bytes = source.readAll();
        // Every third copy, 67 of the 200, is cut short; the others keep their length and get
        // flipped bits.
        if (copy % 3 == 0) {
            // The new length lies between 0 and one less than the old, so at least one byte goes
            // and the copy may end up empty. The source must not be empty, as its size is the
            // divisor.
            bytes.truncate(qsizetype(random() % quint32(bytes.size())));
        } else {
            const int flips = 1 + int(random() % 64);
            // Each round flips one bit of one byte, 1 to 64 rounds in all. Two rounds may hit the
            // same bit and cancel out.
            for (int i = 0; i < flips; ++i)
                bytes[qsizetype(random() % quint32(bytes.size()))] ^= char(1u << (random() % 8));
        }
        paths << dir.write(QStringLiteral("damaged%1.mdb").arg(copy), bytes);
    }
    // Most of the time goes in waiting for readers, so several copies are
    // read at once.
    std::atomic<int> next = 0, opened = 0, refused = 0, wrongKind = 0, silentlyShort = 0,
                     reportedShort = 0;
    std::mutex failures;
    QStringList silent;
    auto work = [&] {
        // The atomic step hands each copy to exactly one thread. Each of the four threads stops at
        // its first number past the end, so next finishes at 204.
        for (int copy = next++; copy < Copies; copy = next++) {
            const QHash<QString, qint64>& whole = wholeCounts[copy % files.size()];
            try {
                auto db = Workspace().openDatabase(paths[copy]);
                // Errors of single tables are caught inside the loop, so a copy that opened is not
                // counted as refused as well; the sum at the end relies on this.
                ++opened;
                for (int t = 0; t < db->tableDefCount(); ++t) {
                    try {
                        const TableDef def = db->tableDef(t);
                        auto rs = db->openRecordset(def.name);
                        qint64 read = 0;
                        // Each value is turned into text, so damage inside a value is met too and
                        // not only damage to the record structure.
                        for (; !rs->eof(); rs->moveNext(), ++read)
                            for (int f = 0; f < rs->fields().size(); ++f)
                                rs->text(f);
                        const ReadReport report = rs->readReport();
                        if (report.isShort()) {
                            ++reportedShort;
                            // A report of a short read must know the expected count and agree with
                            // the records counted here; otherwise it is as wrong as an unexpected
                            // error kind.
                            if (report.expected < 0 || report.read != read)
                                ++wrongKind;
                        } else if (whole.contains(def.name) && read < whole.value(def.name) &&
                                   (def.attributes & attributes::AttachedTable) == 0) {
                            // Reached only for a table whose full count is known. Linked tables
                            // are left out because their records lie in other files.
                            ++silentlyShort;
                            // The counters are atomic, but the list is not, so adding to it needs
                            // the lock.
                            std::lock_guard lock(failures);
                            silent << QStringLiteral("%1 %2: %3 of %4")
                                          .arg(copy)
                                          .arg(def.name)
                                          .arg(read)
                                          .arg(whole.value(def.name));
                        }
                    } catch (const Error&) {
                    }
                }
            } catch (const Error& e) {
                ++refused;
                // The comparison adds 1 for a refusal of any other kind and 0 for the expected
                // one.
                wrongKind += e.kind() != Error::NotADatabase;
            }
        }
    };
    // An exception other than Error would leave its thread and end the program, which is just what
    // this test is about.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(work);
    for (std::thread& t : threads)
        t.join();
    // Stays set until the threads are joined, since they open databases right up to their end.
    qunsetenv("MORVANE_MDB_READER_TIMEOUT_MS");
    EXPECT_EQ(opened + refused, Copies);
    EXPECT_EQ(wrongKind, 0);
    // Makes sure the damage led to short reads at all; otherwise the next check could pass without
    // having tested anything.
    EXPECT_GT(reportedShort, 0);
    EXPECT_EQ(silentlyShort, 0) << silent.join(u'\n').toStdString();
}

} // namespace
} // namespace morvane::engine
