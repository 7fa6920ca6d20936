/*
 * Checks how the program turns its arguments into one database path, asks before quitting and
 * finds its help file. The quit test feeds scripted answers to the prompt and then looks at the
 * settings file on disk.
 */
#include "app/frame.h"
#include "settings/settings.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

TEST(Frame, commandLinePath) {
    const struct {
        QStringList arguments;
        const char* path;
    } cases[] = {
        {{}, ""},
        {{"   "}, ""},
        {{" ", "  "}, ""},
        {{"/data/a.mdb"}, "/data/a.mdb"},
        {{"  /data/a.mdb  "}, "/data/a.mdb"},
        // Several words are one path; quotes stay part of it.
        {{"/data/my", "study.mdb"}, "/data/my study.mdb"},
        {{"\"/data/a.mdb\""}, "\"/data/a.mdb\""},
        // Only blanks are trimmed.
        {{"\t/a.mdb"}, "\t/a.mdb"},
    };
    // The arguments are joined with single blanks before trimming: " " and "  " become four blanks
    // and then an empty path.
    for (const auto& c : cases)
        EXPECT_EQ(commandLinePath(c.arguments), QString::fromUtf8(c.path))
            << c.arguments.join('|').toStdString();
}

TEST(Frame, QuitWritesSettingsOnlyOnYes) {
    test::TempDir dir;
    Settings s;
    s.tableCanModify = 1;
    test::ScriptedPrompt prompt;
    // Answers are used in order: the first call is refused, the second accepted.
    prompt.answers = {false, true};
    EXPECT_FALSE(confirmQuit(prompt, s, dir.path()));
    EXPECT_FALSE(QFileInfo::exists(settingsFilePath(dir.path())));
    EXPECT_TRUE(confirmQuit(prompt, s, dir.path()));
    // Read back into a fresh object, so the 1 can only come from the file.
    Settings back;
    loadSettings(back, dir.path());
    EXPECT_EQ(back.tableCanModify, 1);
    ASSERT_EQ(prompt.shown.size(), 2);
    EXPECT_TRUE(prompt.shown[0].question);
    EXPECT_EQ(prompt.shown[0].title, "提示用户");
    EXPECT_EQ(prompt.shown[0].text, "确实要退出Morvane系统吗？");
    EXPECT_EQ(prompt.shown[0].icon, Prompt::Icon::Question);
}

TEST(Frame, HelpFileBesideTheProgram) {
    EXPECT_EQ(helpFilePath("/opt/morvane"), "/opt/morvane/Morvane.html");
    // The root already ends in a separator and gets no second one.
    EXPECT_EQ(helpFilePath("/"), "/Morvane.html");
}

} // namespace
