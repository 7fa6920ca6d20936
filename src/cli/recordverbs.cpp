// The verbs of records: what the record browser does.

#include "cli/browsing.h"
#include "cli/context.h"
#include "cli/gridprint.h"
#include "cli/verbs.h"
#include "records/recordcommands.h"
#include "records/tableview.h"

namespace morvane::cli {

namespace {

// Tries the streamed printing first. A value in the optional settles the exit status; an empty one
// means the table has to be loaded through browseTable and printed from its grid.
int show(Context& c) {
    c.expect(2, 2, {u"--query", u"--within", u"--sort", u"--hide"});
    if (const std::optional<bool> printed = printTableStreamed(c, stdout))
        return *printed ? 0 : 1;
    const auto browser = browseTable(c);
    if (!browser)
        return 1;
    printGrid(browser->grid, stdout);
    return 0;
}

// The input form of a command line: it confirms the given texts once; shown
// again (the record was refused, and the message says why), it is cancelled.
RecordForm confirmOnce(const QStringList& texts) {
    // The flag lives inside the closure, hence mutable. On the first call std::exchange yields
    // false and the texts go out; on the second it yields true and the empty result cancels.
    // Handing out the same texts again would offer a refused record over and over.
    return [texts, shown = false](const RecordFormRequest&) mutable -> std::optional<QStringList> {
        if (std::exchange(shown, true))
            return std::nullopt;
        return texts;
    };
}

// The row that --row names (its number as `show` prints it without queries:
// the record's place in the table), or nothing when it was not given. Raises
// UsageError for anything but one whole number, or with more than one key.
std::optional<int> rowOption(const Context& c, qsizetype keys) {
    std::optional<int> row;
    for (const Option& o : c.invocation().options) {
        if (o.name != u"--row")
            continue;
        bool ok = false;
        const int n = o.values[0].toInt(&ok);
        // A filled row here means --row was given twice. The key count is checked only once --row
        // is met, so delete with several keys and no --row passes. The range is left to rowOfKey:
        // 0 or -3 gets through here.
        if (!ok || row || keys != 1)
            throw UsageError();
        row = n;
    }
    return row;
}

// The grid row of the record with that key (column 1, trimmed): the only one,
// or the one --row picks among records that share the key. -1 after a
// message.
int rowOfKey(Context& c, const TableView& browser, const QString& key, std::optional<int> picked) {
    const Grid& grid = browser.grid;
    const QString field = grid.textMatrix(0, 1);
    if (picked) {
        // Row 0 holds the captions and rows() counts it: with 5 records rows() is 6, and 1 to 5
        // are accepted.
        if (*picked < 1 || *picked >= grid.rows()) {
            c.prompt().inform(
                titles::Notice,
                QStringLiteral("数据表 %1 没有第 %2 条记录。").arg(browser.table).arg(*picked));
            return -1;
        }
        // The number alone does not suffice. The key in that row must match too, so a number noted
        // before the table changed cannot select a different record.
        const QString there = grid.textMatrix(*picked, 1).trimmed();
        if (there != key.trimmed()) {
            c.prompt().inform(titles::Notice, QStringLiteral("第 %1 条记录的 %2 是“%3”，不是“%4”。")
                                                  .arg(*picked)
                                                  .arg(field, there, key));
            return -1;
        }
        return *picked;
    }
    // Collects every match instead of stopping at the first: a shared key must not silently pick
    // one record, and the message below lists the rows to choose from.
    QList<int> rows;
    for (int row = 1; row < grid.rows(); ++row)
        if (grid.textMatrix(row, 1).trimmed() == key.trimmed())
            rows << row;
    if (rows.size() == 1)
        return rows[0];
    if (rows.isEmpty())
        c.prompt().inform(titles::Notice,
                          QStringLiteral("找不到 %1 = %2 的记录。").arg(field, key));
    else
        c.prompt().inform(titles::Notice, QStringLiteral("%1 = %2 由 %3 条记录共用（第 %4 条），"
                                                         "请用 --row 指定其中的一条。")
                                              .arg(field, key)
                                              .arg(rows.size())
                                              .arg([&] {
                                                  // These are grid rows, the same numbers --row
                                                  // accepts: matches in rows 3 and 7 are listed as
                                                  // 3、7.
                                                  QStringList numbers;
                                                  for (const int r : rows)
                                                      numbers << QString::number(r);
                                                  return numbers.join(QStringLiteral("、"));
                                              }()));
    return -1;
}

// --confirm answers the question of confirmable rules that a record breaks.
void takeConfirm(Context& c) {
    // Sets the flag on the context's prompt, which addRecord and modifyRecord receive later, so
    // this has to run before them.
    for (const Option& o : c.invocation().options)
        if (o.name == u"--confirm")
            c.prompt().yes = true;
}

int add(Context& c) {
    c.expect(3, -1, {u"--confirm", u"--second-entry"});
    takeConfirm(c);
    std::unique_ptr<TableView> browser;
    // Only the choice of browser depends on --second-entry; the count check, the padding and the
    // saving below are shared.
    if (std::any_of(c.invocation().options.begin(), c.invocation().options.end(),
                    [](const Option& o) { return o.name == u"--second-entry"; }))
        browser = browseSecondEntry(c);
    else
        browser = browseTable(c);
    if (!browser)
        return 1;
    const QStringList values = c.args().mid(2);
    const qsizetype n = browser->fields.size();
    if (values.size() > n) {
        c.prompt().inform(titles::Notice,
                          QStringLiteral("数据表 %1 只有 %2 个字段，给出了 %3 个值。")
                              .arg(browser->table)
                              .arg(n)
                              .arg(values.size()));
        return 1;
    }
    // Box i belongs to field i, so missing values at the end become empty texts: 3 values for 5
    // fields give two empty boxes. Surplus values were refused above, before anything was added.
    QStringList boxes = values;
    while (boxes.size() < n)
        boxes << QString();
    // A cancelled form counts as failure too, which is how a refused record ends once confirmOnce
    // returns nothing.
    return addRecord(*browser, confirmOnce(boxes), c.prompt()) == RecordCommandResult::Done ? 0 : 1;
}

int modify(Context& c) {
    c.expect(3, -1, {u"--row", u"--confirm"});
    takeConfirm(c);
    // Read before the table is opened, so a malformed --row ends in the usage text without
    // touching the database.
    const std::optional<int> picked = rowOption(c, 1);
    const auto browser = browseTable(c);
    if (!browser)
        return 1;
    const int row = rowOfKey(c, *browser, c.args()[2], picked);
    if (row < 0)
        return 1;
    // Starts from the record's present texts, so fields without an assignment keep theirs. Every
    // assignment is checked before modifyRecord runs; a bad one leaves the record unchanged.
    QStringList boxes = rowTexts(*browser, row);
    for (const QString& assignment : c.args().mid(3)) {
        // Splits at the first equals sign, so NAME=a=b sets NAME to "a=b" and NAME= empties it. A
        // result of -1 (no sign) or 0 (no field name) is a usage error.
        const qsizetype eq = assignment.indexOf(u'=');
        if (eq <= 0)
            throw UsageError();
        const int col = c.fieldColumnOf(browser->grid, assignment.left(eq));
        if (col < 0)
            return 1;
        if (col == 0) {
            c.prompt().inform(titles::Notice, QStringLiteral("序号不是字段，不能修改。"));
            return 1;
        }
        // Grid column 0 is the running number, so column 3 is field 2 counted from 0. When a field
        // is assigned twice, the last text wins.
        boxes[col - 1] = assignment.mid(eq + 1);
    }
    // modifyRecord takes no row argument; the browser's pressedRow is what names the record.
    browser->pressedRow = row;
    return modifyRecord(*browser, confirmOnce(boxes), c.prompt()) == RecordCommandResult::Done ? 0
                                                                                               : 1;
}

int remove(Context& c) {
    c.expect(3, -1, {u"--yes", u"--row"});
    const QStringList keys = c.args().mid(2);
    const std::optional<int> picked = rowOption(c, keys.size());
    const auto browser = browseTable(c);
    if (!browser)
        return 1;
    // Keys are handled one by one, each looked up in the grid as the previous deletion left it. A
    // failure stops the loop without undoing anything: if the second of three keys is not found,
    // the first record is already deleted and the third is not tried.
    for (const QString& key : keys) {
        const int row = rowOfKey(c, *browser, key, picked);
        if (row < 0)
            return 1;
        browser->pressedRow = row;
        switch (deleteRecord(*browser, c.prompt())) {
        case RecordCommandResult::Done:
            break;
        case RecordCommandResult::Cancelled:
            return 1; // the question was declined: its line is printed
        case RecordCommandResult::Failed:
            c.prompt().inform(titles::Notice, QStringLiteral("删除 %1 = %2 的记录失败。")
                                                  .arg(browser->grid.textMatrix(0, 1), key));
            return 1;
        }
    }
    return 0;
}

} // namespace

// The names are what run() in main.cpp compares with the verb, by exact match. The function behind
// "delete" is called remove because delete is a C++ keyword.
QList<Verb> recordVerbs() {
    return {
        {QStringLiteral("show"),
         "  show DB TABLE [--query|--within FIELD OP TEXT]... [--sort COLUMN]... [--hide "
         "COLUMN]...\n"
         "                                   print the records as the browser shows them\n",
         show},
        {QStringLiteral("add"),
         "  add DB TABLE VALUE... [--confirm] [--second-entry]\n"
         "                                   add a record: one value per field, in field order;\n"
         "                                   --confirm saves it although it breaks confirmable\n"
         "                                   rules; --second-entry adds it to the table's\n"
         "                                   second-entry table\n",
         add},
        {QStringLiteral("modify"),
         "  modify DB TABLE KEY FIELD=VALUE... [--row N] [--confirm]\n"
         "                                   change fields of the record with that key; when\n"
         "                                   several records share it, --row N picks the one\n"
         "                                   numbered N by show (its place in the table)\n",
         modify},
        {QStringLiteral("delete"),
         "  delete DB TABLE KEY... --yes [--row N]\n"
         "                                   delete the records with those keys and move their\n"
         "                                   linked files into the folder 已删除; --row N picks\n"
         "                                   one of several records sharing a single KEY\n",
         remove},
    };
}

} // namespace morvane::cli
