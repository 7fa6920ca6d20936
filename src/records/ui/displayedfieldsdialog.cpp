/*
 * Asks which columns to show, with one check box per column and a single confirming button. choose
 * runs the dialog and returns the boxes' states in the order of the columns it was given, or
 * nothing when the user closed it otherwise. Sizes go to the shared layout function in millimetres
 * and come back through pxRect as pixels.
 */
#include "records/ui/displayedfieldsdialog.h"

#include "ui/placement.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStyle>
#include <cmath>

namespace morvane {

namespace {

// The dialog measures in millimetres.
constexpr double InnerWidthMm = 150;

// Counts 96 pixels to the inch of 25.4 mm, as mmToPx does the other way: the inner width of 150 mm
// is 566.9 pixels, rounded to 567.
double pxToMm(int px) {
    return px * 25.4 / 96;
}
int mmToPx(double mm) {
    return int(std::lround(mm * 96 / 25.4));
}
QRect pxRect(const QRectF& mm) {
    return QRect(mmToPx(mm.left()), mmToPx(mm.top()), mmToPx(mm.width()), mmToPx(mm.height()));
}

} // namespace

DisplayedFieldsDialog::DisplayedFieldsDialog(const QList<ShownColumn>& columns, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ok_(new QPushButton(QStringLiteral("确认[&O]"), this)) {
    setObjectName(QStringLiteral("FieldShowFrm"));
    setWindowTitle(QStringLiteral("定义显示字段"));
    for (int i = 0; i < columns.size(); ++i) {
        auto* box = new QCheckBox(columns[i].caption, this);
        box->setObjectName(QStringLiteral("Check1_%1").arg(i));
        box->setChecked(columns[i].shown);
        boxes_ << box;
    }
    ok_->setObjectName(QStringLiteral("Command1"));
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] {
        // Set before accept() ends exec(), because choose looks at it right afterwards.
        confirmed_ = true;
        accept();
    });
    layoutPanel();
}

std::optional<QList<bool>> DisplayedFieldsDialog::choose(const QList<ShownColumn>& columns,
                                                         QWidget* owner) {
    DisplayedFieldsDialog dialog(columns, owner);
    dialog.setConfirmed(false);
    if (dialog.exec() != QDialog::Accepted || !dialog.confirmed())
        return std::nullopt;
    return dialog.checked();
}

void DisplayedFieldsDialog::layoutPanel() {
    // Without columns there is no box to measure, so a temporary one gives the height.
    const double boxHeight =
        pxToMm(boxes_.isEmpty() ? QCheckBox().sizeHint().height() : boxes_[0]->sizeHint().height());
    const QSize button = ok_->sizeHint();
    // The namespace is spelled out because the member of the same name hides the free function.
    // Each box is 150 / 3 - 2 = 48 mm wide.
    const FieldPanelLayout layout =
        morvane::layoutPanel(int(boxes_.size()), InnerWidthMm, InnerWidthMm / 3 - 2, boxHeight,
                             pxToMm(button.width()), pxToMm(button.height()));
    for (int i = 0; i < boxes_.size(); ++i)
        boxes_[i]->setGeometry(pxRect(layout.boxes[i]));
    ok_->setGeometry(pxRect(layout.button));
    // The layout's height counts the title bar, which Qt keeps outside the client area.
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // The button must stay inside even when the title bar takes more than the layout left free.
    // QRect::bottom() is the last pixel row within the button, hence the 1.
    const int height =
        std::max(mmToPx(layout.dialogHeight) - titleBar, ok_->geometry().bottom() + 1);
    setFixedSize(mmToPx(InnerWidthMm), height);
}

QList<bool> DisplayedFieldsDialog::checked() const {
    QList<bool> on;
    for (const QCheckBox* box : boxes_)
        on << box->isChecked();
    return on;
}

void DisplayedFieldsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnScreen(*this);
}

} // namespace morvane
