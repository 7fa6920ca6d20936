#pragma once

#include <QMainWindow>

class QMdiArea;

namespace morvane {

// The multi-document frame of the desktop program.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    QMdiArea* mdiArea() const { return mdi_; }

private:
    QMdiArea* mdi_;
};

} // namespace morvane
