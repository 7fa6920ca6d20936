// The verbs of records: what the record browser does.

#include "cli/browsing.h"
#include "cli/context.h"
#include "cli/gridprint.h"
#include "cli/verbs.h"
#include "records/browser.h"
#include "records/recordcommands.h"

namespace morvane::cli {

namespace {

int show(Context& c) {
    c.expect(2, 2, {u"--query", u"--within", u"--sort", u"--hide"});
    const auto browser = browseTable(c);
    if (!browser)
        return 1;
    printGrid(browser->grid, stdout);
    return 0;
}

// The input form of a command line: it confirms the given texts once; shown
// again (the record was refused, and the message says why), it is cancelled.
RecordForm confirmOnce(const QStringList& texts) {
    return [texts, shown = false](const RecordFormRequest&) mutable -> std::optional<QStringList> {
        if (std::exchange(shown, true))
            return std::nullopt;
        return texts;
    };
}

// The grid row of the record with that key (column 1, trimmed), or -1 after a
// message.
int rowOfKey(Context& c, const RecordBrowser& browser, const QString& key) {
    for (int row = 1; row < browser.grid.rows(); ++row)
        if (browser.grid.textMatrix(row, 1).trimmed() == key.trimmed())
            return row;
    c.prompt().inform(
        titles::Notice,
        QStringLiteral("找不到 %1 = %2 的记录。").arg(browser.grid.textMatrix(0, 1), key));
    return -1;
}

int add(Context& c) {
    c.expect(3, -1);
    const auto browser = browseTable(c);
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
    QStringList boxes = values;
    while (boxes.size() < n)
        boxes << QString();
    return addRecord(*browser, confirmOnce(boxes), c.prompt()) == RecordCommandResult::Done ? 0 : 1;
}

int modify(Context& c) {
    c.expect(3, -1);
    const auto browser = browseTable(c);
    if (!browser)
        return 1;
    const int row = rowOfKey(c, *browser, c.args()[2]);
    if (row < 0)
        return 1;
    QStringList boxes = rowTexts(*browser, row);
    for (const QString& assignment : c.args().mid(3)) {
        const qsizetype eq = assignment.indexOf(u'=');
        if (eq <= 0)
            throw UsageError();
        const int col = c.columnOf(browser->grid, assignment.left(eq));
        if (col < 0)
            return 1;
        if (col == 0) {
            c.prompt().inform(titles::Notice, QStringLiteral("序号不是字段，不能修改。"));
            return 1;
        }
        boxes[col - 1] = assignment.mid(eq + 1);
    }
    browser->pressedRow = row;
    return modifyRecord(*browser, confirmOnce(boxes), c.prompt()) == RecordCommandResult::Done ? 0
                                                                                               : 1;
}

int remove(Context& c) {
    c.expect(3, -1, {u"--yes"});
    const auto browser = browseTable(c);
    if (!browser)
        return 1;
    for (const QString& key : c.args().mid(2)) {
        const int row = rowOfKey(c, *browser, key);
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

QList<Verb> recordVerbs() {
    return {
        {QStringLiteral("show"),
         "  show DB TABLE [--query|--within FIELD OP TEXT]... [--sort COLUMN]... [--hide "
         "COLUMN]...\n"
         "                                   print the records as the browser shows them\n",
         show},
        {QStringLiteral("add"),
         "  add DB TABLE VALUE...            add a record: one value per field, in field order\n",
         add},
        {QStringLiteral("modify"),
         "  modify DB TABLE KEY FIELD=VALUE...\n"
         "                                   change fields of the record with that key\n",
         modify},
        {QStringLiteral("delete"),
         "  delete DB TABLE KEY... --yes     delete the records with those keys\n", remove},
    };
}

} // namespace morvane::cli
