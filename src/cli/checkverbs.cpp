// The verbs of data checks and double entry: what the field dialog, the
// designer's rules, the data check and the double-entry comparison do.

#include "checks/checkcommands.h"
#include "checks/datacheck.h"
#include "checks/doubleentry.h"
#include "cli/browsing.h"
#include "cli/context.h"
#include "cli/verbs.h"
#include "db/fieldattributes.h"

namespace morvane::cli {

namespace {

// The fields of the table the first two arguments name, with their
// attributes; nothing after a message.
std::optional<std::pair<ListedTable, QList<FieldInfo>>> tableFields(Context& c) {
    // openTable() has already told the user why it failed, so callers just return 1 without a
    // second message.
    const auto table = c.openTable();
    if (!table)
        return std::nullopt;
    QList<FieldInfo> fields;
    // Engine errors are turned into a message here, so the verbs that need the field list handle
    // one kind of failure, the empty optional.
    try {
        readTableFields(*c.db(), table->position, fields, 100000);
    } catch (const engine::Error& e) {
        c.prompt().inform(titles::Notice, e.message());
        return std::nullopt;
    }
    return std::pair{*table, fields};
}

// Turns the outcome of a check command into an exit code: an empty message gives 0, any other text
// is shown and gives 1.
int done(Context& c, const QString& message) {
    if (message.isEmpty())
        return 0;
    c.prompt().inform(titles::Notice, message);
    return 1;
}

// The minimum of four arguments guarantees at least one check word. For "set-check DB T AGE min=0
// max=120", args()[2] is AGE and mid(3) holds min=0 and max=120. The words are parsed in full
// before anything is set, so a bad one changes nothing.
int setCheck(Context& c) {
    c.expect(4, -1);
    const auto table = tableFields(c);
    if (!table)
        return 1;
    const Result<FieldCheck> check = fieldCheckFromWords(c.args()[2], c.args().mid(3));
    if (!check)
        return done(c, check.error());
    return done(c, setFieldCheck(*c.db(), table->first.name, table->second, *check));
}

bool hasOption(const Context& c, QStringView name) {
    for (const Option& o : c.invocation().options)
        if (o.name == name)
            return true;
    return false;
}

// Exactly five positional arguments; --confirmable is an option and is not counted among them. An
// expression with spaces therefore has to arrive as one argument.
int addRuleVerb(Context& c) {
    c.expect(5, 5, {u"--confirmable"});
    const auto table = tableFields(c);
    if (!table)
        return 1;
    const RecordRule rule{c.args()[2], c.args()[3], c.args()[4], hasOption(c, u"--confirmable")};
    return done(c, addRule(*c.db(), table->first.name, table->second, rule));
}

// Dropping needs only the rule's name, so the table is looked up without reading its fields.
int dropRuleVerb(Context& c) {
    c.expect(3, 3);
    const auto table = c.openTable();
    if (!table)
        return 1;
    return done(c, dropRule(*c.db(), table->name, c.args()[2]));
}

// browseTable() applies the query options in the order given, so the check covers just the rows
// they leave shown. Its other grid options, --sort and --hide, are refused here as a usage error.
int checkData(Context& c) {
    c.expect(2, 2, {u"--query", u"--within"});
    const auto view = browseTable(c);
    if (!view)
        return 1;
    // The violations are collected completely before the first is printed, so an engine error part
    // way leaves no partial list on standard output.
    QList<Violation> found;
    try {
        found = checkShownRecords(*view);
    } catch (const engine::Error& e) {
        c.prompt().inform(titles::Notice, e.message());
        return 1;
    }
    for (const Violation& v : found)
        printLine(stdout, violationLine(v));
    // Exit code 1 means violations as well as failure; after a failure there are no violation
    // lines on standard output.
    return found.isEmpty() ? 0 : 1;
}

// Differences between the entries do not affect the exit code, unlike violations in checkData:
// once the comparison has run, the result is 0.
int compare(Context& c) {
    c.expect(2, 2);
    const auto table = c.openTable();
    if (!table)
        return 1;
    const auto comparison = compareDoubleEntry(*c.db(), table->name, c.prompt());
    if (!comparison)
        return 1;
    for (const QString& line : comparisonLines(*comparison))
        printLine(stdout, line);
    return 0;
}

} // namespace

// Each entry ties the word typed on the command line to its usage text and its handler. A handler
// takes the Context, calls expect() before it indexes args(), and returns the process-style
// result, 0 or 1.
QList<Verb> checkVerbs() {
    return {
        {QStringLiteral("set-check"),
         "  set-check DB TABLE FIELD CHECK...\n"
         "                                   set the field's checks: min=V, max=V (a number,\n"
         "                                   a date or today), required, legal, pattern=REGEX,\n"
         "                                   none (clears them)\n",
         setCheck},
        {QStringLiteral("add-rule"),
         "  add-rule DB TABLE NAME EXPR MESSAGE [--confirmable]\n"
         "                                   add a rule between fields of a record, such as\n"
         "                                   '就诊日期 >= 出生日期'\n",
         addRuleVerb},
        {QStringLiteral("drop-rule"), "  drop-rule DB TABLE NAME          remove a rule\n",
         dropRuleVerb},
        {QStringLiteral("check-data"),
         "  check-data DB TABLE [--query|--within FIELD OP TEXT]...\n"
         "                                   list every check the shown records fail: key,\n"
         "                                   field or rule, value, message; exit 1 when any\n",
         checkData},
        {QStringLiteral("double-entry-compare"),
         "  double-entry-compare DB TABLE    compare the table with its second entry: key,\n"
         "                                   field, first value, second value; then the error\n"
         "                                   rate per field and overall\n",
         compare},
    };
}

} // namespace morvane::cli
