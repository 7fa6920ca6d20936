#pragma once

#include "grid/grid.h"

#include <QMainWindow>
#include <QPointF>

class QMenu;

namespace morvane {

class GridView;
class MainWindow;

// TableListFrm: the catalogue of the current database's tables. A separate
// window owned by the main window, which it stays above; closing it closes
// every record browser and the database.
class TableListFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit TableListFrm(MainWindow* owner);
    ~TableListFrm() override;

    Grid& grid() { return grid_; }
    GridView* view() const { return view_; }
    QMenu* operateMenu() const { return operate_; }

    // Sets the grid up empty and makes the window wide enough for its columns.
    void InitGrid();
    int FillGrid();
    // A record browser reports its table's record count as it closes.
    void SetTableRecNumber(const QString& tableName, qint64 count, bool add);

    // Enables the menu's commands for the present state (browsers open,
    // TableCanModify).
    void UpdateMenu();

    // "添加 新表": the designer in create mode; the list is read again when the
    // table count changed.
    void AddTable();
    // "修改 当前表" and "查看 表字段": the designer on the current row's table.
    void ModifyTable();
    void ViewFields();
    void DeleteTable();
    void EmptyTable();
    void Refresh();
    void BrowseTable();

signals:
    // The browse command asks for this table (by its position in the engine's
    // list) to open in a record browser.
    void browseRequested(const QString& tableName, int position);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    void fitColumns();
    void showDesigner(int mode);
    void layoutGrid();
    void onPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF pos);
    void onClicked();
    void onDoubleClicked();

    MainWindow* owner_;
    Grid grid_;
    GridView* view_;
    QMenu* operate_ = nullptr;
    QPointF pressed_;
    int clickedRow_ = 0;
    int clickedCol_ = 0;
};

} // namespace morvane
