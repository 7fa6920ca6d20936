// The exports of a large table's filled grid, measured against the sqlite3
// shell writing the same rows as CSV into a file, in one run.

#include "exports.h"

#include "common/prompt.h"
#include "db/databasestate.h"
#include "engine/engine.h"
#include "exchange/exportaccess.h"
#include "exchange/exportgrid.h"
#include "exchange/exportlabelled.h"
#include "records/browser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace morvane;

namespace {

// Keeps only the latest message, which the Access exports below print after their times, and
// answers no to every question so that nothing waits for input.
class QuietPrompt final : public Prompt {
public:
    void inform(const QString&, const QString& text, Icon) override { last = text; }
    bool ask(const QString&, const QString&, Icon) override { return false; }
    QString last;
};

// Each step starts with no dirty pages of an earlier one waiting to be
// written, so that no step pays for the writes of the one before it.
double secondsOf(const std::function<void()>& step) {
    ::sync();
    // Started after sync() has returned. What the step itself leaves in the page cache is not
    // waited for, so its own later disk writes are not in the figure.
    QElapsedTimer t;
    t.start();
    step();
    return double(t.nsecsElapsed()) / 1e9;
}

// A time is only worth reporting for a file that was written.
void written(const Result<GridExport>& result) {
    // Two outcomes fall through: an error, and a success that is not Written, which has no error
    // text and is reported as nothing to write.
    if (result && *result == GridExport::Written)
        return;
    std::fprintf(stderr, "export failed: %s\n",
                 qPrintable(result ? QStringLiteral("nothing to write") : result.error()));
    // Ends the process from inside the timed step, so no ratio is printed for an export that
    // failed.
    std::exit(1);
}

// A file that does not exist has size 0 in QFileInfo and shows as 0.0 MiB.
double megabytes(const QString& path) {
    return double(QFileInfo(path).size()) / (1024 * 1024);
}

} // namespace

int runExportBenchmark(int argc, char** argv) {
    // Status 2 stands for a wrong call, 1 for a database or table that could not be opened.
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: morvane-bench exports DB [--table T] [--dir DIR] [--no-mdb]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[2]);
    QString table = QStringLiteral("bench");
    QString dir = QDir::tempPath();
    bool withMdb = true;
    // Steps by one because --no-mdb has no value; the options that have one move i past it
    // themselves. A --table or --dir at the very end is ignored.
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--table") && i + 1 < argc)
            table = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
            dir = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--no-mdb"))
            withMdb = false;
    }
    DatabaseState state;
    state.initWorkspace();
    if (state.openDatabaseFile(path) != OpenResult::Opened) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    RecordBrowser browser(state.currentDatabase());
    QuietPrompt prompt;
    if (const Result<> opened =
            browser.openTable(state.currentDatabase()->tableDefPosition(table), prompt);
        !opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return 1;
    }
    // Must come before the exports, which take their rows from the filled grid.
    const double fill = secondsOf([&] { browser.showAllRecords(); });
    // One less than the grid's rows, as the first of them is not a record.
    std::printf("database: %s, table %s: %d rows filled in %.2f s\n", qPrintable(path),
                qPrintable(table), browser.grid.rows() - 1, fill);

    const QString base = dir + QStringLiteral("/morvane-bench-export");
    const QString csv = base + QStringLiteral(".csv");
    // The yardstick for every ratio that report() prints. It includes starting the shell and
    // reading the table from the database, while the exports start from a grid already filled.
    const double shell = secondsOf([&] {
        QProcess p;
        p.setStandardOutputFile(csv);
        // The shell opens the database itself, so the file must be in SQLite format whatever its
        // ending. The double quotes make the table name an identifier.
        p.start(QStringLiteral("sqlite3"),
                {QStringLiteral("-csv"), path, QStringLiteral("SELECT * FROM \"%1\";").arg(table)});
        p.waitForFinished(-1);
    });
    std::printf("sqlite3 -csv of the same rows into a file: %7.3f s  %6.1f MiB\n", shell,
                megabytes(csv));

    // Reads the file's size when called, so the file must still be there at that point.
    auto report = [&](const char* what, double s, const QString& file) {
        std::printf("%-42s %7.3f s  %6.1f MiB  ratio %.2f\n", what, s, megabytes(file), s / shell);
    };
    // The text and .sav exports are compared: each is timed three times, the
    // two taking turns, and the medians count, so that a moment of other work
    // on the machine does not decide the comparison.
    const QString txt = base + QStringLiteral(".txt");
    const QString sav = base + QStringLiteral(".sav");
    std::vector<double> texts, labelleds;
    for (int k = 0; k < 3; ++k) {
        // Removed outside the timed steps, so that each round creates its files instead of
        // replacing the last ones.
        QFile::remove(txt);
        QFile::remove(sav);
        texts.push_back(secondsOf([&] { written(exportGridText(browser.grid, txt)); }));
        labelleds.push_back(
            secondsOf([&] { written(exportGridLabelled(browser, LabelledFormat::Spss, sav)); }));
    }
    // Once sorted, index 1 is the median of exactly three times: 1.4, 0.9 and 1.0 give 1.0.
    // Another number of rounds needs another index.
    std::sort(texts.begin(), texts.end());
    std::sort(labelleds.begin(), labelleds.end());
    const double text = texts[1], labelled = labelleds[1];
    report("text export, median of 3", text, txt);
    report("labelled SPSS file (.sav), median of 3", labelled, sav);
    // The look at the columns is timed in a call of its own after the exports; it is not a part
    // measured inside them.
    std::printf("  .sav export / text export: %.2f (of it, looking at the columns %.3f s)\n",
                labelled / text,
                secondsOf([&] { planLabelledVariables(browser, LabelledFormat::Spss); }));
    const QString dta = base + QStringLiteral(".dta");
    // Run once, and set against the median of the text export, so it is a rougher figure than the
    // .sav one.
    const double stata =
        secondsOf([&] { written(exportGridLabelled(browser, LabelledFormat::Stata, dta)); });
    report("labelled Stata file (.dta)", stata, dta);
    std::printf("  .dta export / text export: %.2f\n", stata / text);
    const QString xlsx = base + QStringLiteral(".xlsx");
    const double workbook = secondsOf([&] { written(exportRecordsWorkbook(browser, xlsx)); });
    report("workbook (.xlsx)", workbook, xlsx);
    std::printf("  workbook / text export: %.2f\n", workbook / text);
    const QString htm = base + QStringLiteral(".htm");
    // The export runs while the arguments are worked out, before report() is entered, so the file
    // is complete when its size is read.
    report("HTML export",
           secondsOf([&] { written(exportGridHtml(browser.grid, htm, path, table)); }), htm);
    if (withMdb) {
        const QString mdb = base + QStringLiteral(".mdb");
        // Both files share the base name; removing them lets each Access export start without what
        // the one before left.
        auto clear = [&] {
            QFile::remove(mdb);
            QFile::remove(base + QStringLiteral(".ini"));
        };
        // The Access file export against the text export: three runs each,
        // in turn, medians compared.
        std::vector<double> accessFiles, moreTexts;
        for (int k = 0; k < 3; ++k) {
            clear();
            QFile::remove(txt);
            // The text export is timed afresh here, as the earlier times come from another moment
            // of the machine.
            moreTexts.push_back(secondsOf([&] { written(exportGridText(browser.grid, txt)); }));
            accessFiles.push_back(secondsOf([&] { exportToAccess(browser, mdb, prompt); }));
        }
        std::sort(accessFiles.begin(), accessFiles.end());
        std::sort(moreTexts.begin(), moreTexts.end());
        // The size is that of the third round's file, still in place because clear() runs only at
        // the start of a round.
        report("Access file export (Jet 4), median of 3", accessFiles[1], mdb);
        std::printf("  %s\n  Access file export / text export: %.2f\n", qPrintable(prompt.last),
                    accessFiles[1] / moreTexts[1]);
        // The next export writes another kind of database to the same path, so the Jet file has to
        // go first.
        clear();
        report("Access export as this program's database", secondsOf([&] {
                   exportToAccess(browser, mdb, prompt, AccessExportKind::ProgramDatabase);
               }),
               mdb);
        std::printf("  %s\n", qPrintable(prompt.last));
        // The loop below does not list the .mdb and .ini files, so they are removed here.
        clear();
    }
    for (const QString& f : {csv, txt, sav, dta, xlsx, htm})
        QFile::remove(f);
    return 0;
}
