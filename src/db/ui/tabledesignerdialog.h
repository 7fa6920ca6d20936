#pragma once

#include "db/tabledesigner.h"
#include "grid/grid.h"

#include <QDialog>
#include <QPointF>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace morvane {

namespace engine {
class Database;
}
class GridView;
class Prompt;

// TableDesignerDialog: the table designer. Creates a table (mode 0), shows a table's
// fields (1) or changes them one at a time (2), on a grid of field rows.
// Closes only through its two buttons.
class TableDesignerDialog : public QDialog {
    Q_OBJECT
public:
    TableDesignerDialog(engine::Database* db, Prompt& prompt, QWidget* owner);
    ~TableDesignerDialog() override;

    // 0 create, 1 view, 2 modify; the table-name box is editable in create mode only.
    designer::Mode mode() const { return mode_; }
    void setMode(designer::Mode mode);
    // The table that view and modify mode work on, by its position in the
    // database's table list.
    int tableIndex() const { return tableIndex_; }
    void setTableIndex(int index) { tableIndex_ = index; }

    // Shows the table's fields: 100 rows to edit when keepRows is true, exactly
    // the table's fields otherwise. Gives the field count, or why the fields
    // cannot be read (the caller shows it).
    Result<int> fillFields(int iTable, bool keepRows);

    Grid& grid() { return grid_; }
    GridView* view() const { return view_; }
    QLineEdit* tableNameBox() const { return name_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The pop-up menu of modify mode ("删除字段", "修改字段").
    QMenu* fieldMenu() const { return fieldMenu_; }

    // Edits the grid's current row in the field dialog: in the grid only when
    // creating, in the database at once when modifying; nothing in view mode.
    void editRow();
    // "删除字段" on the current row (modify mode).
    void deleteField();
    // The table's rules between fields, listed below the grid in view and
    // modify mode ("RulesLabel"); "添加规则" and "删除规则" in modify mode.
    QLabel* rulesLabel() const { return rules_; }
    void addRule();
    void dropRule();

public slots:
    // Esc: nothing. The designer closes through its buttons only, so the key
    // never throws away the fields defined so far.
    void reject() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void layoutControls();
    void onPressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF pos);
    void onDoubleClicked();
    void confirm();
    void showRules();
    QString tableName() const;

    engine::Database* db_;
    Prompt& prompt_;
    Grid grid_;
    designer::Mode mode_ = designer::Create;
    int tableIndex_ = 0;
    QLabel* label_;
    QLineEdit* name_;
    GridView* view_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QMenu* fieldMenu_;
    QLabel* rules_;
    QPointF pressed_;
    bool closing_ = false;
};

} // namespace morvane
