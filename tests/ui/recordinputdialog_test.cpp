/*
 * Tests the form that adds or changes one record, at two levels. One fixture builds the form
 * directly from a list of field descriptions and a small database, then calls its click handlers
 * and sends it keys to check captions, limits, the dictionary list and movement between boxes. The
 * other starts the main window, browses a table and triggers the browser's commands, so that typed
 * text passes through form, storage and grid. A form opened by such a command is modal, so the
 * callback that fills it has to be registered before the command is triggered.
 */
#include "cli/clirun.h"
#include "db/databasestate.h"
#include "grid/ui/gridview.h"
#include "records/inputform.h"
#include "records/ui/recordbrowserwindow.h"
#include "records/ui/recordinputdialog.h"
#include "settings/settings.h"
#include "support/qtprint.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"
#include "ui/uifixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

class InputFormTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on with a null db.
    // The database has to be created before currentDatabase() is asked for it.
    void SetUp() override {
        state.initWorkspace();
        ASSERT_EQ(state.createDatabaseFile(dir.file(QStringLiteral("study.mdb"))),
                  CreateResult::Created);
        db = state.currentDatabase();
        db->createTable(QStringLiteral("Sex"), {{QStringLiteral("code"), engine::Text, 2},
                                                {QStringLiteral("text"), engine::Text, 10}});
        db->insertRow(QStringLiteral("Sex"), {QStringLiteral("1"), QStringLiteral("男")});
        db->insertRow(QStringLiteral("Sex"), {QStringLiteral("2"), QStringLiteral("女")});
    }

    // The last member names a dictionary table. The final entry says "sex" where the table is
    // "Sex", to show that the match is case-sensitive. Tests address these fields by position, so
    // a new one belongs at the end.
    static QList<FieldInfo> someFields() {
        return {{QStringLiteral("ID"), engine::Text, 8, QStringLiteral("编号"), {}, {}},
                {QStringLiteral("sex"), engine::Text, 4, QStringLiteral("性别"), {}, "Sex"},
                {QStringLiteral("sex2"), engine::Text, 4, {}, {}, "Sex"},
                {QStringLiteral("photo"), engine::Text, 20, {}, FileFlag, {}},
                {QStringLiteral("born"), engine::Date, 8, {}, {}, {}},
                {QStringLiteral("n"), engine::Integer, 2, {}, {}, {}},
                {QStringLiteral("other"), engine::Text, 4, {}, {}, "sex"}};
    }

    // The form starts with one empty text per field and has no parent, so the returned pointer is
    // its only owner.
    std::unique_ptr<RecordInputDialog> form(const QList<FieldInfo>& fields, bool modify = false) {
        RecordFormRequest r;
        r.caption = QStringLiteral("添加新的记录");
        r.confirmCaption = QStringLiteral("添加[&A]");
        r.modify = modify;
        r.fields = fields;
        r.texts = QStringList(fields.size());
        return std::make_unique<RecordInputDialog>(r, db, settings, prompt, fileDialog, nullptr);
    }

    // Members are destroyed in reverse order: the form's collaborators and the database state go
    // before the directory that holds the database file.
    test::TempDir dir;
    DatabaseState state;
    // Borrowed from state, which has to outlive its use; never deleted here.
    engine::Database* db = nullptr;
    Settings settings;
    test::ScriptedPrompt prompt;
    test::ScriptedFileDialog fileDialog;
};

TEST_F(InputFormTest, BuildsOneColouredCaptionAndLimitedBoxPerField) {
    auto f = form(someFields());
    ASSERT_EQ(f->boxes().size(), 7);
    const QColor red(255, 0, 0), purple(160, 0, 192), black(Qt::black);
    // Red marks a field that names a dictionary, purple a linked file. Field 6 is red too,
    // although no table matches its dictionary name: the colour follows the description, not the
    // database.
    const QList<QColor> colours = {black, red, red, purple, black, black, red};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(f->captions()[i]->text(), someFields()[i].name);
        EXPECT_EQ(f->captions()[i]->palette().color(QPalette::WindowText), colours[i]) << i;
    }
    // A text box takes the field's length. The date box allows 10 characters, enough for
    // 2004-02-29, not the stored length of 8; the two-byte integer allows 6, enough for -32768.
    EXPECT_EQ(f->boxes()[0]->maxLength(), 8);
    EXPECT_EQ(f->boxes()[4]->maxLength(), 10);
    EXPECT_EQ(f->boxes()[5]->maxLength(), 6);
    // The form is never shown here, so isVisible() would be false either way; isVisibleTo() tells
    // whether the bar would appear along with the form.
    EXPECT_FALSE(f->scrollBar()->isVisibleTo(f.get()));

    // Thirty fields need the scroll bar; a change's sheet is 16 pixels shorter.
    QList<FieldInfo> many;
    for (int i = 0; i < 30; ++i)
        many.append({QStringLiteral("f%1").arg(i), engine::Text, 10, {}, {}, {}});
    auto added = form(many);
    auto changed = form(many, true);
    EXPECT_TRUE(added->scrollBar()->isVisibleTo(added.get()));
    EXPECT_EQ(added->sheet()->height() - changed->sheet()->height(), 16);
    // The scroll value is in pixels and moves the sheet up by the same amount.
    added->scrollBar()->setValue(40);
    EXPECT_EQ(added->sheet()->y(), -40);
}

TEST_F(InputFormTest, PropertiesAndTheDictionaryReadOnce) {
    auto f = form(someFields());
    f->boxClicked(1);
    EXPECT_EQ(f->propertiesLabel()->text(),
              QStringLiteral("  字段属性  \n\n字段名称：sex\n\n字段标题：性别\n\n字段类型：Text\n\n"
                             "字段长度：4\n\n可从字典\"Sex\"中选择输入\n\n"));
    EXPECT_TRUE(f->dictionaryList()->isVisibleTo(f.get()));
    ASSERT_EQ(f->dictionaryList()->count(), 2);
    EXPECT_EQ(f->dictionaryList()->item(1)->text(), QStringLiteral("女"));
    f->boxClicked(2);
    // Fields 1 and 2 share the dictionary "Sex", so the second click is served from the first
    // read.
    EXPECT_EQ(f->dictionaryReads(), 1);
    // Emitting the signal stands in for a mouse click on the list. The entry goes to the box
    // clicked last, number 2, and it is the text column that arrives, not the code "2".
    emit f->dictionaryList()->itemClicked(f->dictionaryList()->item(1));
    EXPECT_EQ(f->boxes()[2]->text(), QStringLiteral("女"));
    f->boxClicked(0);
    EXPECT_FALSE(f->dictionaryList()->isVisibleTo(f.get()));
    // "sex" is no table of exactly that name: no list.
    f->boxClicked(6);
    EXPECT_FALSE(f->dictionaryList()->isVisibleTo(f.get()));
    f->boxClicked(3);
    EXPECT_TRUE(
        f->propertiesLabel()->text().contains(QStringLiteral("双击鼠标左键可以选择文件名")));
    // No key typed yet: the file picker does not open.
    f->boxDoubleClicked(3);
    EXPECT_TRUE(prompt.shown.isEmpty());
    // A key, but no linked-file folder.
    f->boxes()[0]->setText(QStringLiteral("A1"));
    f->boxDoubleClicked(3);
    EXPECT_EQ(prompt.texts(), QStringList({"图象文件目录不存在。"}));
}

TEST_F(InputFormTest, KeysMoveBetweenBoxesAndDatesAreNormalised) {
    auto f = form(someFields());
    f->show();
    f->activateWindow();
    // Key focus is only given within an active window, so the hasFocus() checks below depend on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    QLineEdit* date = f->boxes()[4];
    date->setFocus();
    QTest::keyClicks(date, QStringLiteral("2004/2/29"));
    QTest::keyClick(date, Qt::Key_Return);
    EXPECT_EQ(date->text(), QStringLiteral("2004-02-29"));
    EXPECT_TRUE(f->boxes()[5]->hasFocus());
    EXPECT_FALSE(f->confirmed());
    QTest::keyClick(f->boxes()[5], Qt::Key_Up);
    EXPECT_TRUE(date->hasFocus());
    // A text that is no date, or a stored date with its time of day (a change
    // shows it whole), stays as it is.
    date->setMaxLength(19);
    // 2005 is no leap year, so the first text is no date. The second is 19 characters long, and
    // setText() would cut it at the former limit of 10.
    for (const QString& kept :
         {QStringLiteral("2005-02-29"), QStringLiteral("2005-03-04 08:05:00")}) {
        date->setFocus();
        date->setText(kept);
        QTest::keyClick(date, Qt::Key_Down);
        EXPECT_EQ(date->text(), kept);
    }
    // Movement wraps around: Enter in the last box leads to the first, and Up in the first leads
    // back to the last.
    f->boxes()[6]->setFocus();
    QTest::keyClick(f->boxes()[6], Qt::Key_Enter);
    EXPECT_TRUE(f->boxes()[0]->hasFocus());
    QTest::keyClick(f->boxes()[0], Qt::Key_Up);
    EXPECT_TRUE(f->boxes()[6]->hasFocus());
    // The keys are sent straight to box 0, whichever box has the focus; the ninth is dropped by
    // the limit of 8.
    QTest::keyClicks(f->boxes()[0], QStringLiteral("123456789"));
    EXPECT_EQ(f->boxes()[0]->text().size(), 8);
}

class RecordCommandsWindowTest : public test::MainWindowFixture {};

// Confirming a record that cannot be stored keeps the form open with what
// was typed; the message names the field and the reason.
TEST_F(RecordCommandsWindowTest, RefusedRecordKeepsTheFormOpenWithWhatWasTyped) {
    const QString path = test::makeDatabase(dir.file(QStringLiteral("study.mdb")),
                                            {{QStringLiteral("p"),
                                              {{QStringLiteral("ID"), engine::Text, 10},
                                               {QStringLiteral("体重"), engine::Double, 8},
                                               {QStringLiteral("born"), engine::Date, 8},
                                               {QStringLiteral("ok"), engine::Boolean, 1}},
                                              {}}});
    RecordBrowserWindow* f = startBrowsing(path, QStringLiteral("p"));
    ASSERT_NE(f, nullptr);
    const QStringList typed = {"P1", "六十", "2005-2-30", "是"};
    // Set at the end of the callback, so a form that never opened, or an assertion that left the
    // callback early, fails the test.
    bool checked = false;
    test::whenModal<RecordInputDialog>([&](RecordInputDialog* form) {
        // The Yes/No box says what it takes.
        const auto* hint = form->findChild<QLabel*>(QStringLiteral("YesNoHint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->text(), QStringLiteral("是/否"));
        EXPECT_LT(form->boxes()[3]->geometry().right(), hint->x());
        for (int i = 0; i < typed.size(); ++i)
            form->boxes()[i]->setText(typed[i]);
        auto* confirm = form->findChild<QPushButton*>(QStringLiteral("Command1"));
        // Two entries are wrong, but each refusal reports only the first one met, in field order:
        // the weight now, the date on the next click. The focus moves to the box at fault.
        confirm->click();
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->texts(), typed);
        EXPECT_EQ(form->focusWidget(), form->boxes()[1]);
        form->boxes()[1]->setText(QStringLiteral("60"));
        confirm->click();
        EXPECT_TRUE(form->isVisible());
        // A refused date is left as typed, not normalised or cleared.
        EXPECT_EQ(form->boxes()[2]->text(), QStringLiteral("2005-2-30"));
        form->boxes()[2]->setText(QStringLiteral("2005-2-28"));
        confirm->click();
        EXPECT_FALSE(form->isVisible());
        checked = true;
    });
    action(f, "idm_AddRecord")->trigger();
    EXPECT_TRUE(checked);
    EXPECT_EQ(prompt.texts(), QStringList({"体重：'六十' 不是数字", "born：'2005-2-30' 不是日期"}));
    // Stored values come back in their display form: 2005-2-28 gains its zero and 是 reads True.
    EXPECT_EQ(test::shownAsCliPrints(*f->view()),
              QStringLiteral("序号\tID\t体重\tborn\tok\n1\tP1\t60\t2005-02-28\tTrue\n"));
}

// The browser's record commands through the input form, then morvane-cli
// show prints what the browser window shows.
TEST_F(RecordCommandsWindowTest, FormCommandsAndShowAgree) {
    const QString path =
        test::makeDatabase(dir.file(QStringLiteral("study.mdb")),
                           {{QStringLiteral("p"),
                             {{QStringLiteral("ID"), engine::Text, 10},
                              {QStringLiteral("name"), engine::Text, 40},
                              {QStringLiteral("born"), engine::Date, 8},
                              {QStringLiteral("note"), engine::Memo, 0}},
                             {{QStringLiteral("A1"), QStringLiteral("a"),
                               QStringLiteral("2001-01-01"), QStringLiteral("m")}}}});
    RecordBrowserWindow* f = startBrowsing(path, QStringLiteral("p"));
    ASSERT_NE(f, nullptr);

    test::whenModal<RecordInputDialog>([](RecordInputDialog* form) {
        // Both kinds of quote and a Chinese character have to reach the table unchanged; the note
        // is left empty.
        const QStringList typed = {"B2", "it's \"王\"", "2004/2/29", ""};
        for (int i = 0; i < typed.size(); ++i)
            form->boxes()[i]->setText(typed[i]);
        form->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    });
    action(f, "idm_AddRecord")->trigger();
    // The change applies to the pressed row. Row 0 holds the titles, so 1 is the record A1.
    f->browser().pressedRow = 1;
    test::whenModal<RecordInputDialog>([](RecordInputDialog* form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("修改现有记录"));
        EXPECT_EQ(form->boxes()[0]->text(), QStringLiteral("A1"));
        // Changing the key has to update the same record: Z1 keeps the name and date of A1, and no
        // third row appears.
        form->boxes()[0]->setText(QStringLiteral("Z1"));
        form->boxes()[3]->clear();
        form->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    });
    action(f, "idm_ModifyRecord")->trigger();
    EXPECT_TRUE(prompt.shown.isEmpty()) << prompt.texts().join(u'|').toStdString();

    const QString shown = test::shownAsCliPrints(*f->view());
    // The two empty notes differ: one cleared by a change shows as nothing, one left empty on
    // adding shows as a single space.
    EXPECT_EQ(shown, QStringLiteral("序号\tID\tname\tborn\tnote\n"
                                    "1\tZ1\ta\t2001-01-01\t\n"
                                    "2\tB2\tit's \"王\"\t2004-02-29\t \n"));
    // The command-line run opens the database by its path while the browser is still open, so the
    // records must already be stored in the file by then.
    const test::CliRun r = test::runCli(dir.path(), {QStringLiteral("show"), path, "p"});
    EXPECT_EQ(r.out, shown) << r.err.toStdString();
}

} // namespace
