#include "stats/columnstatistics.h"

#include "common/cellcolumns.h"
#include "common/leadingnumber.h"
#include "common/radixsort.h"
#include "grid/grid.h"
#include "records/tableview.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

namespace morvane::stats {

double meanMinMax(const double* values, std::size_t n, double& min, double& max) {
    min = max = values[0];
    double mean = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = values[i];
        if (x > max)
            max = x;
        if (x < min)
            min = x;
        // Near the ends of the range x - mean overflows: then each term is
        // divided first.
        const double d = x - mean;
        mean += std::isfinite(d) ? d / double(i + 1) : x / double(i + 1) - mean / double(i + 1);
    }
    return mean;
}

double sampleVariance(const double* values, std::size_t n, double mean) {
    if (n <= 1)
        return 0;
    double c = 0;
    bool overflow = false;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = values[i] - mean;
        overflow = overflow || !std::isfinite(d * d);
        c += (d * d - c) / double(i + 1);
    }
    if (!overflow)
        return double(n) * (c / double(n - 1));
    // Values near the ends of the range: the deviations are taken in units of
    // the largest one; a variance beyond the range is infinite, not undefined.
    double scale = 0;
    for (std::size_t i = 0; i < n; ++i)
        scale = std::max(scale, std::abs(values[i] / 2 - mean / 2));
    c = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = (values[i] / 2 - mean / 2) / scale;
        c += (d * d - c) / double(i + 1);
    }
    return double(n) * (c / double(n - 1)) * 4 * scale * scale;
}

namespace {

double medianOfSorted(const double* sorted, std::size_t n) {
    if (n % 2 == 1)
        return sorted[(n - 1) / 2];
    return (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// The mode from the values sorted: the longest run of equal values gives the
// count to beat; of the values with that count, the one met first in the
// values' own order wins. Counting the later equal entries of every entry
// would take n * n steps.
double modeOfSorted(const double* values, const double* sorted, std::size_t n) {
    std::size_t bestCount = 0;
    std::vector<double> best;
    for (std::size_t start = 0; start < n;) {
        std::size_t end = start + 1;
        while (end < n && sorted[end] == sorted[start])
            ++end;
        const std::size_t count = end - start;
        if (count > bestCount) {
            bestCount = count;
            best.clear();
        }
        if (count == bestCount)
            best.push_back(sorted[start]);
        start = end;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (std::binary_search(best.begin(), best.end(), values[i]))
            return values[i];
    return values[0];
}

// A double as an integer that orders as the doubles do, -0 just below 0.
std::uint64_t orderedBits(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}

// The values sorted, in memory taken at once: by a few passes over their
// bits, or, where a value is not a number (which orders with nothing), by the
// window's own sort.
ColumnBuffer<double> sortedCopy(const double* values, std::size_t n) {
    ColumnBuffer<double> copy;
    reserveColumn(copy, n);
    copy.assign(values, values + n);
    if (std::any_of(values, values + n, [](double x) { return std::isnan(x); })) {
        sortValues(copy.data(), n);
        return copy;
    }
    ColumnBuffer<double> spare;
    reserveColumn(spare, n);
    spare.resize(n);
    const double* sorted =
        radixSort<double, DigitsOf64>(copy.data(), spare.data(), n, [](double x, std::size_t d) {
            return (orderedBits(x) >> (d * DigitBits)) & DigitMask;
        });
    return sorted == copy.data() ? std::move(copy) : std::move(spare);
}

} // namespace

double medianValue(const double* values, std::size_t n) {
    if (n <= 1)
        return values[0];
    return medianOfSorted(sortedCopy(values, n).data(), n);
}

double modeValue(const double* values, std::size_t n) {
    if (n <= 1)
        return values[0];
    return modeOfSorted(values, sortedCopy(values, n).data(), n);
}

void sortValues(double* values, std::size_t n) {
    if (n > 1)
        quickSortRange(values, 0, std::ptrdiff_t(n) - 1);
}

namespace {

// Partitions around the middle entry. The recursion takes the smaller part
// and the loop the larger, so the stack stays shallow; an input on which the
// middle entry keeps being an extreme (values rising then falling) would still
// take n * n / 4 steps, so once a range has been split more often than a
// balanced sort would need, it is finished as a heap.
void sortRange(double* values, std::ptrdiff_t lo, std::ptrdiff_t hi, int splitsLeft) {
    while (lo < hi) {
        if (splitsLeft-- == 0) {
            std::make_heap(values + lo, values + hi + 1);
            std::sort_heap(values + lo, values + hi + 1);
            return;
        }
        const double pivot = values[lo + (hi - lo) / 2];
        std::ptrdiff_t i = lo, j = hi;
        do {
            while (values[i] < pivot && i < hi)
                ++i;
            while (pivot < values[j] && j > lo)
                --j;
            if (i <= j) {
                std::swap(values[i], values[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - lo < hi - i) {
            if (lo < j)
                sortRange(values, lo, j, splitsLeft);
            lo = i;
        } else {
            if (i < hi)
                sortRange(values, i, hi, splitsLeft);
            hi = j;
        }
    }
}

} // namespace

void quickSortRange(double* values, std::ptrdiff_t lo, std::ptrdiff_t hi) {
    if (lo >= hi)
        return;
    sortRange(values, lo, hi, 2 * int(std::log2(double(hi - lo + 1))) + 4);
}

QString figureText(double value) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.15G", value);
    return QString::fromLatin1(buffer, n);
}

QString figureCaption(int figure) {
    static const char16_t* const captions[FigureCount] = {
        u"最小值", u"最大值", u"平均值",   u"方差",   u"标准差",
        u"中值",   u"众数",   u"记录数目", u"累加和",
    };
    return figure >= 0 && figure < FigureCount ? QString::fromUtf16(captions[figure]) : QString();
}

FigureChoice defaultFigureChoice() {
    FigureChoice c{};
    c[Minimum] = c[Maximum] = c[Mean] = c[Count] = true;
    return c;
}

namespace {

// A cell with no text holds no value (a null): it is missing, not 0.
bool isMissing(std::string_view cell) {
    return std::all_of(cell.begin(), cell.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// The number of a shown cell. A value at the end of the range is shown rounded
// to 15 digits, which reads back as infinite; it stands for the largest
// finite value.
double shownNumber(std::string_view cell) {
    const double x = leadingNumber(cell);
    return std::isinf(x) ? std::copysign(std::numeric_limits<double>::max(), x) : x;
}

// The figures of a column's first to last - 1 entries, whose values
// valueOf(entry, value) gives (false for an entry without a value), under the
// column's heading.
template <typename ValueOf>
std::optional<ColumnStatistics> statistics(int first, int last, const QString& heading,
                                           const FigureChoice& chosen, const ValueOf& valueOf) {
    if (last - first < 2)
        return std::nullopt;
    ColumnBuffer<double> values;
    reserveColumn(values, std::size_t(last - first));
    std::size_t missing = 0;
    for (int row = first; row < last; ++row) {
        double value = 0;
        if (valueOf(row, value))
            values.push_back(value);
        else
            ++missing;
    }
    const std::size_t n = values.size();

    ColumnStatistics result;
    result.caption = QStringLiteral("字段 ") + heading + QStringLiteral(" 参数统计结果");
    result.missing = missing;
    double figures[FigureCount] = {};
    if (n > 0) {
        figures[Mean] = meanMinMax(values.data(), n, figures[Minimum], figures[Maximum]);
        if (chosen[Variance] || chosen[StandardDeviation]) {
            figures[Variance] = sampleVariance(values.data(), n, figures[Mean]);
            figures[StandardDeviation] = std::sqrt(figures[Variance]);
        }
        if (chosen[Median] || chosen[Mode]) {
            // One sorted copy serves both.
            const ColumnBuffer<double> sorted = sortedCopy(values.data(), n);
            figures[Median] = medianOfSorted(sorted.data(), n);
            figures[Mode] = modeOfSorted(values.data(), sorted.data(), n);
        }
        if (chosen[Sum])
            for (double x : values)
                figures[Sum] += x;
    }
    for (int f = 0; f < FigureCount; ++f) {
        if (!chosen[std::size_t(f)])
            continue;
        if (f == Count)
            result.texts[std::size_t(f)] = QString::number(qulonglong(n));
        else if (n > 0 || f == Sum)
            result.texts[std::size_t(f)] = figureText(figures[f]);
    }
    return result;
}

// A stored value as the figures take it: numbers as stored, Yes/No as 1 and
// 0, other values by the leading number of their shown text; false for none.
bool storedNumber(const CellValue& stored, std::string& scratch, double& value) {
    switch (stored.kind) {
    case CellValue::Kind::Null:
        return false;
    case CellValue::Kind::YesNo:
        value = stored.integer != 0 ? 1 : 0;
        return true;
    case CellValue::Kind::Text:
        if (isMissing(stored.bytes))
            return false;
        value = shownNumber(stored.bytes);
        return true;
    default:
        if (stored.isNumber()) {
            value = stored.number();
            return true;
        }
        scratch.clear();
        appendCellText(scratch, stored);
        value = shownNumber(scratch);
        return true;
    }
}

} // namespace

std::optional<ColumnStatistics> columnStatistics(const Grid& grid, int col,
                                                 const FigureChoice& chosen) {
    return statistics(1, grid.rows(), grid.textMatrix(0, col), chosen,
                      [&grid, col](int row, double& value) {
                          std::string scratch;
                          const std::string_view cell = grid.cell(row, col, scratch);
                          if (isMissing(cell))
                              return false;
                          value = shownNumber(cell);
                          return true;
                      });
}

std::optional<ColumnStatistics> columnStatistics(const TableView& view, int col,
                                                 const FigureChoice& chosen) {
    const Grid& grid = view.grid;
    const TableDocument& document = view.document();
    const int field = col - 1;
    std::string scratch;
    return statistics(1, grid.rows(), grid.textMatrix(0, col), chosen, [&](int row, double& value) {
        return storedNumber(document.cell(grid.rowRecord(row), field), scratch, value);
    });
}

std::optional<ColumnStatistics> columnStatistics(const CellColumn& column, const QString& heading,
                                                 const FigureChoice& chosen) {
    std::string scratch;
    return statistics(0, int(column.size()), heading, chosen, [&](int row, double& value) {
        return storedNumber(column.at(std::size_t(row)), scratch, value);
    });
}

} // namespace morvane::stats
