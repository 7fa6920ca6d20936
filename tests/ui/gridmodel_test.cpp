#include "grid/grid.h"
#include "grid/ui/gridview.h"

#include <QAbstractItemModelTester>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

QStringList warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << text;
}

// Qt's model tester watches the grid's model while the grid changes in every
// way the program changes it; each step is checked against the model's
// contract (row and column counts, signals before and after, parents, data).
TEST(GridModel, KeepsTheItemModelContract) {
    Grid grid;
    grid.setCols(3);
    grid.setRows(1);
    grid.setFixedRows(1);
    GridModel model(grid);
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);

    const struct {
        const char* step;
        std::function<void()> change;
        int rows; // model rows afterwards: grid rows below the fixed ones
        int cols;
    } steps[] = {
        {"rows added", [&] { grid.setRows(5); }, 4, 3},
        {"cells written",
         [&] {
             for (int r = 1; r < 5; ++r)
                 grid.setTextMatrix(r, 1, QString::number(10 - r));
         },
         4, 3},
        {"header written", [&] { grid.setTextMatrix(0, 1, u"值"); }, 4, 3},
        {"current cell moved",
         [&] {
             grid.setRow(2);
             grid.setCol(1);
         },
         4, 3},
        {"sorted", [&] { grid.sort(Grid::SortOrder::NumericAscending); }, 4, 3},
        {"row removed", [&] { grid.removeItem(3); }, 3, 3},
        {"columns added", [&] { grid.setCols(6); }, 3, 6},
        {"columns removed", [&] { grid.setCols(2); }, 3, 2},
        {"two fixed rows", [&] { grid.setFixedRows(2); }, 2, 2},
        {"only the header left",
         [&] {
             grid.setFixedRows(1);
             grid.setRows(1);
         },
         0, 2},
        {"filled again",
         [&] {
             grid.appendTextRow({"a", "b"});
         },
         1, 2},
    };
    for (const auto& s : steps) {
        s.change();
        EXPECT_EQ(model.rowCount(), s.rows) << s.step;
        EXPECT_EQ(model.columnCount(), s.cols) << s.step;
        EXPECT_TRUE(warnings.isEmpty()) << s.step << ": " << warnings.join('\n').toStdString();
        warnings.clear();
    }
    qInstallMessageHandler(previous);
}

} // namespace
