#pragma once

#include <QString>

namespace morvane {

class FileDialog;
class Prompt;
class ProgramLauncher;
class TableView;
struct Settings;
enum class LabelledFormat;

// The record browser's export commands and hand-offs, each on what its grid
// shows. The grid is hidden while it is read. Failures to write are told
// through the prompt; a grid without record rows or shown fields ends a
// command silently.

// The name the save dialog offers: the database path without its extension,
// "_", the table name and the extension (".txt", ".htm").
QString proposedExportName(const TableView& browser, const QString& extension);

// The save dialog of the file exports, offering the proposed name with the
// extension and a filter of that description; false when the user cancelled.
bool askExportFile(const TableView& browser, FileDialog& dialog, const QString& extension,
                   const QString& description = QStringLiteral("Text File"));

// The writing half of "导出成文本文件" and
// "导出成HTML文件", after the dialog: writes the file
// at path, telling the user when it cannot be written. Each of these returns
// whether the file was written.
bool exportTextTo(TableView& browser, const QString& path, Prompt& prompt);
bool exportHtmlTo(TableView& browser, const QString& path, Prompt& prompt);

// "导出成EXCEL文件" after the dialog: writes the workbook of the shown records
// (see exportRecordsWorkbook) at path and tells the number of records
// exported, or why it could not be written.
bool exportWorkbookTo(TableView& browser, const QString& path, Prompt& prompt);

// "导出成变量说明文件" after the dialog: writes the codebook page of the shown
// fields (see exportGridCodebook) at path, with the table's history when the
// user says so, telling why when it cannot.
bool exportCodebookTo(TableView& browser, const QString& path, Prompt& prompt);

// "导出成SPSS数据文件" and "导出成Stata数据文件" after the dialog: writes the
// labelled file at path and tells the number of records exported, or why it
// could not be written.
bool exportLabelledTo(TableView& browser, LabelledFormat format, const QString& path,
                      Prompt& prompt);

// "ForSpss.txt" in the application folder, or "ForSpss.sav" for the labelled file.
QString spssFilePath(const QString& appDir, bool labelled = false);

// "运行SPSS": writes ForSpss.txt (or, when the settings ask for it, the
// labelled ForSpss.sav) in the application folder and starts the statistics
// program with its path as the one argument (no shell). When the
// program cannot be started, tells the command line and "  执行错误。".
// Returns true when the program was started.
bool runSpssCommand(TableView& browser, const Settings& settings, const QString& appDir,
                    ProgramLauncher& launcher, Prompt& prompt);

// "运行EXCEL": writes the workbook of the shown records (see
// exportRecordsWorkbook) in a folder of its own under the temporary folder and
// starts the spreadsheet program with it. When none is set, hands it to the
// desktop's opener and tells the user where the file is. Returns the
// workbook's path, or an empty text when nothing was written or started.
QString runSpreadsheetCommand(TableView& browser, const Settings& settings,
                              ProgramLauncher& launcher, Prompt& prompt);

} // namespace morvane
