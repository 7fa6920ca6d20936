#include "app/adminwords.h"
#include "app/settings.h"
#include "engine/engine.h"
#include "support/qtprint.h"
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
        p.start(QStringLiteral(MORVANE_CLI),
                QStringList{QStringLiteral("--app-dir"), dir.path()} + args);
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

const QString Header =
    QStringLiteral("序号\t表名\t记录\\r数目\t创建日期\t修改日期\t更新\t属性\t内部\\r序号\n");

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
    for (const auto& [name, bytes] :
         {std::pair{"text.mdb", QByteArray("a,b\r\n1,2\r\n")}, std::pair{"noise.mdb", noise}}) {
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

    EXPECT_EQ(cli({QStringLiteral("empty"), db(), QStringLiteral("Cases"), QStringLiteral("--yes")})
                  .exitCode,
              0);
    EXPECT_TRUE(cli({QStringLiteral("tables"), db()}).out.contains(QStringLiteral("\tCases\t0\t")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/1_k.txt")));
    EXPECT_TRUE(QDir(folder).exists());

    EXPECT_EQ(cli({QStringLiteral("drop"), db(), QStringLiteral("Cases")}).exitCode, 0);
    EXPECT_TRUE(cli({QStringLiteral("tables"), db()}).out.contains(QStringLiteral("Cases")));
    CliRun dropped =
        cli({QStringLiteral("drop"), db(), QStringLiteral("CASES"), QStringLiteral("--yes")});
    EXPECT_EQ(dropped.exitCode, 0);
    EXPECT_EQ(dropped.err, QStringLiteral("提示用户: 确实要删除数据表 Cases 吗？\n"));
    EXPECT_EQ(cli({QStringLiteral("tables"), db()}).out, Header);

    CliRun missing =
        cli({QStringLiteral("drop"), db(), QStringLiteral("Cases"), QStringLiteral("--yes")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(missing.err.isEmpty());
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    for (const QStringList& args :
         {QStringList{}, QStringList{QStringLiteral("nonsense")},
          QStringList{QStringLiteral("tables")}, QStringList{QStringLiteral("create"), db(), db()},
          QStringList{QStringLiteral("drop"), db(), QStringLiteral("t"),
                      QStringLiteral("--force")}}) {
        CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("usage:"))) << args.join(u' ').toStdString();
    }
}

TEST_F(CliTest, DesignedTableListsItsFieldsAndAttributes) {
    ASSERT_EQ(cli({QStringLiteral("create"), db()}).exitCode, 0);
    CliRun made =
        cli({QStringLiteral("create-table"), db(), QStringLiteral("病例"),
             QStringLiteral("ID:Text:16:标识码"), QStringLiteral("年龄:integer:99:岁数"),
             QStringLiteral("报告:Text:30:报告文件::文件"), QStringLiteral("费用:Long::::文件")});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_EQ(cli({QStringLiteral("fields"), db(), QStringLiteral("病例")}).out,
              QStringLiteral("字段名称\t字段类型\t字段长度\t字段说明\t字典表\t是否文件\n"
                             "ID\tText\t16\t标识码\t\t\n"
                             "年龄\tInteger\t2\t岁数\t\t\n"
                             "报告\tText\t30\t报告文件\t\t文件\n"
                             "费用\tLong\t4\t\t\t\n"));
    // The attribute entries are GBK in the INI file beside the database.
    const QByteArray ini = dir.read(QStringLiteral("x.ini"));
    EXPECT_TRUE(ini.contains(
        QByteArray("\xB1\xA8\xB8\xE6=\xB1\xA8\xB8\xE6\xCE\xC4\xBC\xFE,,\xCE\xC4\xBC\xFE\r\n")))
        << ini.toHex().toStdString();

    for (const QStringList& bad : {QStringList{QStringLiteral("../x"), QStringLiteral("ID")},
                                   QStringList{QStringLiteral("ok"), QStringLiteral("a/b:Long")},
                                   QStringList{QStringLiteral("ok"), QStringLiteral("ID:Text:300")},
                                   QStringList{QStringLiteral("病例"), QStringLiteral("ID")}}) {
        CliRun r = cli(QStringList{QStringLiteral("create-table"), db()} + bad);
        EXPECT_EQ(r.exitCode, 1) << bad.join(u' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("提示用户: "))) << r.err.toStdString();
    }
    EXPECT_EQ(cli({QStringLiteral("tables"), db()}).out.count(u'\n'), 2);
}

TEST_F(CliTest, ShowSortsAndHidesInTheOrderGiven) {
    ASSERT_EQ(cli({QStringLiteral("create"), db()}).exitCode, 0);
    ASSERT_EQ(cli({QStringLiteral("create-table"), db(), QStringLiteral("t"), QStringLiteral("ID"),
                   QStringLiteral("n:Double"), QStringLiteral("note:Memo")})
                  .exitCode,
              0);
    {
        auto d = engine::Workspace().openDatabase(db());
        d->insertRow(QStringLiteral("t"), {QStringLiteral("a"), 2.5, QStringLiteral("x\ty\\z")});
        d->insertRow(QStringLiteral("t"), {QStringLiteral("b"), 10.0, engine::Value()});
        d->insertRow(QStringLiteral("t"),
                     {QStringLiteral("c"), -1.0, QStringLiteral("two\nlines")});
    }
    EXPECT_EQ(cli({QStringLiteral("show"), db(), QStringLiteral("T")}).out,
              QStringLiteral("序号\tID\tn\tnote\n1\ta\t2.5\tx\\ty\\\\z\n2\tb\t10\t\n"
                             "3\tc\t-1\ttwo\\nlines\n"));
    // First 2.5, last -1: the first click sorts ascending, the second descending.
    CliRun sorted = cli({QStringLiteral("show"), db(), QStringLiteral("t"),
                         QStringLiteral("--sort"), QStringLiteral("n"), QStringLiteral("--hide"),
                         QStringLiteral("note"), QStringLiteral("--hide"), QStringLiteral("序号")});
    EXPECT_EQ(sorted.out, QStringLiteral("ID\tn\nc\t-1\na\t2.5\nb\t10\n"));
    CliRun twice = cli({QStringLiteral("show"), db(), QStringLiteral("t"), QStringLiteral("--sort"),
                        QStringLiteral("n"), QStringLiteral("--sort"), QStringLiteral("n"),
                        QStringLiteral("--hide"), QStringLiteral("note")});
    EXPECT_EQ(twice.out, QStringLiteral("序号\tID\tn\n2\tb\t10\n1\ta\t2.5\n3\tc\t-1\n"));
    CliRun unknown = cli({QStringLiteral("show"), db(), QStringLiteral("t"),
                          QStringLiteral("--sort"), QStringLiteral("nothing")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(
        cli({QStringLiteral("show"), db(), QStringLiteral("t"), QStringLiteral("--sort")}).exitCode,
        2);
}

// set-admin-words replaces the two words that unlock table changes; the
// settings file then holds new hashes under their keys, never the words.
TEST_F(CliTest, SetAdminWordsChangesWhichWordsUnlock) {
    auto accepted = [this](const char* typed) {
        Settings s;
        LoadSettings(s, dir.path());
        return AdminWordAccepted(s, QString::fromUtf8(typed));
    };
    dir.write(QStringLiteral("Morvane.ini"), "[Morvane]\r\nTableCanModify=1\r\n");
    EXPECT_TRUE(accepted("tolvam"));

    CliRun r = cli(
        {QStringLiteral("set-admin-words"), QStringLiteral("Kestrel"), QStringLiteral(" 观测 7 ")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err, QStringLiteral("提示用户: 管理员口令已更改。\n"));
    const QByteArray ini = dir.read(QStringLiteral("Morvane.ini"));
    EXPECT_TRUE(ini.startsWith("[Morvane]\r\nTableCanModify=1\r\nAdminWordHash1=pbkdf2-sha256$"))
        << ini.constData();
    EXPECT_TRUE(ini.contains("\r\nAdminWordHash2=pbkdf2-sha256$")) << ini.constData();
    EXPECT_FALSE(ini.toLower().contains("kestrel"));
    EXPECT_FALSE(ini.contains("\xB9\xDB\xB2\xE2"));         // 观测 in GBK
    EXPECT_FALSE(ini.contains("\xE8\xA7\x82\xE6\xB5\x8B")); // and in UTF-8

    for (const auto& [typed, yes] :
         {std::pair{"KESTREL", true}, std::pair{"观测 7", true}, std::pair{"tolvam", false},
          std::pair{"brizent", false}, std::pair{"观测", false}})
        EXPECT_EQ(accepted(typed), yes) << typed;

    // Refused: nothing changes.
    CliRun empty =
        cli({QStringLiteral("set-admin-words"), QStringLiteral("a"), QStringLiteral(" ")});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err, QStringLiteral("提示用户: 管理员口令不能为空。\n"));
    EXPECT_EQ(cli({QStringLiteral("set-admin-words"), QStringLiteral("a")}).exitCode, 2);
    EXPECT_EQ(dir.read(QStringLiteral("Morvane.ini")), ini);

    CliRun unwritable =
        cli({QStringLiteral("--app-dir"), dir.write(QStringLiteral("afile"), ""),
             QStringLiteral("set-admin-words"), QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.startsWith(QStringLiteral("提示用户: 不能写入设置文件")));
}

// The default words are nowhere in the programs: only their hashes are.
TEST_F(CliTest, NoAdministratorWordInTheProgramText) {
    for (const char* program : {MORVANE_CLI, MORVANE_DESKTOP}) {
        QFile f(QString::fromUtf8(program));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << program;
        const QByteArray bytes = f.readAll().toLower();
        for (const QString& word : {QStringLiteral("tolvam"), QStringLiteral("brizent")}) {
            EXPECT_FALSE(bytes.contains(word.toUtf8())) << program;
            const QByteArray utf16(reinterpret_cast<const char*>(word.utf16()), word.size() * 2);
            EXPECT_FALSE(bytes.contains(utf16)) << program;
        }
    }
}

} // namespace
