// The widgets of every UI test need one application object, with Qt's texts in
// Chinese as in the program.
#include "app/qttexts.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

class QtApplication : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        morvane::loadQtChineseTexts(*app_);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

const testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new QtApplication);

} // namespace
