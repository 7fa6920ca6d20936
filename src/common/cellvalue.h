#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvane {

// One stored value as the records hold it: typed, never as display text.
// Dates are counted in seconds from the start of the Julian day 0, so that a
// day's number and its time of day are one integer and order as dates do.
struct CellValue {
    enum class Kind : std::uint8_t {
        Null,
        Integer,  // Byte, Integer, Long: `integer`
        YesNo,    // `integer`: 0 is False, anything else True
        Currency, // `integer`: ten-thousandths, exact
        Double,   // `real`
        Single,   // `real`, a value a float holds
        Date,     // `integer`: seconds, as above
        Text,     // `bytes`: UTF-8
        Bytes,    // `bytes`: shown in hexadecimal
    };

    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view bytes; // valid as long as what it was read from

    bool isNull() const { return kind == Kind::Null; }
    bool isNumber() const {
        return kind == Kind::Integer || kind == Kind::YesNo || kind == Kind::Currency ||
               kind == Kind::Double || kind == Kind::Single;
    }
    // The number as a double: Currency through its exact decimal text, so the
    // result is the double nearest to the amount. 0 for what is no number.
    double number() const;

    static CellValue null() { return {}; }
    static CellValue ofInteger(std::int64_t v, Kind kind = Kind::Integer) {
        CellValue c;
        c.kind = kind;
        c.integer = v;
        return c;
    }
    static CellValue ofReal(double v, Kind kind = Kind::Double) {
        CellValue c;
        c.kind = kind;
        c.real = v;
        return c;
    }
    static CellValue ofBytes(std::string_view v, Kind kind = Kind::Text) {
        CellValue c;
        c.kind = kind;
        c.bytes = v;
        return c;
    }
};

constexpr std::int64_t SecondsPerDay = 86400;

// A date's seconds (see CellValue) from its parts; nothing checked.
std::int64_t dateSeconds(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0);
// Reads "yyyy-MM-dd" or "yyyy-MM-dd hh:mm:ss" with a valid date and time, as
// the program stores dates, into seconds. False for anything else.
bool parseStoredDate(std::string_view text, std::int64_t& seconds);

// The one rule by which stored values read as text, wherever a value is
// drawn, printed, compared as shown or written as text: Double to 15
// significant digits, Single to 7, Currency exact, dates "yyyy-MM-dd" with
// " hh:mm:ss" when there is a time of day, Yes/No "True" or "False", bytes
// "0x" and hexadecimal, null empty.
void appendCellText(std::string& out, const CellValue& value);
std::string cellText(const CellValue& value);
QString cellQText(const CellValue& value);

// The number written by the n decimal digits at s[at], or -1 when any is not
// a digit. The caller makes sure the n bytes are there.
int digitsAt(std::string_view s, std::size_t at, std::size_t n);
// Whether y-m-d is a day of the (proleptic) Gregorian calendar.
bool isValidDate(int y, int m, int d);

} // namespace morvane
