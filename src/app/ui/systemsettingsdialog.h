#pragma once

#include "settings/systemsettings.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace morvane {

class FileDialog;

// The system settings dialog. Modeless, owned by the main
// window, closed with its close box; its logic is SystemSettingsEditor. A
// button per program (Command1, Command2 ...) with the chosen path in the label
// beside it (Label1, Label2 ...), then the check box Check1 for table changes
// and the password box Text1 that unlocks it.
class SystemSettingsDialog : public QDialog {
    Q_OBJECT
public:
    SystemSettingsDialog(Settings& settings, FileDialog& fileDialog, QWidget* owner);

    QPushButton* pickerButton(int i) const { return buttons_.at(i); }
    QLabel* pickerLabel(int i) const { return labels_.at(i); }
    QCheckBox* tableChangesBox() const { return check_; }
    QLineEdit* passwordBox() const { return password_; }

    // Shows the dialog modeless, centred on the screen.
    void showCentred();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pick(int i);
    void showState();

    SystemSettingsEditor editor_;
    FileDialog& fileDialog_;
    QList<QPushButton*> buttons_;
    QList<QLabel*> labels_;
    QCheckBox* check_;
    QLineEdit* password_;
};

} // namespace morvane
