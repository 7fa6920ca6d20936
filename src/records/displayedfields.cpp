/*
 * Lists a grid's columns as check box entries and applies the choice back, a width of 0 meaning
 * hidden, and computes where the boxes and the button go.
 */
#include "records/displayedfields.h"

#include "common/units.h"
#include "grid/grid.h"

#include <cmath>

namespace morvane {

QList<ShownColumn> shownColumns(const Grid& grid) {
    QList<ShownColumn> columns;
    for (int c = 0; c < grid.cols(); ++c)
        columns << ShownColumn{grid.textMatrix(0, c), grid.colWidth(c) != 0};
    return columns;
}

void applyShownColumns(Grid& grid, const QList<bool>& checked) {
    const int shownWidth = units::mmToTwips(20);
    // Stops at the shorter of the two, so columns beyond the list keep their width.
    for (int c = 0; c < grid.cols() && c < checked.size(); ++c)
        grid.setColWidth(c, checked[c] ? shownWidth : 0);
}

FieldPanelLayout layoutPanel(int boxCount, double innerWidth, double boxWidth, double boxHeight,
                             double buttonWidth, double buttonHeight) {
    FieldPanelLayout layout;
    for (int i = 0; i < boxCount; ++i) {
        // With an inner width of 90 and boxes 8 high, box 4 falls in column 1 of row 1, at left 31
        // and top 9.
        const double left = i == 0 ? 1 : innerWidth / 3 * (i % 3) + 1;
        const double top = i == 0 ? 1 : std::floor(i / 3) * boxHeight + 1;
        layout.boxes << QRectF(left, top, boxWidth, boxHeight);
    }
    const double buttonTop = double(boxCount) / 3 * boxHeight + 1 + 5;
    layout.button = QRectF((innerWidth - buttonWidth) / 2, buttonTop, buttonWidth, buttonHeight);
    layout.dialogHeight = buttonHeight + buttonTop + 13;
    return layout;
}

} // namespace morvane
