/*
 * Runs the commands that open and create a database on real files in a temporary folder, with a
 * scripted prompt and file dialog standing in for the user. A test queues the dialog's choices,
 * calls a command, then checks the result, the messages shown and the current database of the
 * state. State, prompt and dialog live through a whole test, so loops must reset what the previous
 * case left behind.
 */
#include "db/databasestate.h"
#include "db/opendatabase.h"
#include "support/qtprint.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

// GoogleTest builds a new fixture for each test, so no open database or recorded message carries
// over from one test to another.
class OpenDatabaseCommands : public testing::Test {
protected:
    void SetUp() override { state.initWorkspace(); }

    // Gives an empty string when nothing is open, so a comparison fails instead of dereferencing
    // null.
    QString currentName() const {
        return state.currentDatabase() ? state.currentDatabase()->name() : QString();
    }

    // Members are destroyed in reverse order, so the state goes before the folder that holds its
    // files. Keep dir declared first.
    test::TempDir dir;
    DatabaseState state;
    test::ScriptedPrompt prompt;
    test::ScriptedFileDialog dialog;
};

TEST_F(OpenDatabaseCommands, OpenFromCommandLineOrDialog) {
    const QString good = dir.file("good.mdb");
    ASSERT_EQ(state.createDatabaseFile(good), CreateResult::Created);
    // Creating a database leaves it open, so it is closed here to start from nothing.
    state.closeCurrentDatabase();
    const QString text = dir.write("text.mdb", "not a database\r\n");

    // The "dialog cancelled" row passes a good path with fromCommandLine false, which shows that
    // the path is then ignored. The last row expects one dialog: a bad choice does not bring it up
    // again.
    const struct {
        const char* name;
        bool fromCommandLine;
        QString commandLine;
        QStringList choices; // an empty choice is a cancel
        bool opened;
        QStringList messages;
        int dialogsShown;
    } cases[] = {
        {"empty command line", true, "", {}, false, {}, 0},
        {"good command line", true, good, {}, true, {}, 0},
        {"bad command line",
         true,
         dir.file("missing.mdb"),
         {},
         false,
         {messages::OpenFailed + QStringLiteral("文件不存在：") + dir.file("missing.mdb")},
         0},
        {"quoted command line is taken as it is",
         true,
         '"' + good + '"',
         {},
         false,
         {messages::OpenFailed + QStringLiteral("文件不存在：") + '"' + good + '"'},
         0},
        {"dialog cancelled", false, good, {""}, false, {}, 1},
        {"dialog choice", false, "", {good}, true, {}, 1},
        {"text file named .mdb",
         false,
         "",
         {text},
         false,
         {messages::OpenFailed + QStringLiteral("不是数据库文件：") + text},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed open keeps the previous database, so without this close the null check below
        // would see the one from an earlier case.
        state.closeCurrentDatabase();
        prompt.shown.clear();
        dialog.shown.clear();
        dialog.choices = c.choices;
        EXPECT_EQ(openDatabase(state, c.fromCommandLine, c.commandLine, dialog, prompt, dir.path()),
                  c.opened);
        EXPECT_EQ(prompt.texts(), c.messages);
        EXPECT_EQ(dialog.shown.size(), c.dialogsShown);
        EXPECT_EQ(state.currentDatabase() != nullptr, c.opened);
        if (c.opened) {
            EXPECT_EQ(currentName(), good);
        }
    }
    // Every message of these commands is information titled "提示用户".
    ASSERT_EQ(openDatabase(state, true, dir.file("missing.mdb"), dialog, prompt, dir.path()),
              false);
    EXPECT_EQ(prompt.shown.last().title, titles::Notice);
    EXPECT_EQ(prompt.shown.last().icon, Prompt::Icon::Information);
}

// good.mdb is still open from its creation. A command that closed it before knowing that the new
// file opens would fail here.
TEST_F(OpenDatabaseCommands, FailedOpenKeepsTheCurrentDatabase) {
    const QString good = dir.file("good.mdb");
    ASSERT_EQ(state.createDatabaseFile(good), CreateResult::Created);
    dialog.choices = {dir.file("missing.mdb")};
    EXPECT_FALSE(openDatabase(state, false, {}, dialog, prompt, dir.path()));
    EXPECT_EQ(currentName(), good);
}

TEST_F(OpenDatabaseCommands, newDatabase) {
    const QString existing = dir.write("old.mdb", "keep me");
    const QString fresh = dir.file("new");
    // The path runs through a plain file, so no folder can exist there and creation fails whatever
    // rights the user has.
    const QString unwritable = dir.write("plain", "x") + "/below/x.mdb";
    const struct {
        const char* name;
        QString choice;
        bool created;
        QStringList messages;
    } cases[] = {
        {"cancel", "", false, {}},
        {"existing file untouched", existing, false, {messages::DatabaseExists}},
        {"no extension added", fresh, true, {}},
        {"engine cannot create", unwritable, false, {messages::CreateFailed}}, // and the reason
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.closeCurrentDatabase();
        prompt.shown.clear();
        dialog.choices = {c.choice};
        EXPECT_EQ(newDatabase(state, dialog, prompt, dir.path()), c.created);
        const QStringList told = prompt.texts();
        // Must stop the test on a mismatch, since the loop below indexes both lists with the same
        // k.
        ASSERT_EQ(told.size(), c.messages.size());
        for (qsizetype k = 0; k < told.size(); ++k)
            EXPECT_TRUE(told[k].startsWith(c.messages[k])) << told[k].toStdString();
        // A creation failure carries the engine's own text after the fixed prefix, which is why
        // messages are compared by their start and the length is checked here.
        if (c.messages == QStringList{messages::CreateFailed}) {
            EXPECT_GT(told[0].size(), messages::CreateFailed.size()) << "the engine's reason";
        }
        EXPECT_EQ(state.currentDatabase() != nullptr, c.created);
    }
    EXPECT_EQ(dir.read("old.mdb"), QByteArray("keep me"));
    // The chosen name "new" is used as typed, without ".mdb" added.
    EXPECT_TRUE(QFileInfo(fresh).isFile());
    EXPECT_FALSE(QFileInfo::exists(fresh + ".mdb"));
}

// Both commands set up the shared dialog as they need it; what they set stays
// for the next caller.
TEST_F(OpenDatabaseCommands, DialogSettings) {
    // Values the commands must overwrite: had they left these alone, the checks below would fail.
    dialog.filterIndex = 2;
    dialog.cancelError = false;
    // Two cancels, one for each command; the settings are recorded although nothing is opened or
    // created.
    dialog.choices = {"", ""};
    openDatabase(state, false, {}, dialog, prompt, dir.path());
    newDatabase(state, dialog, prompt, dir.path());
    ASSERT_EQ(dialog.shown.size(), 2);
    for (const auto& s : dialog.shown) {
        EXPECT_EQ(s.filter, "Microsoft Access(*.mdb)|*.mdb|All Files(*.*)|*.*");
        EXPECT_EQ(s.filterIndex, 1);
        EXPECT_EQ(s.initDir, dir.path());
        EXPECT_TRUE(s.cancelError);
    }
    EXPECT_FALSE(dialog.shown[0].save);
    EXPECT_EQ(dialog.shown[0].title, "打开数据库文件");
    EXPECT_TRUE(dialog.shown[1].save);
    EXPECT_EQ(dialog.shown[1].title, "输入新建数据库名称");
    // The title left in the dialog is that of the later command.
    EXPECT_EQ(dialog.dialogTitle, "输入新建数据库名称");
    EXPECT_TRUE(dialog.cancelError);
}

// The field-attribute file of a database is its name with ".ini": a database
// that is itself that file would be overwritten by the first attribute write.
// Neither command takes such a path, and the file stays as it was.
TEST_F(OpenDatabaseCommands, RefuseADatabaseThatIsItsOwnAttributeFile) {
    const QString made = dir.file("made.mdb");
    ASSERT_EQ(state.createDatabaseFile(made), CreateResult::Created);
    state.closeCurrentDatabase();
    // These are copies of a real database, so a refusal can only come from the name, whatever the
    // case of its extension.
    for (const char* name : {"db.ini", "DB2.INI", "db3.Ini"})
        ASSERT_TRUE(QFile::copy(made, dir.file(name)));
    // A link named like the attribute file of the database it leads to.
    ASSERT_TRUE(QFile::copy(made, dir.file("linked.mdb")));
    // Here the names differ and only following the link shows the clash: the attribute file of
    // linked.mdb is linked.ini, which leads back to linked.mdb.
    ASSERT_TRUE(QFile::link(dir.file("linked.mdb"), dir.file("linked.ini")));
    const QByteArray before = dir.read("db.ini");

    for (const char* name : {"db.ini", "DB2.INI", "db3.Ini", "linked.mdb", "linked.ini"}) {
        SCOPED_TRACE(name);
        prompt.shown.clear();
        EXPECT_FALSE(openDatabase(state, true, dir.file(name), dialog, prompt, dir.path()));
        EXPECT_EQ(prompt.texts(), QStringList{messages::OwnAttributeFile});
        EXPECT_EQ(state.currentDatabase(), nullptr);
    }
    // db.ini already exists, yet the message is OwnAttributeFile and not DatabaseExists, so the
    // name is judged first.
    for (const char* name : {"new.ini", "NEW.INI", "db.ini"}) {
        SCOPED_TRACE(name);
        prompt.shown.clear();
        dialog.choices = {dir.file(name)};
        EXPECT_FALSE(newDatabase(state, dialog, prompt, dir.path()));
        EXPECT_EQ(prompt.texts(), QStringList{messages::OwnAttributeFile});
        EXPECT_EQ(state.currentDatabase(), nullptr);
    }
    // Refusal must come before anything is created on disk.
    EXPECT_FALSE(QFileInfo::exists(dir.file("new.ini")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("NEW.INI")));
    EXPECT_EQ(dir.read("db.ini"), before);
    // The state refuses such paths itself, so callers that bypass the two commands get the same
    // answer.
    EXPECT_EQ(state.openDatabaseFile(dir.file("db.ini")), OpenResult::OwnAttributeFile);
    EXPECT_EQ(state.createDatabaseFile(dir.file("new.ini")), CreateResult::OwnAttributeFile);
    EXPECT_EQ(state.openDatabaseFile(made), OpenResult::Opened) << "the ordinary name still opens";
}

} // namespace
