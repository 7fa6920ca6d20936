#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <optional>

namespace morvane {

class Grid;
class TableView;
struct CellColumn;

namespace stats {

// The arithmetic of the statistics window, on values[0] to values[n - 1].

// The running mean (not the sum divided by n); stores the smallest and the
// largest value.
// Was MeanMinMax.
double meanMinMax(const double* values, std::size_t n, double& min, double& max);
// The sample variance: squared deviations from mean summed and divided by
// n - 1 (0 for one value), formed as a running mean.
// Was SampleVariance.
double sampleVariance(const double* values, std::size_t n, double mean);
// The middle value, or the mean of the two middle values; values stay as
// they are.
// Was MedianValue.
double medianValue(const double* values, std::size_t n);
// The most frequent value; among equally frequent ones the one that comes
// first.
// Was ModeValue.
double modeValue(const double* values, std::size_t n);
// Sorts values[0] to values[n - 1] ascending.
// Was SortValues.
void sortValues(double* values, std::size_t n);
// Sorts values[lo] to values[hi] ascending in place, splitting around the
// middle entry. The recursion only ever takes the smaller part, so its depth
// stays below log2 of the count, and the time stays n log n whatever the
// order of the values.
// Was QuickSortRange.
void quickSortRange(double* values, std::ptrdiff_t lo, std::ptrdiff_t hi);

// A figure as the window writes it: printf's %.15G (at most 15 significant
// digits, no trailing zeros, exponent form such as 1E-05 below 1E-04 and from
// 1E+15 up).
QString figureText(double value);

// The nine figures, in the order of the window's check boxes.
enum Figure : int {
    Minimum,
    Maximum,
    Mean,
    Variance,
    StandardDeviation,
    Median,
    Mode,
    Count,
    Sum,
};
constexpr int FigureCount = 9;

// The captions of the check boxes, in the same order.
QString figureCaption(int figure);

using FigureChoice = std::array<bool, FigureCount>;
// The boxes checked in a newly opened window: minimum, maximum, mean, count.
FigureChoice defaultFigureChoice();

// The caption of the count of missing values, shown after the nine figures.
inline const QString MissingCaption = QStringLiteral("缺失");

struct ColumnStatistics {
    QString caption; // "字段 " + the column heading + " 参数统计结果"
    // The text of each chosen figure; empty for the others, and for every
    // figure but the count and the sum when no cell holds a value.
    std::array<QString, FigureCount> texts;
    std::size_t missing = 0; // cells with no value, left out of the figures
};

// The chosen figures of one grid column over the rows it shows, each cell
// read by its leading number (a non-numeric text counts as 0). A cell with
// no text holds no value (null): it is left out of every figure, the count
// included, and counted as missing instead. Nothing with fewer than two rows
// shown.
std::optional<ColumnStatistics> columnStatistics(const Grid& grid, int col,
                                                 const FigureChoice& chosen);
// The same for a record browser's column: a stored number is taken as it is
// stored, a null is missing; other cells as above.
std::optional<ColumnStatistics> columnStatistics(const TableView& browser, int col,
                                                 const FigureChoice& chosen);
// The same for every value of a stored column in its order, under a heading.
std::optional<ColumnStatistics> columnStatistics(const CellColumn& column, const QString& heading,
                                                 const FigureChoice& chosen);

} // namespace stats
} // namespace morvane
