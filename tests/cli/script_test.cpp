// A fixed script of morvane-cli commands over a database with a field of every
// type: what it prints, on either stream, and its exit statuses stay exactly
// as recorded in golden/script.txt, on a database file and on a study of the
// test server alike. Set MORVANE_UPDATE_GOLDEN=1 to record them anew after a
// change meant to alter the output.

#include "clirun.h"
#include "engine/engine.h"
#include "support/qtprint.h"
#include "support/serverstudy.h"
#include "support/tempdir.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

const QString Golden = QStringLiteral(MORVANE_CLI_GOLDEN_DIR "/script.txt");

// The script run on the database db (a file in dir, or a server study whose
// linked files are in dir); db is printed as DIR/study.mdb.
QString transcriptOf(const test::TempDir& dir, const QString& db, const QString& study = {}) {
    const QStringList createTable = {QStringLiteral("create-table"),
                                     db,
                                     QStringLiteral("病例"),
                                     QStringLiteral("ID:Text:16:标识码"),
                                     QStringLiteral("flag:Boolean::已复查"),
                                     QStringLiteral("b:Byte"),
                                     QStringLiteral("i:Integer"),
                                     QStringLiteral("l:Long"),
                                     QStringLiteral("money:Currency"),
                                     QStringLiteral("s:Single"),
                                     QStringLiteral("d:Double"),
                                     QStringLiteral("when:Date"),
                                     QStringLiteral("note:Memo:::词典"),
                                     QStringLiteral("raw:Binary"),
                                     QStringLiteral("片:Text:40:超声图片::文件")};
    QString transcript;
    auto step = [&](const QStringList& args) {
        const test::CliRun r = test::runCli(dir.path(), args);
        transcript += QStringLiteral("$ %1\nexit %2\n%3--- stderr\n%4")
                          .arg(args.join(u' '))
                          .arg(r.exitCode)
                          .arg(r.out, r.err);
    };
    step({QStringLiteral("create"), db});
    step(createTable);
    {
        auto d = engine::Workspace().openDatabase(db);
        using V = engine::Value;
        const QList<QList<V>> rows = {
            {QStringLiteral("a1"), QStringLiteral("True"), qint64(7), qint64(-300), qint64(70000),
             QStringLiteral("1234.5678"), 0.15, 0.1 + 0.2, QStringLiteral("2005-3-4 8:05"),
             QStringLiteral("第一行\n第二行\t制表"), QByteArray("\x00\xff", 2),
             QStringLiteral("2")},
            {QStringLiteral("B2"), QStringLiteral("False"), qint64(0), qint64(12), qint64(-5),
             QStringLiteral("-0.5"), 1e20, -2.5, QStringLiteral("1999/12/31"),
             QStringLiteral("back\\slash"), V(), V()},
            {QStringLiteral("c3"), V(), V(), V(), V(), V(), V(), V(), V(), V(), V(), V()},
        };
        for (const auto& row : rows)
            d->insertRow(QStringLiteral("病例"), row);
    }
    const QString t = QStringLiteral("病例");
    step({QStringLiteral("tables"), db});
    step({QStringLiteral("fields"), db, t});
    step({QStringLiteral("show"), db, t});
    step({QStringLiteral("show"), db, t, QStringLiteral("--sort"), QStringLiteral("d"),
          QStringLiteral("--hide"), QStringLiteral("序号"), QStringLiteral("--hide"),
          QStringLiteral("note")});
    step({QStringLiteral("show"), db, t, QStringLiteral("--sort"), QStringLiteral("ID"),
          QStringLiteral("--sort"), QStringLiteral("ID")});
    step({QStringLiteral("show"), db, t, QStringLiteral("--sort"), QStringLiteral("nope")});
    step({QStringLiteral("show"), db, QStringLiteral("missing")});
    step({QStringLiteral("modify-field"), db, t, QStringLiteral("l"), QStringLiteral("长:Double")});
    step({QStringLiteral("modify-field"), db, t, QStringLiteral("b"), QStringLiteral("b:Boolean")});
    step({QStringLiteral("modify-field"), db, t, QStringLiteral("i"), QString()});
    step({QStringLiteral("fields"), db, t});
    step({QStringLiteral("empty"), db, t});
    step({QStringLiteral("drop"), db, t});
    step({QStringLiteral("create"), db});
    step({QStringLiteral("tables"), dir.file(QStringLiteral("none.mdb"))});
    step({QStringLiteral("frobnicate")});
    step({QStringLiteral("show"), db});
    step({QStringLiteral("empty"), db, t, QStringLiteral("--yes")});
    step({QStringLiteral("show"), db, t});

    // The folder and the dates of creation and change are the run's own; so
    // are a server study's connection text and name.
    transcript.replace(db, QStringLiteral("DIR/study.mdb"));
    if (!study.isEmpty())
        transcript.replace(study, QStringLiteral("study"));
    transcript.replace(dir.path(), QStringLiteral("DIR"));
    static const QRegularExpression when(QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"));
    transcript.replace(when, QStringLiteral("WHEN"));
    return transcript;
}

void expectGolden(const QString& transcript) {
    if (qEnvironmentVariableIsSet("MORVANE_UPDATE_GOLDEN")) {
        QFile out(Golden);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(transcript.toUtf8());
        return;
    }
    QFile in(Golden);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << Golden.toStdString();
    const QString expected = QString::fromUtf8(in.readAll());
    const QStringList got = transcript.split(u'\n'), want = expected.split(u'\n');
    for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i)
        ASSERT_EQ(got[i], want[i]) << "line " << i + 1;
    EXPECT_EQ(got.size(), want.size());
}

TEST(CliScript, OutputStaysByteForByte) {
    test::TempDir dir;
    expectGolden(transcriptOf(dir, dir.file(QStringLiteral("study.mdb"))));
}

// The same script on a study of the test server gives the same output.
TEST(CliScript, AServerStudyGivesTheSameOutput) {
    QString why;
    if (test::serverConnection(&why).isEmpty()) {
        if (test::serverRequired())
            FAIL() << why.toStdString();
        GTEST_SKIP() << why.toStdString();
    }
    test::TempDir dir;
    const QString text = test::newServerStudy(QStringLiteral("script"));
    test::dropServerStudy(text);
    QUrl url(text);
    QUrlQuery query(url);
    const QString study = query.queryItemValue(QStringLiteral("study"));
    query.addQueryItem(QStringLiteral("files"), dir.path());
    url.setQuery(query);
    const QString db = url.toString();
    const QString transcript = transcriptOf(dir, db, study);
    test::dropServerStudy(text);
    if (qEnvironmentVariableIsSet("MORVANE_UPDATE_GOLDEN"))
        return; // recorded from the file's run only
    expectGolden(transcript);
}

} // namespace
