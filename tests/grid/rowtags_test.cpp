#include "grid/grid.h"
#include "support/gridtexts.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Each row's tag as "text=tag", from the first row below the header.
QStringList tagged(const Grid& g) {
    QStringList out;
    for (int r = 1; r < g.rows(); ++r)
        out << g.textMatrix(r, 1) + u'=' + QString::number(g.rowTag(r));
    return out;
}

// A row's tag names its record wherever the row goes, so the record commands
// act on the record the user picked even after sorts and queries.
TEST(Grid, RowTagsTravelWithTheirRows) {
    Grid g;
    g.setRows(1);
    const QStringList texts = {"c", "a", "d", "b", "e"};
    for (int i = 0; i < texts.size(); ++i) {
        g.appendTextRow({std::to_string(i + 1), texts[i].toStdString()});
        if (i != 4) // the last row is never given one
            g.setRowTag(g.rows() - 1, 100 + i);
    }
    g.setCol(1);
    g.sort(Grid::SortOrder::TextAscendingNoCase);
    EXPECT_EQ(tagged(g), QStringList({"a=101", "b=103", "c=100", "d=102", "e=-1"}));
    g.keepRows({false, true, false, true, true, true});
    EXPECT_EQ(tagged(g), QStringList({"a=101", "c=100", "d=102", "e=-1"}));
    g.removeItem(2);
    EXPECT_EQ(tagged(g), QStringList({"a=101", "d=102", "e=-1"}));
    g.setTextMatrix(1, 1, QStringLiteral("A")); // a rewritten row keeps its tag
    g.sort(Grid::SortOrder::TextDescendingNoCase);
    EXPECT_EQ(tagged(g), QStringList({"e=-1", "d=102", "A=101"}));
    g.setRows(2);
    g.setRows(4);
    EXPECT_EQ(tagged(g), QStringList({"e=-1", "=-1", "=-1"}));
    EXPECT_EQ(g.rowTag(-1), -1);
}

} // namespace
