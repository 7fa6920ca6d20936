#pragma once

#include "settings/settings.h"

#include <QList>
#include <QString>
#include <Qt>

namespace morvane {

class FileDialog;

// A button of the system settings dialog that picks a program.
struct ProgramPicker {
    QString button; // its caption
    QString filter; // the file dialog's filter and title
    QString title;
    QString Settings::*setting;
};

// The pickers in the dialog's order, top to bottom: SPSS, picture program,
// Damics, PSG RS621 and YuHai Holter programs, then the word processor, the
// spreadsheet program and the text editor. Programs here have no ".EXE"
// ending, so the first filter entry lists every file.
const QList<ProgramPicker>& programPickers();

// What the system settings dialog does, without its window. It
// works on the settings in memory; the quit writes them.
//
// Locked (the check box disabled) when loaded with tableCanModify 0 or less;
// Enter in the password box with either administrator word unlocks it. The
// box never changes tableCanModify by itself: closing stores it, 1 checked,
// 0 unchecked, in either state (a locked box keeps its loaded value, so a
// negative tableCanModify becomes 0).
class SystemSettingsEditor {
public:
    // Loads: the box is checked and unlocked when tableCanModify is above 0.
    explicit SystemSettingsEditor(Settings& settings);

    bool checked() const { return checked_; }
    bool unlocked() const { return unlocked_; }
    // The user ticks or clears the box; nothing happens while it is locked.
    void setChecked(bool on);

    // A key went down in the password box holding boxText. Enter or Return
    // compares the text with the administrator words (blanks at both ends and
    // letter case do not count) and unlocks on a match; a wrong word changes
    // nothing. Returns true when this key unlocked the box.
    bool passwordKeyDown(Qt::Key key, const QString& boxText);

    // What the label beside picker i shows: its setting.
    QString label(int picker) const;

    // Picker i: the file dialog (filter and title of the picker, first filter,
    // the process's current folder, cancel reported) and, when the user chose
    // a file, that file becomes the setting. Returns false on a cancel, which
    // changes nothing.
    bool pickProgram(int picker, FileDialog& dialog);

    // Closing the dialog: tableCanModify takes the box's value.
    void close();

private:
    Settings& settings_;
    bool checked_;
    bool unlocked_;
};

} // namespace morvane
