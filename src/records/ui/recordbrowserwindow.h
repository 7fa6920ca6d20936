#pragma once

#include "files/viewer.h"
#include "records/browser.h"
#include "records/tablewatch.h"

#include <QMainWindow>
#include <QPointF>
#include <QSet>

class QLabel;
class QMenu;
class QTimer;

namespace morvane {

class FileDialog;
class GridView;
class ProgramLauncher;
struct RecordFormRequest;
class Prompt;
class Session;

// RecordBrowserWindow: the record browser, a child window of the frame that shows every
// record of one table of the session's database. At most one browser per
// table: the session's open-table list holds the tables that have one. The
// commands of its window, settings and help menus are the frame's: it asks
// for them with its signals.
class RecordBrowserWindow : public QMainWindow {
    Q_OBJECT
public:
    RecordBrowserWindow(Session& session, Prompt& prompt, FileDialog& fileDialog);
    ~RecordBrowserWindow() override;

    // Opens the table (the caption names it), or says why not.
    Result<> openTable(int tableIndex);
    // Fills the grid with every record again, widths by field type, every column
    // shown. A small table is filled at once; a large one shows its first
    // screen at once and goes on filling between events, with a progress
    // display, while commands that need every row wait. Returns the rows in the
    // grid so far; fillFinished() follows when the fill is over.
    int showAllRecords();
    bool isFilling() const;
    QString tableName() const { return browser_.tableName(); }

    RecordBrowser& browser() { return browser_; }
    GridView* view() const { return view_; }
    // The grid's pop-up menu ("记录操作") and the state its enabling rules gave
    // at the last right-button press.
    QMenu* recordMenu() const { return recordMenu_; }
    const RecordBrowser::MenuState& recordMenuState() const { return menuState_; }

    // "记录总数": the record totals box; nothing for a table that was empty.
    void showTotals();
    // "定义显示字段": the user chooses the shown columns.
    void chooseShownColumns();

    // "查询 记录": a condition on the pressed column's field lists the
    // matching records or narrows the shown rows; on a grid without record
    // rows it lists every record again instead.
    void query();
    // "统计 当前列": asks the frame for the statistics of the pressed column
    // when two or more record rows are shown.
    // Was idm_tjValues_Click.
    void computeStatistics();
    // "检索 文件全文": asks for a key word and keeps the shown records whose DOC
    // files hold it.
    void searchDocuments();
    // "检测文件字段": shows the true file counts where a file field disagrees
    // with the linked-file folder.
    void checkFileFields();
    // "检查数据": the table's checks over the shown records; the list of
    // violations jumps to a record's row.
    void checkData();
    // "二次录入": records entered blind into the table's second-entry table,
    // one form after another until the form is cancelled.
    void enterSecondEntry();
    // "核对二次录入": the two entries compared; differences resolved here.
    void compareSecondEntry();
    // Shows the record of a grid row: current, and scrolled into view.
    void showRow(int row);

    // Measures of the grid's 10-point font, in twips.
    TextMetrics gridTextMetrics() const;

    // The record commands of the pop-up menu, through the input form.
    void addRecord();
    void modifyRecord();
    void deleteRecord();
    void deleteSelectedRecords();
    // "修改历史": the history of the pressed row's record, newest first.
    void showRecordHistory();
    // "撤销": asks, then undoes this program's last change to the table and
    // lists the records again.
    void undoLastChange();
    // Reads the table again, as another program may have changed it
    // ("刷新 记录").
    void refreshRecords();
    // A double-click on the grid's pressed cell: the viewer on a record's
    // linked files, or a file named in the cell.
    void gridDoubleClicked();
    // Programs are started through this launcher (tests record them instead).
    void setLauncher(ProgramLauncher* launcher);

signals:
    // The window menu: an arrangement of the frame (0 cascade, 1 tile
    // horizontally, 2 tile vertically, 3 arrange icons), closing the active
    // child or all of them, leaving the program.
    void arrangeRequested(int mode);
    void closeWindowRequested();
    void closeAllRequested();
    void exitRequested();
    // The window menu opens: the frame lists its windows at its end.
    void windowMenuShowing(QMenu* menu);
    void settingsRequested();
    void statisticsRequested(RecordBrowserWindow* browser);
    void helpRequested();
    // Every record is in the grid (or reading stopped, after its message).
    void fillFinished();
    // The viewer is wanted on a record's linked files; the frame shows it.
    void filesViewRequested(const morvane::ViewerRequest& request);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void addCheckCommands(QMenu* data);
    void layoutGrid();
    void applyMenuState();
    void onPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF pos);
    void onHeaderClicked(QPointF pos);
    void fillNextSlice();
    void finishFill();
    void setFillingState(bool filling);
    // Tells once when another program changed the table since it was read.
    void tellChangesElsewhere();
    std::optional<QStringList> askRecord(const RecordFormRequest& request);

    Session& session_;
    Prompt& prompt_;
    FileDialog& fileDialog_;
    std::unique_ptr<ProgramLauncher> ownLauncher_;
    ProgramLauncher* launcher_;
    RecordBrowser browser_;
    GridView* view_;
    QMenu* recordMenu_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    // Commands that later parts of the program bring: shown, never enabled.
    QSet<QAction*> notYetBuilt_;
    RecordBrowser::MenuState menuState_;
    bool closed_ = false;
    QTimer* fillTimer_ = nullptr;
    TableWatch watch_;
    QLabel* fillProgress_ = nullptr;
};

} // namespace morvane
