#include "engine/engine.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class CliTest : public ::testing::Test {
protected:
    CliRun cli(const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(MORVANE_CLI), QStringList{QStringLiteral("--app-dir"), dir.path()} + args);
        p.waitForFinished(60000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    QString db(const QString& name = QStringLiteral("x.mdb")) { return dir.file(name); }

    void makeTable(const QString& database, const QString& table, int records) {
        auto d = engine::Workspace().openDatabase(database);
        d->createTable(table, {{QStringLiteral("k"), engine::Long, 4}});
        for (int i = 1; i <= records; ++i)
            d->insertRow(table, {qint64(i)});
    }

    test::TempDir dir;
};

const QString Header = QStringLiteral("序号\t表名\t记录\\r数目\t创建日期\t修改日期\t更新\t属性\t内部\\r序号\n");

TEST_F(CliTest, CreateThenListShowsHeaderOnly) {
    CliRun created = cli({QStringLiteral("create"), db()});
    EXPECT_EQ(created.exitCode, 0) << created.err.toStdString();
    CliRun listed = cli({QStringLiteral("tables"), db()});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out, Header);
    EXPECT_EQ(listed.err, QString());
}

TEST_F(CliTest, CreateNeverTouchesAnExistingFile) {
    dir.write(QStringLiteral("x.mdb"), "precious");
    CliRun r = cli({QStringLiteral("create"), db()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("提示用户: 数据库已经存在，创建数据库失败。\n"));
    EXPECT_EQ(dir.read(QStringLiteral("x.mdb")), QByteArray("precious"));

    dir.write(QStringLiteral("afile"), "");
    CliRun below = cli({QStringLiteral("create"), dir.file(QStringLiteral("afile/y.mdb"))});
    EXPECT_EQ(below.exitCode, 1);
    EXPECT_EQ(below.err, QStringLiteral("提示用户: 建立数据库错误。\n"));
}

TEST_F(CliTest, WhatIsNoDatabaseDoesNotOpen) {
    QByteArray noise(3000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 31 + 7) % 256);
    for (const auto& [name, bytes] : {std::pair{"text.mdb", QByteArray("a,b\r\n1,2\r\n")},
                                      std::pair{"noise.mdb", noise}}) {
        const QString path = dir.write(QString::fromLatin1(name), bytes);
        CliRun r = cli({QStringLiteral("tables"), path});
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_EQ(r.out, QString()) << name;
        EXPECT_EQ(r.err, QStringLiteral("提示用户: 打开数据库错误！\n")) << name;
        EXPECT_EQ(dir.read(QString::fromLatin1(name)), bytes) << name;
    }
    EXPECT_EQ(cli({QStringLiteral("tables"), db(QStringLiteral("missing.mdb"))}).exitCode, 1);
}

TEST_F(CliTest, DropAndEmptyTakeTheAnswerFromTheCommandLine) {
    ASSERT_EQ(cli({QStringLiteral("create"), db()}).exitCode, 0);
    makeTable(db(), QStringLiteral("Cases"), 3);
    const QString folder = dir.file(QStringLiteral("x_Cases"));
    QDir().mkpath(folder);
    dir.write(QStringLiteral("x_Cases/1_k.txt"), "linked");

    // Without --yes the question is declined: nothing changes.
    CliRun declined = cli({QStringLiteral("empty"), db(), QStringLiteral("cases")});
    EXPECT_EQ(declined.exitCode, 0);
    EXPECT_TRUE(declined.err.contains(QStringLiteral("是否清空")));
    EXPECT_TRUE(cli({QStringLiteral("tables"), db()}).out.contains(QStringLiteral("\tCases\t3\t")));

    EXPECT_EQ(cli({QStringLiteral("empty"), db(), QStringLiteral("Cases"), QStringLiteral("--yes")}).exitCode, 0);
    EXPECT_TRUE(cli({QStringLiteral("tables"), db()}).out.contains(QStringLiteral("\tCases\t0\t")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/1_k.txt")));
    EXPECT_TRUE(QDir(folder).exists());

    EXPECT_EQ(cli({QStringLiteral("drop"), db(), QStringLiteral("Cases")}).exitCode, 0);
    EXPECT_TRUE(cli({QStringLiteral("tables"), db()}).out.contains(QStringLiteral("Cases")));
    CliRun dropped = cli({QStringLiteral("drop"), db(), QStringLiteral("CASES"), QStringLiteral("--yes")});
    EXPECT_EQ(dropped.exitCode, 0);
    EXPECT_EQ(dropped.err, QStringLiteral("提示用户: 确实要删除数据表 Cases 吗？\n"));
    EXPECT_EQ(cli({QStringLiteral("tables"), db()}).out, Header);

    CliRun missing = cli({QStringLiteral("drop"), db(), QStringLiteral("Cases"), QStringLiteral("--yes")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(missing.err.isEmpty());
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    for (const QStringList& args :
         {QStringList{}, QStringList{QStringLiteral("nonsense")}, QStringList{QStringLiteral("tables")},
          QStringList{QStringLiteral("create"), db(), db()},
          QStringList{QStringLiteral("drop"), db(), QStringLiteral("t"), QStringLiteral("--force")}}) {
        CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("usage:"))) << args.join(u' ').toStdString();
    }
}

} // namespace
