// The verbs of databases and their tables: what the catalogue and the table
// designer do.

#include "cli/context.h"
#include "cli/gridprint.h"
#include "cli/verbs.h"
#include "common/leadingnumber.h"
#include "db/catalogue.h"
#include "db/databasecopy.h"
#include "db/fieldtypes.h"
#include "db/tabledesigner.h"
#include "grid/grid.h"

namespace morvane::cli {

namespace {

int create(Context& c) {
    c.expect(1, 1);
    const CreateResult r = c.state().createDatabaseFile(c.args()[0]);
    if (r == CreateResult::Created)
        return 0;
    c.prompt().inform(titles::Notice, createFailureMessage(r, c.state().lastError()));
    return 1;
}

int tables(Context& c) {
    c.expect(1, 1);
    if (!c.open(c.args()[0]))
        return 1;
    Grid grid;
    initCatalogueGrid(grid);
    if (const Result<int> listed = fillCatalogueGrid(grid, c.db()); !listed) {
        c.prompt().inform(titles::Notice, listed.error());
        return 1;
    }
    printGrid(grid, stdout);
    return 0;
}

int fields(Context& c) {
    c.expect(2, 2);
    const auto table = c.openTable();
    if (!table)
        return 1;
    Grid designerGrid;
    initDesignerGrid(designerGrid);
    if (const Result<int> filled = fillFields(designerGrid, c.db(), table->position, false);
        !filled) {
        c.prompt().inform(titles::Notice, filled.error());
        return 1;
    }
    printGrid(designerGrid, stdout);
    return 0;
}

// The parts of a FIELD argument (name:type:size:description:dictionary:fileflag),
// as many as were given; the last one keeps any further colons.
QStringList fieldParts(const QString& argument) {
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

// The field dialog offers its types from a list; a name outside it would
// quietly make a Text field, so a mistyped type is refused with the names
// the dialog offers.
bool knownTypeName(const FieldEdit& e, Prompt& prompt) {
    const QStringList names = offeredFieldTypeNames();
    if (names.contains(e.type, Qt::CaseInsensitive) ||
        e.type.compare(fieldTypeName(engine::Time), Qt::CaseInsensitive) == 0)
        return true;
    prompt.inform(titles::Notice, QStringLiteral("字段 %1 的类型 %2 不存在。可用的类型：%3")
                                      .arg(e.name, e.type, names.join(QStringLiteral("、"))));
    return false;
}

// A FIELD argument as the field dialog of create mode would take it.
FieldEdit fieldEdit(const QString& argument) {
    QStringList parts = fieldParts(argument);
    while (parts.size() < 6)
        parts << QString();
    FieldEdit e;
    e.name = parts[0].trimmed();
    e.type = parts[1].trimmed().isEmpty() ? QStringLiteral("Text") : parts[1].trimmed();
    const int code = fieldTypeCode(e.type);
    e.size = parts[2].trimmed().isEmpty() || !fieldSizeEditable(code) ? defaultFieldSize(code)
                                                                      : fieldSizeFromText(parts[2]);
    e.description = parts[3].trimmed();
    e.dictionary = parts[4].trimmed();
    e.fileChecked = !parts[5].trimmed().isEmpty();
    return e;
}

// A NEWFIELD argument as the field dialog of modify mode would take it: the
// dialog opens with the row's values, as the designer fills it, and each
// part given replaces its box. An empty type or size leaves the box as it
// opened; a type other than the old one brings its own size unless a size
// is given for it.
FieldEdit modifiedFieldEdit(const Grid& grid, int row, const QString& argument) {
    auto cell = [&](int col) { return grid.textMatrix(row, col); };
    FieldEdit e;
    e.type = cell(designer::Type);
    e.size = int(leadingNumber(cell(designer::Size)));
    e.description = cell(designer::Description).trimmed();
    e.dictionary = cell(designer::Dictionary).trimmed();
    e.fileChecked = !cell(designer::FileFlag).trimmed().isEmpty() && e.type.toLower() == u"text";
    const int oldCode = fieldTypeCode(e.type);
    const QStringList parts = fieldParts(argument);
    auto given = [&](int k) { return k < parts.size(); };
    e.name = parts[0].trimmed();
    if (given(1) && !parts[1].trimmed().isEmpty())
        e.type = parts[1].trimmed();
    const int code = fieldTypeCode(e.type);
    if (given(2) && !parts[2].trimmed().isEmpty() && fieldSizeEditable(code))
        e.size = fieldSizeFromText(parts[2]);
    else if (code != oldCode)
        e.size = defaultFieldSize(code);
    if (given(3))
        e.description = parts[3].trimmed();
    if (given(4))
        e.dictionary = parts[4].trimmed();
    if (given(5))
        e.fileChecked = !parts[5].trimmed().isEmpty();
    return e;
}

int createTable(Context& c) {
    c.expect(3, -1);
    if (!c.open(c.args()[0]))
        return 1;
    Grid designerGrid;
    initDesignerGrid(designerGrid);
    designerGrid.setTextMatrix(1, designer::Name, QString());
    const QStringList fieldArguments = c.args().mid(2);
    if (fieldArguments.size() > designer::FieldRows) {
        c.prompt().inform(titles::Notice, QStringLiteral("一个数据表最多可以定义 100 个字段。"));
        return 1;
    }
    for (int i = 0; i < fieldArguments.size(); ++i) {
        const FieldEdit e = fieldEdit(fieldArguments[i]);
        if (!knownTypeName(e, c.prompt()) || !checkFieldEdit(e, c.prompt()))
            return 1;
        writeFieldRow(designerGrid, i + 1, e);
    }
    return confirmNewTable(c.db(), designerGrid, c.args()[1], c.prompt()) ? 0 : 1;
}

// The designer row of a field (letter case ignored, as the engine does), or
// 0 after a message.
int fieldRow(Context& c, const Grid& grid, const QString& table, const QString& field) {
    const QString wanted = field.trimmed();
    if (!wanted.isEmpty())
        for (int r = 1; r < grid.rows(); ++r)
            if (grid.textMatrix(r, designer::Name).trimmed().compare(wanted, Qt::CaseInsensitive) ==
                0)
                return r;
    c.prompt().inform(titles::Notice,
                      QStringLiteral("数据表 %1 中没有字段 %2。").arg(table, field));
    return 0;
}

// The designer's modify mode, one field: the edit of the field dialog goes
// through the same checks and the same change as in the window. An empty
// name deletes the field as "删除字段" does, after its question.
int modifyField(Context& c) {
    c.expect(4, 4, {u"--yes"});
    const auto table = c.openTable();
    if (!table)
        return 1;
    Grid designerGrid;
    initDesignerGrid(designerGrid);
    if (const Result<int> filled = fillFields(designerGrid, c.db(), table->position, true);
        !filled || *filled <= 0) {
        c.prompt().inform(titles::Notice,
                          !filled ? filled.error()
                                  : QStringLiteral("数据表 %1 没有字段。").arg(table->name));
        return 1;
    }
    const int e = fieldRow(c, designerGrid, table->name, c.args()[2]);
    if (e == 0)
        return 1;
    const FieldEdit edit = modifiedFieldEdit(designerGrid, e, c.args()[3]);
    if (edit.name.isEmpty()) {
        const Result<bool> deleted =
            deleteFieldRow(c.db(), table->position, designerGrid, e, c.prompt());
        if (!deleted)
            c.prompt().inform(titles::Notice, deleted.error());
        return deleted && *deleted ? 0 : 1;
    }
    if (!knownTypeName(edit, c.prompt()) || !checkFieldEdit(edit, c.prompt()))
        return 1;
    return applyFieldEdit(c.db(), table->position, designerGrid, e, edit, c.prompt()) ? 0 : 1;
}

int drop(Context& c) {
    c.expect(2, 2, {u"--yes"});
    const auto table = c.openTable();
    if (!table)
        return 1;
    const Result<bool> deleted = deleteTable(c.db(), table->name, c.prompt());
    if (!deleted) {
        c.prompt().inform(titles::Notice, deleted.error());
        return 1;
    }
    return 0;
}

int empty(Context& c) {
    c.expect(2, 2, {u"--yes"});
    const auto table = c.openTable();
    if (!table)
        return 1;
    const Result<bool> emptied = emptyTable(c.db(), table->name, c.prompt());
    if (!emptied) {
        c.prompt().inform(titles::Notice, emptied.error());
        return 1;
    }
    return 0;
}

int copyStudyVerb(Context& c) {
    c.expect(2, 2);
    const Result<CopyCounts> r = copyStudy(c.args()[0], c.args()[1]);
    if (!r) {
        c.prompt().inform(titles::Notice, r.error(), Prompt::Icon::Critical);
        return 1;
    }
    c.prompt().inform(titles::Notice,
                      QStringLiteral("已把 %1 复制到 %2：%3 个数据表，%4 条记录，%5 条修改历史，"
                                     "%6 个关联文件。")
                          .arg(c.args()[0], c.args()[1])
                          .arg(r->tables)
                          .arg(r->records)
                          .arg(r->historyEntries)
                          .arg(r->linkedFiles));
    return 0;
}

} // namespace

QList<Verb> databaseVerbs() {
    return {
        {QStringLiteral("create"), "  create DB                        create a new database\n",
         create},
        {QStringLiteral("tables"), "  tables DB                        list the tables of DB\n",
         tables},
        {QStringLiteral("fields"),
         "  fields DB TABLE                  list the fields of a table\n", fields},
        {QStringLiteral("create-table"),
         "  create-table DB TABLE FIELD...   create a table; FIELD is\n"
         "                                   name:type:size:description:dictionary:fileflag\n",
         createTable},
        {QStringLiteral("modify-field"),
         "  modify-field DB TABLE FIELD NEWFIELD [--yes]\n"
         "                                   change one field to NEWFIELD (parts left off keep\n"
         "                                   the field's; an empty name deletes the field)\n",
         modifyField},
        {QStringLiteral("drop"), "  drop DB TABLE --yes              delete a table\n", drop},
        {QStringLiteral("empty"),
         "  empty DB TABLE --yes             delete every record of a table and its linked files\n",
         empty},
        {QStringLiteral("copy-study"),
         "  copy-study SOURCE TARGET         copy a study (tables, records, checks, history,\n"
         "                                   attributes, linked files) between a database file\n"
         "                                   and a server study, either way; TARGET must not\n"
         "                                   exist or be empty\n",
         copyStudyVerb},
    };
}

} // namespace morvane::cli
