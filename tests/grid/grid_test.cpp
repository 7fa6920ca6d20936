#include "common/leadingnumber.h"
#include "common/workthread.h"
#include "grid/grid.h"
#include "records/tabledocument.h"
#include "support/gridtexts.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <optional>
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
        EXPECT_EQ(g.cellText(r, 0), std::to_string(r * 100 + 27) + std::string(500, 'x'));
        EXPECT_EQ(g.cellText(r, 2), std::to_string(r * 100 + 29) + std::string(500, 'x'));
    }
    // A cell set from the grid's own text.
    std::string scratch;
    g.setCell(0, 1, g.cell(0, 0, scratch));
    EXPECT_EQ(g.cellText(0, 1), g.cellText(0, 0));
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

// Sorts a grid of the texts (column 0 holding each row's number) and checks
// its rows against a stable sort of the texts by less. The rows show the
// records in their order, and then in a shuffled order with a few rows
// showing a text of their own instead of their record's, as rows do after
// an earlier sort and an edit.
template <typename Less>
void expectStableOrder(const std::vector<std::string>& texts, Grid::SortOrder order, Less less) {
    TableDocument document({{QStringLiteral("t"), engine::Text, 255}});
    for (const std::string& t : texts)
        document.appendRow({CellValue::ofBytes(t)});
    std::vector<int> shuffled(texts.size());
    std::iota(shuffled.begin(), shuffled.end(), 0);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    for (const bool inRecordOrder : {true, false}) {
        // Row k (below the fixed row) shows record recordOf[k], or its own text.
        std::vector<int> recordOf(texts.size());
        std::iota(recordOf.begin(), recordOf.end(), 0);
        if (!inRecordOrder)
            recordOf = shuffled;
        std::vector<std::string> shown;
        for (std::size_t k = 0; k < texts.size(); ++k)
            shown.push_back(!inRecordOrder && k % 97 == 5 ? texts[k / 2] + "!"
                                                          : texts[std::size_t(recordOf[k])]);
        std::vector<std::size_t> expected(texts.size());
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::size_t a, std::size_t b) { return less(shown[a], shown[b]); });
        // Keys read by two threads on a large grid, and by one where no
        // thread can be had; each row's record goes with it.
        for (const bool threads : {true, false}) {
            Grid g;
            g.setDocument(&document, 1);
            g.setNumberColumn(0);
            g.setCols(2);
            g.setRows(1);
            for (const int r : recordOf)
                g.appendRecordRow(r);
            for (std::size_t k = 0; k < texts.size(); ++k)
                if (shown[k] != texts[std::size_t(recordOf[k])])
                    g.setCell(int(k) + 1, 1, shown[k]);
            g.setCol(1);
            Worker::allowThreads(threads);
            g.sort(order);
            Worker::allowThreads(true);
            for (std::size_t i = 0; i < expected.size(); ++i) {
                ASSERT_EQ(g.cellText(int(i) + 1, 0), std::to_string(expected[i] + 1))
                    << i << " " << int(order) << " " << threads << " " << inRecordOrder;
                ASSERT_EQ(g.rowRecord(int(i) + 1), recordOf[expected[i]]) << i;
            }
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

// The text sort keys each text by its first 7 bytes and a count, and sorts
// again only the rows whose texts are equal that far and go on: texts that
// part at or past those bytes, that end there, that differ only in letter
// case, Chinese texts, empty cells and nulls. Equal texts keep their rows'
// order in both directions.
TEST(Grid, TextSortAcrossItsKeysBytes) {
    const std::optional<std::string> null;
    const struct {
        const char* what;
        std::vector<std::optional<std::string>> texts;
        std::vector<int> ascending; // the records, in their sorted order
        std::vector<int> descending;
    } cases[] = {
        {"parting past the 7th and 8th byte",
         {"abcdefgh2", "abcdefgh1", "abcdefg", "abcdefgh", "abcdefgh10"},
         {2, 3, 1, 4, 0},
         {0, 4, 1, 3, 2}},
        {"only letter case apart",
         {"Beta", "beta", "ALPHA", "alpha", "BETA"},
         {2, 3, 0, 1, 4},
         {0, 1, 4, 2, 3}},
        {"case apart past 14 bytes",
         {"PrefixOfFourteenX", "prefixoffourteenx", "PREFIXOFFOURTEEN", "prefixoffourteena"},
         {2, 3, 0, 1},
         {0, 1, 3, 2}},
        {"equal long texts and a shorter one",
         {"sameLongText", "SAMELONGTEXT", "samelongtext", "sameLongTex"},
         {3, 0, 1, 2},
         {0, 1, 2, 3}},
        {"Chinese across the 7th byte",
         {"张三丰", "张三", "张", "王五", "张三丰a", "李"},
         {2, 1, 0, 4, 5, 3},
         {3, 5, 4, 0, 1, 2}},
        {"letters beyond ASCII keep their case", {"ё", "Ё", "é", "É"}, {3, 2, 1, 0}, {0, 1, 2, 3}},
        {"empty texts and nulls alike, a zero byte after them",
         {"b", null, "", "a", null, std::string(1, '\0')},
         {1, 2, 4, 5, 3, 0},
         {0, 3, 5, 1, 2, 4}},
    };
    for (const auto& c : cases) {
        TableDocument document({{QStringLiteral("t"), engine::Text, 255}});
        for (const auto& t : c.texts)
            document.appendRow({t ? CellValue::ofBytes(*t) : CellValue::null()});
        // Record rows, and rows of texts of their own (nulls empty there),
        // which the sort keys without the document.
        for (const bool ownTexts : {false, true})
            for (const bool descending : {false, true}) {
                Grid g;
                g.setDocument(&document, 1);
                g.setCols(2);
                g.setRows(1);
                for (int r = 0; r < int(c.texts.size()); ++r) {
                    if (ownTexts) {
                        g.appendTextRow({std::to_string(r), c.texts[std::size_t(r)].value_or("")});
                    } else {
                        g.appendRecordRow(r);
                        g.setCell(r + 1, 0, std::to_string(r));
                    }
                }
                g.setCol(1);
                g.sort(descending ? Grid::SortOrder::TextDescendingNoCase
                                  : Grid::SortOrder::TextAscendingNoCase);
                std::vector<int> rows;
                for (int r = 1; r < g.rows(); ++r)
                    rows.push_back(std::stoi(g.cellText(r, 0)));
                EXPECT_EQ(rows, descending ? c.descending : c.ascending)
                    << c.what << (descending ? ", descending" : ", ascending")
                    << (ownTexts ? ", own texts" : "");
            }
    }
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

// Dropping many rows at once, then numbering what is left; the other cells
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
    g.appendTextRow({"a"});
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

// Record rows show the document's values through the one formatter, and a
// numeric sort orders them by value, except that values showing the same
// number (Doubles equal to 15 digits, Singles to 7) keep their rows' order as
// the shown numbers would; nulls count as 0.
TEST(Grid, RecordRowsShowAndSortTheStoredValues) {
    TableDocument document({{QStringLiteral("d"), engine::Double, 8},
                            {QStringLiteral("s"), engine::Single, 4},
                            {QStringLiteral("y"), engine::Boolean, 1}});
    const double near = 0.1 + 0.2; // shows as 0.3
    const struct {
        CellValue d, s, y;
    } rows[] = {
        {CellValue::ofReal(near), CellValue::ofReal(double(16777217.0f), CellValue::Kind::Single),
         CellValue::ofInteger(1, CellValue::Kind::YesNo)},
        {CellValue::ofReal(0.3), CellValue::ofReal(double(16777216.0f), CellValue::Kind::Single),
         CellValue::ofInteger(0, CellValue::Kind::YesNo)},
        {CellValue::null(), CellValue::null(), CellValue::null()},
        {CellValue::ofReal(-1e300), CellValue::ofReal(1.5, CellValue::Kind::Single),
         CellValue::ofInteger(1, CellValue::Kind::YesNo)},
        {CellValue::ofReal(0.29999999999999993),
         CellValue::ofReal(16777218.0, CellValue::Kind::Single),
         CellValue::ofInteger(0, CellValue::Kind::YesNo)},
    };
    for (const auto& r : rows)
        document.appendRow({r.d, r.s, r.y});
    Grid g;
    g.setDocument(&document, 1);
    g.setNumberColumn(0);
    g.setCols(4);
    g.setRows(1);
    g.setTextMatrix(0, 1, u"d");
    for (int r = 0; r < 5; ++r)
        g.appendRecordRow(r);
    EXPECT_EQ(test::columnTexts(g, 1), QStringList({"0.3", "0.3", "", "-1E+300", "0.3"}));
    EXPECT_EQ(test::columnTexts(g, 3), QStringList({"True", "False", "", "True", "False"}));
    std::vector<std::string_view> cells;
    g.rowCells(1, cells);
    EXPECT_EQ(cells, std::vector<std::string_view>({"1", "0.3", "1.677722E+07", "True"}));

    const struct {
        int col;
        Grid::SortOrder order;
        QStringList numbers; // the rows' numbers, as filled, after the sort
    } cases[] = {
        {1, Grid::SortOrder::NumericAscending, {"4", "3", "1", "2", "5"}},
        {1, Grid::SortOrder::NumericDescending, {"1", "2", "5", "3", "4"}},
        // 16777216 and 16777217 show alike; 16777218 shows as 1.677722E+07 too.
        {2, Grid::SortOrder::NumericAscending, {"3", "4", "1", "2", "5"}},
        {3, Grid::SortOrder::TextAscendingNoCase, {"3", "2", "5", "1", "4"}},
        {0, Grid::SortOrder::NumericDescending, {"5", "4", "3", "2", "1"}},
    };
    for (const auto& c : cases) {
        for (const bool threads : {true, false}) {
            Grid sorted;
            sorted.setDocument(&document, 1);
            sorted.setNumberColumn(0);
            sorted.setCols(4);
            sorted.setRows(1);
            for (int r = 0; r < 5; ++r)
                sorted.appendRecordRow(r);
            sorted.setCol(c.col);
            Worker::allowThreads(threads);
            sorted.sort(c.order);
            Worker::allowThreads(true);
            EXPECT_EQ(test::columnTexts(sorted, 0), c.numbers) << c.col << " " << int(c.order);
        }
    }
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
            EXPECT_EQ(cells[size_t(c)], g.cellText(r, c)) << r << "," << c;
    }
    g.rowCells(7, cells);
    EXPECT_EQ(cells, std::vector<std::string_view>(4));
}
