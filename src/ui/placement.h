#pragma once

class QHBoxLayout;
class QWidget;

namespace morvane {

// Centres a window, frame included, on the available area of its screen.
void centreOnScreen(QWidget& window);

// The confirm and cancel buttons of a dialog, spread evenly across a row.
QHBoxLayout* buttonRow(QWidget* confirm, QWidget* cancel);

} // namespace morvane
