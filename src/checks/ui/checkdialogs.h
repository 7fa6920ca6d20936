#pragma once

#include "checks/datacheck.h"
#include "checks/doubleentry.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace morvane {

// "检查数据": the violations of the shown records, one line each (key, field or
// rule, value, message); "转到记录" (or a double-click) shows the record's row
// in the browser.
class ViolationsDialog : public QDialog {
    Q_OBJECT
public:
    ViolationsDialog(const QList<Violation>& violations, std::function<void(int row)> jump,
                     QWidget* owner);
    QTableWidget* table() const { return table_; }
    // Jumps to the record of the selected line.
    void jumpToSelected();

private:
    QList<Violation> violations_;
    std::function<void(int)> jump_;
    QTableWidget* table_;
};

// "核对二次录入": every difference of the two entries (key, field, first value,
// second value) and the error rates; each difference is resolved by keeping
// the first value, the second, or a value the user types. A resolution goes to
// the main table through `resolve`, which returns whether it was stored; a
// resolved difference leaves the list.
class DoubleEntryDialog : public QDialog {
    Q_OBJECT
public:
    using Resolve = std::function<bool(const EntryDifference&, const QString& text)>;
    // Asks for the right value of a difference; nothing when cancelled.
    using AskValue = std::function<std::optional<QString>(const EntryDifference&)>;
    DoubleEntryDialog(const DoubleEntryComparison& comparison, Resolve resolve, AskValue ask,
                      QWidget* owner);
    QTableWidget* table() const { return table_; }
    QLabel* ratesLabel() const { return rates_; }

    void keepFirst();
    void keepSecond();
    void typeValue();

private:
    void resolveSelected(const std::optional<QString>& text);

    QList<EntryDifference> differences_;
    Resolve resolve_;
    AskValue ask_;
    QTableWidget* table_;
    QLabel* rates_;
};

} // namespace morvane
