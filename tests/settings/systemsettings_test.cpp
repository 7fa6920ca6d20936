#include "settings/systemsettings.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QDir>
#include <gtest/gtest.h>
#include <optional>

using namespace morvane;
using morvane::test::ScriptedFileDialog;
using morvane::test::TempDir;

namespace {

// The Damics picker, third from the top.
constexpr int Damics = 2;

// The system settings dialog from loading to closing, one row per case: what
// the settings hold, what the user types and presses in the password box, does
// with the check box and chooses in the Damics picker (an empty choice is a
// cancel), and what the dialog and the settings show.
TEST(SystemSettingsDialogLogic, Cases) {
    const struct {
        const char* name;
        qint16 tableCanModify;
        const char* typed; // into the password box, then `key` goes down
        Qt::Key key;
        std::optional<bool> tick; // what the user does with the check box
        std::optional<QString> pick;
        // expected
        bool loadedChecked, loadedUnlocked, unlockedAfter;
        qint16 afterClose;
        QString damicsAfter;
    } cases[] = {
        {"locked load", 0, "", Qt::Key_unknown, true, {}, false, false, false, 0, "/opt/damics"},
        {"unlocked load, unticked",
         1,
         "",
         Qt::Key_unknown,
         false,
         {},
         true,
         true,
         true,
         0,
         "/opt/damics"},
        {"unlocked load, kept", 7, "", Qt::Key_unknown, {}, {}, true, true, true, 1, "/opt/damics"},
        {"word in capitals with blanks, Enter",
         0,
         "  TOLVAM ",
         Qt::Key_Return,
         true,
         {},
         false,
         false,
         true,
         1,
         "/opt/damics"},
        {"second word, keypad Enter",
         0,
         "Brizent",
         Qt::Key_Enter,
         true,
         {},
         false,
         false,
         true,
         1,
         "/opt/damics"},
        {"word without Enter",
         0,
         "tolvam",
         Qt::Key_M,
         true,
         {},
         false,
         false,
         false,
         0,
         "/opt/damics"},
        {"wrong word",
         0,
         "tolvan",
         Qt::Key_Return,
         true,
         {},
         false,
         false,
         false,
         0,
         "/opt/damics"},
        {"wrong word leaves an unlocked box",
         1,
         "x",
         Qt::Key_Return,
         {},
         {},
         true,
         true,
         true,
         1,
         "/opt/damics"},
        {"negative, closed locked",
         -3,
         "",
         Qt::Key_unknown,
         {},
         {},
         false,
         false,
         false,
         0,
         "/opt/damics"},
        {"picker cancelled",
         0,
         "",
         Qt::Key_unknown,
         {},
         QString(),
         false,
         false,
         false,
         0,
         "/opt/damics"},
        {"picker chosen",
         0,
         "",
         Qt::Key_unknown,
         {},
         "/usr/local/bin/damics-viewer",
         false,
         false,
         false,
         0,
         "/usr/local/bin/damics-viewer"},
    };
    TempDir t;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        loadSettings(settings, t.path()); // no file: the default words
        settings.tableCanModify = c.tableCanModify;
        settings.damicsExeFile = "/opt/damics";
        SystemSettingsEditor editor(settings);
        EXPECT_EQ(editor.checked(), c.loadedChecked);
        EXPECT_EQ(editor.unlocked(), c.loadedUnlocked);
        EXPECT_EQ(editor.label(Damics), "/opt/damics");

        if (c.key != Qt::Key_unknown)
            editor.passwordKeyDown(c.key, QString::fromUtf8(c.typed));
        EXPECT_EQ(editor.unlocked(), c.unlockedAfter);
        if (c.tick)
            editor.setChecked(*c.tick);
        if (c.pick) {
            ScriptedFileDialog dialog;
            dialog.fileName = "/elsewhere/left-by-another-command.mdb";
            dialog.choices = {*c.pick};
            EXPECT_EQ(editor.pickProgram(Damics, dialog), !c.pick->isEmpty());
            ASSERT_EQ(dialog.shown.size(), 1);
            EXPECT_EQ(dialog.shown[0].filter, "DAMICS执行文件|*|All Files(*.*)|*.*");
            EXPECT_EQ(dialog.shown[0].title, "打开DAMICS数据处理可执行文件");
            EXPECT_EQ(dialog.shown[0].filterIndex, 1);
            EXPECT_EQ(dialog.shown[0].initDir, QDir::currentPath());
            EXPECT_TRUE(dialog.shown[0].cancelError);
        }
        EXPECT_EQ(settings.damicsExeFile, c.damicsAfter);
        EXPECT_EQ(editor.label(Damics), c.damicsAfter);
        // The box alone never changes the setting; closing stores it.
        EXPECT_EQ(settings.tableCanModify, c.tableCanModify);
        editor.close();
        EXPECT_EQ(settings.tableCanModify, c.afterClose);
    }
}

// Each picker sets its own program and no other, under its own title.
TEST(SystemSettingsDialogLogic, EachPickerSetsItsProgram) {
    const struct {
        QString Settings::*setting;
        const char* title;
    } expected[] = {
        {&Settings::spssProgram, "打开SPSS可执行文件"},
        {&Settings::pictureExeFile, "打开图象处理可执行文件"},
        {&Settings::damicsExeFile, "打开DAMICS数据处理可执行文件"},
        {&Settings::psgExeFile, "打开PSG RS621数据处理可执行文件"},
        {&Settings::yhhExeFile, "打开YuHai Holter数据处理可执行文件"},
        {&Settings::wordProcessor, "打开文字处理可执行文件"},
        {&Settings::spreadsheetProgram, "打开电子表格可执行文件"},
        {&Settings::textEditor, "打开文本编辑可执行文件"},
    };
    ASSERT_EQ(programPickers().size(), std::size(expected));
    for (int i = 0; i < int(std::size(expected)); ++i) {
        SCOPED_TRACE(i);
        Settings settings;
        SystemSettingsEditor editor(settings);
        ScriptedFileDialog dialog;
        dialog.choices = {"/opt/program"};
        ASSERT_TRUE(editor.pickProgram(i, dialog));
        EXPECT_EQ(dialog.shown[0].title, expected[i].title);
        // Programs have no ".EXE" ending: the first entry lists every file.
        EXPECT_TRUE(dialog.shown[0].filter.contains("执行文件|*|All Files(*.*)|*.*"));
        Settings others;
        others.*expected[i].setting = "/opt/program";
        for (const auto& e : expected)
            EXPECT_EQ(settings.*e.setting, others.*e.setting);
    }
}

} // namespace
