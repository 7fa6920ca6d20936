#pragma once

#include "grid/grid.h"

#include <QAbstractTableModel>
#include <QPointF>
#include <QTableView>
#include <optional>

namespace morvane {

// The grid object seen as a Qt table model. The grid's fixed rows become the
// horizontal header (one header line per fixed row), the rows below them the
// model's rows. Cells are read from the grid when drawn: no item per cell.
class GridModel : public QAbstractTableModel, private Grid::Listener {
    Q_OBJECT
public:
    explicit GridModel(Grid& grid, QObject* parent = nullptr);
    ~GridModel() override;

    Grid& grid() const { return grid_; }
    int gridRow(int modelRow) const { return modelRow + grid_.fixedRows(); }
    int modelRow(int gridRow) const { return gridRow - grid_.fixedRows(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Grid texts break lines with a carriage return; Qt draws line feeds.
    static QString displayText(QString text);

signals:
    void geometryChanged();
    void currentCellChanged();

private:
    void gridReset() override;
    void gridCellChanged(int row, int col) override;
    void gridCurrentChanged() override;
    void gridGeometryChanged() override;
    void gridRowsAppended(int first, int last) override;

    Grid& grid_;
    // The rows the views have been told of: rows appended to the grid exist
    // before the views hear of them.
    int rowCount_ = 0;
};

class FrozenColumnsView;

// The view of a grid: widths, heights and font come from the grid object (twips
// and points), the current cell is kept in step with the grid's in both
// directions, and mouse events are passed on in the order the program's
// windows rely on: a press moves the current cell first, then is reported.
// The grid's fixed columns stay in place when the view scrolls sideways: a
// second view over the same model and selection shows them on top.
class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(Grid& grid, QWidget* parent = nullptr);

    Grid& grid() const { return model_->grid(); }
    GridModel* gridModel() const { return model_; }

    // Height of the fixed rows in pixels (0 without fixed rows).
    int headerHeight() const;

    // The view that keeps the fixed columns in place; hidden without them.
    QTableView* frozenView() const;

    // A horizontal position reported by mousePressed, as twips from the grid's
    // left edge in the grid's own layout (columns side by side from column 0,
    // hidden ones taking no room), whatever the view's scrolling; -1 right of
    // the last column.
    double twipsX(double x) const;

    // Keeps a cell that scrolls sideways out from under the fixed columns.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    // pos: pixels from the grid's top-left corner, fixed rows included.
    void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF pos);
    // A left click on a header, not on the border between two columns and
    // without dragging; pos is where it was pressed, as for mousePressed.
    // Dragging a border widens the column instead, and the grid takes the
    // new width.
    void headerClicked(QPointF pos);
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void updateGeometries() override;

private:
    friend class FrozenColumnsView;

    void applyGeometry();
    void syncFrozenColumns();
    void placeFrozenColumns();
    int frozenCount() const;
    int frozenWidth() const;
    void beforePress(const QModelIndex& pressed);
    void afterPress(QMouseEvent* event, QWidget* from);
    void afterRelease(QMouseEvent* event);
    void afterDoubleClick(QMouseEvent* event);
    void showGridCurrent();
    void emitClick();
    QPointF gridPos(QWidget* from, QPointF pos) const;
    void headerResized(int col);
    void headerPressed(QWidget* header, QMouseEvent* event);
    void headerReleased(QMouseEvent* event);

    GridModel* model_;
    FrozenColumnsView* frozen_ = nullptr;
    bool syncing_ = false;
    bool clickPending_ = false;
    // A left press on a header, until its release.
    struct HeaderPress {
        QWidget* header = nullptr;
        QPointF at;          // in the header's viewport
        QPointF gridAt;      // as mousePressed gave it
        bool border = false; // on the border between two columns
        QList<int> resized;  // columns the press has widened or narrowed
    };
    std::optional<HeaderPress> headerPress_;
};

} // namespace morvane
