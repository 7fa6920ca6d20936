// Two programs with the same table open in their record browsers, on a
// database file and on a server study alike.

#include "engine/enginefixture.h"
#include "records/browser.h"
#include "records/recordcommands.h"
#include "records/tablewatch.h"
#include "support/scriptedprompt.h"

using namespace morvane;
using namespace morvane::engine;

namespace {

TEST_F(EngineTest, TheSecondBrowserToModifyARecordIsRefusedAndShowsTheNewValues) {
    // The same steps run on a native file and on a server study, so both stores must refuse alike.
    for (const QString& where : {dir.file(QStringLiteral("t.mdb")), location()}) {
        {
            auto db = Workspace().createDatabase(where);
            makeKeyed(*db, QStringLiteral("p"),
                      {{QStringLiteral("ID"), Text, 10}, {QStringLiteral("name"), Text, 20}});
            db->insertRow(QStringLiteral("p"), {QStringLiteral("a1"), QStringLiteral("张")});
        }
        // Each browser gets a connection of its own, as two programs would have.
        auto first = Workspace().openDatabase(where);
        auto second = Workspace().openDatabase(where);
        test::ScriptedPrompt prompt;
        const auto browse = [&](Database& db) {
            auto b = std::make_unique<RecordBrowser>(&db);
            EXPECT_TRUE(b->openTable(db.tableDefPosition(QStringLiteral("p")), prompt));
            b->showAllRecords();
            // Row 0 is the heading, so row 1 is the only record.
            b->pressedRow = 1;
            return b;
        };
        // Both browsers read the record before either modifies it: the second still holds 张 when
        // the first writes 李.
        auto one = browse(*first);
        auto two = browse(*second);
        // Builds a form that answers at once: it hands back the first text, the ID, as the request
        // gave it and puts the given name second.
        const auto typed = [](const QString& name) -> RecordForm {
            return [name](const RecordFormRequest& r) -> std::optional<QStringList> {
                return QStringList{r.texts[0], name};
            };
        };
        EXPECT_EQ(modifyRecord(*one, typed(QStringLiteral("李")), prompt),
                  RecordCommandResult::Done);
        EXPECT_EQ(modifyRecord(*two, typed(QStringLiteral("王")), prompt),
                  RecordCommandResult::Failed);
        // The refusal has to say which table, record and field were affected and which value is
        // there now.
        const QString told = prompt.texts().join(u'\n');
        for (const QString& named :
             {QStringLiteral("记录已被其他程序修改"), QStringLiteral("数据表 p"),
              QStringLiteral("ID = a1"), QStringLiteral("字段 name"), QStringLiteral("李")})
            EXPECT_TRUE(told.contains(named)) << told.toStdString();
        // The refused browser has taken 李 into its own row, while the table keeps what the first
        // one wrote. That refreshed row is what lets the same modification succeed below.
        EXPECT_EQ(rowTexts(*two, 1), QStringList({"a1", "李"})) << where.toStdString();
        EXPECT_EQ(rowsOf(*first, QStringLiteral("p")), QStringList({"a1|李"}));
        // Seeing the new value, the second may change it.
        EXPECT_EQ(modifyRecord(*two, typed(QStringLiteral("王")), prompt),
                  RecordCommandResult::Done);
        EXPECT_EQ(rowsOf(*first, QStringLiteral("p")), QStringList({"a1|王"}));
    }
}

} // namespace

namespace {

// A browser is told, once, when another program changed its table since it
// read it; its own changes, noted as it makes them, are no news.
TEST_F(EngineTest, ABrowserIsToldOnceOfAnotherProgramsChange) {
    for (const QString& where : {dir.file(QStringLiteral("w.mdb")), location()}) {
        auto own = Workspace().createDatabase(where);
        own->createTable(QStringLiteral("p"), {{QStringLiteral("n"), Long, 4}});
        auto other = Workspace().openDatabase(where);
        TableWatch watch;
        // From here on, changes are measured against the table as it stands at this reset.
        watch.reset(own.get(), QStringLiteral("p"));
        EXPECT_TRUE(watch.changedSinceRead().isEmpty());
        own->insertRow(QStringLiteral("p"), {qint64(1)});
        // Resetting after the own insert counts that insert as read; the question after it then
        // finds nothing new.
        watch.reset(own.get(), QStringLiteral("p"));
        EXPECT_TRUE(watch.changedSinceRead().isEmpty());

        other->insertRow(QStringLiteral("p"), {qint64(2)});
        // Asking also uses the notice up: the second question, with no change in between, gets an
        // empty text.
        const QString notice = watch.changedSinceRead();
        EXPECT_TRUE(notice.contains(QStringLiteral("数据表 p 已被其他程序修改")))
            << notice.toStdString();
        EXPECT_TRUE(watch.changedSinceRead().isEmpty());
        // A change of structure is news as well as a new record, and an earlier notice does not
        // silence the next one.
        other->appendField(QStringLiteral("p"), {QStringLiteral("m"), Long, 4});
        EXPECT_FALSE(watch.changedSinceRead().isEmpty()) << where.toStdString();
    }
}

} // namespace
