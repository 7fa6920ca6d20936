#include "app/frame.h"
#include "app/qttexts.h"
#include "app/ui/mainwindow.h"
#include "common/timezone.h"

#include <QApplication>

int main(int argc, char** argv) {
    morvane::cacheLocalTimeZone();
    QApplication app(argc, argv);
    // Without it the standard buttons and the file dialog would speak English
    // in a Chinese program; the program still runs.
    morvane::loadQtChineseTexts(app);
    morvane::MainWindowSetup setup;
    setup.appDir = QCoreApplication::applicationDirPath();
    setup.commandLinePath = morvane::commandLinePath(app.arguments().mid(1));
    morvane::MainWindow window(setup);
    window.showMaximized();
    // Without a window manager nothing would activate the window, and the
    // command-line database opens on the first activation.
    window.activateWindow();
    return app.exec();
}
