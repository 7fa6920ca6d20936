#include "app/ui/systemsettingsdialog.h"
#include "db/catalogue.h"
#include "db/ui/cataloguewindow.h"
#include "db/ui/tabledesignerdialog.h"
#include "settings/settings.h"
#include "ui/uifixture.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

class SettingsDialogWindow : public test::MainWindowFixture {
protected:
    SystemSettingsDialog* openSettings() {
        aboutToShow(window->findChild<QMenu*>("idm_Database"));
        action(window.get(), "idm_SPSS")->trigger();
        SystemSettingsDialog* d = window->systemSettings();
        EXPECT_NE(d, nullptr);
        return d;
    }

    bool enabled(CatalogueWindow& c, const char* command) {
        return c.operateMenu()->findChild<QAction*>(command)->isEnabled();
    }
};

TEST_F(SettingsDialogWindow, Look) {
    start();
    window->session().settings().spssProgram = "/opt/统计/spss";
    window->session().settings().textEditor = "/usr/bin/mousepad";
    showAndActivate();
    SystemSettingsDialog* d = openSettings();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectName(), "SysOptionFrm");
    EXPECT_EQ(d->windowTitle(), "系统设置");
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->isModal());
    EXPECT_EQ(d->parentWidget(), window.get());
    EXPECT_EQ(d->minimumSize(), d->maximumSize()); // a fixed border
    EXPECT_FALSE(d->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(d->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    QStringList buttons;
    for (int i = 0; i < 8; ++i) {
        buttons << d->pickerButton(i)->text();
        EXPECT_EQ(d->pickerButton(i)->objectName(), QString("Command%1").arg(i + 1));
        EXPECT_EQ(d->pickerLabel(i)->objectName(), QString("Label%1").arg(i + 1));
        // Each button sits on the line of its label, above the next one.
        EXPECT_EQ(d->pickerButton(i)->geometry().center().y(),
                  d->pickerLabel(i)->geometry().center().y());
        if (i > 0) {
            EXPECT_GT(d->pickerButton(i)->y(), d->pickerButton(i - 1)->y());
        }
    }
    EXPECT_EQ(buttons, QStringList({"SPSS程序设置", "图象处理程序设置", "DMX数据处理程序",
                                    "PSG数据处理程序", "YHH数据处理程序", "文字处理程序设置",
                                    "电子表格程序设置", "文本编辑程序设置"}));
    EXPECT_EQ(d->pickerLabel(0)->text(), "/opt/统计/spss");
    EXPECT_EQ(d->pickerLabel(1)->text(), defaultPictureProgram());
    EXPECT_EQ(d->pickerLabel(2)->text(), "");
    EXPECT_EQ(d->pickerLabel(7)->text(), "/usr/bin/mousepad");

    QCheckBox* box = d->tableChangesBox();
    EXPECT_EQ(box->objectName(), "Check1");
    EXPECT_EQ(box->text(), "可以更改数据库表结构");
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(box->isEnabled());
    // The box and the password box share the line below the pickers.
    QLineEdit* password = d->passwordBox();
    EXPECT_EQ(password->objectName(), "Text1");
    EXPECT_EQ(box->geometry().center().y(), password->geometry().center().y());
    EXPECT_GT(box->y(), d->pickerButton(7)->y());
    QTest::keyClicks(password, "secret");
    EXPECT_EQ(password->text(), "secret");
    EXPECT_EQ(password->displayText(), "******");

    // Asked for again, the open dialog comes forward; there is only one.
    action(window.get(), "idm_SPSS")->trigger();
    EXPECT_EQ(window->systemSettings(), d);
    EXPECT_EQ(window->findChildren<SystemSettingsDialog*>().size(), 1);
    // Closed, it opens afresh even before the closed one is gone.
    d->close();
    action(window.get(), "idm_SPSS")->trigger();
    ASSERT_NE(window->systemSettings(), nullptr);
    EXPECT_TRUE(window->systemSettings()->isVisible());
}

// From a fresh start, with no settings file and nothing edited by hand: a new
// database, the default word in the settings dialog, the box ticked, and the
// designer makes a table that the catalogue lists. The next start remembers.
TEST_F(SettingsDialogWindow, FirstUseFromAFreshStart) {
    ASSERT_FALSE(QFileInfo::exists(settingsFilePath(dir.path())));
    start();
    showAndActivate();
    dialog.choices = {dir.file("研究.mdb")};
    action(window.get(), "idm_NewDatabase")->trigger();
    CatalogueWindow* c = window->catalogue();
    ASSERT_NE(c, nullptr);
    aboutToShow(c->operateMenu());
    EXPECT_FALSE(enabled(*c, "idm_AddTable"));

    SystemSettingsDialog* d = openSettings();
    ASSERT_NE(d, nullptr);
    QApplication::setActiveWindow(d);
    QLineEdit* password = d->passwordBox();
    QCheckBox* box = d->tableChangesBox();
    QTest::keyClicks(password, " TolVam ");
    EXPECT_FALSE(box->isEnabled()); // not before Enter
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_TRUE(box->isEnabled());
    // Enter pressed no picker and left the dialog open.
    EXPECT_EQ(dialog.shown.size(), 1);
    EXPECT_TRUE(d->isVisible());
    // Ticking alone changes nothing yet.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(window->session().settings().tableCanModify, 0);

    // A cancelled picker keeps the old path; a chosen one shows the new one.
    dialog.choices = {QString(), "/usr/bin/libreoffice"};
    d->pickerButton(5)->click();
    EXPECT_EQ(d->pickerLabel(5)->text(), "");
    d->pickerButton(5)->click();
    EXPECT_EQ(d->pickerLabel(5)->text(), "/usr/bin/libreoffice");
    EXPECT_EQ(window->session().settings().wordProcessor, "/usr/bin/libreoffice");
    EXPECT_EQ(dialog.shown.last().title, "打开文字处理可执行文件");

    d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->systemSettings(), nullptr);
    EXPECT_EQ(window->session().settings().tableCanModify, 1);
    // At once, before the menu is opened again.
    EXPECT_TRUE(enabled(*c, "idm_AddTable"));

    test::whenModal<TableDesignerDialog>([](TableDesignerDialog* t) {
        t->tableNameBox()->setText("随访");
        t->okButton()->click();
    });
    aboutToShow(c->operateMenu());
    action(c, "idm_AddTable")->trigger();
    EXPECT_GT(rowOf(*c, "随访"), 0);
    EXPECT_TRUE(prompt.shown.isEmpty()) << prompt.texts().join("|").toStdString();

    // The quit saves the box; the file holds no administrator word in the clear.
    prompt.answers = {true};
    EXPECT_TRUE(window->close());
    const QByteArray ini = dir.read("Morvane.ini");
    EXPECT_TRUE(ini.contains("TableCanModify=1\r\n"));
    EXPECT_FALSE(ini.toLower().contains("tolvam"));
    window.reset();
    start();
    EXPECT_EQ(window->session().settings().tableCanModify, 1);
}

} // namespace
