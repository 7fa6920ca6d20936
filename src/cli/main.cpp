// morvane-cli: the program's commands without a window, for batch work and for
// checking the program from outside.

#include "app/grid.h"
#include "app/settings.h"
#include "cli/gridprint.h"
#include "common/leadingnumber.h"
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
        declined = declined || !yes;
        return yes;
    }
    bool yes = false;
    // A question got the safe answer: the command did not do what it was asked.
    bool declined = false;
};

const char* const Usage =
    "usage: morvane-cli [--app-dir DIR] [--jet3-codepage NAME] VERB ARGUMENTS...\n"
    "verbs:\n"
    "  create DB                        create a new database\n"
    "  tables DB                        list the tables of DB\n"
    "  fields DB TABLE                  list the fields of a table\n"
    "  create-table DB TABLE FIELD...   create a table; FIELD is\n"
    "                                   name:type:size:description:dictionary:fileflag\n"
    "  modify-field DB TABLE FIELD NEWFIELD [--yes]\n"
    "                                   change one field to NEWFIELD (parts left off keep\n"
    "                                   the field's; an empty name deletes the field)\n"
    "  drop DB TABLE --yes              delete a table\n"
    "  empty DB TABLE --yes             delete every record of a table and its linked files\n"
    "  show DB TABLE [--sort COLUMN]... [--hide COLUMN]...\n"
    "                                   print the records as the browser shows them\n"
    "\"--\" ends the options: every argument after it is positional.\n";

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

// "--" ends the options: every argument after it is positional, the verb too
// when it comes before the verb.
Invocation parse(const QStringList& argv) {
    Invocation inv;
    inv.appDir = QCoreApplication::applicationDirPath();
    bool optionsEnded = false;
    qsizetype i = 1;
    for (; i < argv.size(); ++i) {
        const QString& a = argv[i];
        if (a == u"--") {
            optionsEnded = true;
            ++i;
            break;
        }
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
        if (!optionsEnded && argv[i] == u"--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !argv[i].startsWith(u"--")) {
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
            {QStringLiteral("modify-field"), [this] { return modifyField(); }},
            {QStringLiteral("drop"), [this] { return drop(); }},
            {QStringLiteral("empty"), [this] { return empty(); }},
            {QStringLiteral("show"), [this] { return show(); }},
        };
        auto it = verbs.find(inv_.verb);
        if (it == verbs.end())
            throw UsageError();
        const int status = it->second();
        // A declined question leaves things as they were; a script must not
        // take that for success.
        return status == 0 && prompt_.declined ? 1 : status;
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
        const int r = state_.OpenDatabaseFile(path);
        if (r > 0)
            return true;
        prompt_.inform(titles::Notice, OpenFailureMessage(r));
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
        const int r = state_.CreateDatabaseFile(inv_.args[0]);
        if (r > 0)
            return 0;
        prompt_.inform(titles::Notice, CreateFailureMessage(r));
        return 1;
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

    // The parts of a FIELD argument (name:type:size:description:dictionary:fileflag),
    // as many as were given; the last one keeps any further colons.
    static QStringList fieldParts(const QString& argument) {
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
        return parts;
    }

    // A FIELD argument as the field dialog of create mode would take it.
    static FieldEdit fieldEdit(const QString& argument) {
        QStringList parts = fieldParts(argument);
        while (parts.size() < 6)
            parts << QString();
        FieldEdit e;
        e.FieldName = parts[0].trimmed();
        e.FieldType = parts[1].trimmed().isEmpty() ? QStringLiteral("Text") : parts[1].trimmed();
        const int code = FieldTypeCode(e.FieldType);
        e.FieldSize = parts[2].trimmed().isEmpty() || !FieldSizeEditable(code)
                          ? DefaultFieldSize(code)
                          : FieldSizeFromText(parts[2]);
        e.FieldTitle = parts[3].trimmed();
        e.dictionary = parts[4].trimmed();
        e.fileChecked = !parts[5].trimmed().isEmpty();
        return e;
    }

    // A NEWFIELD argument as the field dialog of modify mode would take it: the
    // dialog opens with the row's values, as the designer fills it, and each
    // part given replaces its box. An empty type or size leaves the box as it
    // opened; a type other than the old one brings its own size unless a size
    // is given for it.
    static FieldEdit modifiedFieldEdit(const Grid& grid, int row, const QString& argument) {
        auto cell = [&](int col) { return grid.textMatrix(row, col); };
        FieldEdit e;
        e.FieldType = cell(designer::Type);
        e.FieldSize = int(leadingNumber(cell(designer::Size)));
        e.FieldTitle = cell(designer::Description).trimmed();
        e.dictionary = cell(designer::Dictionary).trimmed();
        e.fileChecked =
            !cell(designer::FileFlag).trimmed().isEmpty() && e.FieldType.toLower() == u"text";
        const int oldCode = FieldTypeCode(e.FieldType);
        const QStringList parts = fieldParts(argument);
        auto given = [&](int k) { return k < parts.size(); };
        e.FieldName = parts[0].trimmed();
        if (given(1) && !parts[1].trimmed().isEmpty())
            e.FieldType = parts[1].trimmed();
        const int code = FieldTypeCode(e.FieldType);
        if (given(2) && !parts[2].trimmed().isEmpty() && FieldSizeEditable(code))
            e.FieldSize = FieldSizeFromText(parts[2]);
        else if (code != oldCode)
            e.FieldSize = DefaultFieldSize(code);
        if (given(3))
            e.FieldTitle = parts[3].trimmed();
        if (given(4))
            e.dictionary = parts[4].trimmed();
        if (given(5))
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

    // The designer row of a field (letter case ignored, as the engine does), or
    // 0 after a message.
    int fieldRow(const Grid& grid, const QString& table, const QString& field) {
        const QString wanted = field.trimmed();
        if (!wanted.isEmpty())
            for (int r = 1; r < grid.rows(); ++r)
                if (grid.textMatrix(r, designer::Name)
                        .trimmed()
                        .compare(wanted, Qt::CaseInsensitive) == 0)
                    return r;
        prompt_.inform(titles::Notice,
                       QStringLiteral("数据表 %1 中没有字段 %2。").arg(table, field));
        return 0;
    }

    // The designer's modify mode, one field: the edit of the field dialog goes
    // through the same checks and the same change as in the window. An empty
    // name deletes the field as "删除字段" does, after its question.
    int modifyField() {
        expect(4, 4, {u"--yes"});
        if (!open(inv_.args[0]))
            return 1;
        const int row = catalogueRow(inv_.args[1]);
        if (row == 0)
            return 1;
        const QString table = grid_.textMatrix(row, catalogue::Name);
        const int position = tablePosition(row);
        Grid designerGrid;
        InitDesignerGrid(designerGrid);
        if (FillFields(designerGrid, db(), position, true) <= 0) {
            prompt_.inform(titles::Notice, QStringLiteral("不能读取数据表 %1 的字段。").arg(table));
            return 1;
        }
        const int e = fieldRow(designerGrid, table, inv_.args[2]);
        if (e == 0)
            return 1;
        const FieldEdit edit = modifiedFieldEdit(designerGrid, e, inv_.args[3]);
        if (edit.FieldName.isEmpty()) {
            QString why;
            if (DeleteFieldRow(db(), position, designerGrid, e, prompt_, &why))
                return 0;
            if (!prompt_.declined)
                prompt_.inform(titles::Notice, QStringLiteral("删除字段失败。") +
                                                   (why.isEmpty() ? QString() : u'\n' + why));
            return 1;
        }
        if (!CheckFieldEdit(edit, prompt_))
            return 1;
        return ApplyFieldEdit(db(), position, designerGrid, e, edit, prompt_) ? 0 : 1;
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
        if (browser.OpenDBTable(tablePosition(row), prompt_) <= 0) {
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
