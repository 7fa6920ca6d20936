/*
 * Drives the table designer through its grid and its prompt, then checks the outcome in the stored
 * table definition, the grid and the attribute file beside the database. A test fills rows with
 * writeFieldRow and makes the table with confirmNewTable; the modify-mode tests then reload the
 * grid with fillFields, because applyFieldEdit and deleteFieldRow work on a row of that loaded
 * grid. The tests of one fixture share no data, but the steps inside a test do, so prompt.shown is
 * cleared before a step whose messages are counted. A refused edit must say why and leave the
 * table, its values and the row as they were.
 */
#include "db/databasestate.h"
#include "db/fieldattributes.h"
#include "db/paths.h"
#include "db/tabledesigner.h"
#include "grid/grid.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

// A fresh temporary folder, database, grid and prompt for each test. dir is declared first and
// therefore destroyed last, after state, so the folder outlives the object that works with the
// database file in it.
class DesignerTest : public ::testing::Test {
protected:
    void SetUp() override {
        state.initWorkspace();
        // Creating the file also makes it the current database, which is where db comes from.
        // ASSERT stops the set-up here, so db is not fetched after a failed creation.
        ASSERT_EQ(state.createDatabaseFile(dir.file(QStringLiteral("study.mdb"))),
                  CreateResult::Created);
        db = state.currentDatabase();
        initDesignerGrid(grid);
        // A question without a scripted answer counts as yes, so only a test about declining has
        // to fill prompt.answers.
        prompt.fallbackAnswer = true;
    }

    // Builds an edit as the field dialog would hand it over. The two members that have no
    // parameter here stay empty in every edit of these tests.
    static FieldEdit edit(const QString& name, const QString& type, int size,
                          const QString& title = {}, bool file = false) {
        return FieldEdit{name, type, size, title, {}, file, std::nullopt};
    }

    // Reads a whole grid row in column order, so a cell can be picked with a designer constant and
    // a row can be compared before and after a refused edit.
    QStringList row(int r) const {
        QStringList cells;
        for (int c = 0; c < designer::Count; ++c)
            cells << grid.textMatrix(r, c);
        return cells;
    }

    QStringList messages() const { return prompt.texts(); }

    test::TempDir dir;
    DatabaseState state;
    // Borrowed from state and not deleted here.
    engine::Database* db = nullptr;
    Grid grid;
    test::ScriptedPrompt prompt;
};

TEST_F(DesignerTest, DefaultRowMakesAKeyedTable) {
    // Row 0 is no field row: fields start at row 1, which leaves 100 rows for them.
    EXPECT_EQ(grid.rows(), 101);
    EXPECT_EQ(row(1), QStringList({"ID", "Text", "16", "标识码", "", ""}));
    // The blanks around the name are trimmed, since the table is looked up without them on the
    // next line.
    ASSERT_TRUE(confirmNewTable(db, grid, QStringLiteral(" 病例 "), prompt));
    engine::TableDef def = db->tableDef(QStringLiteral("病例"));
    ASSERT_EQ(def.fields.size(), 1);
    EXPECT_EQ(def.fields[0].name, QStringLiteral("ID"));
    EXPECT_EQ(def.fields[0].size, 16);
    // No row asked for an index; confirmNewTable adds the primary key by itself.
    ASSERT_EQ(def.indexes.size(), 1);
    EXPECT_EQ(def.indexes[0].name, QStringLiteral("PrimaryKey"));
    // Part 0 of an attribute entry is the description.
    EXPECT_EQ(readFieldAttribute(db->name(), QStringLiteral("病例"), QStringLiteral("ID"), 0),
              QStringLiteral("标识码"));
    // The attribute file beside the database is GBK.
    QFile ini(attributeFilePath(db->name()));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The table name is the section and the field name is the key. An entry has three parts, and
    // empty ones keep their commas, so a description alone ends in ",,". Lines end with CR LF.
    EXPECT_EQ(ini.readAll(), QByteArray("[\xB2\xA1\xC0\xFD]\r\nID=\xB1\xEA\xCA\xB6\xC2\xEB,,\r\n"));
}

TEST_F(DesignerTest, RowsAreTakenTopToBottomSkippingEmptyOnes) {
    // Overwrites the default ID row with one that has no name, so the first usable row is row 2.
    writeFieldRow(grid, 1, edit({}, QStringLiteral("Text"), 50));
    writeFieldRow(
        grid, 2,
        edit(QStringLiteral("编号"), QStringLiteral("Long"), 4, QStringLiteral("号"), true));
    // Row 3 stays untouched and makes a gap in the middle. The type is written in lower case and
    // must still count as Text, or the file flag would be dropped as it is for the Long field
    // above.
    writeFieldRow(grid, 4, edit(QStringLiteral("报告"), QStringLiteral("text"), 30, {}, true));
    EXPECT_EQ(row(2)[designer::FileFlag], QString()) << "only Text fields are file fields";
    EXPECT_EQ(row(4)[designer::FileFlag], QStringLiteral("文件"));
    ASSERT_TRUE(confirmNewTable(db, grid, QStringLiteral("t"), prompt));
    engine::TableDef def = db->tableDef(QStringLiteral("t"));
    ASSERT_EQ(def.fields.size(), 2);
    EXPECT_EQ(def.fields[0].name, QStringLiteral("编号"));
    EXPECT_EQ(def.fields[1].type, engine::Text);
    // The key goes to the first field that was taken, not to whatever stands in row 1.
    EXPECT_EQ(def.indexes[0].field, QStringLiteral("编号"));
}

// A name can fail in the designer's own checks or in the engine. In both cases the user sees one
// message and the database keeps its number of tables.
TEST_F(DesignerTest, NewTableIsCheckedBeforeAnythingIsMade) {
    // The default ID row is enough to make this table, which then serves as the existing name that
    // "CASES" runs into, ignoring case.
    ASSERT_TRUE(confirmNewTable(db, grid, QStringLiteral("Cases"), prompt));
    // Taken after the first table was made, so the comparison at the end counts only what the
    // refused attempts might add.
    const int tables = db->tableDefCount();
    const struct {
        const char* name;
        // A null pointer means that only the word for an invalid name is looked for, not the full
        // text.
        const char* message;
    } cases[] = {
        {"  ", "表名没有指定。"},
        {"CASES", "数据表已经存在。"},
        {"../evil", nullptr},
        {"a]b", nullptr},
    };
    for (const auto& c : cases) {
        prompt.shown.clear();
        EXPECT_FALSE(confirmNewTable(db, grid, QString::fromUtf8(c.name), prompt)) << c.name;
        ASSERT_EQ(messages().size(), 1) << c.name;
        if (c.message)
            EXPECT_EQ(messages()[0], QString::fromUtf8(c.message));
        else
            EXPECT_TRUE(messages()[0].contains(QStringLiteral("不合法"))) << c.name;
    }
    // A separate grid, because grid must keep its ID row for the duplicate below.
    Grid empty;
    initDesignerGrid(empty);
    empty.setTextMatrix(1, designer::Name, QString());
    prompt.shown.clear();
    EXPECT_FALSE(confirmNewTable(db, empty, QStringLiteral("none"), prompt));
    EXPECT_EQ(messages(), QStringList({"没有定义字段。"}));

    // Two fields of one name: the engine refuses, nothing is left behind.
    writeFieldRow(grid, 2,
                  edit(QStringLiteral("id"), QStringLiteral("Long"), 4, QStringLiteral("x")));
    // Row 1 still holds "ID" and row 2 now holds "id": they differ only in case, which is a
    // duplicate to the engine.
    prompt.shown.clear();
    EXPECT_FALSE(confirmNewTable(db, grid, QStringLiteral("Twice"), prompt));
    EXPECT_TRUE(messages()[0].startsWith(QStringLiteral("建立数据表失败。")));
    EXPECT_EQ(db->tableDefCount(), tables);
    // The attribute file may exist already because of the first table, so the test asks for the
    // entry and not for the file.
    EXPECT_EQ(readFieldAttribute(db->name(), QStringLiteral("Twice"), QStringLiteral("ID"), 0),
              QString());
}

// checkFieldEdit judges an edit before it reaches grid or database. Text sizes 0 and 256 lie just
// outside the range, while a Memo passes with size 0 because it has no size to choose.
TEST_F(DesignerTest, FieldDialogRefusesNamesThatEscapeAndBadSizes) {
    for (const FieldEdit& bad : {edit(QStringLiteral("a/b"), QStringLiteral("Text"), 5),
                                 edit(QStringLiteral("x]"), QStringLiteral("Long"), 4),
                                 edit(QStringLiteral(".."), QStringLiteral("Long"), 4),
                                 edit(QStringLiteral("ok"), QStringLiteral("Text"), 256),
                                 edit(QStringLiteral("ok"), QStringLiteral("Text"), 0),
                                 // Half of a surrogate pair cannot be saved.
                                 edit(QStringLiteral("ok"), QStringLiteral("Text"), 5,
                                      QStringLiteral("a") + QChar(0xD800))}) {
        prompt.shown.clear();
        EXPECT_FALSE(checkFieldEdit(bad, prompt)) << bad.name.toStdString();
        // One message per refusal, even where more than one check might object.
        EXPECT_EQ(prompt.shown.size(), 1);
    }
    EXPECT_TRUE(checkFieldEdit(edit({}, {}, 0), prompt)) << "an empty name removes the field";
    EXPECT_TRUE(checkFieldEdit(edit(QStringLiteral("备注"), QStringLiteral("Memo"), 0), prompt));
}

TEST_F(DesignerTest, ViewAndModifyListTheTable) {
    writeFieldRow(grid, 2,
                  edit(QStringLiteral("体重"), QStringLiteral("Double"), 8, QStringLiteral("kg")));
    ASSERT_TRUE(confirmNewTable(db, grid, QStringLiteral("t"), prompt));
    const int position = db->tableDefPosition(QStringLiteral("t"));
    Grid view;
    initDesignerGrid(view);
    // fillFields returns the number of fields, here ID and the added one; valueOr(-1) turns a
    // failure into a number that cannot match.
    EXPECT_EQ(fillFields(view, db, position, false).valueOr(-1), 2);
    // The view shrinks to the fields: two of them and row 0.
    EXPECT_EQ(view.rows(), 3);
    Grid modify;
    initDesignerGrid(modify);
    EXPECT_EQ(fillFields(modify, db, position, true).valueOr(-1), 2);
    // With the last argument true the grid keeps its empty rows, since new fields are typed into
    // them.
    EXPECT_EQ(modify.rows(), 101);
    EXPECT_EQ(modify.textMatrix(2, designer::Description), QStringLiteral("kg"));
    // Positions count from 0 but the message counts from 1, so position 999 is reported as table
    // 1000.
    const Result<int> outside = fillFields(modify, db, 999, true);
    EXPECT_EQ(outside.error(),
              QStringLiteral("不能读取数据表的字段：数据库中没有第 1000 个数据表。"));
    // The failed call must not have cleared the grid before it found the position to be wrong.
    EXPECT_EQ(modify.textMatrix(2, designer::Name), QStringLiteral("体重"));
}

// Runs one table through a series of edits, so the order of the steps matters: later field counts
// build on earlier deletions. Grid row r stands for field r - 1, because row 0 holds no field.
TEST_F(DesignerTest, ModifyKeepsValuesOrRefusesWithAMessage) {
    writeFieldRow(grid, 2,
                  edit(QStringLiteral("name"), QStringLiteral("Text"), 20, QStringLiteral("姓名")));
    writeFieldRow(grid, 3, edit(QStringLiteral("age"), QStringLiteral("Text"), 10));
    ASSERT_TRUE(confirmNewTable(db, grid, QStringLiteral("t"), prompt));
    // These values decide what fits later: three characters in name allow size 3 but not 2, and
    // "unknown" keeps age from becoming an Integer although "30" would convert.
    db->insertRow(QStringLiteral("t"),
                  {QStringLiteral("1"), QStringLiteral("张三丰"), QStringLiteral("30")});
    db->insertRow(QStringLiteral("t"),
                  {QStringLiteral("2"), QStringLiteral("Li"), QStringLiteral("unknown")});
    const int position = db->tableDefPosition(QStringLiteral("t"));
    ASSERT_TRUE(fillFields(grid, db, position, true).ok());
    // Reads exactly three columns, so it can be used only while the table still has its age field.
    auto values = [&] {
        QStringList out;
        auto rs = db->openRecordset(QStringLiteral("t"));
        for (; !rs->eof(); rs->moveNext())
            out << rs->text(0) + u'|' + rs->text(1) + u'|' + rs->text(2);
        return out;
    };
    const QStringList before = values();

    // A smaller Text size that every value fits: the values stay.
    EXPECT_TRUE(applyFieldEdit(
        db, position, grid, 2,
        edit(QStringLiteral("name"), QStringLiteral("Text"), 3, QStringLiteral("姓名")), prompt));
    EXPECT_EQ(values(), before);
    // The definition has to follow too; unchanged values alone would also pass if the edit had
    // done nothing.
    EXPECT_EQ(db->tableDef(position).fields[1].size, 3);
    EXPECT_EQ(grid.textMatrix(2, designer::Size), QStringLiteral("3"));

    // A size some values do not fit, or a type they cannot take: refused, nothing lost.
    for (const FieldEdit& e : {edit(QStringLiteral("name"), QStringLiteral("Text"), 2),
                               edit(QStringLiteral("age"), QStringLiteral("Integer"), 2)}) {
        prompt.shown.clear();
        // The row of the field in the grid: name is in row 2, age in row 3.
        const int r = e.name == u"name" ? 2 : 3;
        const QStringList rowBefore = row(r);
        EXPECT_FALSE(applyFieldEdit(db, position, grid, r, e, prompt));
        EXPECT_EQ(prompt.shown.size(), 1);
        EXPECT_EQ(values(), before);
        EXPECT_EQ(row(r), rowBefore);
    }

    // Only the description: the attribute entry changes, the field stays.
    EXPECT_TRUE(applyFieldEdit(
        db, position, grid, 3,
        edit(QStringLiteral("age"), QStringLiteral("Text"), 10, QStringLiteral("年龄")), prompt));
    EXPECT_EQ(readFieldAttribute(db->name(), QStringLiteral("t"), QStringLiteral("age"), 0),
              QStringLiteral("年龄"));
    EXPECT_EQ(values(), before);

    // Clearing a name deletes the field; the key field cannot go.
    EXPECT_TRUE(
        applyFieldEdit(db, position, grid, 3, edit({}, QStringLiteral("Text"), 10), prompt));
    EXPECT_EQ(db->tableDef(position).fields.size(), 2);
    EXPECT_EQ(grid.textMatrix(3, designer::Name), QString());
    prompt.shown.clear();
    // An error is not the same as a refusal by the user: a declined question gives the value
    // false, while the key field gives an error that names the index in the way.
    const Result<bool> keyField = deleteFieldRow(db, position, grid, 1, prompt);
    ASSERT_FALSE(keyField.ok());
    EXPECT_TRUE(keyField.error().contains(QStringLiteral("PrimaryKey")))
        << keyField.error().toStdString();
    EXPECT_EQ(db->tableDef(position).fields.size(), 2);

    // A new field in an empty row is appended.
    EXPECT_TRUE(applyFieldEdit(db, position, grid, 5,
                               edit(QStringLiteral("w"), QStringLiteral("Double"), 8), prompt));
    EXPECT_EQ(db->tableDef(position).fields.last().name, QStringLiteral("w"));
    // The answers are used in order: the first deletion is declined and the second confirmed.
    prompt.answers = {false, true};
    EXPECT_FALSE(deleteFieldRow(db, position, grid, 5, prompt).value());
    EXPECT_TRUE(deleteFieldRow(db, position, grid, 5, prompt).value());
    EXPECT_EQ(prompt.shown.last().text, QStringLiteral("确实要删除 w 字段吗？"));
    // ID and name are left: the table went from two fields to three with w, and back.
    EXPECT_EQ(db->tableDef(position).fields.size(), 2);
}

// The type is compared by its code and the size only where the type has a size
// to choose: typing "double" for "Double", or a size for it, is no change and
// rebuilds nothing; the field keeps its type, its size and its values.
TEST_F(DesignerTest, TypeTextThatNamesTheSameTypeIsNoChange) {
    writeFieldRow(grid, 2, edit(QStringLiteral("w"), QStringLiteral("Double"), 8));
    ASSERT_TRUE(confirmNewTable(db, grid, QStringLiteral("t"), prompt));
    // Neither number has a short decimal form, so a rebuild that passed the values through text
    // would change their last bits. The exact comparison below would notice.
    const double third = 1.0 / 3.0;
    const double sum = 0.1 + 0.2;
    db->insertRow(QStringLiteral("t"), {QStringLiteral("a"), third});
    db->insertRow(QStringLiteral("t"), {QStringLiteral("b"), sum});
    const int position = db->tableDefPosition(QStringLiteral("t"));
    ASSERT_TRUE(fillFields(grid, db, position, true).ok());

    const struct {
        const char* type;
        int size;
        // Differs from the title of the step before in each case, so an entry that was not
        // rewritten shows up. The last one clears the description.
        const char* title;
    } cases[] = {
        {"double", 8, "kg"},
        {"DOUBLE", 0, "公斤"},
        {"Double", 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        prompt.shown.clear();
        EXPECT_TRUE(applyFieldEdit(db, position, grid, 2,
                                   edit(QStringLiteral("w"), QString::fromUtf8(c.type), c.size,
                                        QString::fromUtf8(c.title)),
                                   prompt));
        EXPECT_TRUE(prompt.shown.isEmpty());
        const engine::FieldDef field = db->tableDef(position).fields[1];
        EXPECT_EQ(field.type, engine::Double);
        EXPECT_EQ(field.size, 8);
        EXPECT_EQ(readFieldAttribute(db->name(), QStringLiteral("t"), QStringLiteral("w"), 0),
                  QString::fromUtf8(c.title));
        auto rs = db->openRecordset(QStringLiteral("t"));
        EXPECT_EQ(std::get<double>(rs->value(1)), third);
        rs->moveNext();
        EXPECT_EQ(std::get<double>(rs->value(1)), sum);
    }
}

// The limit of 119 bytes applies to the whole entry. 58 characters of two GBK bytes make 116, the
// two commas 118 and the flag another 4, so 122 is refused and 118 passes.
TEST_F(DesignerTest, EntryThatReadersWouldCutIsRefusedBeforeSaving) {
    // 58 Chinese characters and the file flag: 122 bytes, the flag would be lost.
    const FieldEdit tooLong =
        edit(QStringLiteral("报告"), QStringLiteral("Text"), 30, QString(58, QChar(u'长')), true);
    const QString message = QStringLiteral("字段“报告”的说明、字典表和文件标志合起来有 122 个字节，"
                                           "超过了 119 个字节的上限");

    // The field dialog stays open.
    EXPECT_FALSE(checkFieldEdit(tooLong, prompt));
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith(message)) << messages()[0].toStdString();
    // Without the flag it fits.
    FieldEdit noFlag = tooLong;
    noFlag.fileChecked = false;
    EXPECT_TRUE(checkFieldEdit(noFlag, prompt));

    // The designer stays open and makes nothing.
    writeFieldRow(grid, 2, tooLong);
    prompt.shown.clear();
    EXPECT_FALSE(confirmNewTable(db, grid, QStringLiteral("t"), prompt));
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith(message)) << messages()[0].toStdString();
    // A negative position means that there is no such table.
    EXPECT_LT(db->tableDefPosition(QStringLiteral("t")), 0);
    // Nothing has written attributes in this folder yet, so even an empty file would show that
    // saving had begun.
    EXPECT_FALSE(QFile::exists(attributeFilePath(db->name())));

    // Modify mode: neither the field nor its entry changes.
    writeFieldRow(grid, 2, noFlag);
    ASSERT_TRUE(confirmNewTable(db, grid, QStringLiteral("t"), prompt));
    const int position = db->tableDefPosition(QStringLiteral("t"));
    ASSERT_TRUE(fillFields(grid, db, position, true).ok());
    const QStringList before = row(2);
    FieldEdit resized = tooLong;
    // Changes the size along with the flag. If the entry were checked only after the field was
    // rebuilt, the size would already be 40 below.
    resized.size = 40;
    prompt.shown.clear();
    EXPECT_FALSE(applyFieldEdit(db, position, grid, 2, resized, prompt));
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith(message)) << messages()[0].toStdString();
    EXPECT_EQ(row(2), before);
    EXPECT_EQ(db->tableDef(position).fields[1].size, 30);
    // Part 2 is the file flag, the part that the refused edit wanted to add.
    EXPECT_EQ(readFieldAttribute(db->name(), QStringLiteral("t"), QStringLiteral("报告"), 2),
              QString());
}

// The attribute file is separate from the database, so a table can be made while its entries fail.
// The result then depends on whether anything was changed: a new table or field counts as applied,
// with a message, while a changed description counts as not applied.
TEST_F(DesignerTest, AttributeEntriesThatCannotBeWrittenAreReported) {
    // A folder stands where the attribute file would go.
    ASSERT_TRUE(QDir().mkpath(attributeFilePath(db->name())));
    writeFieldRow(grid, 2,
                  edit(QStringLiteral("体重"), QStringLiteral("Double"), 8, QStringLiteral("kg")));
    // The table is made; that its entries are not is said.
    ASSERT_TRUE(confirmNewTable(db, grid, QStringLiteral("t"), prompt));
    const int position = db->tableDefPosition(QStringLiteral("t"));
    ASSERT_GE(position, 0);
    // One message covers both fields, as the default ID row has a description of its own.
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(
        messages()[0].startsWith(QStringLiteral("数据表“t”已经建立，但字段 ID、体重 的说明")))
        << messages()[0].toStdString();

    ASSERT_TRUE(fillFields(grid, db, position, true).ok());
    const QStringList before = row(2);
    struct Case {
        int row;
        FieldEdit edit;
        bool applied;
        // The number of fields after the step. The cases run in order on one table, so the second
        // builds on the first.
        int fields;
    } cases[] = {
        // Only the description: nothing changes, not even the row.
        {2, edit(QStringLiteral("体重"), QStringLiteral("Double"), 8, QStringLiteral("公斤")),
         false, 2},
        // A new field is made without its entry.
        {3, edit(QStringLiteral("身高"), QStringLiteral("Double"), 8, QStringLiteral("cm")), true,
         3},
    };
    for (const auto& c : cases) {
        prompt.shown.clear();
        EXPECT_EQ(applyFieldEdit(db, position, grid, c.row, c.edit, prompt), c.applied)
            << c.edit.name.toStdString();
        EXPECT_EQ(db->tableDef(position).fields.size(), c.fields);
        ASSERT_EQ(messages().size(), 1) << c.edit.name.toStdString();
        EXPECT_TRUE(messages()[0].startsWith(QStringLiteral("字段 %1 的说明").arg(c.edit.name)))
            << messages()[0].toStdString();
    }
    // The row still shows "kg", the text that was there before the failed change of the
    // description.
    EXPECT_EQ(row(2), before);
    EXPECT_EQ(grid.textMatrix(3, designer::Name), QStringLiteral("身高"));
}

} // namespace
