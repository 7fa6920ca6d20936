// The import of another database into one of ours.

#include "cli/context.h"
#include "cli/verbs.h"
#include "exchange/import.h"

namespace morvane::cli {

namespace {

// Answers the import's questions from --rename SOURCE=NEW options: a table
// named there is renamed, any other rename question is declined. The records
// of a table read short are kept only with --keep-partial.
class CliImportHandler final : public ImportHandler {
public:
    // Keeps a reference to the prompt, which must outlive the handler, but its own copy of the
    // renames.
    CliImportHandler(CliPrompt& prompt, QList<QPair<QString, QString>> renames, bool keepPartial)
        : prompt_(prompt), renames_(std::move(renames)), keepPartial_(keepPartial) {}

    // The prompt's yes flag is borrowed for this one question: set when the table was named in a
    // --rename, cleared otherwise, then put back. A general yes therefore does not accept a rename
    // for which no new name was given.
    bool askRename(const QString& sourceTable, const QString& question) override {
        const bool named = renamed(sourceTable) != nullptr;
        const bool yes = prompt_.yes;
        prompt_.yes = named;
        const bool answer = prompt_.ask(titles::Notice, question);
        prompt_.yes = yes;
        return answer;
    }
    // Gives a null string for a table that was not named; askRename uses the same lookup, so the
    // two agree on which tables have a new name.
    QString newTableName(const QString& sourceTable, const QString&) override {
        const QString* name = renamed(sourceTable);
        return name ? *name : QString();
    }
    void reportProgress(float, const QString&) override {}
    void refreshCatalogue() override {}
    // Borrows the yes flag as askRename does, so that only --keep-partial decides about a table
    // read short.
    bool keepPartial(const QString&, const QString& question) override {
        const bool yes = prompt_.yes;
        prompt_.yes = keepPartial_;
        const bool answer = prompt_.ask(titles::Notice, question);
        prompt_.yes = yes;
        return answer;
    }

private:
    // Table names match without regard to case, and the first of several options for one table
    // wins. The pointer leads into renames_, so that list must not change while a result is in
    // use.
    const QString* renamed(const QString& sourceTable) const {
        for (const auto& r : renames_)
            if (r.first.compare(sourceTable, Qt::CaseInsensitive) == 0)
                return &r.second;
        return nullptr;
    }

    CliPrompt& prompt_;
    QList<QPair<QString, QString>> renames_;
    bool keepPartial_;
};

// Gives the second column of the printed lines. A rename carries its target, as in "rename:New";
// Skip leaves the switch and shares the final return.
QString decisionText(const ImportedTable& t) {
    switch (t.decision) {
    case ImportDecision::Append:
        return QStringLiteral("append");
    case ImportDecision::Create:
        return QStringLiteral("create");
    case ImportDecision::Rename:
        return QStringLiteral("rename:") + t.target;
    case ImportDecision::Skip:
        break;
    }
    return QStringLiteral("skip");
}

// Reads the options, runs the import, prints a line for each table, then gives the summary and the
// status.
int import(Context& c) {
    c.expect(2, 2, {u"--rename", u"--keep-partial"});
    QList<QPair<QString, QString>> renames;
    bool keepPartial = false;
    for (const Option& o : c.invocation().options) {
        if (o.name == u"--keep-partial") {
            keepPartial = true;
            continue;
        }
        const QString& value = o.values.value(0);
        const qsizetype eq = value.indexOf(u'=');
        // Rejects a value with no equals sign and one with nothing before it. Only the first sign
        // divides: "Old=New=2" renames Old to "New=2". This runs before the database is opened, so
        // a malformed option changes nothing.
        if (eq <= 0)
            throw UsageError();
        renames.append({value.left(eq), value.mid(eq + 1)});
    }
    if (!c.open(c.args()[0]))
        return 1;
    CliImportHandler handler(c.prompt(), renames, keepPartial);
    const ImportReport report = importDatabase(*c.db(), c.args()[1], c.prompt(), handler);
    if (!report.opened)
        return 1;
    for (const ImportedTable& t : report.tables)
        printLine(stdout, t.source + u'\t' + decisionText(t) + u'\t' + QString::number(t.inserted));
    c.prompt().inform(importtexts::SummaryTitle, importSummary(report));
    // A table read short leaves the import incomplete, kept records or not; a
    // table that could not be read at all fails the run when nothing else came.
    bool shortRead = false, problem = false;
    // The whole list is read before the status is decided. One unreadable table beside one
    // imported table gives 0; the same unreadable table with nothing imported gives 1; any short
    // read gives 1.
    for (const ImportedTable& t : report.tables) {
        shortRead = shortRead || t.read.isShort();
        problem = problem || !t.problem.isEmpty();
    }
    return shortRead || (problem && report.importedTables == 0) ? 1 : 0;
}

} // namespace

QList<Verb> importVerbs() {
    return {
        {QStringLiteral("import"),
         "  import DB SOURCE [--rename SOURCE_TABLE=NEW]... [--keep-partial]\n"
         "                                   import the tables of SOURCE (an Access file or a\n"
         "                                   database of this program); prints table, decision,\n"
         "                                   records inserted; --keep-partial keeps the records\n"
         "                                   read from a damaged table (exit 1 all the same)\n",
         import},
    };
}

} // namespace morvane::cli
