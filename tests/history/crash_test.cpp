/*
 * Forks a child for each kind of change: it opens the database file by itself, starts a
 * transaction, makes the change and kills itself before any commit. The parent counts the history
 * entries before the fork and, once the child is reaped, opens the file again to compare the count
 * and the one record of the table. All steps run on the same file, so each relies on the one
 * before it having left no trace.
 */
#include "engine/engine.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace morvane;
using namespace morvane::engine;

namespace {

qint64 entries(Database& db) {
    qint64 n = 0;
    // The comma expression counts the entry, then gives true as the callback's result.
    db.readHistory([&](const HistoryEntry&) { return ++n, true; });
    return n;
}

// A process killed (kill -9) between a change and its commit leaves neither
// the change nor its entry in the history.
TEST(HistoryCrash, AKillInMidChangeLeavesNeitherChangeNorEntry) {
    test::TempDir dir;
    const QString path =
        test::makeDatabase(dir.file(QStringLiteral("s.mdb")),
                           {{QStringLiteral("t"),
                             {{QStringLiteral("k"), Long, 4}, {QStringLiteral("v"), Text, 10}},
                             {}}});
    {
        auto db = Workspace().openDatabase(path);
        db->insertRow(QStringLiteral("t"), {qint64(1), QStringLiteral("a")});
    }
    struct Step {
        const char* what;
        void (*change)(Database&);
    };
    const Step steps[] = {
        {"add",
         [](Database& db) {
             db.insertRow(QStringLiteral("t"), {qint64(2), QStringLiteral("b")});
         }},
        {"modify",
         [](Database& db) {
             db.updateField(QStringLiteral("t"), QStringLiteral("v"), QStringLiteral("z"),
                            QStringLiteral("k"), qint64(1));
         }},
        {"delete",
         [](Database& db) { db.deleteWhere(QStringLiteral("t"), QStringLiteral("k"), qint64(1)); }},
        {"structure",
         [](Database& db) {
             db.appendField(QStringLiteral("t"), {QStringLiteral("w"), Long, 4});
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Counted in a scope of its own, so that this connection is gone before the fork and the
        // child inherits no open database.
        qint64 before = 0;
        {
            auto db = Workspace().openDatabase(path);
            before = entries(*db);
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto db = Workspace().openDatabase(path);
            db->beginTrans();
            step.change(*db);
            ::kill(::getpid(), SIGKILL);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that got as far as _exit, or ended normally in another way, fails here.
        ASSERT_TRUE(WIFSIGNALED(status));
        auto db = Workspace().openDatabase(path);
        EXPECT_EQ(entries(*db), before);
        auto rs = db->openRecordset(QStringLiteral("t"));
        ASSERT_FALSE(rs->bof());
        // One look covers the four steps: a kept add would give 2 records, a kept delete none, a
        // kept structure change 3 fields and a kept modify "z" in place of "a".
        rs->moveLast();
        EXPECT_EQ(rs->recordCount(), 1);
        EXPECT_EQ(rs->fields().size(), 2);
        EXPECT_EQ(rs->text(1), QStringLiteral("a"));
    }
}

} // namespace
