#include "common/leadingnumber.h"
#include "common/workthread.h"
#include "grid/grid.h"
#include "support/gridtexts.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace morvane;

namespace {

// Every row, the fixed ones too.
QStringList columnTexts(const Grid& g, int col) {
    return test::columnTexts(g, col, 0);
}

void fillColumn(Grid& g, int col, const QStringList& texts) {
    g.setRows(int(texts.size()));
    for (int r = 0; r < texts.size(); ++r)
        g.setTextMatrix(r, col, texts[r]);
}

TEST(Grid, CellsResizeAndOutsideReads) {
    Grid g;
    EXPECT_EQ(g.rows(), 2);
    EXPECT_EQ(g.cols(), 2);
    g.setCols(4);
    g.setRows(3);
    g.setTextMatrix(2, 3, QStringLiteral("身高(cm)"));
    g.setTextMatrix(1, 0, QStringLiteral("a\tb\r\nc"));
    EXPECT_EQ(g.textMatrix(2, 3), QStringLiteral("身高(cm)"));
    EXPECT_EQ(g.textMatrix(1, 0), QStringLiteral("a\tb\r\nc"));
    EXPECT_EQ(g.textMatrix(2, 1), QString());
    EXPECT_EQ(g.textMatrix(9, 9), QString());
    g.setTextMatrix(9, 0, QStringLiteral("ignored"));
    EXPECT_EQ(g.rows(), 3);

    // Shrinking drops the cells at the end; growing again brings empty ones.
    g.setCols(3);
    EXPECT_EQ(g.textMatrix(2, 3), QString());
    g.setCols(4);
    EXPECT_EQ(g.textMatrix(2, 3), QString());
    g.setRows(2);
    g.setRows(3);
    EXPECT_EQ(g.textMatrix(2, 0), QString());
    EXPECT_EQ(g.textMatrix(1, 0), QStringLiteral("a\tb\r\nc"));

    // The current cell.
    g.setRow(1);
    g.setCol(2);
    g.setText(QStringLiteral("当前"));
    EXPECT_EQ(g.textMatrix(1, 2), QStringLiteral("当前"));
    EXPECT_EQ(g.text(), QStringLiteral("当前"));
    EXPECT_EQ(g.rowSel(), 1);
    g.setRowSel(2);
    EXPECT_EQ(g.row(), 1);
    EXPECT_EQ(g.rowSel(), 2);
}

TEST(Grid, RewritingCellsKeepsEveryText) {
    Grid g;
    g.setCols(3);
    g.setRows(1000);
    for (int pass = 0; pass < 30; ++pass)
        for (int r = 0; r < g.rows(); ++r)
            g.setCell(r, pass % 3, std::to_string(r * 100 + pass) + std::string(500, 'x'));
    for (int r = 0; r < g.rows(); ++r) {
        EXPECT_EQ(g.cell(r, 0), std::to_string(r * 100 + 27) + std::string(500, 'x'));
        EXPECT_EQ(g.cell(r, 2), std::to_string(r * 100 + 29) + std::string(500, 'x'));
    }
    // A cell set from the grid's own text.
    g.setCell(0, 1, g.cell(0, 0));
    EXPECT_EQ(g.cell(0, 1), g.cell(0, 0));
}

TEST(Grid, SortOrdersRowsBelowTheFixedRow) {
    const QStringList texts = {QStringLiteral("值"),  QStringLiteral("10"), QStringLiteral("9.5kg"),
                               QStringLiteral("abc"), QStringLiteral("-2"), QStringLiteral("Abd"),
                               QStringLiteral(""),    QStringLiteral("1e1")};
    const struct {
        Grid::SortOrder order;
        QStringList expected;
    } cases[] = {
        // Texts without a number count as 0; equal keys keep their order.
        {Grid::SortOrder::NumericAscending, {"值", "-2", "abc", "Abd", "", "9.5kg", "10", "1e1"}},
        {Grid::SortOrder::NumericDescending, {"值", "10", "1e1", "9.5kg", "abc", "Abd", "", "-2"}},
        {Grid::SortOrder::TextAscendingNoCase,
         {"值", "", "-2", "10", "1e1", "9.5kg", "abc", "Abd"}},
        {Grid::SortOrder::TextDescendingNoCase,
         {"值", "Abd", "abc", "9.5kg", "1e1", "10", "-2", ""}},
    };
    for (const auto& c : cases) {
        Grid g;
        g.setCols(2);
        fillColumn(g, 1, texts);
        for (int r = 0; r < g.rows(); ++r)
            g.setTextMatrix(r, 0, QString::number(r));
        g.setCol(1);
        g.sort(c.order);
        EXPECT_EQ(columnTexts(g, 1), c.expected) << int(c.order);
        // Whole rows move together.
        for (int r = 0; r < g.rows(); ++r)
            EXPECT_EQ(texts[g.textMatrix(r, 0).toInt()], g.textMatrix(r, 1));
    }
}

// Sorts a grid of the texts (column 0 holding each one's index) and checks
// its rows against a stable sort of the texts by less.
template <typename Less>
void expectStableOrder(const std::vector<std::string>& texts, Grid::SortOrder order, Less less) {
    std::vector<std::size_t> expected(texts.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::size_t a, std::size_t b) { return less(texts[a], texts[b]); });
    // Keys read by two threads on a large grid, and by one where no thread
    // can be had; each row's record goes with it.
    for (const bool threads : {true, false}) {
        Grid g;
        g.setCols(2);
        g.setRows(1);
        Grid::RowBuilder row;
        for (int r = 1; r <= int(texts.size()); ++r) {
            row.clear();
            row.add(std::string_view(std::to_string(r - 1)));
            row.add(std::string_view(texts[std::size_t(r - 1)]));
            g.appendRow(row, r - 1);
        }
        g.setCol(1);
        Worker::allowThreads(threads);
        g.sort(order);
        Worker::allowThreads(true);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(g.cell(int(i) + 1, 0), std::to_string(expected[i]))
                << i << " " << int(order) << " " << threads;
            ASSERT_EQ(g.rowRecord(int(i) + 1), int(expected[i])) << i;
        }
    }
}

// The sort compares packed prefixes of the texts; it must give exactly the
// order of a stable sort that compares the whole texts byte by byte, ASCII
// letters folded. The texts share long prefixes, end around the packed length,
// hold zero bytes, Chinese and repeated values; there are enough of them for
// the keys to be read by two threads.
TEST(Grid, TextSortMatchesAStableWholeTextSort) {
    const auto folded = [](const std::string& t) {
        std::string f = t;
        for (char& c : f)
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        return f;
    };
    std::mt19937 random(20261214);
    // "@" and "[" lie next to the letters; the first byte of "Ё" (0xD0) is
    // "P" with the high bit set and must not be folded.
    const std::string pieces[] = {"a",  "A", "b", "Z", "0", std::string(1, '\0'),
                                  "中", "~", "_", "@", "[", "Ё"};
    std::vector<std::string> texts;
    for (int i = 0; i < 70000; ++i) {
        std::string t = i % 3 ? "PrefixOfSixteen!" : "";
        const int extra = int(random() % 20);
        for (int k = 0; k < extra; ++k)
            t += pieces[random() % std::size(pieces)];
        texts.push_back(t.substr(0, random() % 2 ? t.size() : random() % (t.size() + 1)));
    }
    for (const bool descending : {false, true})
        expectStableOrder(texts,
                          descending ? Grid::SortOrder::TextDescendingNoCase
                                     : Grid::SortOrder::TextAscendingNoCase,
                          [&](const std::string& a, const std::string& b) {
                              return descending ? folded(b) < folded(a) : folded(a) < folded(b);
                          });
}

TEST(Grid, RemoveItemMovesRowsUp) {
    Grid g;
    fillColumn(g, 0, {"h", "a", "b", "c"});
    EXPECT_TRUE(g.removeItem(2));
    EXPECT_EQ(columnTexts(g, 0), QStringList({"h", "a", "c"}));
    EXPECT_FALSE(g.removeItem(3));
    EXPECT_FALSE(g.removeItem(-1));
    EXPECT_EQ(g.rows(), 3);
}

// Dropping many rows at once, then numbering what is left: shorter numbers are
// written in place, longer ones (or a cell not yet there) anew; the other cells
// and the row heights go with their rows.
TEST(Grid, KeepRowsThenNumberThem) {
    Grid g;
    g.setCols(3);
    fillColumn(g, 0, {"序号", "1", "2", "3", "10", "11", "x", ""});
    fillColumn(g, 1, {"h", "a", "b", "c", "d", "e", "f", "g"});
    g.setRowHeight(4, 700);
    g.keepRows({true, false, true, false, true, true, true, true});
    EXPECT_EQ(columnTexts(g, 1), QStringList({"h", "b", "d", "e", "f", "g"}));
    EXPECT_EQ(g.rowHeight(2), 700);
    EXPECT_EQ(g.rowHeight(4), Grid::DefaultRowHeight);
    g.numberRows(0);
    EXPECT_EQ(columnTexts(g, 0), QStringList({"序号", "1", "2", "3", "4", "5"}));
    EXPECT_EQ(columnTexts(g, 1), QStringList({"h", "b", "d", "e", "f", "g"}));
    g.setTextMatrix(3, 2, u"tail");
    g.numberRows(2);
    EXPECT_EQ(columnTexts(g, 2), QStringList({"", "1", "2", "3", "4", "5"}));
    EXPECT_EQ(columnTexts(g, 0), QStringList({"序号", "1", "2", "3", "4", "5"}));
}

TEST(Grid, WidthsAndPositions) {
    Grid g;
    g.setCols(4);
    g.setColWidth(0, 567);
    g.setColWidth(1, 0);
    g.setColWidth(2, 1134);
    EXPECT_EQ(g.colPos(0), 0);
    EXPECT_EQ(g.colPos(2), 567);
    EXPECT_EQ(g.colPos(3), 567 + 1134);
    EXPECT_EQ(g.colWidth(3), Grid::DefaultColWidth);
    g.setRowHeight(0, 624);
    EXPECT_EQ(g.rowHeight(0), 624);
    EXPECT_EQ(g.rowHeight(1), Grid::DefaultRowHeight);
}

TEST(Grid, HiddenGridTellsItsViewOnlyWhenShownAgain) {
    struct Counter : Grid::Listener {
        int resets = 0, cells = 0;
        void gridReset() override { ++resets; }
        void gridCellChanged(int, int) override { ++cells; }
        void gridCurrentChanged() override {}
        void gridGeometryChanged() override {}
    } counter;
    Grid g;
    g.setListener(&counter);
    g.setVisible(false);
    g.setRows(100);
    for (int r = 0; r < 100; ++r)
        g.setTextMatrix(r, 1, QStringLiteral("x"));
    Grid::RowBuilder row;
    row.add(std::string_view("a"));
    g.appendRow(row);
    EXPECT_EQ(counter.resets + counter.cells, 0);
    g.setVisible(true);
    EXPECT_EQ(counter.resets, 1);
    g.setTextMatrix(3, 1, QStringLiteral("y"));
    EXPECT_EQ(counter.cells, 1);
    EXPECT_EQ(g.textMatrix(100, 0), QStringLiteral("a"));
}

// The numeric sort orders by value with equal values in their rows' order,
// as a stable sort comparing the values does: negative and positive values,
// zero and minus zero alike, infinities, many repeats, texts without a number;
// enough of them for the keys to be read by two threads.
TEST(Grid, NumericSortMatchesAStableSort) {
    std::mt19937 random(77);
    const char* const specials[] = {"-0", "0", "1e999", "-1e999", "abc", "", "-0.0", "5e-324"};
    std::vector<std::string> texts;
    for (int i = 0; i < 70000; ++i) {
        if (i % 7 == 0)
            texts.push_back(specials[random() % std::size(specials)]);
        else
            texts.push_back(std::to_string(int(random() % 2001) - 1000) + "." +
                            std::to_string(random() % 4));
    }
    for (const bool descending : {false, true})
        expectStableOrder(texts,
                          descending ? Grid::SortOrder::NumericDescending
                                     : Grid::SortOrder::NumericAscending,
                          [&](const std::string& a, const std::string& b) {
                              const double x = leadingNumber(std::string_view(a));
                              const double y = leadingNumber(std::string_view(b));
                              return descending ? y < x : x < y;
                          });
}

// Cells written straight into a row keep their texts whatever their length
// (the length ahead of a text takes more bytes from 128 on).
TEST(Grid, CellsWrittenIntoARow) {
    Grid g;
    g.setCols(4);
    g.setRows(1);
    const std::string texts[] = {"", std::string(127, 'a'), std::string(128, 'b') + "中",
                                 std::string(20000, 'c')};
    Grid::RowBuilder row;
    for (const std::string& t : texts) {
        row.beginCell() += t;
        row.endCell();
    }
    g.appendRow(row);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(g.cell(1, c), texts[c]) << c;
}

} // namespace

TEST(Grid, RowCellsAreTheCellsOfTheRow) {
    morvane::Grid g;
    g.setCols(4);
    g.setRows(3);
    g.setTextMatrix(1, 0, u"1");
    g.setTextMatrix(1, 2, u"中文");
    g.setTextMatrix(1, 3, u"x");
    std::vector<std::string_view> cells;
    for (int r = 0; r < g.rows(); ++r) {
        g.rowCells(r, cells);
        ASSERT_EQ(cells.size(), 4u);
        for (int c = 0; c < g.cols(); ++c)
            EXPECT_EQ(cells[size_t(c)], g.cell(r, c)) << r << "," << c;
    }
    g.rowCells(7, cells);
    EXPECT_EQ(cells, std::vector<std::string_view>(4));
}
