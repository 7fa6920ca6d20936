#pragma once

#include "db/tabledesigner.h"
#include "grid/grid.h"

#include <QMainWindow>
#include <QPointF>
#include <functional>

class QMenu;

namespace morvane {

class FileDialog;
class GridView;
class Prompt;
class Session;
class ProgressWindow;

// CatalogueWindow: the catalogue of the current database's tables. A separate
// window owned by the frame, which it stays above; closing it closes the
// session's database (and with it every record browser). It follows the
// session: record counts that browsers report, the table list, the settings.
// Browsers and the designer it asks the session for.
class CatalogueWindow : public QMainWindow {
    Q_OBJECT
public:
    CatalogueWindow(Session& session, Prompt& prompt, FileDialog& fileDialog, QWidget* owner);
    ~CatalogueWindow() override;

    Grid& grid() { return grid_; }
    GridView* view() const { return view_; }
    QMenu* operateMenu() const { return operate_; }

    // Sets the grid up empty and makes the window wide enough for its columns.
    // Was InitGrid.
    void initGrid();
    // Lists the tables, saying why when the list cannot be read.
    // Was FillGrid.
    void fillGrid();

    // Enables the menu's commands for the present state (browsers open,
    // tableCanModify).
    void updateMenu();

    // "添加 新表": the designer in create mode; the list is read again when the
    // table count changed.
    void addTable();
    // "修改 当前表" and "查看 表字段": the designer on the current row's table.
    void modifyTable();
    void viewFields();
    void deleteTable();
    void emptyTable();
    // Was Refresh.
    void refresh();
    void browseTable();
    // "导入 数据": asks for another database and imports its tables.
    void importData();

    // Where the import shows its progress: the frame's progress window, made
    // when first asked for. Without one the import runs without it.
    void setProgressWindowSource(std::function<ProgressWindow*()> source) {
        progressSource_ = std::move(source);
    }
    ProgressWindow* progressWindow() const { return progressSource_ ? progressSource_() : nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    void fitColumns();
    void showDesigner(designer::Mode mode);
    void layoutGrid();
    void onPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF pos);
    void onClicked();
    void onDoubleClicked();

    Session& session_;
    Prompt& prompt_;
    FileDialog& fileDialog_;
    std::function<ProgressWindow*()> progressSource_;
    // A close asked for while an import holds the database waits for its end.
    bool importing_ = false;
    bool closeAfterImport_ = false;
    Grid grid_;
    GridView* view_;
    QMenu* operate_ = nullptr;
    QPointF pressed_;
    int clickedRow_ = 0;
    int clickedCol_ = 0;
};

} // namespace morvane
