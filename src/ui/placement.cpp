/*
 * Helpers for placing things: one centres a window on its screen, the other lays out a dialog's
 * two buttons.
 */
#include "ui/placement.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QWidget>

namespace morvane {

void centreOnScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize outer = window.frameGeometry().size();
    // A 400 by 200 frame on a 1920 by 1040 area at (0, 0) goes to (760, 420).
    window.move(area.left() + (area.width() - outer.width()) / 2,
                area.top() + (area.height() - outer.height()) / 2);
}

QHBoxLayout* buttonRow(QWidget* confirm, QWidget* cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(confirm);
    row->addStretch();
    row->addWidget(cancel);
    row->addStretch();
    return row;
}

} // namespace morvane
