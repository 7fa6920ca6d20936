#pragma once

#include "app/ui/mainwindow.h"
#include "db/catalogue.h"
#include "db/ui/cataloguewindow.h"
#include "records/ui/recordbrowserwindow.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace morvane::test {

// A main window over a folder of its own, with scripted message boxes and file
// dialog.
class MainWindowFixture : public testing::Test {
protected:
    void TearDown() override {
        // No quit question while the window goes.
        window.reset();
    }

    MainWindow& start(const QString& commandLinePath = {}) {
        MainWindowSetup setup;
        setup.appDir = dir.path();
        setup.commandLinePath = commandLinePath;
        setup.prompt = &prompt;
        setup.fileDialog = &dialog;
        window = std::make_unique<MainWindow>(setup);
        return *window;
    }

    // Shows the window and waits until it is active, and for what runs after
    // the first activation.
    void showAndActivate() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::qWait(20);
    }

    QAction* action(QObject* owner, const char* name) const {
        auto* a = owner->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // Starts on a database and returns its catalogue window.
    CatalogueWindow& openCatalogue(const QString& path) {
        start(path);
        showAndActivate();
        CatalogueWindow* c = window->catalogue();
        EXPECT_NE(c, nullptr);
        return *c;
    }

    // The catalogue row that lists a table, or 0.
    static int rowOf(CatalogueWindow& c, const QString& table) {
        for (int r = 1; r < c.grid().rows(); ++r)
            if (c.grid().textMatrix(r, catalogue::Name) == table)
                return r;
        return 0;
    }

    // Starts on a database and opens the browser of a table as "浏览 表数据"
    // does; null when none opened.
    RecordBrowserWindow* startBrowsing(const QString& path, const QString& table) {
        CatalogueWindow& c = openCatalogue(path);
        c.grid().setRow(rowOf(c, table));
        aboutToShow(c.operateMenu());
        action(&c, "idm_BrowseTable")->trigger();
        for (QMdiSubWindow* sub : window->mdiArea()->subWindowList())
            if (auto* w = qobject_cast<RecordBrowserWindow*>(sub->widget());
                w && w->tableName() == table)
                return w;
        return nullptr;
    }

    // Opens a menu the way the user does (its enabling runs) without showing it.
    static void aboutToShow(QMenu* menu) { emit menu->aboutToShow(); }

    TempDir dir;
    ScriptedPrompt prompt;
    ScriptedFileDialog dialog;
    std::unique_ptr<MainWindow> window;
};

// Runs fn on the next modal dialog of type T as soon as it shows, for driving
// the dialogs a command opens with exec(). A dialog fn leaves open stays open.
template <class T> void whenModal(std::function<void(T*)> fn) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        fn(dialog);
    });
    timer->start();
}

// What a grid window shows, written the way morvane-cli prints a grid.
inline QString shownAsCliPrints(const QTableView& view) {
    auto escape = [](QString t) {
        return t.replace("\\", "\\\\")
            .replace("\t", "\\t")
            .replace("\r", "\\r")
            .replace("\n", "\\n");
    };
    const QAbstractItemModel* m = view.model();
    QString out;
    QStringList cells;
    for (int c = 0; c < m->columnCount(); ++c)
        if (!view.isColumnHidden(c))
            // The window draws the header's carriage returns as line breaks.
            cells << escape(m->headerData(c, Qt::Horizontal).toString().replace("\n", "\r"));
    out += cells.join('\t') + '\n';
    for (int r = 0; r < m->rowCount(); ++r) {
        cells.clear();
        for (int c = 0; c < m->columnCount(); ++c)
            if (!view.isColumnHidden(c))
                cells << escape(m->index(r, c).data().toString());
        out += cells.join('\t') + '\n';
    }
    return out;
}

// The events of a double-click as a window gets them: press, release, press,
// double-click, release.
inline void doubleClick(QWidget* w, QPoint pos) {
    QTest::mouseClick(w, Qt::LeftButton, {}, pos);
    QTest::mousePress(w, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(w, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(w, Qt::LeftButton, {}, pos);
}

} // namespace morvane::test
