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
    // nothing when cancelled or closed.
    static std::optional<QString> ask(QWidget* owner, const QString& caption, const QString& label,
                                      const QString& text);

    bool confirmed() const { return confirmed_; }
    QLabel* Label1() const { return label_; }
    QLineEdit* Text1() const { return text_; }
    QPushButton* Command1() const { return ok_; }
    QPushButton* Command2() const { return cancel_; }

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
