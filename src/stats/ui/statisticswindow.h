#pragma once

#include "stats/columnstatistics.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;

namespace morvane {

class RecordBrowserWindow;

// StatisticsWindow: the figures of one column of a record browser, each
// behind a check box that chooses whether it is shown. One for the program,
// owned by the main window, not modal. "计算[T]" computes again over what its
// browser shows now, and does nothing once that browser has closed. Closing it
// unloads it: the next one starts with the design-time boxes again.
// The controls keep their form names: "Check1" to "Check9", "Label1" to
// "Label9", "Command1" (compute) and "Command2" (close); below the nine, the
// count of missing values left out ("MissingCount").
class StatisticsWindow : public QDialog {
    Q_OBJECT
public:
    explicit StatisticsWindow(QWidget* owner);

    stats::FigureChoice choice() const;
    // Computes the checked figures of the browser's pressed column over its
    // shown rows, shows them and takes the browser as its own; nothing with
    // fewer than two rows shown.
    void computeFor(RecordBrowserWindow& browser);
    // The browser the figures belong to, while it is open. Was myParent.
    RecordBrowserWindow* browserWindow() const { return browser_; }

private:
    void computeAgain();

    QCheckBox* boxes_[stats::FigureCount];
    QLabel* labels_[stats::FigureCount];
    QLabel* missing_;
    QPointer<RecordBrowserWindow> browser_;
};

} // namespace morvane
