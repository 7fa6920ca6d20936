/*
 * Edits the program paths and the switch that allows table changes. Each entry of ProgramPickers()
 * ties a button and its dialog texts to a member of Settings, so one routine serves all the
 * programs. The editor works on the caller's Settings: a picked path is stored at once, the switch
 * only in close(). The switch cannot be moved until the editor is unlocked.
 */
#include "app/systemsettings.h"

#include "app/adminwords.h"
#include "common/filedialog.h"

#include <QDir>

namespace morvane {

const QList<ProgramPicker>& ProgramPickers() {
    auto picker = [](const char16_t* button, const char16_t* files, const char16_t* title,
                     QString Settings::*setting) {
        return ProgramPicker{QString::fromUtf16(button),
                             QString::fromUtf16(files) + QStringLiteral("|*|All Files(*.*)|*.*"),
                             QString::fromUtf16(title), setting};
    };
    // Built once, on the first call. The position in this list is the index that label() and
    // pickProgram() take, so a reordering changes which setting a given index means.
    static const QList<ProgramPicker> pickers = {
        picker(u"SPSS程序设置", u"SPSS执行文件", u"打开SPSS可执行文件", &Settings::SPSSProgram),
        picker(u"图象处理程序设置", u"图象处理程序执行文件", u"打开图象处理可执行文件",
               &Settings::PictureExeFile),
        picker(u"DMX数据处理程序", u"DAMICS执行文件", u"打开DAMICS数据处理可执行文件",
               &Settings::DamicsExeFile),
        picker(u"PSG数据处理程序", u"PSG RS621执行文件", u"打开PSG RS621数据处理可执行文件",
               &Settings::PsgExeFile),
        picker(u"YHH数据处理程序", u"YuHai Holter执行文件", u"打开YuHai Holter数据处理可执行文件",
               &Settings::YhhExeFile),
        picker(u"文字处理程序设置", u"文字处理程序执行文件", u"打开文字处理可执行文件",
               &Settings::WordProcessor),
        picker(u"电子表格程序设置", u"电子表格程序执行文件", u"打开电子表格可执行文件",
               &Settings::SpreadsheetProgram),
        picker(u"文本编辑程序设置", u"文本编辑程序执行文件", u"打开文本编辑可执行文件",
               &Settings::TextEditor),
    };
    return pickers;
}

// If table changes are already allowed, the editor starts unlocked and no word is asked for.
SystemSettingsEditor::SystemSettingsEditor(Settings& settings)
    : settings_(settings), checked_(settings.TableCanModify > 0),
      unlocked_(settings.TableCanModify > 0) {}

void SystemSettingsEditor::setChecked(bool on) {
    if (unlocked_)
        checked_ = on;
}

// Returns true only for the key press that unlocks. Once unlocked it returns false for every key.
// The switch itself does not move here; that takes a call of setChecked().
bool SystemSettingsEditor::passwordKeyDown(Qt::Key key, const QString& boxText) {
    if (unlocked_ || (key != Qt::Key_Return && key != Qt::Key_Enter))
        return false;
    unlocked_ = AdminWordAccepted(settings_, boxText);
    return unlocked_;
}

QString SystemSettingsEditor::label(int picker) const {
    return settings_.*ProgramPickers().at(picker).setting;
}

bool SystemSettingsEditor::pickProgram(int picker, FileDialog& dialog) {
    const ProgramPicker& p = ProgramPickers().at(picker);
    dialog.Filter = p.filter;
    dialog.DialogTitle = p.title;
    dialog.FilterIndex = 1;
    dialog.InitDir = QDir::currentPath();
    dialog.CancelError = true;
    // A name left by an earlier caller would take the dialog to its folder.
    dialog.FileName.clear();
    if (!dialog.ShowOpen())
        return false;
    settings_.*p.setting = dialog.FileName;
    return true;
}

void SystemSettingsEditor::close() {
    // The only place where the switch reaches the settings. An editor that goes away without
    // close() leaves the old value in force.
    settings_.TableCanModify = checked_ ? 1 : 0;
}

} // namespace morvane
