#pragma once

#include "records/displayedfields.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QPushButton;

namespace morvane {

// DisplayedFieldsDialog: the user ticks the grid columns to show, one box per column
// ("序号" first). Closing it by its close box cancels.
class DisplayedFieldsDialog : public QDialog {
    Q_OBJECT
public:
    DisplayedFieldsDialog(const QList<ShownColumn>& columns, QWidget* owner);

    // Shows the dialog modally; the boxes' states when confirmed, or nothing.
    static std::optional<QList<bool>> choose(const QList<ShownColumn>& columns, QWidget* owner);

    // Puts the boxes in rows of three and sizes the dialog to them.
    void layoutPanel();

    // Was okSel; the same flag is confirmed() in the field dialog.
    bool confirmed() const { return confirmed_; }
    void setConfirmed(bool on) { confirmed_ = on; }
    QList<bool> checked() const;
    const QList<QCheckBox*>& boxes() const { return boxes_; }
    QPushButton* okButton() const { return ok_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QList<QCheckBox*> boxes_;
    QPushButton* ok_;
    bool confirmed_ = false;
};

} // namespace morvane
