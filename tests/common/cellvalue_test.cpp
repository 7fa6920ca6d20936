/*
 * Checks how cell values turn into text, how stored date text turns back into a count of seconds,
 * and how currency becomes a double. Both tests run tables through cellText. The first compares
 * with fixed strings and parses the date rows back; the second uses the currency text itself as
 * the exact amount that number() has to match.
 */
#include "common/cellvalue.h"

#include <cfloat>
#include <charconv>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace morvane;
using Kind = CellValue::Kind;

namespace {

// One rule shows every stored value; dates read back from their text.
TEST(CellValue, ShownText) {
    // Currency is held as a count of ten-thousandths, so 125000 is 12.5 with the trailing zeros
    // left out. INT64_MIN is in the table because its positive counterpart does not fit in 64
    // bits. A date at midnight shows no time part.
    struct Case {
        CellValue value;
        const char* shown;
    } cases[] = {
        {CellValue::null(), ""},
        {CellValue::ofInteger(-42), "-42"},
        {CellValue::ofInteger(-1, Kind::YesNo), "True"},
        {CellValue::ofInteger(0, Kind::YesNo), "False"},
        {CellValue::ofInteger(INT64_MIN, Kind::Currency), "-922337203685477.5808"},
        {CellValue::ofInteger(125000, Kind::Currency), "12.5"},
        {CellValue::ofReal(0.1 + 0.2), "0.3"},
        {CellValue::ofReal(DBL_MAX), "1.79769313486232E+308"},
        {CellValue::ofReal(double(0.15f), Kind::Single), "0.15"},
        {CellValue::ofInteger(dateSeconds(100, 1, 1), Kind::Date), "0100-01-01"},
        {CellValue::ofInteger(dateSeconds(9999, 12, 31, 23, 59, 59), Kind::Date),
         "9999-12-31 23:59:59"},
        {CellValue::ofInteger(dateSeconds(1899, 12, 30, 0, 0, 1), Kind::Date),
         "1899-12-30 00:00:01"},
        {CellValue::ofBytes("中文"), "中文"},
        {CellValue::ofBytes(std::string_view("\0\xff", 2), Kind::Bytes), "0x00FF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cellText(c.value), c.shown);
        std::int64_t seconds = 0;
        if (c.value.kind == Kind::Date) {
            // A failed parse ends the test here, since the comparison below needs the seconds it
            // delivers.
            ASSERT_TRUE(parseStoredDate(c.shown, seconds)) << c.shown;
            EXPECT_EQ(seconds, c.value.integer) << c.shown;
        }
    }
    // Parsing is strict: 2021 has no 29 February, month and day need two digits, hour 24 does not
    // exist, and a blank, not a T, parts date and time.
    std::int64_t seconds = 0;
    for (const char* notStored :
         {"2021-02-29", "2020-1-2", "2020-01-02 24:00:00", "2020-01-02T10:00:00"})
        EXPECT_FALSE(parseStoredDate(notStored, seconds)) << notStored;
    // Currency as a double: the nearest to the exact amount.
    EXPECT_EQ(CellValue::ofInteger(INT64_MAX, Kind::Currency).number(), 922337203685477.625);
}

// Currency as a double is the double nearest its exact decimal amount, on
// either side of 2^53 ten-thousandths (where the quick division stops), for
// amounts of every size.
TEST(CellValue, CurrencyNumberIsTheNearestDouble) {
    // 9007199254740992 is 2^53. Beyond it a count may have no exact double: 9007199254740993 would
    // be rounded once on conversion and again by the division.
    std::vector<std::int64_t> counts = {0,
                                        1,
                                        -1,
                                        5,
                                        15,
                                        1005,
                                        125000,
                                        9007199254740991,
                                        9007199254740992,
                                        9007199254740993,
                                        -9007199254740993,
                                        INT64_MIN,
                                        INT64_MAX - 1};
    // The fixed seed makes each run test the same counts. It must not be zero, because the shifts
    // and xors below would then yield zero for ever.
    std::uint64_t seed = 0x9E3779B97F4A7C15u;
    for (int k = 0; k < 20000; ++k) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        // Counts of 1 to 63 bits, either sign.
        const int bits = 1 + k % 63;
        // The shift runs from 63 down to 1, so it stays below the width of the type and the result
        // is never negative. Negating it therefore cannot overflow.
        const auto count = std::int64_t(seed >> (64 - bits));
        counts.push_back(k % 2 ? -count : count);
    }
    for (const std::int64_t count : counts) {
        const std::string text = cellText(CellValue::ofInteger(count, Kind::Currency));
        double nearest = 0;
        // from_chars rounds decimal text to the nearest double whatever the locale, which makes it
        // the yardstick for number().
        std::from_chars(text.data(), text.data() + text.size(), nearest);
        EXPECT_EQ(CellValue::ofInteger(count, Kind::Currency).number(), nearest) << text;
    }
}

} // namespace
