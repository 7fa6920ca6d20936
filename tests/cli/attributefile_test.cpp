// The field-attribute file as morvane-cli leaves it: what the designer writes
// must come back whole from the table's field list.

#include "clirun.h"
#include "db/fieldattributes.h"
#include "support/qtprint.h"
#include "support/tempdir.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <vector>

using namespace morvane;

namespace {

class AttributeFileTest : public ::testing::Test {
protected:
    test::CliRun cli(const QStringList& args) { return test::runCli(dir.path(), args); }

    QString db() const { return dir.file(QStringLiteral("u.mdb")); }

    test::TempDir dir;
};

TEST_F(AttributeFileTest, CharactersGbkLacksKeepDescriptionsAndFlags) {
    ASSERT_EQ(cli({QStringLiteral("create"), db()}).exitCode, 0);
    for (const QString& table : {QStringLiteral("体检"), QStringLiteral("体检²")}) {
        const test::CliRun made =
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

TEST_F(AttributeFileTest, TablesMadeByFourProcessesAtOnceKeepEveryEntry) {
    ASSERT_EQ(cli({QStringLiteral("create"), db()}).exitCode, 0);
    // Each worker makes 25 tables of 10 fields, one morvane-cli run per table,
    // and prints the name of every table it made. The descriptions name their
    // table and field, the odd fields are file fields.
    const QString script = QStringLiteral(
        "cli=$1 app=$2 db=$3 w=$4 i=0\n"
        "while [ $i -lt 25 ]; do\n"
        "  t=T${w}_$i\n"
        "  set --\n"
        "  for f in 0 1 2 3 4 5 6 7 8 9; do\n"
        "    flag=; [ $((f % 2)) -eq 1 ] && flag=文件\n"
        "    set -- \"$@\" \"F$f:Text:20:说明$f-$t::$flag\"\n"
        "  done\n"
        "  if \"$cli\" --app-dir \"$app\" create-table \"$db\" $t \"$@\"; then echo $t; fi\n"
        "  i=$((i+1))\n"
        "done\n");
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int w = 0; w < 4; ++w) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), script, QStringLiteral("worker"),
                  QStringLiteral(MORVANE_CLI), dir.path(), db(), QString::number(w)});
        workers.push_back(std::move(p));
    }
    QStringList made;
    QString failures;
    for (auto& p : workers) {
        ASSERT_TRUE(p->waitForFinished(240000));
        made += QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        failures += QString::fromUtf8(p->readAllStandardError());
    }
    // A table the engine could not make (the database busy with another
    // process) has no entries to check; every table that was made must have all.
    if (!failures.isEmpty())
        std::cerr << "tables not made:\n" << failures.toStdString();
    EXPECT_GE(made.size(), 50) << "too few tables made to try concurrent writes";
    QStringList lost;
    for (const QString& table : made) {
        for (int f = 0; f < 10; ++f) {
            const QString field = QStringLiteral("F%1").arg(f);
            const QString description = QStringLiteral("说明%1-%2").arg(f).arg(table);
            const QString flag = f % 2 ? QStringLiteral("文件") : QString();
            if (readFieldAttribute(db(), table, field, 0) != description ||
                readFieldAttribute(db(), table, field, 2) != flag)
                lost << table + u'.' + field;
        }
    }
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " of " << made.size() * 10
                                << " entries lost, among them "
                                << lost.first(qMin(5, lost.size())).join(u' ').toStdString();
}

} // namespace
