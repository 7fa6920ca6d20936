#include "app/ui/mainwindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    morvane::MainWindow window;
    window.showMaximized();
    return app.exec();
}
