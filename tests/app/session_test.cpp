#include "app/session.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

// A session over a folder of its own that records what it announces, in order.
class SessionTest : public testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&session, &Session::databaseOpened, [this] { heard << "opened"; });
        QObject::connect(&session, &Session::aboutToCloseDatabase, [this] {
            // Browsers still read their counts here.
            heard << (session.currentDatabase() ? "closing" : "closing without database");
        });
        QObject::connect(&session, &Session::databaseClosed, [this] {
            heard << (session.currentDatabase() ? "closed but still open" : "closed");
        });
        QObject::connect(
            &session, &Session::tableRecordCountChanged,
            [this](const QString& t, qint64 n) { heard << t + "=" + QString::number(n); });
        QObject::connect(&session, &Session::tableListChanged, [this] { heard << "tables"; });
        QObject::connect(&session, &Session::settingsChanged, [this] { heard << "settings"; });
    }

    // Creates a database through the new-database command.
    bool create(const QString& name) {
        dialog.choices << dir.file(name);
        return session.newDatabase(dialog, prompt);
    }

    test::TempDir dir;
    Session session{dir.path()};
    test::ScriptedPrompt prompt;
    test::ScriptedFileDialog dialog;
    QStringList heard;
};

TEST_F(SessionTest, AnnouncesOpeningAndClosingTheDatabase) {
    EXPECT_TRUE(create("a.mdb"));
    ASSERT_NE(session.currentDatabase(), nullptr);
    session.closeDatabase();
    // A second close has nothing to close and says nothing.
    session.closeDatabase();
    EXPECT_EQ(heard, QStringList({"opened", "closing", "closed"}));
    EXPECT_EQ(session.currentDatabase(), nullptr);

    // The command-line path opens the same file again.
    EXPECT_TRUE(session.openDatabase(true, dir.file("a.mdb"), dialog, prompt));
    session.end();
    EXPECT_EQ(heard.mid(3), QStringList({"opened", "closing", "closed"}));
    EXPECT_FALSE(session.databaseState().hasWorkspace());
}

TEST_F(SessionTest, FailedOrCancelledCommandsAnnounceNothing) {
    EXPECT_FALSE(session.newDatabase(dialog, prompt)) << "cancelled";
    EXPECT_FALSE(session.openDatabase(true, dir.file("missing.mdb"), dialog, prompt));
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(prompt.texts(), QStringList({messages::OpenFailed + QStringLiteral("文件不存在：") +
                                           dir.file("missing.mdb")}));
}

// A closing browser frees its table; its count reaches the catalogue only when
// the browser had one to report.
TEST_F(SessionTest, BrowsersOpenAndClose) {
    ASSERT_TRUE(create("a.mdb"));
    heard.clear();
    session.tableBrowserOpened("病例");
    EXPECT_TRUE(session.openTables().isTableOpen("病例"));
    session.tableBrowserClosed("病例", 12);
    EXPECT_FALSE(session.openTables().isTableOpen("病例"));
    session.tableBrowserOpened("Ecg");
    session.tableBrowserClosed("ECG", std::nullopt);
    EXPECT_FALSE(session.openTables().isTableOpen("Ecg"));
    session.tableListEdited();
    session.settingsEdited();
    EXPECT_EQ(heard, QStringList({"病例=12", "tables", "settings"}));
}

} // namespace
