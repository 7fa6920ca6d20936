/*
 * Turns stored values into numbers and text, and stored date text into seconds, using integer
 * calendar arithmetic. parseStoredDate checks the layout, reads the fields with digitsAt, has
 * isValidDate judge the day and lets dateSeconds combine them through julianDay. appendCellText
 * goes the other way for dates, splitting the seconds into a day for civilDate and a time of day;
 * cellText and cellQText wrap it. The two calendar functions must stay exact inverses, or a date
 * would change between reading and display.
 */
#include "common/cellvalue.h"

#include "common/valuetext.h"

#include <QByteArrayView>
#include <charconv>

namespace morvane {

namespace {

// The Julian day of a day of the (proleptic) Gregorian calendar, as
// QDate::toJulianDay gives it, and back, by arithmetic alone: a large table
// reads a million of them.
std::int64_t julianDay(int y, int m, int d) {
    // January and February count as months 10 and 11 of the previous year, which then starts in
    // March and ends with any leap day. 2000-02-29 gives year 1999, day of year 365 and day
    // 146096, the last of its 400-year era.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // belongs to era -1, and yearOfEra stays within 0 to 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    constexpr std::int64_t UnixEpochJulianDay = 2440588; // 1970-01-01
    return std::int64_t(era) * 146097 + dayOfEra - 719468 + UnixEpochJulianDay;
}

void civilDate(std::int64_t jd, int& y, int& m, int& d) {
    const std::int64_t z = jd - 2440588 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days passed so far before dividing by 365. The last term keeps day
    // 146096, the era's final leap day, in year 399 instead of 400.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    d = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yearOfEra + era * 400 + (m <= 2 ? 1 : 0));
}

void appendDigits(std::string& out, int value, int width) {
    // Filled from the right, so 7 at width 2 becomes "07"; width may not exceed the 8 bytes here.
    char buf[8];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        buf[i] = char('0' + value % 10);
    out.append(buf, std::size_t(width));
}

void appendHex(std::string& out, std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    out += "0x";
    for (const char c : bytes) {
        // A plain char may be signed; 0xFF would then shift to a negative index.
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0xf];
    }
}

} // namespace

int digitsAt(std::string_view s, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool isValidDate(int y, int m, int d) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes the table, and the -1 that digitsAt gives for a
    // non-digit fails here too.
    if (y < 1 || m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= (m == 2 && leap ? 29 : days[m - 1]);
}

double CellValue::number() const {
    switch (kind) {
    case Kind::Integer:
    case Kind::YesNo:
        return double(integer);
    case Kind::Double:
    case Kind::Single:
        return real;
    case Kind::Currency: {
        // Up to 2^53 both the count and 10000 are exact doubles, so their
        // quotient is rounded once, to the double nearest the amount. Beyond,
        // dividing a rounded count would round twice; reading the exact
        // decimal rounds once.
        constexpr std::int64_t exactCounts = std::int64_t(1) << 53;
        if (integer >= -exactCounts && integer <= exactCounts)
            return double(integer) / 10000.0;
        std::string text;
        appendCurrencyText(text, integer);
        double v = 0;
        std::from_chars(text.data(), text.data() + text.size(), v);
        return v;
    }
    default:
        return 0;
    }
}

std::int64_t dateSeconds(int year, int month, int day, int hour, int minute, int second) {
    return julianDay(year, month, day) * SecondsPerDay + hour * 3600 + minute * 60 + second;
}

bool parseStoredDate(std::string_view s, std::int64_t& seconds) {
    // The length test comes first: it keeps the fixed indexes below, and the digitsAt reads,
    // inside the text.
    if ((s.size() != 10 && s.size() != 19) || s[4] != '-' || s[7] != '-')
        return false;
    const int y = digitsAt(s, 0, 4), m = digitsAt(s, 5, 2), d = digitsAt(s, 8, 2);
    if (!isValidDate(y, m, d))
        return false;
    if (s.size() == 10) {
        seconds = dateSeconds(y, m, d);
        return true;
    }
    if (s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return false;
    const int h = digitsAt(s, 11, 2), mi = digitsAt(s, 14, 2), se = digitsAt(s, 17, 2);
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59)
        return false;
    seconds = dateSeconds(y, m, d, h, mi, se);
    return true;
}

void appendCellText(std::string& out, const CellValue& v) {
    using Kind = CellValue::Kind;
    switch (v.kind) {
    case Kind::Null:
        return;
    case Kind::Integer: {
        // The longest value, the minimum with its sign, takes 20 characters, so the conversion
        // cannot run out of room.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v.integer);
        out.append(buf, r.ptr);
        return;
    }
    case Kind::YesNo:
        out += v.integer != 0 ? "True" : "False";
        return;
    case Kind::Currency:
        appendCurrencyText(out, v.integer);
        return;
    case Kind::Double:
        appendDoubleText(out, v.real);
        return;
    case Kind::Single:
        appendSingleText(out, float(v.real));
        return;
    case Kind::Date: {
        std::int64_t day = v.integer / SecondsPerDay;
        std::int64_t second = v.integer % SecondsPerDay;
        // A remainder takes the sign of the dividend, so seconds before day 0 are moved into the
        // day before: -1 becomes day -1, second 86399.
        if (second < 0) {
            second += SecondsPerDay;
            --day;
        }
        int y = 0, m = 0, d = 0;
        civilDate(day, y, m, d);
        appendDigits(out, y, 4);
        out += '-';
        appendDigits(out, m, 2);
        out += '-';
        appendDigits(out, d, 2);
        // Midnight is left out, so a date stored without a time reads back in the same
        // 10-character form.
        if (second != 0) {
            out += ' ';
            appendDigits(out, int(second / 3600), 2);
            out += ':';
            appendDigits(out, int(second / 60 % 60), 2);
            out += ':';
            appendDigits(out, int(second % 60), 2);
        }
        return;
    }
    case Kind::Text:
        out.append(v.bytes);
        return;
    case Kind::Bytes:
        appendHex(out, v.bytes);
        return;
    }
}

std::string cellText(const CellValue& value) {
    std::string s;
    appendCellText(s, value);
    return s;
}

QString cellQText(const CellValue& value) {
    const std::string s = cellText(value);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace morvane
