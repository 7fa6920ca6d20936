#pragma once

#include <QTextBrowser>

namespace morvane {

// The window that shows the user guide shipped beside the program.
class HelpWindow : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* owner);

    // Loads the guide; returns false when the file cannot be read.
    bool load(const QString& path);
};

} // namespace morvane
