/*
 * Drives the main window through its menu actions and its activation, then checks the captions,
 * child windows and database state that result. Tests of the frame call start() before they touch
 * window; a database named there is opened only by the first activation, hence showAndActivate().
 * Questions and file choices are scripted: a test queues prompt.answers or dialog.choices before
 * it triggers an action and reads prompt.shown afterwards. Checks that follow the closing of a
 * child wait briefly, so that the event loop can finish the work. The two guide tests build a
 * HelpWindow directly and need no frame.
 */
#include "app/frame.h"
#include "app/ui/helpwindow.h"
#include "db/databasestate.h"
#include "db/ui/cataloguewindow.h"
#include "settings/settings.h"
#include "support/testdatabase.h"
#include "ui/progresswindow.h"
#include "ui/uifixture.h"

#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

class MainWindowTest : public test::MainWindowFixture {
protected:
    QString makeDatabase(const QString& name) { return test::makeDatabase(dir.file(name)); }

    // Raises aboutToShow first, so that the states read are those a user opening the menu would
    // find. New and Open have to agree: a difference is reported here, and the state of Open is
    // what the caller gets.
    bool databaseMenuEnabled() {
        aboutToShow(window->findChild<QMenu*>("idm_Database"));
        const bool open = action(window.get(), "idm_OpenDatabase")->isEnabled();
        EXPECT_EQ(action(window.get(), "idm_NewDatabase")->isEnabled(), open);
        return open;
    }

    // A bare widget is enough for tests that only count or list children. The title is set before
    // the widget is handed over, because the window menu lists children by it.
    QMdiSubWindow* addChild(const QString& title) {
        auto* w = new QWidget;
        w->setWindowTitle(title);
        return window->addChildWindow(w);
    }
};

TEST_F(MainWindowTest, FrameAndMenus) {
    start();
    EXPECT_EQ(window->windowTitle(), "Morvane");
    EXPECT_EQ(window->objectName(), "MDImain");
    QStringList top;
    for (QAction* a : window->menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top, QStringList({"数据库", "窗口[&W]", "帮助[&H]"}));

    const struct {
        const char* menu;
        QStringList captions;
    } menus[] = {
        {"idm_Database",
         {"新建数据库", "打开数据库", "系统设置", "版本号", "备份与恢复", "", "退出系统"}},
        {"idm_Windows", {"层叠", "水平平铺", "垂直平铺", "排列图标", "关闭窗口", "关闭所有窗口"}},
    };
    for (const auto& m : menus) {
        QStringList captions;
        // A separator is recorded as an empty string, so its place is checked too: the "" before
        // 退出系统 in the database menu.
        for (QAction* a : window->findChild<QMenu*>(m.menu)->actions())
            captions << (a->isSeparator() ? QString() : a->text());
        EXPECT_EQ(captions, m.captions) << m.menu;
    }
    EXPECT_EQ(action(window.get(), "idm_exit")->shortcut(), QKeySequence("Ctrl+X"));
}

// The first activation opens what the command line names, and only that.
TEST_F(MainWindowTest, FirstActivation) {
    const QString good = makeDatabase("good.mdb");
    const struct {
        const char* name;
        QString commandLine;
        bool opens;
        QStringList messages;
    } cases[] = {
        {"no command line", "", false, {}},
        {"blanks", "   ", false, {}},
        {"bad path",
         dir.file("missing.mdb"),
         false,
         {QStringLiteral("打开数据库错误！文件不存在：") + dir.file("missing.mdb")}},
        {"database", good, true, {}},
    };
    // Each pass starts a frame of its own and destroys it at the end, since a frame has only one
    // first activation. The prompt outlives the passes, so its record is cleared by hand;
    // otherwise the message of the bad path would be counted again in the last case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.shown.clear();
        // As the desktop's main passes it.
        start(commandLinePath({c.commandLine}));
        // Even a good path opens nothing in start(). This check separates opening at activation
        // from opening at construction.
        EXPECT_EQ(window->session().databaseState().currentDatabase(), nullptr)
            << "before activation";
        showAndActivate();
        EXPECT_EQ(prompt.texts(), c.messages);
        EXPECT_TRUE(dialog.shown.isEmpty());
        EXPECT_EQ(window->session().databaseState().currentDatabase() != nullptr, c.opens);
        EXPECT_EQ(window->catalogue() != nullptr, c.opens);
        if (c.opens) {
            EXPECT_EQ(window->catalogue()->windowTitle(), good);
            EXPECT_TRUE(window->catalogue()->isVisible());
        }
        // New and Open are offered just while no database is open, so the case that opens one
        // expects false here.
        EXPECT_EQ(databaseMenuEnabled(), !c.opens);

        // Activating the window again opens nothing and says nothing.
        QWidget other;
        // Another window has to take the activation first: activateWindow() on a window that is
        // already active brings no new activation, and the check below would prove nothing.
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Gives queued work time to run, so that a late message would be recorded before the lists
        // are compared.
        QTest::qWait(20);
        EXPECT_EQ(prompt.texts(), c.messages);
        window.reset();
    }
}

TEST_F(MainWindowTest, DatabaseMenuFollowsTheCatalogue) {
    const QString good = makeDatabase("good.mdb");
    start();
    showAndActivate();
    EXPECT_TRUE(databaseMenuEnabled());

    // The choice must be queued before the trigger, which asks the scripted dialog for a file
    // while it runs.
    dialog.choices = {good};
    action(window.get(), "idm_OpenDatabase")->trigger();
    // Stops the test here on null, because the next line dereferences the catalogue.
    ASSERT_NE(window->catalogue(), nullptr);
    EXPECT_EQ(window->catalogue()->windowTitle(), good);
    EXPECT_FALSE(databaseMenuEnabled());

    // Closing the catalogue closes the database and every child window.
    addChild("浏览");
    window->catalogue()->close();
    // Lets the event loop run before the results are read, so that work posted by the close is
    // done.
    QTest::qWait(20);
    EXPECT_EQ(window->session().databaseState().currentDatabase(), nullptr);
    EXPECT_TRUE(window->mdiArea()->subWindowList().isEmpty());
    EXPECT_TRUE(databaseMenuEnabled());

    // A new database shows a catalogue of its own, with the header row only.
    dialog.choices = {dir.file("new.mdb")};
    action(window.get(), "idm_NewDatabase")->trigger();
    ASSERT_NE(window->catalogue(), nullptr);
    EXPECT_EQ(window->catalogue()->windowTitle(), dir.file("new.mdb"));
    // The row count includes the header, so 1 means that no table is listed.
    EXPECT_EQ(window->catalogue()->grid().rows(), 1);
    EXPECT_FALSE(databaseMenuEnabled());
    EXPECT_TRUE(prompt.shown.isEmpty());
}

TEST_F(MainWindowTest, QuitAnsweredNoChangesNothing) {
    const QString good = makeDatabase("good.mdb");
    start(good);
    showAndActivate();
    addChild("浏览");
    prompt.answers = {false};
    // QWidget::close() returns false when the window refuses the close event, which is how the
    // answer "no" reaches the caller.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(window->session().databaseState().currentDatabase(), nullptr);
    EXPECT_TRUE(window->catalogue()->isVisible());
    // The one sub-window is the child added above. The catalogue is visible too but is not
    // counted, so it does not live in the MDI area.
    EXPECT_EQ(window->mdiArea()->subWindowList().size(), 1);
    // The settings file may appear only after a confirmed quit; the next test expects it there
    // after "yes".
    EXPECT_FALSE(QFileInfo::exists(settingsFilePath(dir.path())));
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_EQ(prompt.shown[0].text, "确实要退出Morvane系统吗？");
    EXPECT_TRUE(prompt.shown[0].question);
}

TEST_F(MainWindowTest, QuitAnsweredYesWritesSettings) {
    const QString good = makeDatabase("good.mdb");
    start(good);
    showAndActivate();
    addChild("浏览");
    prompt.answers = {true};
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(QFileInfo::exists(settingsFilePath(dir.path())));
    EXPECT_EQ(window->session().databaseState().currentDatabase(), nullptr);
    // A confirmed quit gives up the workspace as well as the database, so both are checked.
    EXPECT_FALSE(window->session().databaseState().hasWorkspace());
    EXPECT_TRUE(window->mdiArea()->subWindowList().isEmpty());
}

// A table that will not open gives no browser, and the user hears why.
TEST_F(MainWindowTest, ATableThatWillNotOpenIsTold) {
    const QString path =
        test::makeDatabase(dir.file("t.mdb"), {{"t", {{"ID", engine::Text, 10}}, {}}});
    start(path);
    EXPECT_EQ(window->browseTable("gone", 999), nullptr);
    // An ASSERT, because the following line reads the first text and must not run on an empty
    // list.
    ASSERT_EQ(prompt.texts().size(), 1);
    EXPECT_TRUE(prompt.texts()[0].contains("不能打开数据表")) << prompt.texts()[0].toStdString();
    EXPECT_TRUE(window->mdiArea()->subWindowList().isEmpty());
}

TEST_F(MainWindowTest, WindowMenuCloseCommands) {
    start();
    // Nothing to close: nothing happens.
    action(window.get(), "idm_CloseWindow")->trigger();
    EXPECT_FALSE(window->hasActiveChild());

    window->show();
    for (const char* t : {"一", "二", "三"})
        addChild(QString::fromUtf8(t));
    // Fixes which child is active, so that the expected check mark does not depend on the order of
    // creation.
    window->mdiArea()->setActiveSubWindow(window->mdiArea()->subWindowList().first());
    aboutToShow(window->findChild<QMenu*>("idm_Windows"));
    QStringList listed;
    // Only the entries for child windows are checkable, which leaves the commands out of the list.
    // A star marks the checked one: the first child, being active, gives "&1 一*", where the digit
    // is its position and its mnemonic.
    for (QAction* a : window->findChild<QMenu*>("idm_Windows")->actions())
        if (a->isCheckable())
            listed << a->text() + (a->isChecked() ? "*" : "");
    EXPECT_EQ(listed, QStringList({"&1 一*", "&2 二", "&3 三"}));

    // The arranging commands only have to run with three children open. That none of them closes a
    // child shows below: three less the one closed leaves two.
    for (const char* arrange : {"idm_Cascade", "idm_HorzTile", "idm_VertTile", "idm_ArrangeIcons"})
        action(window.get(), arrange)->trigger();

    action(window.get(), "idm_CloseWindow")->trigger();
    QTest::qWait(10);
    EXPECT_EQ(window->mdiArea()->subWindowList().size(), 2);
    action(window.get(), "idm_CloseAll")->trigger();
    QTest::qWait(10);
    EXPECT_TRUE(window->mdiArea()->subWindowList().isEmpty());
    EXPECT_FALSE(window->hasActiveChild());
}

TEST_F(MainWindowTest, HelpShowsTheGuide) {
    start();
    // The guide is not in the test folder yet, so the command reports the full path that it failed
    // to open.
    action(window.get(), "idm_Help")->trigger();
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_EQ(prompt.shown[0].text, "执行 \"" + dir.file("Morvane.html") + "\" 错误！");
    EXPECT_EQ(prompt.shown[0].title, "提示用户");

    ASSERT_TRUE(QFile::copy(MORVANE_GUIDE, dir.file("Morvane.html")));
    action(window.get(), "idm_Help")->trigger();
    // Still the one message of the failed attempt: the second trigger has added none.
    EXPECT_EQ(prompt.shown.size(), 1);
    auto* help = window->findChild<HelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->toPlainText().contains("数据表列表窗口"));
}

// Every picture the guide shows is there beside it and loads in the help window.
TEST_F(MainWindowTest, GuidePicturesLoad) {
    HelpWindow help(nullptr);
    ASSERT_TRUE(help.load(MORVANE_GUIDE));
    // The file is read a second time as plain text, because the tags are searched in the source
    // and not in the document the window has built from it.
    QFile guide(MORVANE_GUIDE);
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(guide.readAll());
    // Finds a tag only when src directly follows img, and captures the name between the quotes.
    static const QRegularExpression img("<img src=\"([^\"]+)\"");
    int pictures = 0;
    for (const QRegularExpressionMatch& m : img.globalMatch(html)) {
        ++pictures;
        const QVariant picture =
            help.loadResource(QTextDocument::ImageResource, QUrl(m.captured(1)));
        // The browser hands a picture file over as its bytes.
        EXPECT_FALSE(QImage::fromData(picture.toByteArray()).isNull())
            << m.captured(1).toStdString();
    }
    // Without this check, a guide whose tags no longer fit the pattern would pass with the loop
    // never entered.
    EXPECT_GT(pictures, 0);
}

// Every link of the guide's contents and text leads to a place the help window
// knows, so that a click scrolls there.
TEST_F(MainWindowTest, GuideLinksHaveTheirSections) {
    HelpWindow help(nullptr);
    ASSERT_TRUE(help.load(MORVANE_GUIDE));
    QSet<QString> anchors;
    // Qt keeps anchor names in the character format of text fragments, so every fragment of every
    // block is visited. The set makes repeated names harmless.
    for (QTextBlock b = help.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            for (const QString& name : it.fragment().charFormat().anchorNames())
                anchors.insert(name);
    QFile guide(MORVANE_GUIDE);
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    // Matches links inside the page only. The # stays outside the capture, so href="#a" yields
    // "a", the form in which the anchors were collected.
    static const QRegularExpression link("<a href=\"#([^\"]+)\"");
    int links = 0;
    for (const QRegularExpressionMatch& m : link.globalMatch(QString::fromUtf8(guide.readAll()))) {
        ++links;
        EXPECT_TRUE(anchors.contains(m.captured(1))) << m.captured(1).toStdString();
    }
    EXPECT_GT(links, 0);
}

TEST_F(MainWindowTest, VersionBoxAndProgressWindow) {
    start();
    action(window.get(), "idm_Version")->trigger();
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_EQ(prompt.shown[0].title, "系统版本号");
    EXPECT_TRUE(prompt.shown[0].text.contains("Morvane"));

    ProgressWindow* p = window->progressFrm();
    EXPECT_EQ(p->windowTitle(), "进度条");
    p->showProgress();
    p->setCaption("导入数据表 病例");
    p->setValue(140);
    EXPECT_EQ(p->windowTitle(), "导入数据表 病例");
    // A value above the range is held at its upper end: 140 is read back as 100.
    EXPECT_EQ(p->value(), 100);
    // The bar fills the whole client area of the window, so its geometry equals the window's own
    // rectangle.
    EXPECT_EQ(p->bar()->geometry(), p->rect());
    p->closeProgress();
    EXPECT_FALSE(p->isVisible());
}

} // namespace
