#pragma once

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace morvane {

// LineInputDialog: asks the user for one line of text. The caller sets the caption,
// the label and the text; confirming needs more than blanks.
class LineInputDialog : public QDialog {
    Q_OBJECT
public:
    explicit LineInputDialog(QWidget* owner);

    // Shows the dialog modally; the text as typed (not trimmed) when confirmed,
    // nothing when cancelled or closed. The controls keep their form names as
    // object names: "Label1", "Text1", "Command1" (confirm), "Command2" (cancel). Was
    // OkSelected: the answer is the optional itself.
    static std::optional<QString> ask(QWidget* owner, const QString& caption, const QString& label,
                                      const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void confirm();

    QLabel* label_;
    QLineEdit* text_;
    QPushButton* ok_;
    QPushButton* cancel_;
    bool confirmed_ = false;
};

} // namespace morvane
