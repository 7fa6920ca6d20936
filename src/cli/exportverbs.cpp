// The verbs of the exports: what the record browser's export commands write.

#include "cli/browsing.h"
#include "cli/context.h"
#include "cli/verbs.h"
#include "engine/engine.h"
#include "exchange/exportaccess.h"
#include "exchange/exportcodebook.h"
#include "exchange/exportdestination.h"
#include "exchange/exportgrid.h"
#include "exchange/exportlabelled.h"
#include "records/tableview.h"

namespace morvane::cli {

namespace {

// The status of a verb after a writer: the empty grid is said, since a
// script would otherwise look for a file that was never written.
int reportExport(Context& c, const Result<GridExport>& result) {
    // The result is tested before it is dereferenced, so the value of a failed writer is not read.
    // Written is the only outcome with status 0; an error and an empty grid both end in 1.
    if (result && *result == GridExport::Written)
        return 0;
    // A failed result brings its own text; a result that succeeded without writing gets the fixed
    // notice.
    c.prompt().inform(titles::Notice, !result
                                          ? result.error()
                                          : QStringLiteral("没有可导出的记录或字段，没有写文件。"));
    return 1;
}

// The grid of the table as the options leave it, written to OUT by one writer.
template <typename Writer> int exportGrid(Context& c, Writer write, bool historyOption = false) {
    // The flag only widens the list of accepted options; what the option does is up to the writer
    // passed in. Both calls demand exactly three arguments, DB, TABLE and OUT, which is what makes
    // args()[2] below valid.
    if (historyOption)
        c.expect(3, 3, {u"--query", u"--within", u"--sort", u"--hide", u"--history"});
    else
        c.expect(3, 3, {u"--query", u"--within", u"--sort", u"--hide"});
    const auto view = browseTable(c);
    if (!view)
        return 1;
    const QString out = c.args()[2];
    // The guarded files are worked out from the view's database, so this test can only follow
    // browseTable. It has to precede the writer, because a refusal after the write would come too
    // late for a file already replaced. An empty string means there is no objection.
    if (const QString refusal = exportDestinationRefusal(out, guardedFilesOf(*view->database()));
        !refusal.isEmpty()) {
        c.prompt().inform(titles::Notice, refusal);
        return 1;
    }
    // Any callable fits that takes the view and the path and returns a Result<GridExport>, so the
    // verbs below differ only in the lambda they pass.
    return reportExport(c, write(*view, out));
}

// The text writer works from the grid alone; the lambda adapts it to the view that exportGrid
// hands out.
int exportText(Context& c) {
    return exportGrid(
        c, [](TableView& view, const QString& out) { return exportGridText(view.grid, out); });
}

// Besides the grid, the writer is given the names of the database and the table, which the grid
// does not supply here.
int exportHtml(Context& c) {
    return exportGrid(c, [](TableView& view, const QString& out) {
        return exportGridHtml(view.grid, out, view.database()->name(), view.records->name());
    });
}

// This writer takes the whole view, not just its grid.
int exportXlsx(Context& c) {
    return exportGrid(
        c, [](TableView& view, const QString& out) { return exportRecordsWorkbook(view, out); });
}

// Shares its writer with exportDta; the LabelledFormat value is the only difference between the
// two verbs.
int exportSav(Context& c) {
    return exportGrid(c, [](TableView& view, const QString& out) {
        return exportGridLabelled(view, LabelledFormat::Spss, out);
    });
}

int exportDta(Context& c) {
    return exportGrid(c, [](TableView& view, const QString& out) {
        return exportGridLabelled(view, LabelledFormat::Stata, out);
    });
}

int exportCodebook(Context& c) {
    bool history = false;
    // The option counts wherever it stands and however often it is repeated.
    for (const Option& o : c.invocation().options)
        history = history || o.name == u"--history";
    // The flag is captured by value, since exportGrid passes its writer only the view and the
    // path. The closing true lets --history through the option check; without it the loop above
    // and that check would disagree.
    return exportGrid(
        c,
        [history](TableView& view, const QString& out) {
            return exportGridCodebook(view, out, history);
        },
        true);
}

// Does not go through exportGrid: its writer needs the prompt and the kind of database to create,
// and reports with a number instead of a GridExport. Its option list also differs, with
// --overwrite and --native added and --hide left out.
int exportMdb(Context& c) {
    c.expect(3, 3, {u"--query", u"--within", u"--sort", u"--overwrite", u"--native"});
    AccessExportKind kind = AccessExportKind::AccessFile;
    for (const Option& o : c.invocation().options) {
        // --overwrite answers the exporter's questions in advance through the prompt's yes flag.
        // The flag is only ever raised here, so a yes that was already set survives options with
        // other names.
        c.prompt().yes = c.prompt().yes || o.name == u"--overwrite";
        if (o.name == u"--native")
            kind = AccessExportKind::ProgramDatabase;
    }
    const auto view = browseTable(c);
    if (!view)
        return 1;
    // The first grid row is not a record, so one row means an empty selection and two rows mean
    // one record. Stopping here keeps the exporter from being called with nothing to put into a
    // new database.
    if (view->grid.rows() < 2) {
        c.prompt().inform(titles::Notice, QStringLiteral("没有可导出的记录，没有建立数据库。"));
        return 1;
    }
    // A negative return is the failure signal; zero and above both give status 0.
    return exportToAccess(*view, c.args()[2], c.prompt(), kind) < 0 ? 1 : 0;
}

} // namespace

// Ties each verb's name to its help text and its function. The help strings are laid out by hand,
// so a new option has to be added both here and in the function's expect call.
QList<Verb> exportVerbs() {
    return {
        {QStringLiteral("export-text"),
         "  export-text DB TABLE OUT [QUERY]... [--sort COLUMN]... [--hide COLUMN]...\n"
         "                                   write the shown records as a quoted GB18030 text "
         "file\n",
         exportText},
        {QStringLiteral("export-html"),
         "  export-html DB TABLE OUT [QUERY]... [--sort COLUMN]... [--hide COLUMN]...\n"
         "                                   write the shown records as an HTML table (GB18030)\n",
         exportHtml},
        {QStringLiteral("export-mdb"),
         "  export-mdb DB TABLE OUT [QUERY]... [--sort COLUMN]... [--overwrite] [--native]\n"
         "                                   write the shown records into a new Access file\n"
         "                                   (--native: a database of this program)\n",
         exportMdb},
        {QStringLiteral("export-xlsx"),
         "  export-xlsx DB TABLE OUT [QUERY]... [--sort COLUMN]... [--hide COLUMN]...\n"
         "                                   write the shown records as a workbook's first sheet\n",
         exportXlsx},
        {QStringLiteral("export-sav"),
         "  export-sav DB TABLE OUT [QUERY]... [--sort COLUMN]... [--hide COLUMN]...\n"
         "                                   write the shown records as a labelled SPSS data "
         "file\n",
         exportSav},
        {QStringLiteral("export-dta"),
         "  export-dta DB TABLE OUT [QUERY]... [--sort COLUMN]... [--hide COLUMN]...\n"
         "                                   write the shown records as a labelled Stata data "
         "file\n",
         exportDta},
        {QStringLiteral("export-codebook"),
         "  export-codebook DB TABLE OUT [QUERY]... [--sort COLUMN]... [--hide COLUMN]...\n"
         "                  [--history]\n"
         "                                   write an HTML page describing each shown field\n"
         "                                   (--history: and the table's history after it)\n",
         exportCodebook},
    };
}

} // namespace morvane::cli
