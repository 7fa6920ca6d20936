/*
 * Prepares what a command-line verb runs on and gives it shared lookups for tables and columns.
 * Constructing a Context applies settings and options before any database is opened. A verb then
 * calls expect(), which makes indexing the arguments valid, and openTable(), which opens the file
 * and finds the table. Wrong usage is thrown as UsageError, while failures at run time become
 * one-line messages on standard error and an empty or negative result.
 */
#include "cli/context.h"

#include "db/catalogue.h"
#include "engine/access/accessdatabase.h"
#include "engine/engine.h"
#include "grid/grid.h"
#include "history/backups.h"

#include <cstdio>

namespace morvane::cli {

namespace {

// Keeps one message on one line: a line break becomes the two characters backslash and n, so
// scripts can read standard error line by line.
QString oneLine(QString text) {
    return text.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
}

} // namespace

void printLine(std::FILE* out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), out);
    std::fputc('\n', out);
}

void CliPrompt::inform(const QString& title, const QString& text, Icon) {
    printLine(stderr, title + QStringLiteral(": ") + oneLine(text));
}

bool CliPrompt::ask(const QString& title, const QString& text, Icon) {
    printLine(stderr, title + QStringLiteral(": ") + oneLine(text));
    // Stays set once a question has been declined, so the caller can still see it after later
    // questions.
    declined = declined || !yes;
    return yes;
}

Context::Context(Invocation invocation) : inv_(std::move(invocation)) {
    for (const Option& o : inv_.options)
        prompt_.yes = prompt_.yes || o.name == u"--yes";
    loadSettings(settings_, inv_.appDir);
    setBackupPolicy({settings_.backupFolder, settings_.backupCount});
    // A code page given on the command line wins over the one in the settings. Whichever is chosen
    // is checked before the engine gets it, so a bad settings value also ends in UsageError.
    const QString codepage =
        inv_.jet3Codepage.isEmpty() ? settings_.jet3Codepage : inv_.jet3Codepage;
    if (!engine::isKnownCodepage(codepage))
        throw UsageError();
    engine::setJet3Codepage(codepage);
    state_.initWorkspace();
}

void Context::expect(qsizetype min, qsizetype max,
                     std::initializer_list<const char16_t*> allowed) const {
    // A negative max lifts the upper limit: with (4, -1), three arguments throw and nine pass.
    if (inv_.args.size() < min || (max >= 0 && inv_.args.size() > max))
        throw UsageError();
    for (const Option& o : inv_.options) {
        bool known = false;
        for (auto a : allowed)
            known = known || o.name == QStringView(a);
        if (!known)
            throw UsageError();
    }
}

bool Context::open(const QString& path) {
    const OpenResult r = state_.openDatabaseFile(path);
    if (r == OpenResult::Opened)
        return true;
    prompt_.inform(titles::Notice, openFailureMessage(r, state_.lastError()));
    return false;
}

// Reads the first two arguments unchecked, so expect() must have required at least two.
std::optional<ListedTable> Context::openTable() {
    if (!open(inv_.args[0]))
        return std::nullopt;
    const QString& name = inv_.args[1];
    // Found by name, as the catalogue lists it (system tables hidden), without
    // reading every table of the database.
    try {
        const int position = db()->tableDefPosition(name);
        if (position >= 0) {
            const engine::TableDef def = db()->tableSummary(position);
            QString attributes;
            // A table with an attribute text is treated as not listed and gets the same message as
            // an unknown name. The result carries the stored spelling, not the one typed.
            if (!tableAttributeText(def.attributes, attributes))
                return ListedTable{def.name, position};
        }
    } catch (const engine::Error& e) {
        prompt_.inform(titles::Notice,
                       QStringLiteral("不能打开数据表 %1：%2").arg(name, e.message()));
        return std::nullopt;
    }
    prompt_.inform(titles::Notice, QStringLiteral("数据库中没有数据表 %1。").arg(name));
    return std::nullopt;
}

// Searches from column 1, then falls back to columnOf(), which adds column 0 and gives the
// message. If columns 0 and 3 are both headed "序号", this returns 3 where columnOf() returns 0.
// Callers must still expect 0.
int Context::fieldColumnOf(const Grid& grid, const QString& heading) {
    for (int c = 1; c < grid.cols(); ++c)
        if (grid.textMatrix(0, c) == heading)
            return c;
    for (int c = 1; c < grid.cols(); ++c)
        if (grid.textMatrix(0, c).compare(heading, Qt::CaseInsensitive) == 0)
            return c;
    return columnOf(grid, heading);
}

// The exact pass covers the whole grid first: with "AGE" in column 1 and "Age" in column 2, asking
// for "Age" gives 2, and "age" gives 1.
int Context::columnOf(const Grid& grid, const QString& heading) {
    for (int c = 0; c < grid.cols(); ++c)
        if (grid.textMatrix(0, c) == heading)
            return c;
    for (int c = 0; c < grid.cols(); ++c)
        if (grid.textMatrix(0, c).compare(heading, Qt::CaseInsensitive) == 0)
            return c;
    prompt_.inform(titles::Notice, QStringLiteral("没有名为 %1 的列。").arg(heading));
    return -1;
}

} // namespace morvane::cli
