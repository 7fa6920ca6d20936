/*
 * Asks for one line of text in a modal dialog of fixed size. ask builds the dialog on the stack,
 * replaces the default texts of the constructor, runs it and reads the text box before the dialog
 * goes. Enter and the confirm button both lead to confirm, which sets confirmed_ and accepts;
 * cancelling rejects. ask returns a text only when the dialog was accepted and confirmed_ is set.
 */
#include "ui/lineinputdialog.h"

#include "common/units.h"
#include "ui/placement.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace morvane {

LineInputDialog::LineInputDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      label_(new QLabel(QStringLiteral("指定显示起点时间"))),
      text_(new QLineEdit(QStringLiteral("10:10:10"))),
      ok_(new QPushButton(QStringLiteral("确认[&O]"))),
      cancel_(new QPushButton(QStringLiteral("取消[&C]"))) {
    setObjectName(QStringLiteral("GotoFrm"));
    setWindowTitle(QStringLiteral("移到指定位置"));
    label_->setObjectName(QStringLiteral("Label1"));
    text_->setObjectName(QStringLiteral("Text1"));
    ok_->setObjectName(QStringLiteral("Command1"));
    cancel_->setObjectName(QStringLiteral("Command2"));
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label_->setBuddy(text_);
    // Enter belongs to the text box, which confirms only a text that is not blank.
    ok_->setAutoDefault(false);
    cancel_->setAutoDefault(false);

    auto* line = new QHBoxLayout;
    line->addWidget(label_, 1);
    line->addWidget(text_, 2);
    auto* buttons = buttonRow(ok_, cancel_);
    auto* all = new QVBoxLayout(this);
    all->addLayout(line);
    all->addLayout(buttons);

    // The design size counts the title bar, which Qt keeps outside.
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // A twip is 1/1440 inch: at 96 dots per inch 4680 by 1890 twips are 312 by 126 pixels, title
    // bar included.
    setFixedSize(units::twipsToPixels(4680), units::twipsToPixels(1890) - titleBar);

    connect(text_, &QLineEdit::returnPressed, this, &LineInputDialog::confirm);
    connect(ok_, &QPushButton::clicked, this, &LineInputDialog::confirm);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        confirmed_ = false;
        reject();
    });
}

std::optional<QString> LineInputDialog::ask(QWidget* owner, const QString& caption,
                                            const QString& label, const QString& text) {
    LineInputDialog dialog(owner);
    dialog.setWindowTitle(caption);
    dialog.label_->setText(label);
    dialog.text_->setText(text);
    // The proposal is replaced by typing, or kept.
    dialog.text_->selectAll();
    // Closing by the title bar or Escape also ends in a rejected dialog, so it gives nothing, like
    // the cancel button.
    if (dialog.exec() != QDialog::Accepted || !dialog.confirmed_)
        return std::nullopt;
    return dialog.text_->text();
}

void LineInputDialog::confirm() {
    // Trimming serves this test only: a text of blanks keeps the dialog open, while " a " is
    // accepted and returned with its blanks.
    if (text_->text().trimmed().isEmpty())
        return;
    confirmed_ = true;
    accept();
}

void LineInputDialog::showEvent(QShowEvent* event) {
    // The base class may place the dialog by its parent, so centring comes afterwards and has the
    // last word.
    QDialog::showEvent(event);
    centreOnScreen(*this);
}

} // namespace morvane
