#include "common/filedialog.h"
#include "support/scriptedprompt.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

TEST(FileDialog, CancelAndChoice) {
    test::ScriptedFileDialog d;
    d.fileName = "before";
    d.cancelError = true;
    d.choices = {"", "/tmp/a.mdb", ""};
    EXPECT_FALSE(d.showOpen());
    EXPECT_EQ(d.fileName, "before");
    EXPECT_TRUE(d.showSave());
    EXPECT_EQ(d.fileName, "/tmp/a.mdb");
    // Without the cancel flag a cancel is no failure, but leaves no name.
    d.cancelError = false;
    EXPECT_TRUE(d.showOpen());
    EXPECT_EQ(d.fileName, "");
}

TEST(FileDialog, ParseFilter) {
    const QList<FileFilter> f =
        parseFileFilter("Microsoft Access(*.mdb)|*.mdb|All Files(*.*)|*.*|Texts|*.txt;*.csv|Odd");
    ASSERT_EQ(f.size(), 4);
    EXPECT_EQ(f[0].description, "Microsoft Access(*.mdb)");
    EXPECT_EQ(f[0].patterns, QStringList({"*.mdb"}));
    EXPECT_EQ(f[1].patterns, QStringList({"*.*"}));
    EXPECT_EQ(f[2].patterns, QStringList({"*.txt", "*.csv"}));
    EXPECT_EQ(f[3].description, "Odd");
    EXPECT_EQ(f[3].patterns, QStringList({"*"}));
    EXPECT_TRUE(parseFileFilter("").isEmpty());
}

// The patterns the dialog gets must pick the same names as the program's own
// file patterns: letter case ignored, "*.*" every name.
TEST(FileDialog, CaseInsensitivePatterns) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.mdb", "a.mdb", true},           {"*.mdb", "B.MDB", true},     {"*.mdb", "c.Mdb", true},
        {"*.mdb", "d.mdbx", false},         {"*.*", "noextension", true}, {"*.*", "x.y", true},
        {"12_ECG*.*", "12_ecg1.dat", true}, {"*.jpg", "a.jpeg", false},
    };
    for (const auto& c : cases) {
        const QString p = caseInsensitivePattern(c.pattern);
        EXPECT_EQ(QDir::match(p, c.name), c.matches)
            << c.pattern << " " << c.name << " " << p.toStdString();
    }
}

} // namespace
