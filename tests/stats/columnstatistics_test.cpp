/*
 * Checks the column statistics from two sides: as the texts computed from a grid column, and as
 * numbers from the helpers for mode, median, variance and sorting. The grid tests fill column 1
 * below a heading row and compare the chosen figures and the count of empty cells. The helper
 * tests compare with std::sort on generated values, from generators with fixed seeds. The largest
 * of them sorts on a thread with a small stack, so that deep recursion ends in a crash instead of
 * passing unnoticed.
 */
#include "grid/grid.h"
#include "stats/columnstatistics.h"
#include "support/qtprint.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <pthread.h>
#include <random>
#include <vector>

using namespace morvane;
using namespace morvane::stats;

namespace {

// A grid whose column 1 ("x") shows these texts, one row each.
void showColumn(Grid& grid, const QStringList& texts) {
    grid.setCols(2);
    // Row 0 holds the headings, so four texts need five rows and text r lands in row r + 1. A
    // second call on the same grid resizes it to the new texts.
    grid.setRows(int(texts.size()) + 1);
    grid.setTextMatrix(0, 0, QStringLiteral("序号"));
    grid.setTextMatrix(0, 1, QStringLiteral("x"));
    for (int r = 0; r < texts.size(); ++r) {
        grid.setTextMatrix(r + 1, 0, QString::number(r + 1));
        grid.setTextMatrix(r + 1, 1, texts[r]);
    }
}

FigureChoice allFigures() {
    FigureChoice c;
    c.fill(true);
    return c;
}

TEST(ColumnStatisticsTest, FiguresAsTheWindowShowsThem) {
    // A case lists just the figures it is about; the others are computed but not compared.
    struct Case {
        QStringList cells;
        std::vector<std::pair<Figure, const char*>> figures;
        std::size_t missing = 0;
    };
    // The variance divides by n - 1: for 1 to 4 the squared deviations add up to 5, and 5 / 3
    // gives 1.66666666666667. Equally frequent values give the mode to the one met first, so 3, 1,
    // 2 yields 3. Text is read as its leading number, or 0 without one, and still counts as a
    // value: 12.5 + 1 + 0 - 0.5 = 13.
    const std::vector<Case> cases = {
        {{"1", "2", "3", "4"},
         {{Minimum, "1"},
          {Maximum, "4"},
          {Mean, "2.5"},
          {Variance, "1.66666666666667"},
          {StandardDeviation, "1.29099444873581"},
          {Median, "2.5"},
          {Mode, "1"},
          {Count, "4"},
          {Sum, "10"}}},
        {{"5", "7"}, {{Median, "6"}, {Variance, "2"}}},
        {{"3", "1", "2"}, {{Median, "2"}, {Mode, "3"}}},
        {{"2", "5", "5", "2", "9"}, {{Mode, "2"}, {Median, "5"}}},
        // An empty cell holds no value: left out of every figure and counted apart.
        {{"4", "", "6", " "},
         {{Count, "2"}, {Minimum, "4"}, {Sum, "10"}, {Mean, "5"}, {Median, "5"}, {Variance, "2"}},
         2},
        {{"", "", "7"}, {{Count, "1"}, {Mean, "7"}, {Variance, "0"}, {Mode, "7"}}, 2},
        {{"", ""},
         {{Count, "0"}, {Sum, "0"}, {Minimum, ""}, {Mean, ""}, {Median, ""}, {Mode, ""}},
         2},
        {{"12.5kg", " 1 ", "abc", "-0.5"}, {{Sum, "13"}, {Minimum, "-0.5"}, {Mode, "12.5"}}},
    };
    for (const Case& c : cases) {
        // The joined cells name the failing case in the output.
        SCOPED_TRACE(c.cells.join(u',').toStdString());
        Grid grid;
        showColumn(grid, c.cells);
        const auto s = columnStatistics(grid, 1, allFigures());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->caption, QStringLiteral("字段 x 参数统计结果"));
        for (const auto& [figure, text] : c.figures)
            EXPECT_EQ(s->texts[std::size_t(figure)], QString::fromUtf8(text)) << figure;
        EXPECT_EQ(s->missing, c.missing);
    }
}

TEST(ColumnStatisticsTest, OnlyTheChosenFiguresAndNothingForOneRow) {
    Grid grid;
    showColumn(grid, {"1", "2", "3", "4"});
    // The empty braces turn every figure off before the one is chosen.
    FigureChoice onlyDeviation{};
    onlyDeviation[StandardDeviation] = true;
    const auto s = columnStatistics(grid, 1, onlyDeviation);
    ASSERT_TRUE(s);
    // The two sides agree when the chosen figure has a text and every other is empty.
    for (int f = 0; f < FigureCount; ++f)
        EXPECT_EQ(s->texts[std::size_t(f)].isEmpty(), f != StandardDeviation) << f;
    EXPECT_EQ(s->texts[StandardDeviation], QStringLiteral("1.29099444873581"));

    // The default choice takes in the count but leaves out the median.
    const auto first = columnStatistics(grid, 1, defaultFigureChoice());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->texts[Count], QStringLiteral("4"));
    EXPECT_TRUE(first->texts[Median].isEmpty());

    // It is the number of rows that matters, not of values: one row gives no result at all, while
    // a column of three rows with a single value still gets its figures.
    showColumn(grid, {"5"});
    EXPECT_FALSE(columnStatistics(grid, 1, allFigures()));
}

// The format has 15 significant digits, no trailing zeros, a capital E and at least two exponent
// digits. The exponent form starts below 0.0001 and at 1E+15, and the cases stand on both sides of
// each border.
TEST(ColumnStatisticsTest, FigureTextIsPrintfGeneralFormat) {
    const std::vector<std::pair<double, const char*>> cases = {
        {0.5, "0.5"},       {1.0 / 3, "0.333333333333333"},
        {12, "12"},         {-2.5, "-2.5"},
        {0, "0"},           {1e-5, "1E-05"},
        {0.0001, "0.0001"}, {123456789012345678.0, "1.23456789012346E+17"},
        {1e15, "1E+15"},    {999999999999999.0, "999999999999999"},
        {1e100, "1E+100"},  {2.0 / 3 * 1e-300, "6.66666666666667E-301"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(figureText(value), QString::fromUtf8(text)) << value;
}

TEST(ColumnStatisticsTest, ModeAndMedianOnTheirOwn) {
    const double allDiffer[] = {4, 9, 1};
    EXPECT_EQ(modeValue(allDiffer, 3), 4);
    // 2 occurs three times and 1 twice, so the count decides although 1 comes first.
    const double laterWinsByCount[] = {1, 2, 2, 1, 2};
    EXPECT_EQ(modeValue(laterWinsByCount, 5), 2);
    const double one[] = {8};
    EXPECT_EQ(modeValue(one, 1), 8);
    EXPECT_EQ(medianValue(one, 1), 8);
    double unsorted[] = {3, 1, 2, 10};
    // Sorted, the values are 1, 2, 3, 10, and the median of an even count is the mean of the
    // middle two, 2 and 3.
    EXPECT_EQ(medianValue(unsorted, 4), 2.5);
    EXPECT_EQ(unsorted[0], 3); // the median sorts a copy
    // With a single value n - 1 is zero; the result has to be 0 and not the NaN of 0 / 0.
    EXPECT_EQ(sampleVariance(one, 1, 8), 0);
}

// The median and the mode sort by the values' bits: across signs, zeros,
// infinities and values wide apart they must find what an ordinary sort finds.
TEST(ColumnStatisticsTest, MedianAndModeAgreeWithAPlainSort) {
    std::mt19937_64 random(7);
    std::vector<double> values;
    for (int i = 0; i < 5001; ++i) {
        // Whole numbers from 0 to 999 scaled by 2^-20 to 2^19, so the exponents spread widely and
        // zeros of either sign can turn up.
        const double magnitude = std::ldexp(double(random() % 1000), int(random() % 40) - 20);
        values.push_back(random() % 2 ? -magnitude : magnitude);
    }
    // As bits, negative doubles sort in reverse and the two zeros differ although they compare
    // equal. The infinities and the smallest subnormals are the ends of the range.
    values.insert(values.end(), {-0.0, 0.0, 1e308, -1e308, HUGE_VAL, -HUGE_VAL, 5e-324, -5e-324});
    for (int i = 0; i < 40; ++i)
        values.push_back(-3.5); // the most frequent value
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // 5001 + 8 + 40 values make 5049, an odd count with one middle value; one fewer is even and
    // takes the mean of two.
    for (const std::size_t n : {values.size(), values.size() - 1}) {
        std::vector<double> head(values.begin(), values.begin() + std::ptrdiff_t(n));
        std::sort(head.begin(), head.end());
        const double expected = n % 2 ? head[n / 2] : (head[n / 2 - 1] + head[n / 2]) / 2;
        EXPECT_EQ(medianValue(values.data(), n), expected) << n;
    }
    EXPECT_EQ(modeValue(values.data(), values.size()), -3.5);
    // A value that is not a number leaves the figures to the window's own sort.
    const double withNan[] = {2, std::nan(""), 1, 2, 3};
    // A NaN equals nothing, itself included, so it can neither gather a count nor keep the two 2s
    // from being counted together.
    EXPECT_EQ(modeValue(withNan, 5), 2);
}

// Runs the sorts on a thread with a small stack: a sort that recursed once
// per element, or once per level of a lopsided split, would overflow it.
void* sortOnSmallStack(void* arg) {
    // The vectors belong to the test, which waits in pthread_join while they are sorted in place,
    // so no lock is needed.
    auto* inputs = static_cast<std::vector<std::vector<double>>*>(arg);
    for (auto& v : *inputs)
        sortValues(v.data(), v.size());
    return nullptr;
}

TEST(ColumnStatisticsTest, QuickSortRangeSortsAMillionValuesOfEveryShape) {
    // 128 KiB is 131072 bytes, so one stack frame for each of a million values could not fit,
    // however small the frame.
    constexpr std::size_t n = 1000000;
    std::vector<std::vector<double>> inputs(6, std::vector<double>(n));
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i < n; ++i) {
        inputs[0][i] = double(i);                      // sorted
        inputs[1][i] = double(n - i);                  // reversed
        inputs[2][i] = 7;                              // all equal
        inputs[3][i] = double(random() % 1000000) / 7; // random
        inputs[4][i] = double(random() % 3);           // few distinct values
        inputs[5][i] = double(i < n / 2 ? i : n - i);  // rising then falling
    }
    // The copy has to be taken before the thread starts, because the thread overwrites the inputs.
    auto expected = inputs;
    for (auto& v : expected)
        std::sort(v.begin(), v.end());

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    // Without a thread there is nothing to join, so the test must stop here on failure.
    ASSERT_EQ(pthread_create(&thread, &attr, sortOnSmallStack, &inputs), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // Compares whole vectors inside EXPECT_TRUE, so a failure prints the input's number and not a
    // million values.
    for (std::size_t k = 0; k < inputs.size(); ++k)
        EXPECT_TRUE(inputs[k] == expected[k]) << "input " << k;

    double small[] = {2, 1};
    // Both bounds are indexes and inclusive: the last argument is the last element, not the count.
    quickSortRange(small, 0, 1);
    EXPECT_EQ(small[0], 1);
}

} // namespace
