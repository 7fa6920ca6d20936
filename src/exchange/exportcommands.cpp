#include "exchange/exportcommands.h"

#include "common/filedialog.h"
#include "common/prompt.h"
#include "db/paths.h"
#include "engine/engine.h"
#include "exchange/exportcodebook.h"
#include "exchange/exportdestination.h"
#include "exchange/exportgrid.h"
#include "exchange/exportlabelled.h"
#include "files/externalprograms.h"
#include "records/tableview.h"
#include "settings/settings.h"

#include <QDir>
#include <QTemporaryDir>

namespace morvane {

namespace {

// Hides the grid while a writer reads it, so that no view repaints.
class HiddenWhileRead {
public:
    explicit HiddenWhileRead(Grid& grid) : grid_(grid) { grid_.setVisible(false); }
    ~HiddenWhileRead() { grid_.setVisible(true); }
    HiddenWhileRead(const HiddenWhileRead&) = delete;
    HiddenWhileRead& operator=(const HiddenWhileRead&) = delete;

private:
    Grid& grid_;
};

// Tells why a writer failed; true when it wrote its file.
bool toldUnlessWritten(const Result<GridExport>& result, Prompt& prompt) {
    if (!result)
        prompt.inform(titles::Notice, result.error());
    return result.ok() && *result == GridExport::Written;
}

// Tells why path may not be written (the open database, its attribute file,
// a linked-file folder, a special file...); false when it may.
bool refusedDestination(TableView& browser, const QString& path, Prompt& prompt) {
    const QString why = exportDestinationRefusal(path, guardedFilesOf(*browser.database()));
    if (why.isEmpty())
        return false;
    prompt.inform(titles::Notice, why);
    return true;
}

// Whether an export tells how many records it wrote.
enum class Count { Untold, Told };

// Every export of the shown records to a file: the destination checked
// first, the grid hidden while write() reads it, a failure told with its
// reason and, where asked, the count of records written.
template <typename Write>
bool exportShownRecords(TableView& browser, const QString& path, Prompt& prompt, Count count,
                        const Write& write) {
    if (refusedDestination(browser, path, prompt))
        return false;
    const Result<GridExport> result = [&] {
        HiddenWhileRead hidden(browser.grid);
        return write();
    }();
    const bool written = toldUnlessWritten(result, prompt);
    if (count == Count::Told && written)
        prompt.inform(titles::Notice,
                      QStringLiteral("导出记录数目为 %1 条。").arg(browser.grid.rows() - 1));
    return written;
}

} // namespace

QString proposedExportName(const TableView& browser, const QString& extension) {
    const QString side = browser.database()->sidePath();
    const QString name = browser.tableName() + extension;
    return side.isEmpty() ? name : databaseSidePath(side, 0) + u'_' + name;
}

bool askExportFile(const TableView& browser, FileDialog& dialog, const QString& extension,
                   const QString& description) {
    dialog.cancelError = true;
    dialog.dialogTitle = QStringLiteral("导出数据文件名称");
    dialog.filter = QStringLiteral("%1(*%2)|*%2|All Files(*.*)|*.*").arg(description, extension);
    dialog.fileName = proposedExportName(browser, extension);
    dialog.filterIndex = 1;
    return dialog.showSave();
}

bool exportTextTo(TableView& browser, const QString& path, Prompt& prompt) {
    return exportShownRecords(browser, path, prompt, Count::Untold,
                              [&] { return exportGridText(browser.grid, path); });
}

bool exportHtmlTo(TableView& browser, const QString& path, Prompt& prompt) {
    return exportShownRecords(browser, path, prompt, Count::Untold, [&] {
        return exportGridHtml(browser.grid, path, browser.database()->name(),
                              browser.records ? browser.records->name() : browser.tableName());
    });
}

bool exportWorkbookTo(TableView& browser, const QString& path, Prompt& prompt) {
    return exportShownRecords(browser, path, prompt, Count::Told,
                              [&] { return exportRecordsWorkbook(browser, path); });
}

bool exportCodebookTo(TableView& browser, const QString& path, Prompt& prompt) {
    // Asked once the destination may be written.
    return exportShownRecords(browser, path, prompt, Count::Untold, [&] {
        const bool history = prompt.ask(
            titles::Notice, QStringLiteral("变量说明文件中同时写入数据表 %1 的修改历史吗？")
                                .arg(browser.tableName()));
        return exportGridCodebook(browser, path, history);
    });
}

bool exportLabelledTo(TableView& browser, LabelledFormat format, const QString& path,
                      Prompt& prompt) {
    return exportShownRecords(browser, path, prompt, Count::Told,
                              [&] { return exportGridLabelled(browser, format, path); });
}

QString spssFilePath(const QString& appDir, bool labelled) {
    return appDir + (appDir.endsWith(u'/') ? QString() : QStringLiteral("/")) +
           (labelled ? QStringLiteral("ForSpss.sav") : QStringLiteral("ForSpss.txt"));
}

bool runSpssCommand(TableView& browser, const Settings& settings, const QString& appDir,
                    ProgramLauncher& launcher, Prompt& prompt) {
    const QString file = spssFilePath(appDir, settings.spssLabelledFile);
    bool written;
    if (settings.spssLabelledFile) {
        const Result<GridExport> result = [&] {
            HiddenWhileRead hidden(browser.grid);
            return exportGridLabelled(browser, LabelledFormat::Spss, file);
        }();
        written = toldUnlessWritten(result, prompt);
    } else {
        written = exportTextTo(browser, file, prompt);
    }
    if (!written)
        return false;
    if (launcher.start(settings.spssProgram, {file}))
        return true;
    prompt.inform(titles::Notice,
                  settings.spssProgram + u' ' + file + QStringLiteral("\n  执行错误。"));
    return false;
}

QString runSpreadsheetCommand(TableView& browser, const Settings& settings,
                              ProgramLauncher& launcher, Prompt& prompt) {
    if (browser.grid.rows() < 2 || shownFieldColumns(browser.grid).isEmpty())
        return {};
    // The spreadsheet program reads the file after this command is over, so
    // the folder stays.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/morvane-XXXXXX"));
    if (!folder.isValid()) {
        prompt.inform(titles::Notice, folder.errorString());
        return {};
    }
    folder.setAutoRemove(false);
    const QString path = folder.filePath(browser.tableName() + QStringLiteral(".xlsx"));
    const Result<GridExport> result = [&] {
        HiddenWhileRead hidden(browser.grid);
        return exportRecordsWorkbook(browser, path);
    }();
    if (!toldUnlessWritten(result, prompt)) {
        QDir(folder.path()).removeRecursively();
        return {};
    }
    if (settings.spreadsheetProgram.isEmpty()) {
        // Whatever the desktop opens a workbook with may be nothing at all:
        // the user is told where the file is either way.
        const bool opened = launcher.start(DesktopOpener, {path});
        prompt.inform(titles::Notice,
                      QStringLiteral("没有设置电子表格程序%1。工作簿写在 %2。")
                          .arg(opened ? QStringLiteral("，已交给桌面打开") : QString(), path));
        return path;
    }
    if (!launcher.start(settings.spreadsheetProgram, {path})) {
        prompt.inform(titles::Notice, QStringLiteral("不能启动电子表格程序 %1。工作簿写在 %2。")
                                          .arg(settings.spreadsheetProgram, path));
        return {};
    }
    return path;
}

} // namespace morvane
