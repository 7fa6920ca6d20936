#pragma once

#include "app/ui/mainwindow.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QAction>
#include <QMenu>
#include <QTest>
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
    // Opens a menu the way the user does (its enabling runs) without showing it.
    static void aboutToShow(QMenu* menu) { emit menu->aboutToShow(); }

    TempDir dir;
    ScriptedPrompt prompt;
    ScriptedFileDialog dialog;
    std::unique_ptr<MainWindow> window;
};

} // namespace morvane::test
