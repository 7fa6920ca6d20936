// Damaged files as users get them: a few hundred truncated and bit-flipped
// copies of a small database and its attribute file, made from a fixed seed,
// each listed, browsed, emptied and dropped. None may crash or hang the
// program, touch a file outside its own folder, or list a blank or doubled
// table.

#include "db/catalogue.h"
#include "db/databasestate.h"
#include "db/fieldattributes.h"
#include "db/paths.h"
#include "db/tabledesigner.h"
#include "grid/grid.h"
#include "records/browser.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>

using namespace morvane;

namespace {

// A file that cannot be opened looks the same as an empty one here, which is why the fixture
// asserts that both arrays hold something before they are used.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT_TRUE leaves only this function: the test is marked as failed, but the caller
// carries on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every file below a folder with its contents.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    // Paths are relative to the folder and the map is sorted, so two snapshots are equal exactly
    // when the same files hold the same bytes. Empty folders do not show.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readAll(path));
    }
    return files;
}

// The bytes come by value, so the caller's intact copy survives for the next round. The generator
// comes by reference, so each call moves the sequence on.
QByteArray mutated(QByteArray bytes, std::mt19937& random) {
    // An empty array would give the position range 0 to -1, which the distribution does not allow.
    if (bytes.isEmpty())
        return bytes;
    std::uniform_int_distribution<int> kind(0, 2);
    std::uniform_int_distribution<qsizetype> at(0, bytes.size() - 1);
    switch (kind(random)) {
    case 0: // cut short
        // The new length is 0 to size - 1, so at least one byte goes and the file may end up
        // empty.
        bytes.truncate(at(random));
        break;
    case 1: { // a few flipped bits
        std::uniform_int_distribution<int> count(1, 16), bit(0, 7);
        // Positions are drawn independently, so the same bit can be hit twice and flip back.
        for (int n = count(random); n > 0; --n)
            bytes[at(random)] ^= char(1 << bit(random));
        break;
    }
    default: { // a run of garbage
        std::uniform_int_distribution<int> length(1, 512), byte(0, 255);
        // The run stops at the end of the file and never grows it: starting 10 bytes before the
        // end with a length of 512 changes 10 bytes.
        for (qsizetype i = at(random), n = length(random); n > 0 && i < bytes.size(); ++i, --n)
            bytes[i] = char(byte(random));
        break;
    }
    }
    return bytes;
}

// The intact bytes are made once and kept in memory. Each round then writes its own copy, opens it
// through a new DatabaseState and afterwards compares the surroundings with what they were.
TEST(MutationTest, DamagedCopiesNeverCrashEscapeOrMisList) {
    test::TempDir sandbox;
    const QString outside = sandbox.file(QStringLiteral("outside"));
    QDir().mkpath(outside + QStringLiteral("/victim"));
    sandbox.write(QStringLiteral("outside/victim/keep.doc"), "keep me");
    sandbox.write(QStringLiteral("outside/keep.txt"), "keep me too");

    // The fixture: two tables, one with a file field and a linked file.
    const QString original = sandbox.file(QStringLiteral("original"));
    QDir().mkpath(original);
    QByteArray databaseBytes, attributeBytes;
    {
        DatabaseState state;
        state.initWorkspace();
        ASSERT_EQ(state.createDatabaseFile(original + QStringLiteral("/u.mdb")),
                  CreateResult::Created);
        engine::Database* db = state.currentDatabase();
        const QList<FieldInfo> visit = {
            {QStringLiteral("ID"), engine::Text, 16, QStringLiteral("标识码"), QString(), {}},
            {QStringLiteral("BSA"), engine::Double, 8, QStringLiteral("体表面积"), QString(), {}},
            {QStringLiteral("片"), engine::Text, 40, QStringLiteral("超声图片"), FileFlag, {}},
            {QStringLiteral("when"), engine::Date, 8, QString(), QString(), {}},
        };
        ASSERT_TRUE(createTable(db, QStringLiteral("visit"), visit, int(visit.size())).ok());
        const QList<FieldInfo> people = {
            {QStringLiteral("编号"), engine::Long, 4, QString(), QString(), {}},
            {QStringLiteral("name"), engine::Memo, 0, QString(), QString(), {}},
        };
        ASSERT_TRUE(createTable(db, QStringLiteral("people"), people, int(people.size())).ok());
        // The day k % 28 + 1 stays within 1 to 28, so each date is valid, and the memo grows with
        // k from 3 to 120 characters.
        for (int k = 1; k <= 40; ++k) {
            db->insertRow(QStringLiteral("visit"),
                          {QStringLiteral("v%1").arg(k), k * 0.25, QStringLiteral("1"),
                           QStringLiteral("2005-3-%1").arg(k % 28 + 1)});
            db->insertRow(QStringLiteral("people"), {qint64(k), QString(k * 3, u'名')});
        }
        // Closing comes before reading, so the bytes are what a closed database leaves on disk.
        state.closeCurrentDatabase();
        databaseBytes = readAll(original + QStringLiteral("/u.mdb"));
        attributeBytes = readAll(original + QStringLiteral("/u.ini"));
        ASSERT_FALSE(databaseBytes.isEmpty());
        ASSERT_FALSE(attributeBytes.isEmpty());
    }
    const auto outsideBefore = snapshot(outside);

    // Targets and damage come from this one sequence, so an added or moved draw changes all later
    // copies. The distributions are implementation-defined, so another standard library makes
    // other copies from the same seed.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> which(0, 2);
    int opened = 0;
    for (int n = 0; n < 300; ++n) {
        // Each copy in a folder of its own, beside nothing it may touch.
        const QString folder = sandbox.file(QStringLiteral("m%1/db").arg(n));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/u.mdb");
        const int target = which(random); // 0 the database, 1 the attributes, 2 both
        writeAll(path, target != 1 ? mutated(databaseBytes, random) : databaseBytes);
        writeAll(folder + QStringLiteral("/u.ini"),
                 target != 0 ? mutated(attributeBytes, random) : attributeBytes);
        QDir().mkpath(folder + QStringLiteral("/u_visit"));
        // This is the folder linkedFileFolder gives for table visit: database name without
        // extension, underscore, table name.
        writeAll(folder + QStringLiteral("/u_visit/v1_片1.jpg"), "picture");
        SCOPED_TRACE(n);

        DatabaseState state;
        state.initWorkspace();
        if (state.openDatabaseFile(path) != OpenResult::Opened)
            continue; // refusing a damaged file is fine
        ++opened;
        engine::Database* db = state.currentDatabase();
        Grid catalogue;
        initCatalogueGrid(catalogue);
        // A failed listing gives -1: the loops below then do nothing, but the checks on the
        // surroundings still run.
        const int listed = fillCatalogueGrid(catalogue, db).valueOr(-1);
        QSet<QString> names;
        // Table rows start at 1. Names are compared in lower case, so "Visit" and "visit" count as
        // doubled, and the lower-case form is what the calls below receive.
        for (int r = 1; r <= listed; ++r) {
            const QString name = catalogue.textMatrix(r, catalogue::Name);
            EXPECT_FALSE(name.isEmpty()) << "blank row " << r;
            EXPECT_FALSE(names.contains(name.toLower())) << "doubled " << name.toStdString();
            names.insert(name.toLower());
        }
        test::ScriptedPrompt prompt;
        prompt.fallbackAnswer = true;
        for (const QString& name : names) {
            // The browser lives to the end of the loop body, so its table is emptied and dropped
            // while it still exists.
            RecordBrowser browser(db);
            if (browser.openTable(db->tableDefPosition(name), prompt))
                browser.showAllRecords();
            QList<FieldInfo> fields;
            // An engine error is an accepted answer to damaged fields; an exception of another
            // type still fails the test.
            try {
                readTableFields(*db, db->tableDefPosition(name), fields);
            } catch (const engine::Error&) {
            }
            (void)emptyTable(db, name, prompt);
            (void)deleteTable(db, name, prompt); // whatever happens, nothing outside changes
        }
        state.closeCurrentDatabase();
        EXPECT_EQ(snapshot(outside), outsideBefore);
        // The copy sits one level down, in db, so that anything written beside its folder shows up
        // here.
        EXPECT_EQ(QDir(sandbox.file(QStringLiteral("m%1").arg(n)))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({"db"}));
        // After round n there are n + 1 copy folders plus "outside" and "original": 3 after round
        // 0. Refused copies count too, as their folder is made before the opening.
        EXPECT_EQ(QDir(sandbox.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), n + 3)
            << "a folder appeared beside the copies";
    }
    // Most damage leaves a file that still opens: those are the copies that test something.
    std::printf("%d of 300 damaged copies opened\n", opened);
    // Guards against a run that passes because nearly every copy was refused. About a third of the
    // rounds, some 100, leave the database itself intact, so the bound asks for more than those.
    EXPECT_GT(opened, 100);
}

} // namespace
