/*
 * Builds the settings window and passes what the user does on to the editor object, which holds
 * the state and decides what is allowed. Clicks go through pick, check box changes through a
 * signal, and keys typed in the password box through the event filter; the widgets are then
 * updated from the editor's answers. Closing the window ends the editing and deletes the dialog,
 * so it must be created with new and not be used afterwards.
 */
#include "app/ui/systemsettingsdialog.h"

#include "ui/placement.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace morvane {

namespace {

constexpr int LabelWidth = 360;

} // namespace

SystemSettingsDialog::SystemSettingsDialog(Settings& settings, FileDialog& fileDialog,
                                           QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      editor_(settings), fileDialog_(fileDialog),
      check_(new QCheckBox(QStringLiteral("可以更改数据库表结构"), this)),
      password_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("SysOptionFrm"));
    setWindowTitle(QStringLiteral("系统设置"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    const QList<ProgramPicker>& pickers = programPickers();
    // Row i of the grid, buttons_[i], labels_[i] and picker i belong together, so all are filled
    // in this one loop. Object names count from 1: picker 0 gets Command1 and Label1.
    for (int i = 0; i < pickers.size(); ++i) {
        auto* button = new QPushButton(pickers[i].button, this);
        button->setObjectName(QStringLiteral("Command%1").arg(i + 1));
        // Enter belongs to the password box; no button is pressed by it.
        button->setAutoDefault(false);
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setMinimumWidth(LabelWidth);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(button, i, 0);
        grid->addWidget(label, i, 1);
        buttons_ << button;
        labels_ << label;
        // The index is captured by value, since i is gone when the button is clicked.
        connect(button, &QPushButton::clicked, this, [this, i] { pick(i); });
    }

    check_->setObjectName(QStringLiteral("Check1"));
    password_->setObjectName(QStringLiteral("Text1"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    password_->installEventFilter(this);
    auto* row = new QHBoxLayout;
    row->addWidget(check_);
    row->addWidget(password_, 1);
    grid->addLayout(row, int(pickers.size()), 0, 1, 2);

    connect(check_, &QCheckBox::toggled, this, [this](bool on) { editor_.setChecked(on); });
    // finished is emitted however the dialog is ended, by its close box or by Escape, so the
    // editor is closed in both cases.
    connect(this, &QDialog::finished, this, [this] { editor_.close(); });
    showState();
}

void SystemSettingsDialog::showCentred() {
    show();
    // The centring includes the window frame, whose size is known only after the window is shown,
    // hence this order.
    centreOnScreen(*this);
}

void SystemSettingsDialog::pick(int i) {
    // The label changes only when the editor reports a pick; otherwise it keeps the path it had.
    if (editor_.pickProgram(i, fileDialog_))
        labels_[i]->setText(editor_.label(i));
}

void SystemSettingsDialog::showState() {
    for (int i = 0; i < labels_.size(); ++i)
        labels_[i]->setText(editor_.label(i));
    // Setting the box emits toggled when its state changes, which gives the editor back the value
    // it has just supplied.
    check_->setChecked(editor_.checked());
    check_->setEnabled(editor_.unlocked());
}

bool SystemSettingsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == password_ && event->type() == QEvent::KeyPress) {
        // The filter runs before the line edit handles the key, so the text passed on does not yet
        // contain the character being typed.
        const auto key = Qt::Key(static_cast<QKeyEvent*>(event)->key());
        if (editor_.passwordKeyDown(key, password_->text()))
            check_->setEnabled(true);
        // Enter is the box's own: it neither presses a button nor closes the dialog.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace morvane
