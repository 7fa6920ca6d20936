#include "checks/checkcommands.h"
#include "db/catalogue.h"
#include "db/tabledesigner.h"
#include "db/ui/cataloguewindow.h"
#include "db/ui/fielddialog.h"
#include "db/ui/tabledesignerdialog.h"
#include "engine/engine.h"
#include "grid/ui/gridview.h"
#include "support/sqlitefile.h"
#include "support/testdatabase.h"
#include "ui/uifixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

class DesignerWindow : public test::MainWindowFixture {
protected:
    QString makeDatabase() {
        return test::makeDatabase(
            dir.file("研究.mdb"),
            {{"病例",
              {{"编号", engine::Text, 10}, {"姓名", engine::Text, 8}},
              {{QString("1"), QString("张三")}, {QString("2"), QString("欧阳明月")}}}});
    }

    CatalogueWindow& open(const QString& path) {
        CatalogueWindow& c = openCatalogue(path);
        window->session().settings().tableCanModify = 1;
        return c;
    }

    void selectTable(CatalogueWindow& c, const QString& table) {
        if (const int r = rowOf(c, table)) {
            c.grid().setRow(r);
            return;
        }
        ADD_FAILURE() << "not listed: " << table.toStdString();
    }

    void run(CatalogueWindow& c, const char* command) {
        aboutToShow(c.operateMenu());
        QAction* a = action(&c, command);
        ASSERT_TRUE(a->isEnabled()) << command;
        a->trigger();
    }

    // Double-clicks a field row of the designer and lets fill answer the field
    // dialog; the dialog is cancelled if it is still open after fill.
    static void editRow(TableDesignerDialog* d, int row, std::function<void(FieldDialog*)> fill) {
        test::whenModal<FieldDialog>([fill](FieldDialog* f) {
            fill(f);
            if (f->isVisible())
                f->cancelButton()->click();
        });
        GridView* v = d->view();
        v->scrollTo(v->model()->index(row - 1, designer::Name));
        test::doubleClick(v->viewport(),
                          v->visualRect(v->model()->index(row - 1, designer::Name)).center());
    }

    static void chooseType(FieldDialog* f, const QString& type) {
        const int i = f->typeBox()->findText(type);
        ASSERT_GE(i, 0);
        f->typeBox()->setCurrentIndex(i);
        emit f->typeBox()->activated(i);
    }

    QString cli(const QStringList& args) {
        QProcess p;
        p.start(MORVANE_CLI, args);
        EXPECT_TRUE(p.waitForFinished());
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Field name, size and values of a table, as the engine holds them.
    QStringList stored(const QString& table) {
        engine::Database* db = window->session().databaseState().currentDatabase();
        auto rs = db->openRecordset(table);
        QStringList out;
        for (const auto& f : rs->fields())
            out << QString("%1:%2:%3").arg(f.name).arg(f.type).arg(f.size);
        for (; !rs->eof(); rs->moveNext())
            for (int i = 0; i < rs->fields().size(); ++i)
                out << rs->text(i);
        return out;
    }
};

// A table made in the designer lists in the catalogue, and the designer's view
// of it shows what morvane-cli prints for it.
TEST_F(DesignerWindow, CreatedTableListsAndShowsItsFields) {
    const QString path = makeDatabase();
    CatalogueWindow& c = open(path);
    test::whenModal<TableDesignerDialog>([](TableDesignerDialog* d) {
        EXPECT_EQ(d->windowTitle(), "新建 数据库表");
        EXPECT_TRUE(d->tableNameBox()->isEnabled());
        EXPECT_EQ(d->grid().rows(), 101);
        d->tableNameBox()->setText(" 随访 ");
        editRow(d, 2, [](FieldDialog* f) {
            EXPECT_EQ(f->typeBox()->currentText(), "Text");
            EXPECT_EQ(f->sizeBox()->text(), "50");
            f->nameBox()->setText(" 体重 ");
            chooseType(f, "Double");
            EXPECT_EQ(f->sizeBox()->text(), "8");
            EXPECT_FALSE(f->sizeBox()->isEnabled());
            f->descriptionBox()->setText("公斤");
            f->fileBox()->setChecked(true); // only Text fields hold file names
            f->okButton()->click();
        });
        editRow(d, 3, [](FieldDialog* f) {
            f->nameBox()->setText("照片");
            chooseType(f, "Memo");
            chooseType(f, "Text");
            EXPECT_TRUE(f->sizeBox()->isEnabled());
            f->sizeBox()->setText("40");
            f->fileBox()->setChecked(true);
            f->okButton()->click();
        });
        // Reopening a defined row shows its own type and size; confirming
        // without a change keeps them.
        editRow(d, 2, [](FieldDialog* f) {
            EXPECT_EQ(f->typeBox()->currentText(), "Double");
            EXPECT_EQ(f->sizeBox()->text(), "8");
            EXPECT_FALSE(f->sizeBox()->isEnabled());
            f->okButton()->click();
        });
        editRow(d, 1, [](FieldDialog* f) {
            EXPECT_EQ(f->typeBox()->currentText(), "Text");
            EXPECT_EQ(f->sizeBox()->text(), "16");
            f->okButton()->click();
        });
        d->okButton()->click();
        EXPECT_FALSE(d->isVisible());
    });
    run(c, "idm_AddTable");
    EXPECT_TRUE(prompt.shown.isEmpty()) << prompt.texts().join("|").toStdString();

    selectTable(c, "随访");
    QString shown;
    test::whenModal<TableDesignerDialog>([&shown](TableDesignerDialog* d) {
        EXPECT_EQ(d->windowTitle(), "查看 数据库表");
        EXPECT_FALSE(d->tableNameBox()->isEnabled());
        EXPECT_EQ(d->tableNameBox()->text(), "随访");
        shown = test::shownAsCliPrints(*d->view());
        d->okButton()->click();
    });
    run(c, "idm_ViewFields");
    EXPECT_EQ(shown, cli({"fields", path, "随访"}));
    EXPECT_EQ(shown, "字段名称\t字段类型\t字段长度\t字段说明\t字典表\t是否文件\n"
                     "ID\tText\t16\t标识码\t\t\n"
                     "体重\tDouble\t8\t公斤\t\t\n"
                     "照片\tText\t40\t\t\t文件\n");
}

// Esc, wherever the focus is, leaves the designer open with the fields defined
// so far; the buttons still close it.
TEST_F(DesignerWindow, EscapeKeepsTheFieldsDefinedSoFar) {
    CatalogueWindow& c = open(makeDatabase());
    QStringList kept;
    test::whenModal<TableDesignerDialog>([&kept](TableDesignerDialog* d) {
        d->tableNameBox()->setText("随访");
        editRow(d, 2, [](FieldDialog* f) {
            f->nameBox()->setText("体重");
            f->okButton()->click();
        });
        for (QWidget* focus : {static_cast<QWidget*>(d->tableNameBox()),
                               static_cast<QWidget*>(d->view()), static_cast<QWidget*>(d)}) {
            QTest::keyClick(focus, Qt::Key_Escape);
            EXPECT_TRUE(d->isVisible());
        }
        kept = {d->tableNameBox()->text(), d->grid().textMatrix(2, designer::Name)};
        d->cancelButton()->click();
        EXPECT_FALSE(d->isVisible());
    });
    run(c, "idm_AddTable");
    EXPECT_EQ(kept, QStringList({"随访", "体重"}));
}

// Names that could leave their quoting or a folder are refused with a message;
// the designer or the field dialog stays open and nothing is made.
TEST_F(DesignerWindow, RefusesNamesThatEscape) {
    const QString path = makeDatabase();
    CatalogueWindow& c = open(path);
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const int tables = tableCount(window->session().databaseState().currentDatabase()).valueOr(-1);
    test::whenModal<TableDesignerDialog>([this](TableDesignerDialog* d) {
        for (const char* name : {"a/b", "..", "x]y", "c\\d", "../研究"}) {
            prompt.shown.clear();
            d->tableNameBox()->setText(name);
            d->okButton()->click();
            EXPECT_TRUE(d->isVisible()) << name;
            ASSERT_EQ(prompt.shown.size(), 1) << name;
            EXPECT_TRUE(prompt.shown[0].text.contains("不合法")) << name;
        }
        for (const char* name : {"体重]", "a/b", "x\ty"}) {
            prompt.shown.clear();
            editRow(d, 1, [this, name](FieldDialog* f) {
                f->nameBox()->setText(name);
                f->okButton()->click();
                EXPECT_TRUE(f->isVisible()) << name;
                ASSERT_EQ(prompt.shown.size(), 1) << name;
                EXPECT_TRUE(prompt.shown[0].text.contains("不合法")) << name;
            });
            EXPECT_EQ(d->grid().textMatrix(1, designer::Name), "ID");
        }
        d->cancelButton()->click();
    });
    run(c, "idm_AddTable");
    EXPECT_EQ(tableCount(window->session().databaseState().currentDatabase()).valueOr(-1), tables);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

// In modify mode each confirmed edit reaches the table at once: a longer Text
// field keeps its values; a change the values cannot take is refused with a
// message and loses nothing.
TEST_F(DesignerWindow, ModifyKeepsValuesOrRefuses) {
    CatalogueWindow& c = open(makeDatabase());
    selectTable(c, "病例");
    const QStringList original = stored("病例");
    const struct {
        const char* type; // chosen from the list; empty: left as it is
        const char* size;
        bool accepted;
    } cases[] = {
        {"", "20", true},    // longer
        {"", "2", false},    // "欧阳明月" would not fit
        {"Long", "", false}, // names are no numbers
        {"Date", "", false}, // nor dates
        {"Memo", "", true},  // any text fits a memo
    };
    test::whenModal<TableDesignerDialog>([&](TableDesignerDialog* d) {
        EXPECT_EQ(d->windowTitle(), "修改 数据库表");
        EXPECT_EQ(d->grid().rows(), 101);
        for (const auto& k : cases) {
            const QStringList rowBefore = {d->grid().textMatrix(2, designer::Type),
                                           d->grid().textMatrix(2, designer::Size)};
            const QStringList valuesBefore = stored("病例").mid(2);
            prompt.shown.clear();
            editRow(d, 2, [&k](FieldDialog* f) {
                EXPECT_EQ(f->nameBox()->text(), "姓名");
                if (*k.type)
                    chooseType(f, k.type);
                if (*k.size)
                    f->sizeBox()->setText(k.size);
                f->okButton()->click();
            });
            const QStringList now = stored("病例");
            // The values of both fields, in every case.
            EXPECT_EQ(now.mid(2), valuesBefore) << k.type << k.size;
            if (k.accepted) {
                EXPECT_TRUE(prompt.shown.isEmpty()) << k.type << k.size;
                const int code = fieldTypeCode(d->grid().textMatrix(2, designer::Type));
                EXPECT_EQ(
                    now[1],
                    QString("姓名:%1:%2").arg(code).arg(d->grid().textMatrix(2, designer::Size)));
            } else {
                ASSERT_EQ(prompt.shown.size(), 1) << k.type << k.size;
                EXPECT_EQ(d->grid().textMatrix(2, designer::Type), rowBefore[0]);
                EXPECT_EQ(d->grid().textMatrix(2, designer::Size), rowBefore[1]);
            }
        }
        // A field that cannot go (another program writes to the file): the
        // designer says why and keeps its row.
        prompt.shown.clear();
        prompt.answers = {true};
        d->grid().setRow(1);
        {
            test::SqliteFile other(window->session().currentDatabase()->name());
            other.exec("BEGIN IMMEDIATE");
            d->findChild<QAction*>("idm_Delete")->trigger();
        }
        EXPECT_EQ(prompt.texts().size(), 2) << prompt.texts().join('|').toStdString();
        EXPECT_TRUE(prompt.texts().value(1).startsWith("删除字段 编号 失败。\n"))
            << prompt.texts().join('|').toStdString();
        EXPECT_EQ(d->grid().textMatrix(1, designer::Name), "编号");
        d->okButton()->click();
    });
    run(c, "idm_ModifyTable");
    EXPECT_EQ(stored("病例").mid(2), original.mid(2));
    EXPECT_EQ(stored("病例")[1], QString("姓名:%1:0").arg(engine::Memo));
}

} // namespace

namespace {

// The field dialog of modify mode edits the field's checks, refuses checks
// that cannot apply, carries them through a rename; the rules are listed.
TEST_F(DesignerWindow, FieldDialogEditsChecksAndTheDesignerListsRules) {
    const QString path = makeDatabase();
    {
        auto db = engine::Workspace().openDatabase(path);
        const QList<FieldInfo> fields = {{"编号", engine::Text, 10, {}, {}, {}},
                                         {"姓名", engine::Text, 8, {}, {}, {}}};
        ASSERT_EQ(
            addRule(*db, "病例", fields, {"不同", "编号 <> 姓名", "编号与姓名不能相同", true}),
            QString());
    }
    CatalogueWindow& c = open(path);
    selectTable(c, "病例");
    auto checksOf = [this](const QString& field) {
        return loadChecks(*window->session().databaseState().currentDatabase(), "病例")
            .checkOf(field);
    };
    test::whenModal<TableDesignerDialog>([&](TableDesignerDialog* d) {
        EXPECT_EQ(d->rulesLabel()->text(),
                  "规则：\n不同：编号 <> 姓名（编号与姓名不能相同），可确认后保存");
        editRow(d, 2, [](FieldDialog* f) {
            EXPECT_TRUE(f->minimumBox()->isVisible());
            f->minimumBox()->setText("1"); // a range on a text: refused, the dialog stays
            f->okButton()->click();
            EXPECT_TRUE(f->isVisible());
            f->minimumBox()->clear();
            f->requiredBox()->setChecked(true);
            f->patternBox()->setText("\\S+");
            f->nameBox()->setText("全名");
            f->okButton()->click();
        });
        d->okButton()->click();
    });
    run(c, "idm_ModifyTable");
    EXPECT_EQ(prompt.texts(), QStringList{"字段 姓名 是 Text 类型，不能设最小值或最大值"});
    const FieldCheck kept = checksOf("全名");
    EXPECT_TRUE(kept.required);
    EXPECT_EQ(kept.pattern, "\\S+");
    EXPECT_TRUE(checksOf("姓名").isEmpty());
    EXPECT_EQ(loadChecks(*window->session().databaseState().currentDatabase(), "病例")
                  .rules[0]
                  .expression,
              "编号 <> 全名");
}

} // namespace
