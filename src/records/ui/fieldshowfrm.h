#pragma once

#include "records/displayedfields.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QPushButton;

namespace morvane {

// FieldShowFrm: the user ticks the grid columns to show, one box per column
// ("序号" first). Closing it by its close box cancels.
class FieldShowFrm : public QDialog {
    Q_OBJECT
public:
    FieldShowFrm(const QList<ShownColumn>& columns, QWidget* owner);

    // Shows the dialog modally; the boxes' states when confirmed, or nothing.
    static std::optional<QList<bool>> choose(const QList<ShownColumn>& columns, QWidget* owner);

    // Puts the boxes in rows of three and sizes the dialog to them.
    void SetPanel();

    bool okSel() const { return okSel_; }
    void setOkSel(bool on) { okSel_ = on; }
    QList<bool> checked() const;
    const QList<QCheckBox*>& boxes() const { return boxes_; }
    QPushButton* okButton() const { return ok_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QList<QCheckBox*> boxes_;
    QPushButton* ok_;
    bool okSel_ = false;
};

} // namespace morvane
