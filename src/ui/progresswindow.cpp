/*
 * A fixed-size tool window filled by a single progress bar, which callers show, set and hide.
 */
#include "ui/progresswindow.h"

#include "common/units.h"
#include "ui/placement.h"

#include <QProgressBar>
#include <algorithm>

namespace morvane {

ProgressWindow::ProgressWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      bar_(new QProgressBar(this)) {
    setObjectName(QStringLiteral("ProgressFrm"));
    setWindowTitle(QStringLiteral("进度条"));
    bar_->setObjectName(QStringLiteral("ProgressBar1"));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    setFixedSize(units::twipsToPixels(6195), units::twipsToPixels(375));
}

void ProgressWindow::showProgress() {
    show();
    // Centring needs the frame's size, which is reliable only once the window is shown.
    centreOnScreen(*this);
}

void ProgressWindow::setValue(int value) {
    // QProgressBar ignores values outside its range; clamped, -1 shows as 0 and 101 as 100.
    bar_->setValue(std::clamp(value, 0, 100));
}

int ProgressWindow::value() const {
    return bar_->value();
}

void ProgressWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the bar, so it is stretched here.
    bar_->setGeometry(0, 0, width(), height());
}

} // namespace morvane
