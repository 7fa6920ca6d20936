#include "common/cellvalue.h"

#include <cfloat>
#include <gtest/gtest.h>

using namespace morvane;
using Kind = CellValue::Kind;

namespace {

// One rule shows every stored value; dates read back from their text.
TEST(CellValue, ShownText) {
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
            ASSERT_TRUE(parseStoredDate(c.shown, seconds)) << c.shown;
            EXPECT_EQ(seconds, c.value.integer) << c.shown;
        }
    }
    std::int64_t seconds = 0;
    for (const char* notStored :
         {"2021-02-29", "2020-1-2", "2020-01-02 24:00:00", "2020-01-02T10:00:00"})
        EXPECT_FALSE(parseStoredDate(notStored, seconds)) << notStored;
    // Currency as a double: the nearest to the exact amount.
    EXPECT_EQ(CellValue::ofInteger(INT64_MAX, Kind::Currency).number(), 922337203685477.625);
}

} // namespace
