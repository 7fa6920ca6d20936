/*
 * Checks that a record's linked files follow its key through modify, delete and add, and that a
 * key shared by several records is never acted on without naming the row. The fixture makes one
 * small table and an empty folder for its files; the tests then put files there, run a verb and
 * compare both sides. Records are read back through show, while the folder is listed directly, so
 * a verb that changes only one of the two is noticed. Nothing is reset between the steps of a
 * test, so each step starts from what the one before left.
 */
#include "clirun.h"
#include "db/fieldattributes.h"
#include "support/qtprint.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

// P003 belongs to one record and P007 to two, so both the plain and the shared key are at hand.
class KeyVerbsTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace engine;
        // The text in the cell is only a claim: no file exists until a test calls link.
        const QString files = QStringLiteral("2 个文件");
        test::makeDatabase(db, {{QStringLiteral("p"),
                                 {{QStringLiteral("ID"), Text, 10},
                                  {QStringLiteral("name"), Text, 20},
                                  {QStringLiteral("photo"), Text, 20}},
                                 {{QStringLiteral("P003"), QStringLiteral("a"), files},
                                  {QStringLiteral("P007"), QStringLiteral("b"), files},
                                  {QStringLiteral("P007"), QStringLiteral("c"), files}}}});
        // Without this flag photo would be an ordinary text field, and no file would belong to a
        // record.
        ASSERT_TRUE(writeFieldAttribute(db, QStringLiteral("p"),
                                        {QStringLiteral("photo"), Text, 20, {}, FileFlag, {}}));
        // Files of table p in study.mdb belong in study_p, the database's base name and the
        // table's name joined by an underscore.
        QDir().mkpath(dir.file(QStringLiteral("study_p")));
    }
    test::CliRun cli(const QStringList& args) { return test::runCli(dir.path(), args); }
    // The keys and names as show prints them, one "key name" per record.
    QStringList records() {
        const test::CliRun r = cli({QStringLiteral("show"), db, QStringLiteral("p")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QStringList out;
        // Skipping empty parts drops the one after the last line end, and mid(1) drops the
        // headings.
        for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts).mid(1)) {
            const QStringList cells = line.split(u'\t');
            // Cell 0 is the row number: a line with the cells 1, P003, a, 2 个文件 gives "P003 a".
            // value() yields an empty string for a missing cell, so a short line shows up as a
            // failed comparison.
            out << cells.value(1) + u' ' + cells.value(2);
        }
        return out;
    }
    // Each file holds its own name as content, so none is empty.
    void link(const QStringList& names) {
        for (const QString& name : names)
            dir.write(QStringLiteral("study_p/") + name, name.toUtf8());
    }
    // Lists plain files only, so the subfolder for deleted files does not appear, and sorts by
    // name to give a fixed order to compare.
    QStringList files(const QString& sub = {}) const {
        return QDir(dir.file(QStringLiteral("study_p/") + sub)).entryList(QDir::Files, QDir::Name);
    }

    // Must stay above db, whose initial value is built from it: members are initialised in the
    // order they are declared.
    test::TempDir dir;
    const QString db = dir.file(QStringLiteral("study.mdb"));
};

TEST_F(KeyVerbsTest, KeyChangeRenamesDeleteMovesAsideNewRecordStartsWithout) {
    const QString P = QStringLiteral("p");
    // Two files of one record with different numbers and endings; a key change must keep both
    // parts of the name.
    link({"P003_photo_0.jpg", "P003_photo_1.doc"});
    test::CliRun r =
        cli({QStringLiteral("modify"), db, P, QStringLiteral("P003"), QStringLiteral("ID=P013")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(files(), QStringList({"P013_photo_0.jpg", "P013_photo_1.doc"}));

    // A name that is taken refuses the change: records and files stay.
    link({"P020_photo_1.doc"});
    // No record has the key P020, only a stray file. The name P020_photo_0.jpg would be free, yet
    // that file is not renamed either: one clash stops the whole change.
    r = cli({QStringLiteral("modify"), db, P, QStringLiteral("P013"), QStringLiteral("ID=P020")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("提示用户: 关联文件 P020_photo_1.doc 已经存在，"
                                    "关键字不能从 P013 改为 P020。\n"));
    EXPECT_EQ(files(), QStringList({"P013_photo_0.jpg", "P013_photo_1.doc", "P020_photo_1.doc"}));
    EXPECT_EQ(records(), QStringList({"P013 a", "P007 b", "P007 c"}));

    r = cli({QStringLiteral("delete"), db, P, QStringLiteral("P013"), QStringLiteral("--yes")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The doubled backslash stands for a backslash and an n in the output, so the question and the
    // note about the files stay on one line.
    EXPECT_EQ(r.err, QStringLiteral("提醒用户: 确实要删除 ID = P013 的记录吗？\\n"
                                    "这条记录的 2 个关联文件将一同移入“已删除”文件夹。\n"));
    // The stray P020 file belongs to another key and stays where it is.
    EXPECT_EQ(files(), QStringList({"P020_photo_1.doc"}));
    EXPECT_EQ(files(QStringLiteral("已删除")),
              QStringList({"P013_photo_0.jpg", "P013_photo_1.doc"}));

    // A new record with the old key: the file check finds none of its files.
    r = cli({QStringLiteral("add"), db, P, QStringLiteral("P013"), QStringLiteral("new"),
             QStringLiteral("2 个文件")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The new record claims two files, but those of the old P013 were moved away, so the check
    // turns its cell into a single blank.
    r = cli({QStringLiteral("check-files"), db, P, QStringLiteral("--query"), QStringLiteral("ID"),
             QStringLiteral("="), QStringLiteral("P013")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("\tP013\tnew\t \n"))) << r.out.toStdString();
}

TEST_F(KeyVerbsTest, SharedKeyNeedsTheRowAndActsOnThatRecordOnly) {
    const QString P = QStringLiteral("p");
    link({"P007_photo_0.jpg"});
    // Exit code 1 is for a request the records do not allow, 2 for arguments that are wrong in
    // themselves: two keys with one --row, or a row that is no number. For the latter only the
    // exit code is compared.
    const struct {
        QStringList args;
        int exitCode;
        const char* err;
    } cases[] = {
        {{"modify", db, P, "P007", "name=x"},
         1,
         "提示用户: ID = P007 由 2 条记录共用（第 2、3 条），请用 --row 指定其中的一条。\n"},
        {{"delete", db, P, "P007", "--yes"},
         1,
         "提示用户: ID = P007 由 2 条记录共用（第 2、3 条），请用 --row 指定其中的一条。\n"},
        {{"modify", db, P, "P007", "--row", "1", "name=x"},
         1,
         "提示用户: 第 1 条记录的 ID 是“P003”，不是“P007”。\n"},
        {{"modify", db, P, "P007", "--row", "9", "name=x"},
         1,
         "提示用户: 数据表 p 没有第 9 条记录。\n"},
        {{"delete", db, P, "P007", "P003", "--row", "2", "--yes"}, 2, nullptr},
        {{"modify", db, P, "P007", "--row", "two", "name=x"}, 2, nullptr},
    };
    for (const auto& c : cases) {
        const test::CliRun r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(u' ').toStdString();
        if (c.err) {
            EXPECT_EQ(r.err, QString::fromUtf8(c.err)) << c.args.join(u' ').toStdString();
        }
    }
    // All six requests were refused, the deletions with --yes among them, so the table is as it
    // was.
    EXPECT_EQ(records(), QStringList({"P003 a", "P007 b", "P007 c"}));

    // Rows count from 1 over the table as show lists it, so row 3 is the record named c. The
    // notice on standard error goes with a successful run.
    test::CliRun r = cli({QStringLiteral("modify"), db, P, QStringLiteral("P007"),
                          QStringLiteral("--row"), QStringLiteral("3"), QStringLiteral("name=z")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QStringLiteral("提示用户: ID = P007 由 2 条记录共用，只修改选中的这一条。\n"));
    EXPECT_EQ(records(), QStringList({"P003 a", "P007 b", "P007 z"}));

    r = cli({QStringLiteral("delete"), db, P, QStringLiteral("P007"), QStringLiteral("--row"),
             QStringLiteral("2"), QStringLiteral("--yes")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(records(), QStringList({"P003 a", "P007 z"}));
    // The files stay with the record that keeps the key; deleting it now takes them.
    EXPECT_EQ(files(), QStringList({"P007_photo_0.jpg"}));
    // One record is left with P007, so the key alone is enough again.
    r = cli({QStringLiteral("delete"), db, P, QStringLiteral("P007"), QStringLiteral("--yes")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(files(QStringLiteral("已删除")), QStringList({"P007_photo_0.jpg"}));
}

} // namespace
