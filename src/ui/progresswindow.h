#pragma once

#include <QWidget>

class QProgressBar;

namespace morvane {

// ProgressWindow: the small progress window that long commands of the main window
// drive. A tool window with a title only (no minimise, maximise or close
// button), centred on the screen, holding one bar with the range 0 to 100.
class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* owner);

    // Shows the window modeless over its owner, centred on the screen.
    void showProgress();
    void setCaption(const QString& caption) { setWindowTitle(caption); }
    void setValue(int value);
    int value() const;
    void closeProgress() { hide(); }

    QProgressBar* bar() const { return bar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QProgressBar* bar_;
};

} // namespace morvane
