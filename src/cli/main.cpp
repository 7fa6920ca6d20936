// morvane-cli: the program's commands without a window, for batch work and for
// checking the program from outside.

#include "app/adminwords.h"
#include "app/grid.h"
#include "app/settings.h"
#include "cli/gridprint.h"
#include "common/prompt.h"
#include "db/catalogue.h"
#include "db/databasestate.h"
#include "db/fieldtypes.h"
#include "db/tabledesigner.h"
#include "engine/engine.h"
#include "records/browser.h"
#include "records/displayedfields.h"

#include <QCoreApplication>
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
    void inform(const QString& title, const QString& text, Icon = Icon::Information) override {
        printLine(stderr, title + QStringLiteral(": ") + oneLine(text));
    }
    bool ask(const QString& title, const QString& text, Icon = Icon::Question) override {
        printLine(stderr, title + QStringLiteral(": ") + oneLine(text));
        return yes;
    }
    bool yes = false;
};

const char* const Usage =
    "usage: morvane-cli [--app-dir DIR] [--jet3-codepage NAME] VERB ARGUMENTS...\n"
    "verbs:\n"
    "  create DB                        create a new database\n"
    "  tables DB                        list the tables of DB\n"
    "  fields DB TABLE                  list the fields of a table\n"
    "  create-table DB TABLE FIELD...   create a table; FIELD is\n"
    "                                   name:type:size:description:dictionary:fileflag\n"
    "  drop DB TABLE --yes              delete a table\n"
    "  empty DB TABLE --yes             delete every record of a table and its linked files\n"
    "  show DB TABLE [--sort COLUMN]... [--hide COLUMN]...\n"
    "                                   print the records as the browser shows them\n"
    "  set-admin-words WORD1 WORD2      set the two words that unlock table changes in the\n"
    "                                   settings dialog (kept hashed in the settings file)\n";

// One option after the verb with its values, in the order given.
struct Option {
    QString name;
    QStringList values;
};

struct Invocation {
    QString appDir;
    QString jet3Codepage;
    QString verb;
    QStringList args;
    QList<Option> options;
};

class UsageError {};

// How many values each option after the verb takes.
int optionArity(const QString& name) {
    static const std::map<QString, int> arity = {
        {QStringLiteral("--yes"), 0},    {QStringLiteral("--overwrite"), 0},
        {QStringLiteral("--sort"), 1},   {QStringLiteral("--hide"), 1},
        {QStringLiteral("--rename"), 1}, {QStringLiteral("--query"), 3},
        {QStringLiteral("--within"), 3},
    };
    auto it = arity.find(name);
    if (it == arity.end())
        throw UsageError();
    return it->second;
}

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
        if (!argv[i].startsWith(u"--")) {
            inv.args << argv[i];
            continue;
        }
        Option option{argv[i], {}};
        const int n = optionArity(option.name);
        if (i + n >= argv.size())
            throw UsageError();
        for (int k = 0; k < n; ++k)
            option.values << argv[++i];
        inv.options << option;
    }
    return inv;
}

class Cli {
public:
    explicit Cli(Invocation inv) : inv_(std::move(inv)) {
        for (const Option& o : inv_.options)
            prompt_.yes = prompt_.yes || o.name == u"--yes";
        LoadSettings(settings_, inv_.appDir);
        state_.InitWorkspace();
    }

    int run() {
        const std::map<QString, std::function<int()>> verbs = {
            {QStringLiteral("create"), [this] { return create(); }},
            {QStringLiteral("tables"), [this] { return tables(); }},
            {QStringLiteral("fields"), [this] { return fields(); }},
            {QStringLiteral("create-table"), [this] { return createTable(); }},
            {QStringLiteral("drop"), [this] { return drop(); }},
            {QStringLiteral("empty"), [this] { return empty(); }},
            {QStringLiteral("show"), [this] { return show(); }},
            {QStringLiteral("set-admin-words"), [this] { return setAdminWords(); }},
        };
        auto it = verbs.find(inv_.verb);
        if (it == verbs.end())
            throw UsageError();
        return it->second();
    }

private:
    // Checks the positional arguments (at least min, at most max; -1: any
    // number) and that only the allowed options were given.
    void expect(qsizetype min, qsizetype max,
                std::initializer_list<const char16_t*> allowed = {}) const {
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

    bool open(const QString& path) {
        if (state_.OpenDatabaseFile(path) > 0)
            return true;
        prompt_.inform(titles::Notice, messages::OpenFailed);
        return false;
    }

    engine::Database* db() const { return state_.CurrentDatabase(); }

    // The catalogue row of a table, found ignoring case, or 0 after a message.
    int catalogueRow(const QString& table) {
        InitCatalogueGrid(grid_);
        FillCatalogueGrid(grid_, db());
        for (int r = 1; r < grid_.rows(); ++r)
            if (grid_.textMatrix(r, catalogue::Name).compare(table, Qt::CaseInsensitive) == 0)
                return r;
        prompt_.inform(titles::Notice, QStringLiteral("数据库中没有数据表 %1。").arg(table));
        return 0;
    }

    int tablePosition(int catalogueRow) const {
        return grid_.textMatrix(catalogueRow, catalogue::Position).toInt();
    }

    int create() {
        expect(1, 1);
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
        expect(1, 1);
        if (!open(inv_.args[0]))
            return 1;
        InitCatalogueGrid(grid_);
        FillCatalogueGrid(grid_, db());
        printGrid(grid_, stdout);
        return 0;
    }

    int fields() {
        expect(2, 2);
        if (!open(inv_.args[0]))
            return 1;
        const int row = catalogueRow(inv_.args[1]);
        if (row == 0)
            return 1;
        Grid designerGrid;
        InitDesignerGrid(designerGrid);
        FillFields(designerGrid, db(), tablePosition(row), false);
        printGrid(designerGrid, stdout);
        return 0;
    }

    // A FIELD argument as the field dialog would take it.
    static FieldEdit fieldEdit(const QString& argument) {
        QStringList parts;
        qsizetype from = 0;
        for (int k = 0; k < 5; ++k) {
            const qsizetype colon = argument.indexOf(u':', from);
            if (colon < 0)
                break;
            parts << argument.sliced(from, colon - from);
            from = colon + 1;
        }
        parts << argument.sliced(from);
        while (parts.size() < 6)
            parts << QString();
        FieldEdit e;
        e.FieldName = parts[0].trimmed();
        e.FieldType = parts[1].trimmed().isEmpty() ? QStringLiteral("Text") : parts[1].trimmed();
        const int code = FieldTypeCode(e.FieldType);
        e.FieldSize = parts[2].trimmed().isEmpty() || !FieldSizeEditable(code)
                          ? DefaultFieldSize(code)
                          : int(std::clamp(parts[2].trimmed().toLongLong(), -32768LL, 32767LL));
        e.FieldTitle = parts[3].trimmed();
        e.dictionary = parts[4].trimmed();
        e.fileChecked = !parts[5].trimmed().isEmpty();
        return e;
    }

    int createTable() {
        expect(3, -1);
        if (!open(inv_.args[0]))
            return 1;
        Grid designerGrid;
        InitDesignerGrid(designerGrid);
        designerGrid.setTextMatrix(1, designer::Name, QString());
        const QStringList fieldArguments = inv_.args.mid(2);
        if (fieldArguments.size() > designer::FieldRows) {
            prompt_.inform(titles::Notice, QStringLiteral("一个数据表最多可以定义 100 个字段。"));
            return 1;
        }
        for (int i = 0; i < fieldArguments.size(); ++i) {
            const FieldEdit e = fieldEdit(fieldArguments[i]);
            if (!CheckFieldEdit(e, prompt_))
                return 1;
            WriteFieldRow(designerGrid, i + 1, e);
        }
        return ConfirmNewTable(db(), designerGrid, inv_.args[1], prompt_) ? 0 : 1;
    }

    int drop() {
        expect(2, 2, {u"--yes"});
        if (!open(inv_.args[0]))
            return 1;
        const int row = catalogueRow(inv_.args[1]);
        if (row == 0)
            return 1;
        if (DeleteTable(db(), grid_.textMatrix(row, catalogue::Name), prompt_) < 0) {
            prompt_.inform(titles::Notice, QStringLiteral("删除数据表失败。"));
            return 1;
        }
        return 0;
    }

    int empty() {
        expect(2, 2, {u"--yes"});
        if (!open(inv_.args[0]))
            return 1;
        const int row = catalogueRow(inv_.args[1]);
        if (row == 0)
            return 1;
        return EmptyTable(db(), grid_.textMatrix(row, catalogue::Name), prompt_) < 0 ? 1 : 0;
    }

    // The grid column with that heading, or -1 after a message.
    int columnOf(const Grid& grid, const QString& heading) {
        for (int c = 0; c < grid.cols(); ++c)
            if (grid.textMatrix(0, c) == heading)
                return c;
        for (int c = 0; c < grid.cols(); ++c)
            if (grid.textMatrix(0, c).compare(heading, Qt::CaseInsensitive) == 0)
                return c;
        prompt_.inform(titles::Notice, QStringLiteral("没有名为 %1 的列。").arg(heading));
        return -1;
    }

    int show() {
        expect(2, 2, {u"--sort", u"--hide"});
        if (!open(inv_.args[0]))
            return 1;
        const int row = catalogueRow(inv_.args[1]);
        if (row == 0)
            return 1;
        RecordBrowser browser(db());
        if (browser.OpenDBTable(tablePosition(row)) <= 0) {
            prompt_.inform(titles::Notice, QStringLiteral("不能打开数据表 %1。").arg(inv_.args[1]));
            return 1;
        }
        if (browser.ShowAllRecords() < 0) {
            prompt_.inform(
                titles::Notice,
                QStringLiteral("读取数据表 %1 时出错：%2").arg(inv_.args[1], browser.readError()));
            return 1;
        }
        for (const Option& o : inv_.options) {
            const int col = columnOf(browser.grid, o.values[0]);
            if (col < 0)
                return 1;
            if (o.name == u"--sort") {
                // A press on the header makes its cell current first.
                browser.PressedRow = 0;
                browser.PressedCol = col;
                browser.headerClick(col);
            } else {
                QList<bool> shown;
                for (const ShownColumn& c : ShownColumns(browser.grid))
                    shown << c.shown;
                shown[col] = false;
                ApplyShownColumns(browser.grid, shown);
            }
        }
        printGrid(browser.grid, stdout);
        return 0;
    }

    int setAdminWords() {
        expect(2, 2);
        switch (SaveAdminWords(inv_.appDir, inv_.args[0], inv_.args[1])) {
        case AdminWordsSaved::Saved:
            prompt_.inform(titles::Notice, QStringLiteral("管理员口令已更改。"));
            return 0;
        case AdminWordsSaved::EmptyWord:
            prompt_.inform(titles::Notice, QStringLiteral("管理员口令不能为空。"));
            return 1;
        case AdminWordsSaved::WriteFailed:
            break;
        }
        prompt_.inform(titles::Notice,
                       QStringLiteral("不能写入设置文件 %1。").arg(SettingsFilePath(inv_.appDir)));
        return 1;
    }

    Invocation inv_;
    CliPrompt prompt_;
    Settings settings_;
    DatabaseState state_;
    Grid grid_;
};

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
