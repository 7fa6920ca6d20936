#pragma once

#include "records/browser.h"

#include <QMainWindow>
#include <QPointF>
#include <QSet>

class QMdiSubWindow;
class QMenu;

namespace morvane {

class GridView;
class MainWindow;

// FirstFrm: the record browser, a child window of the main window's frame that
// shows every record of one table. At most one browser per table: the main
// window's open-table list holds the tables that have one.
class FirstFrm : public QMainWindow {
    Q_OBJECT
public:
    // Opens the table at that position of the database's table list in a new
    // browser, shown and filled. A table that already has a browser gets the
    // message name + "数据表已经打开。"; a table that cannot be opened gets no
    // window and no message. Returns the new window or nullptr.
    static FirstFrm* browse(MainWindow* main, const QString& name, int position);

    explicit FirstFrm(MainWindow* main);
    ~FirstFrm() override;

    // Returns 1 when the table opened (the caption names it), 0 otherwise.
    int OpenDBTable(int tableIndex);
    // Fills the grid with every record again, widths by field type, every column
    // shown; returns the record count.
    int ShowAllRecords();
    QString GetTablename() const { return browser_.GetTablename(); }

    RecordBrowser& browser() { return browser_; }
    GridView* view() const { return view_; }
    // The grid's pop-up menu ("记录操作") and the state its enabling rules gave
    // at the last right-button press.
    QMenu* recordMenu() const { return recordMenu_; }
    const RecordBrowser::MenuState& recordMenuState() const { return menuState_; }

    // "记录总数": the record totals box; nothing for a table that was empty.
    void TotalRecords();
    // "定义显示字段": the user chooses the shown columns.
    void DefShowFields();

    // Measures of the grid's 10-point font, in twips.
    TextMetrics gridTextMetrics() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void place(QMdiSubWindow* sub);
    void layoutGrid();
    void applyMenuState();
    void onPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF pos);

    MainWindow* main_;
    RecordBrowser browser_;
    GridView* view_;
    QMenu* recordMenu_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QList<QAction*> windowList_;
    // Commands that later parts of the program bring: shown, never enabled.
    QSet<QAction*> notYetBuilt_;
    RecordBrowser::MenuState menuState_;
    bool closed_ = false;
};

} // namespace morvane
