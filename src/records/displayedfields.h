#pragma once

#include <QList>
#include <QRectF>
#include <QString>

namespace morvane {

class Grid;

// One check box of the displayed-fields dialog: grid column i, its header, and
// whether it is shown (width not 0).
struct ShownColumn {
    QString caption;
    bool shown = false;
};

QList<ShownColumn> shownColumns(const Grid& grid);

// Applies a confirmed choice: unchecked columns get width 0, checked ones 20 mm,
// whatever width they had.
void applyShownColumns(Grid& grid, const QList<bool>& checked);

// Where the dialog puts its check boxes and button, in millimetres: boxes in
// rows of three across the inner width; the button centred below them; the
// dialog's outer height.
struct FieldPanelLayout {
    QList<QRectF> boxes;
    QRectF button;
    double dialogHeight = 0;
};
// Was SetPanel.
FieldPanelLayout layoutPanel(int boxCount, double innerWidth, double boxWidth, double boxHeight,
                             double buttonWidth, double buttonHeight);

} // namespace morvane
