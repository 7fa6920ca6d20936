// A study on a local PostgreSQL server next to the native store holding the
// same table: the fill of the record browser's grid as whole processes (their
// wall and processor times), and the time of one add (the engine's, with its
// history entry, and the input form's through an open browser) on each.

#include "serverbench.h"

#include "common/prompt.h"
#include "db/databasecopy.h"
#include "pairs.h"
#include "records/recordcommands.h"
#include "scale.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

using namespace morvane;
using bench::median;

namespace {

// Must match the table that generateBenchDatabase() makes; the engine adds and the deletions below
// go to it by this name.
const QString Table = QStringLiteral("bench");

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

// Lets the browser's add run with nobody at the screen. Messages go to standard error because the
// parent process parses standard output, and each question gets "no" at once, so nothing waits for
// an answer.
class QuietPrompt final : public Prompt {
public:
    void inform(const QString& title, const QString& text, Icon) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
    bool ask(const QString&, const QString&, Icon) override { return false; }
};

// The test server of the project's scripts, started for the run: its
// connection text, and its password file in the environment of the children.
class ThrowAwayServer {
public:
    // Runs the script to its end and reads the export lines it printed. A script that cannot
    // start, takes over two minutes or exits with a non-zero status gives false, and so does
    // output without MORVANE_PG_TEST.
    bool start() {
        QProcess p;
        p.start(QStringLiteral(MORVANE_SOURCE_DIR "/scripts/test-pg-server"),
                {QStringLiteral("start")});
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return false;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            // export NAME='value'
            const qsizetype eq = line.indexOf('=');
            if (!line.startsWith("export ") || eq < 0)
                continue;
            // For "export A='xy'" (13 characters) eq is 8: the name is the 1 character from 7, the
            // value the 2 characters from 10, without its quotes.
            const QByteArray name = line.mid(7, eq - 7);
            const QByteArray value = line.mid(eq + 2, line.size() - eq - 3);
            ::setenv(name.constData(), value.constData(), 1);
            if (name == "MORVANE_PG_TEST")
                text_ = QString::fromUtf8(value);
            if (name == "MORVANE_PG_DIR")
                dir_ = QString::fromUtf8(value);
        }
        return !text_.isEmpty();
    }
    // dir_ is set only once the script has reported its directory, so nothing is stopped when no
    // server was started, or when --server named one.
    ~ThrowAwayServer() {
        if (!dir_.isEmpty())
            QProcess::execute(QStringLiteral(MORVANE_SOURCE_DIR "/scripts/test-pg-server"),
                              {QStringLiteral("stop"), dir_});
    }
    QString text() const { return text_; }

private:
    QString text_;
    QString dir_;
};

// Names the study after the record count, so each size has its own and a later run can find it
// again. An earlier study item is dropped first: "?study=x&a=1" with 1000 records becomes
// "?a=1&study=bench_1000".
QString studyText(const QString& server, qint64 records) {
    QUrl url(server);
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("study"));
    query.addQueryItem(QStringLiteral("study"), QStringLiteral("bench_%1").arg(records));
    url.setQuery(query);
    return url.toString();
}

// "add-report DB K": K adds through the input form of an open browser, then
// K adds by the engine alone (each with its history entry, in a transaction
// of its own), each timed; the added records are deleted again. Prints the
// two medians in milliseconds.
int addReport(const QString& where, int count) {
    const auto table = openBenchTable(where);
    if (!table)
        return 1;
    RecordBrowser& browser = *table->browser;
    // The browser comes unfilled. Filling it here, before any timer starts, makes the form's adds
    // work on a full browser without counting the fill.
    browser.showAllRecords();
    engine::Database& db = *table->state.currentDatabase();
    QuietPrompt prompt;
    // The process id keeps the IDs apart from those of other runs. With id 4321 the form adds
    // A4321_0, A4321_1 and so on, the engine A4321_e0, A4321_e1; the "e" keeps the two sets from
    // colliding.
    const QString prefix = QStringLiteral("A%1_").arg(::getpid());
    const auto record = [&](int i) {
        return QStringList{
            prefix + QString::number(i),  QStringLiteral("王%1").arg(i), QStringLiteral("女"),
            QStringLiteral("40"),         QStringLiteral("160.5"),       QStringLiteral("55.25"),
            QStringLiteral("120"),        QStringLiteral("12.50"),       QStringLiteral("是"),
            QStringLiteral("2024-02-29"), QStringLiteral("正常"),        QStringLiteral("复查")};
    };
    std::vector<double> byForm, byEngine;
    QElapsedTimer t;
    for (int i = 0; i < count; ++i) {
        const QStringList texts = record(i);
        t.start();
        // The callback stands in for the input form and hands back the prepared texts at once, so
        // the time holds the command's work and no typing.
        const RecordCommandResult r = addRecord(
            browser, [&](const RecordFormRequest&) { return std::optional(texts); }, prompt);
        byForm.push_back(seconds(t) * 1000);
        // Leaving here prints nothing, which addInChild() reads as no result.
        if (r != RecordCommandResult::Done)
            return 1;
    }
    for (int i = 0; i < count; ++i) {
        // The same twelve columns as the form's texts, but already typed, so no text has to be
        // parsed: "是" is 1 here and "40" a number. The last one is an empty value.
        QList<engine::Value> values = {prefix + QStringLiteral("e%1").arg(i),
                                       QStringLiteral("李%1").arg(i),
                                       QStringLiteral("男"),
                                       qint64(40),
                                       160.5,
                                       55.25,
                                       qint64(120),
                                       12.5,
                                       qint64(1),
                                       QStringLiteral("2024-02-29"),
                                       QStringLiteral("正常"),
                                       engine::Value()};
        t.start();
        db.insertRow(Table, values);
        byEngine.push_back(seconds(t) * 1000);
    }
    // Deleted only after both loops, so no deletion falls inside a timed add. The IDs are built
    // again exactly as they were for the adds.
    for (int i = 0; i < count; ++i) {
        db.deleteWhere(Table, QStringLiteral("ID"), prefix + QString::number(i));
        db.deleteWhere(Table, QStringLiteral("ID"), prefix + QStringLiteral("e%1").arg(i));
    }
    std::printf("%.4f %.4f\n", median(byForm), median(byEngine));
    return 0;
}

struct AddTimes {
    double form = 0;
    double engine = 0;
};

// Runs the adds in a new process of this same program, so the server and the native side each
// start afresh. There is no time limit. Anything but two fields on standard output gives zeros:
// empty output splits into one empty field, not two.
AddTimes addInChild(const QString& where, int count) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("add-report"), where, QString::number(count)});
    p.waitForFinished(-1);
    const QList<QByteArray> f = p.readAllStandardOutput().simplified().split(' ');
    if (f.size() != 2)
        return {};
    return {f[0].toDouble(), f[1].toDouble()};
}

} // namespace

// Serves as both parent and child: addInChild() starts the program again with "add-report", which
// is handled first and never reaches the benchmark itself.
int runServerBenchmark(int argc, char** argv) {
    if (argc >= 4 && !std::strcmp(argv[1], "add-report")) {
        QCoreApplication app(argc, argv);
        return addReport(QString::fromLocal8Bit(argv[2]), std::max(1, std::atoi(argv[3])));
    }
    QCoreApplication app(argc, argv);
    qint64 records = 1000000;
    QString dir = QDir::tempPath();
    QString server;
    int runs = 3;
    int adds = 200;
    // Options are read as pairs from argv[2] on, after the command word. A last option without a
    // value is ignored, and an unknown one is skipped together with its value. Run and add counts
    // below 1, or not numbers, become 1.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--records"))
            records = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir"))
            dir = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--adds"))
            adds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--server"))
            server = QString::fromLocal8Bit(argv[i + 1]);
    }
    // Lives until the function returns, on the error paths too, so the server is still up for
    // every child process and is stopped afterwards.
    ThrowAwayServer throwAway;
    if (server.isEmpty()) {
        if (!throwAway.start()) {
            std::fprintf(stderr, "cannot start a test server (scripts/test-pg-server)\n");
            return 1;
        }
        server = throwAway.text();
    }
    const QString native = dir + QStringLiteral("/morvane-bench-%1.mdb").arg(records);
    QElapsedTimer t;
    t.start();
    // Comes before the server part because this file is the source that copyStudy() copies from.
    generateBenchDatabase(native, records);
    std::printf("native database: %s (made or found in %.1f s)\n", qPrintable(native), seconds(t));
    const QString study = studyText(server, records);
    t.restart();
    try {
        // Opening is only a test of whether the study exists; the temporary workspace is gone at
        // the end of the statement. An engine error here leads to the copy.
        engine::Workspace().openDatabase(study);
        std::printf("server study: %s (found)\n", qPrintable(study));
    } catch (const engine::Error&) {
        const Result<CopyCounts> copied = copyStudy(native, study);
        if (!copied) {
            std::fprintf(stderr, "%s\n", qPrintable(copied.error()));
            return 1;
        }
        std::printf("server study: %s (copy-study of %lld records: %.1f s)\n", qPrintable(study),
                    static_cast<long long>(copied->records), seconds(t));
    }

    // Whole processes, in turn; each ratio is the median of the pairs' own.
    const QString self = QCoreApplication::applicationFilePath();
    // Processor times are gathered as a side effect of the wall-time runs, so both figures come
    // from the same processes. Each vector fills in run order, which lets paired() match the
    // server's and the file's times.
    std::vector<double> serverCpu, fileCpu;
    const bench::Paired wall = bench::alternate(
        runs,
        [&] {
            const bench::ProcessTimes t = bench::timeProcess(self, {QStringLiteral("fill"), study});
            serverCpu.push_back(t.cpu);
            return t.wall;
        },
        [&] {
            const bench::ProcessTimes t =
                bench::timeProcess(self, {QStringLiteral("fill"), native});
            fileCpu.push_back(t.cpu);
            return t.wall;
        });
    const bench::Paired cpu = bench::paired(serverCpu, fileCpu);
    // The ratio need not equal the quotient of the two times beside it. Pairs (2,1), (4,4) and
    // (9,3) have medians 4 and 3, quotient 1.33, but their own ratios 2, 1 and 3 have the median
    // 2.
    std::printf("open and fill the grid, whole process: server %7.3f s  native %7.3f s  "
                "ratio %.2f (median of %d pairs)\n",
                wall.a, wall.b, wall.ratio, runs);
    std::printf("  processor time of the process:       server %7.3f s  native %7.3f s  "
                "ratio %.2f\n",
                cpu.a, cpu.b, cpu.ratio);

    // The native side adds to a copy, leaving the shared file as it is.
    QTemporaryDir scratch(dir + QStringLiteral("/morvane-bench-add-XXXXXX"));
    const QString nativeCopy = scratch.filePath(QStringLiteral("add.mdb"));
    QFile::copy(native, nativeCopy);
    const AddTimes serverAdd = addInChild(study, adds);
    const AddTimes fileAdd = addInChild(nativeCopy, adds);
    // Unlike for the fill, the ratio is one median divided by the other: 6 ms against 2 ms gives
    // 3. A native time of 0, as after a failed child, prints 0 instead of dividing by it.
    std::printf("one add through the input form (open browser): server %6.2f ms  native %6.2f ms  "
                "ratio %.2f (medians of %d)\n",
                serverAdd.form, fileAdd.form, fileAdd.form > 0 ? serverAdd.form / fileAdd.form : 0,
                adds);
    std::printf("one add by the engine, with its history entry: server %6.2f ms  native %6.2f ms  "
                "ratio %.2f (medians of %d)\n",
                serverAdd.engine, fileAdd.engine,
                fileAdd.engine > 0 ? serverAdd.engine / fileAdd.engine : 0, adds);
    return 0;
}
