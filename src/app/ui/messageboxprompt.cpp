/*
 * Answers the program's notices and yes-or-no questions with message boxes that block the caller
 * until the user responds.
 */
#include "app/ui/messageboxprompt.h"

#include <QApplication>
#include <QMessageBox>

namespace morvane {

namespace {

QMessageBox::Icon qtIcon(Prompt::Icon icon) {
    switch (icon) {
    case Prompt::Icon::None:
        return QMessageBox::NoIcon;
    case Prompt::Icon::Information:
        return QMessageBox::Information;
    case Prompt::Icon::Question:
        return QMessageBox::Question;
    case Prompt::Icon::Warning:
        return QMessageBox::Warning;
    case Prompt::Icon::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

// Looked up for each box, so it sits over whichever window is active then, even another dialog.
QWidget* MessageBoxPrompt::owner() const {
    QWidget* active = QApplication::activeWindow();
    return active ? active : fallback_;
}

void MessageBoxPrompt::inform(const QString& title, const QString& text, Icon icon) {
    QMessageBox box(qtIcon(icon), title, text, QMessageBox::Ok, owner());
    box.exec();
}

bool MessageBoxPrompt::ask(const QString& title, const QString& text, Icon icon) {
    QMessageBox box(qtIcon(icon), title, text, QMessageBox::Yes | QMessageBox::No, owner());
    box.setDefaultButton(QMessageBox::Yes);
    // Yes is preselected for Enter, while dismissing the box with Escape counts as No and returns
    // false.
    return box.exec() == QMessageBox::Yes;
}

} // namespace morvane
