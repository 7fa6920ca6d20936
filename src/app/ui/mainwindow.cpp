#include "app/ui/mainwindow.h"

#include <QMdiArea>

namespace morvane {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), mdi_(new QMdiArea(this)) {
    setObjectName(QStringLiteral("MDImain"));
    setWindowTitle(QStringLiteral("Morvane"));
    setCentralWidget(mdi_);
}

} // namespace morvane
