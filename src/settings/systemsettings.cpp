/*
 * Holds the behaviour of the system settings dialog: a fixed table of program buttons and an
 * editor that works directly on the caller's Settings, which must outlive it. A picked program is
 * stored in the settings at once, while the check box state stays in the editor until close()
 * stores it. The box can change only once the editor is unlocked, either from the start or by a
 * matching word.
 */
#include "settings/systemsettings.h"

#include "common/filedialog.h"
#include "settings/adminwords.h"

#include <QDir>

namespace morvane {

const QList<ProgramPicker>& programPickers() {
    // The member pointer ties a button to its field, so label and pickProgram need no case per
    // program. The filter alternates descriptions and patterns.
    auto picker = [](const char16_t* button, const char16_t* files, const char16_t* title,
                     QString Settings::*setting) {
        return ProgramPicker{QString::fromUtf16(button),
                             QString::fromUtf16(files) + QStringLiteral("|*|All Files(*.*)|*.*"),
                             QString::fromUtf16(title), setting};
    };
    static const QList<ProgramPicker> pickers = {
        picker(u"SPSS程序设置", u"SPSS执行文件", u"打开SPSS可执行文件", &Settings::spssProgram),
        picker(u"图象处理程序设置", u"图象处理程序执行文件", u"打开图象处理可执行文件",
               &Settings::pictureExeFile),
        picker(u"DMX数据处理程序", u"DAMICS执行文件", u"打开DAMICS数据处理可执行文件",
               &Settings::damicsExeFile),
        picker(u"PSG数据处理程序", u"PSG RS621执行文件", u"打开PSG RS621数据处理可执行文件",
               &Settings::psgExeFile),
        picker(u"YHH数据处理程序", u"YuHai Holter执行文件", u"打开YuHai Holter数据处理可执行文件",
               &Settings::yhhExeFile),
        picker(u"文字处理程序设置", u"文字处理程序执行文件", u"打开文字处理可执行文件",
               &Settings::wordProcessor),
        picker(u"电子表格程序设置", u"电子表格程序执行文件", u"打开电子表格可执行文件",
               &Settings::spreadsheetProgram),
        picker(u"文本编辑程序设置", u"文本编辑程序执行文件", u"打开文本编辑可执行文件",
               &Settings::textEditor),
    };
    return pickers;
}

SystemSettingsEditor::SystemSettingsEditor(Settings& settings)
    : settings_(settings), checked_(settings.tableCanModify > 0),
      unlocked_(settings.tableCanModify > 0) {}

void SystemSettingsEditor::setChecked(bool on) {
    if (unlocked_)
        checked_ = on;
}

bool SystemSettingsEditor::passwordKeyDown(Qt::Key key, const QString& boxText) {
    // Once unlocked, further keys are ignored; otherwise a wrong word typed later would lock the
    // box again through the assignment below.
    if (unlocked_ || (key != Qt::Key_Return && key != Qt::Key_Enter))
        return false;
    unlocked_ = adminWordAccepted(settings_, boxText);
    return unlocked_;
}

QString SystemSettingsEditor::label(int picker) const {
    // The index must be within the list, 0 to 7; at() has no fallback.
    return settings_.*programPickers().at(picker).setting;
}

bool SystemSettingsEditor::pickProgram(int picker, FileDialog& dialog) {
    const ProgramPicker& p = programPickers().at(picker);
    dialog.filter = p.filter;
    dialog.dialogTitle = p.title;
    dialog.filterIndex = 1;
    dialog.initDir = QDir::currentPath();
    dialog.cancelError = true;
    // A name left by an earlier caller would take the dialog to its folder.
    dialog.fileName.clear();
    if (!dialog.showOpen())
        return false;
    // Reached only after a choice, so a cancel leaves the old program in place.
    settings_.*p.setting = dialog.fileName;
    return true;
}

void SystemSettingsEditor::close() {
    // Only 1 or 0 is stored, so a loaded 5 becomes 1 if the box stays checked.
    settings_.tableCanModify = checked_ ? 1 : 0;
}

} // namespace morvane
