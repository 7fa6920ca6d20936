/*
 * Checks how a record's files are found by name and counted. A file name starts with the record's
 * identifier, an underscore and the field's name, so one pattern per extension, joined by
 * semicolons, picks out a record's files for one field. The listing cases run against real files
 * in a temporary directory. The count text is checked in both directions, written and read back.
 */
#include "files/linkedfiles.h"
#include "support/tempdir.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace morvane;

TEST(LinkedFilesTest, PatternsMatchIgnoringCase) {
    const struct {
        const char* name;
        const char* patterns;
        bool matches;
    } cases[] = {
        {"12_ECG_0.JPG", "12_ECG*.jpg", true},
        {"12_ecg_0.jpg", "12_ECG*.*", true},
        {"README", "*.*", true},
        {"a.doc", "*.jpg;*.DOC", true},
        {"a.docx", "*.doc", false},
        {"12_ECG_0.jpg", "12_EEG*.jpg", false},
        {"a1.txt", "a?.txt", true},
        {"a12.txt", "a?.txt", false},
        {"[x]_f_0.jpg", "[x]_f*.jpg", true}, // brackets are no class
        {"病人_照片_0.jpg", "病人_照片*.jpg", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchesFilePattern(QString::fromUtf8(c.name), QString::fromUtf8(c.patterns)),
                  c.matches)
            << c.name << " / " << c.patterns;
}

TEST(LinkedFilesTest, RecordPatternListsTheTenKinds) {
    const QString p = recordFilePattern(QStringLiteral("A001"), QStringLiteral("photo"));
    EXPECT_TRUE(p.startsWith(QStringLiteral("A001_photo*.jpg;A001_photo*.jpeg;A001_photo*.doc;")));
    EXPECT_TRUE(p.endsWith(QStringLiteral(";A001_photo*.yh;A001_photo*.hltpsg")));
    EXPECT_EQ(p.count(u';'), 9);
}

TEST(LinkedFilesTest, ListsARecordsFilesOnly) {
    test::TempDir dir;
    for (const char* name : {"12_ECG_0.jpg", "12_ECG_1.DOC", "12_EEG_0.doc", "1_ECG_0.doc",
                             "123_ECG_0.doc", "12_ECG_2.bmp", "other.doc"})
        dir.write(QString::fromUtf8(name), "x");
    const QString all = QStringLiteral("*.jpg;*.doc");
    // The identifier must match up to the underscore: 12 takes neither 1_ECG_0.doc nor
    // 123_ECG_0.doc.
    EXPECT_EQ(linkedFiles(dir.path(), QStringLiteral("12"), QStringLiteral("*.doc")),
              QStringList({"12_ECG_1.DOC", "12_EEG_0.doc"}));
    EXPECT_EQ(linkedFiles(dir.path(), QStringLiteral("12"), QStringLiteral("12_ECG*.*")),
              QStringList({"12_ECG_0.jpg", "12_ECG_1.DOC", "12_ECG_2.bmp"}));
    // The record pattern names its extensions, so 12_ECG_2.bmp is left out here although 12_ECG*.*
    // above took it.
    EXPECT_EQ(
        matchingFiles(dir.path(), recordFilePattern(QStringLiteral("12"), QStringLiteral("ECG"))),
        QStringList({"12_ECG_0.jpg", "12_ECG_1.DOC"}));
    // Starts as true so that the false below can come from the call alone.
    bool found = true;
    EXPECT_TRUE(matchingFiles(dir.file(QStringLiteral("none")), all, &found).isEmpty());
    EXPECT_FALSE(found);
}

TEST(LinkedFilesTest, FileCountText) {
    EXPECT_EQ(fileCountText(0), QStringLiteral(" "));
    EXPECT_EQ(fileCountText(3), QStringLiteral("3 个文件"));
    // Reading skips a leading blank and takes at most two digits, so "123 个文件" gives 12; text with
    // no leading number gives 0.
    const struct {
        const char* text;
        int count;
    } cases[] = {{"3 个文件", 3}, {" 12 个文件", 12}, {"99", 99}, {"123 个文件", 12}, {" ", 0},
                 {"", 0},         {"abc", 0},         {"1.6", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(fileCountFromText(QString::fromUtf8(c.text)), c.count) << c.text;
}
