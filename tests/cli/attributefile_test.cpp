// The field-attribute file as morvane-cli leaves it: what the designer writes
// must come back whole from the table's field list.

#include "support/qtprint.h"
#include "support/tempdir.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class AttributeFileTest : public ::testing::Test {
protected:
    CliRun cli(const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(MORVANE_CLI),
                QStringList{QStringLiteral("--app-dir"), dir.path()} + args);
        p.waitForFinished(60000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    QString db() const { return dir.file(QStringLiteral("u.mdb")); }

    test::TempDir dir;
};

TEST_F(AttributeFileTest, CharactersGbkLacksKeepDescriptionsAndFlags) {
    ASSERT_EQ(cli({QStringLiteral("create"), db()}).exitCode, 0);
    for (const QString& table : {QStringLiteral("体检"), QStringLiteral("体检²")}) {
        const CliRun made =
            cli({QStringLiteral("create-table"), db(), table, QStringLiteral("ID:Text:16:标识码"),
                 QStringLiteral("BSA:Double::体表面积(m²)"),
                 QStringLiteral("片:Text:40:超声图片(µm)::文件")});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        EXPECT_EQ(made.err, QString());
        EXPECT_EQ(cli({QStringLiteral("fields"), db(), table}).out,
                  QStringLiteral("字段名称\t字段类型\t字段长度\t字段说明\t字典表\t是否文件\n"
                                 "ID\tText\t16\t标识码\t\t\n"
                                 "BSA\tDouble\t8\t体表面积(m²)\t\t\n"
                                 "片\tText\t40\t超声图片(µm)\t\t文件\n"))
            << table.toStdString();
    }
}

} // namespace
