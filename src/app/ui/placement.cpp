/*
 * Centres a window, frame included, in the screen area left free by task bars.
 */
#include "app/ui/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace morvane {

void centreOnScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize outer = window.frameGeometry().size();
    // An 800-wide window in an area 1920 wide starts 560 from its left.
    window.move(area.left() + (area.width() - outer.width()) / 2,
                area.top() + (area.height() - outer.height()) / 2);
}

} // namespace morvane
