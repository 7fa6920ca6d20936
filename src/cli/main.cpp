// morvane-cli: the program's commands without a window, for batch work and for
// checking the program from outside.

#include "app/grid.h"
#include "app/settings.h"
#include "cli/gridprint.h"
#include "common/prompt.h"
#include "db/catalogue.h"
#include "db/databasestate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <map>

using namespace morvane;

namespace {

void printLine(std::FILE* out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), out);
    std::fputc('\n', out);
}

QString oneLine(QString text) {
    return text.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
}

// Message boxes become lines on standard error; questions take the answer that
// the command line gave, or the safe one.
class CliPrompt final : public Prompt {
public:
    explicit CliPrompt(bool yes) : yes_(yes) {}
    void inform(const QString& title, const QString& text, Icon = Icon::Information) override {
        printLine(stderr, title + QStringLiteral(": ") + oneLine(text));
    }
    bool ask(const QString& title, const QString& text, Icon = Icon::Question) override {
        printLine(stderr, title + QStringLiteral(": ") + oneLine(text));
        return yes_;
    }

private:
    bool yes_;
};

const char* const Usage =
    "usage: morvane-cli [--app-dir DIR] [--jet3-codepage NAME] VERB ARGUMENTS...\n"
    "verbs:\n"
    "  create DB                 create a new database\n"
    "  tables DB                 list the tables of DB\n"
    "  drop DB TABLE --yes       delete a table\n"
    "  empty DB TABLE --yes      delete every record of a table and its linked files\n";

struct Invocation {
    QString appDir;
    QString jet3Codepage;
    QString verb;
    QStringList args;    // positional arguments after the verb
    QStringList options; // flags after the verb, in order
};

class UsageError {};

class Cli {
public:
    explicit Cli(Invocation inv) : inv_(std::move(inv)), prompt_(hasOption(u"--yes")) {
        LoadSettings(settings_, inv_.appDir);
        state_.InitWorkspace();
    }

    int run() {
        const std::map<QString, std::function<int()>> verbs = {
            {QStringLiteral("create"), [this] { return create(); }},
            {QStringLiteral("tables"), [this] { return tables(); }},
            {QStringLiteral("drop"), [this] { return drop(); }},
            {QStringLiteral("empty"), [this] { return empty(); }},
        };
        auto it = verbs.find(inv_.verb);
        if (it == verbs.end())
            throw UsageError();
        return it->second();
    }

private:
    bool hasOption(QStringView name) const { return inv_.options.contains(name); }

    void expectArgs(qsizetype n, std::initializer_list<const char16_t*> allowed = {}) const {
        if (inv_.args.size() != n)
            throw UsageError();
        for (const QString& o : inv_.options) {
            bool known = false;
            for (auto a : allowed)
                known = known || o == QStringView(a);
            if (!known)
                throw UsageError();
        }
    }

    bool open(const QString& path) {
        if (state_.OpenDatabaseFile(path) > 0)
            return true;
        prompt_.inform(titles::Notice, messages::OpenFailed);
        return false;
    }

    // The catalogue row of a table, found ignoring case, or 0.
    int catalogueRow(const QString& table) {
        InitCatalogueGrid(grid_);
        FillCatalogueGrid(grid_, state_.CurrentDatabase());
        for (int r = 1; r < grid_.rows(); ++r)
            if (grid_.textMatrix(r, catalogue::Name).compare(table, Qt::CaseInsensitive) == 0)
                return r;
        prompt_.inform(titles::Notice, QStringLiteral("数据库中没有数据表 %1。").arg(table));
        return 0;
    }

    int create() {
        expectArgs(1);
        int r = state_.CreateDatabaseFile(inv_.args[0]);
        if (r == -1) {
            prompt_.inform(titles::Notice, messages::DatabaseExists);
            return 1;
        }
        if (r <= 0) {
            prompt_.inform(titles::Notice, messages::CreateFailed);
            return 1;
        }
        return 0;
    }

    int tables() {
        expectArgs(1);
        if (!open(inv_.args[0]))
            return 1;
        InitCatalogueGrid(grid_);
        FillCatalogueGrid(grid_, state_.CurrentDatabase());
        printGrid(grid_, stdout);
        return 0;
    }

    int drop() {
        expectArgs(2, {u"--yes"});
        if (!open(inv_.args[0]))
            return 1;
        int row = catalogueRow(inv_.args[1]);
        if (row == 0)
            return 1;
        int r = DeleteTable(state_.CurrentDatabase(), grid_.textMatrix(row, catalogue::Name),
                            prompt_);
        if (r < 0) {
            prompt_.inform(titles::Notice, QStringLiteral("删除数据表失败。"));
            return 1;
        }
        return 0;
    }

    int empty() {
        expectArgs(2, {u"--yes"});
        if (!open(inv_.args[0]))
            return 1;
        int row = catalogueRow(inv_.args[1]);
        if (row == 0)
            return 1;
        return EmptyTable(state_.CurrentDatabase(), grid_.textMatrix(row, catalogue::Name),
                          prompt_) < 0
                   ? 1
                   : 0;
    }

    Invocation inv_;
    CliPrompt prompt_;
    Settings settings_;
    DatabaseState state_;
    Grid grid_;
};

Invocation parse(const QStringList& argv) {
    Invocation inv;
    inv.appDir = QCoreApplication::applicationDirPath();
    qsizetype i = 1;
    for (; i < argv.size(); ++i) {
        const QString& a = argv[i];
        if (a == u"--app-dir" || a == u"--jet3-codepage") {
            if (i + 1 >= argv.size())
                throw UsageError();
            (a == u"--app-dir" ? inv.appDir : inv.jet3Codepage) = argv[++i];
        } else if (a.startsWith(u"--")) {
            throw UsageError();
        } else {
            break;
        }
    }
    if (i >= argv.size())
        throw UsageError();
    inv.verb = argv[i++];
    for (; i < argv.size(); ++i) {
        if (argv[i].startsWith(u"--"))
            inv.options << argv[i];
        else
            inv.args << argv[i];
    }
    return inv;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        Cli cli(parse(app.arguments()));
        return cli.run();
    } catch (const UsageError&) {
        std::fputs(Usage, stderr);
        return 2;
    }
}
