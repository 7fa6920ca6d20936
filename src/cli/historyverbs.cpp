// The verbs of the history of changes, undo and backups.

#include "cli/context.h"
#include "cli/gridprint.h"
#include "cli/verbs.h"
#include "history/backups.h"
#include "history/history.h"
#include "history/undo.h"

#include <cstdio>

namespace morvane::cli {

namespace {

// A cell of a printed line, escaped as grid cells are.
QString cell(const QString& text) {
    // Handles the same four characters as the byte table of the grid printer, but on UTF-16 units.
    // The halves of a surrogate pair match no case and are copied in order, so such characters
    // come through whole.
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Prints one tab-separated line of seven columns for each change, under a heading line.
int history(Context& c) {
    c.expect(2, 3);
    if (!c.open(c.args()[0]))
        return 1;
    // A missing KEY means the whole table. A KEY given as an empty string is still a key, which is
    // why this is an optional and not a test for empty text.
    const std::optional<QString> key =
        c.args().size() > 2 ? std::optional<QString>(c.args()[2]) : std::nullopt;
    try {
        // All lines are fetched before the heading is printed, so an engine error in reading
        // leaves standard output empty and only the notice appears.
        const QList<HistoryLine> lines = historyLines(*c.db(), c.args()[1], key);
        printLine(stdout, QStringLiteral("时间\t用户\t操作\t关键字\t字段\t原值\t新值"));
        for (const HistoryLine& l : lines)
            printLine(stdout, QStringList{cell(l.time), cell(l.user), cell(l.action), cell(l.key),
                                          cell(l.field), cell(l.oldText), cell(l.newText)}
                                  .join(u'\t'));
    } catch (const engine::Error& e) {
        c.prompt().inform(titles::Notice, QStringLiteral("不能读取修改历史：%1").arg(e.message()));
        return 1;
    }
    return 0;
}

// Checks the chain first and, with --data, the records after it; status 0 needs every requested
// check to pass.
int verifyHistory(Context& c) {
    c.expect(1, 1, {u"--data"});
    if (!c.open(c.args()[0]))
        return 1;
    bool withData = false;
    for (const Option& o : c.invocation().options)
        withData = withData || o.name == u"--data";
    try {
        HistoryCheck check = checkHistoryChain(*c.db());
        // The records are compared only with a history whose own chain holds, since a broken one
        // is no measure for them. The second verdict replaces the first and both messages are
        // kept: a sound chain with a record that does not fit gives two texts and status 1.
        if (check.sound && withData) {
            const HistoryCheck data = checkDataAgainstHistory(*c.db());
            check.sound = data.sound;
            check.message += u'\n' + data.message;
        }
        if (check.sound) {
            c.prompt().inform(titles::Notice, check.message);
            return 0;
        }
        c.prompt().inform(titles::Notice, check.message, Prompt::Icon::Critical);
    } catch (const engine::Error& e) {
        // An engine error falls through to the same status 1 as a failed check; only the message
        // tells them apart.
        c.prompt().inform(titles::Notice, QStringLiteral("不能检查修改历史：%1").arg(e.message()));
    }
    return 1;
}

int undo(Context& c) {
    c.expect(2, 2, {u"--yes"});
    const auto table = c.openTable();
    if (!table)
        return 1;
    try {
        // The last change is looked up first so that the question can describe it. When there is
        // none, or it cannot be undone, no question is asked and undoLastChange is still called,
        // so that its message gives the outcome.
        const std::optional<LastChange> last = lastChange(*c.db(), table->name);
        // Declining returns before undoLastChange is called, with status 1.
        if (last && last->undoable &&
            !c.prompt().ask(titles::Notice, QStringLiteral("撤销对数据表 %1 的最后一次修改：%2？")
                                                .arg(table->name, last->description)))
            return 1;
        const UndoOutcome out = undoLastChange(*c.db(), table->name);
        c.prompt().inform(titles::Notice, out.message);
        return out.done ? 0 : 1;
    } catch (const engine::Error& e) {
        c.prompt().inform(titles::Notice, QStringLiteral("不能撤销：%1").arg(e.message()));
        return 1;
    }
}

int backup(Context& c) {
    c.expect(1, 1);
    if (!c.open(c.args()[0]))
        return 1;
    const BackupResult r = makeBackup(*c.db(), backupreason::ByHand);
    // An empty message stands for a database that can only be read, and gets a fixed text in its
    // place.
    c.prompt().inform(titles::Notice, r.message.isEmpty()
                                          ? QStringLiteral("这个数据库只能读取，不做备份。")
                                          : r.message);
    // The path goes to standard output on a line of its own, so a script can pick it up. It is
    // left out when the backup failed or produced no path.
    if (r.done && !r.path.isEmpty())
        printLine(stdout, r.path);
    return r.done ? 0 : 1;
}

int backups(Context& c) {
    c.expect(1, 1);
    if (!c.open(c.args()[0]))
        return 1;
    // The heading is printed even when there are no backups, so an empty list is one line with
    // status 0.
    printLine(stdout, QStringLiteral("时间	原因	检查	文件"));
    // The time has a fixed numeric format and needs no escaping; the other three columns are free
    // text, where a tab or line break would spoil the row.
    for (const BackupInfo& b : listBackups(*c.db()))
        printLine(stdout, QStringList{b.time.toString(u"yyyy-MM-dd hh:mm:ss"), cell(b.reason),
                                      cell(b.check), cell(b.path)}
                              .join(u'\t'));
    return 0;
}

// Replaces the named database with the backup given as the second argument.
int restore(Context& c) {
    c.expect(2, 2, {u"--yes"});
    if (!c.open(c.args()[0]))
        return 1;
    // The database is opened beforehand so that the question can show its name. Declining ends
    // with status 1 before anything is restored.
    if (!c.prompt().ask(titles::Notice,
                        QStringLiteral("用备份 %1 替换数据库 %2？当前的数据库先保存为一份备份。")
                            .arg(c.args()[1], c.db()->name())))
        return 1;
    // restoreBackup is given the program state, not the open database, and the lines after it use
    // only its result. Code added below should not rely on a database reference taken before this
    // call.
    const BackupResult r = restoreBackup(c.state(), c.args()[1]);
    c.prompt().inform(titles::Notice, r.message);
    return r.done ? 0 : 1;
}

} // namespace

// Links the six verb names to their help texts and functions. The help also states the column
// order of the printed lines, so it must change together with the functions.
QList<Verb> historyVerbs() {
    return {
        {QStringLiteral("history"),
         "  history DB TABLE [KEY]           the changes of the table (or of the records with\n"
         "                                   that key), newest first: time, user, action, key,\n"
         "                                   field, old value, new value\n",
         history},
        {QStringLiteral("verify-history"),
         "  verify-history DB [--data]       check the history's chain (and with --data the\n"
         "                                   records against its last values); exit 1 naming\n"
         "                                   the first entry or record that does not fit\n",
         verifyHistory},
        {QStringLiteral("undo"),
         "  undo DB TABLE --yes              undo this program's last change to the table's\n"
         "                                   records (a deleted record comes back with its "
         "files)\n",
         undo},
        {QStringLiteral("backup"),
         "  backup DB                        make a backup now; prints its path\n", backup},
        {QStringLiteral("backups"),
         "  backups DB                       list the backups: time, reason, check, file\n",
         backups},
        {QStringLiteral("restore"),
         "  restore DB BACKUP --yes          replace the database with a backup (the current one\n"
         "                                   is kept as a backup first)\n",
         restore},
    };
}

} // namespace morvane::cli
