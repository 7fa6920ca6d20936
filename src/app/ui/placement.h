#pragma once

class QWidget;

namespace morvane {

// Centres a window, frame included, on the available area of its screen.
void centreOnScreen(QWidget& window);

} // namespace morvane
