#include "common/cellvalue.h"
#include "common/valuetext.h"
#include "engine/valuerules.h"
#include "exchange/labelledparts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace morvane::labelled {

// The Julian day of a day of the (proleptic) Gregorian calendar, as
// QDate::toJulianDay gives it, by arithmetic alone: a large export reads a
// million of them.
qint64 julianDay(int y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    constexpr qint64 unixEpochJulianDay = 2440588; // 1970-01-01
    return qint64(era) * 146097 + dayOfEra - 719468 + unixEpochJulianDay;
}

// False when the text is no date. A stored date is taken as it is.
bool cellDate(std::string_view s, const std::optional<CellValue>& stored, CellDate& date) {
    if (stored && stored->kind == CellValue::Kind::Date) {
        const std::int64_t day = stored->integer / SecondsPerDay;
        const std::int64_t second = stored->integer % SecondsPerDay;
        date = second < 0 ? CellDate{day - 1, int(second + SecondsPerDay)}
                          : CellDate{day, int(second)};
        return true;
    }
    if ((s.size() == 10 || s.size() == 19) && s[4] == '-' && s[7] == '-') {
        const int y = digitsAt(s, 0, 4), m = digitsAt(s, 5, 2), d = digitsAt(s, 8, 2);
        const bool valid = isValidDate(y, m, d);
        if (valid && s.size() == 10) {
            date = {julianDay(y, m, d), 0};
            return true;
        }
        if (valid && s[10] == ' ' && s[13] == ':' && s[16] == ':') {
            const int h = digitsAt(s, 11, 2), mi = digitsAt(s, 14, 2), se = digitsAt(s, 17, 2);
            if (h >= 0 && h < 24 && mi >= 0 && mi < 60 && se >= 0 && se < 60) {
                date = {julianDay(y, m, d), h * 3600 + mi * 60 + se};
                return true;
            }
        }
    }
    const auto parsed = parseDateText(QString::fromUtf8(s.data(), qsizetype(s.size())));
    if (!parsed)
        return false;
    date = {parsed->date().toJulianDay(), parsed->time().msecsSinceStartOfDay() / 1000};
    return true;
}

// A short decimal text read exactly without the general reader: its digits
// as a whole number (below 2^53) divided by a power of ten (exact up to
// 10^22) give the correctly rounded value, as the general reader would.
bool shortDecimal(std::string_view s, double& value) {
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = s.data();
    const char* const end = p + s.size();
    const bool negative = p < end && *p == '-';
    p += negative ? 1 : 0;
    const char* const first = p;
    const char* point = nullptr;
    quint64 mantissa = 0;
    for (; p < end; ++p) {
        const unsigned digit = unsigned((unsigned char)*p) - '0';
        if (digit < 10)
            mantissa = mantissa * 10 + digit;
        else if (*p == '.' && !point)
            point = p;
        else
            return false;
    }
    const ptrdiff_t digits = (end - first) - (point ? 1 : 0);
    if (digits <= 0 || digits > 15)
        return false;
    double v = double(qint64(mantissa));
    if (point && end - point > 1)
        v /= powers[end - point - 1];
    value = negative ? -v : v;
    return true;
}

// The value of a Yes/No text as the grid shows it. False for other texts.
// (A flag and a value rather than an optional: this is read for every cell of
// a Yes/No column, and the optional came back through memory.)
bool yesNoValue(std::string_view s, double& value) {
    if (s == "True")
        value = -1.0;
    else if (s == "False")
        value = 0.0;
    else
        return false;
    return true;
}

std::optional<double> cellNumber(std::string_view s, int type) {
    double v = 0;
    if (shortDecimal(s, v))
        return v;
    if (yesNoValue(s, v))
        return v;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && end == s.data() + s.size())
        return v;
    return engine::numberFromText(QString::fromUtf8(s.data(), qsizetype(s.size())), type);
}

// Digits after the decimal point that a number's text shows.
int shownDecimals(std::string_view s) {
    int decimals = 0;
    const size_t dot = s.find('.');
    const size_t exp = s.find_first_of("eEdD");
    const size_t mantissaEnd = exp == std::string_view::npos ? s.size() : exp;
    if (dot != std::string_view::npos && dot < mantissaEnd)
        decimals = int(mantissaEnd - dot - 1);
    if (exp != std::string_view::npos) {
        // The exponent's digits, if any follow ("True" ends with its e).
        const size_t digits = exp + 1 + (exp + 1 < s.size() && s[exp + 1] == '+' ? 1 : 0);
        int e = 0;
        std::from_chars(s.data() + digits, s.data() + s.size(), e);
        decimals -= e;
    }
    return std::clamp(decimals, 0, MostDecimals);
}

// A number written as the grid writes most: an optional minus, digits and at
// most one decimal point. Gives the characters before the point and the
// digits after it.
bool plainDecimal(std::string_view s, int& digits, int& decimals) {
    const size_t sign = !s.empty() && s[0] == '-' ? 1 : 0;
    size_t point = std::string_view::npos;
    for (size_t i = sign; i < s.size(); ++i) {
        if (unsigned((unsigned char)s[i]) - '0' < 10)
            continue;
        if (s[i] != '.' || point != std::string_view::npos)
            return false;
        point = i;
    }
    // At least one digit.
    if (s.size() - sign - (point == std::string_view::npos ? 0 : 1) == 0)
        return false;
    digits = int(point == std::string_view::npos ? s.size() : point);
    decimals = point == std::string_view::npos ? 0 : int(s.size() - point - 1);
    return true;
}

int integerDigits(double v) {
    double a = std::fabs(v);
    int digits = 1;
    // Most numbers are small: a few comparisons instead of a logarithm.
    for (; a >= 10 && digits < 16; a /= 10)
        ++digits;
    if (a >= 10)
        digits += int(std::floor(std::log10(a)));
    return digits + (v < 0 ? 1 : 0);
}

} // namespace morvane::labelled
