/*
 * Checks the mapping between field type names and numeric codes in both directions, the names
 * offered for a new field, the default size of a type and whether it can be edited, and the
 * reading of a typed size. Each test runs through a table of cases and shares no state with the
 * others. Unknown input falls back to Text, code 10, in both directions.
 */
#include "db/fieldtypes.h"

#include <gtest/gtest.h>

using namespace morvane;

// Case is ignored but spaces count: "tImE" gives 22, while " Long", "Long " and the prefix "Lon"
// fall back to 10.
TEST(FieldTypes, CodeOfName) {
    struct Case {
        const char16_t* name;
        int code;
    } cases[] = {
        {u"Boolean", 1},  {u"BYTE", 2},   {u"integer", 3}, {u"Long", 4},   {u"currency", 5},
        {u"Single", 6},   {u"DOUBLE", 7}, {u"Date", 8},    {u"binary", 9}, {u"TEXT", 10},
        {u"Text", 10},    {u"text", 10},  {u"Memo", 12},   {u"Time", 22},  {u"tImE", 22},
        {u"Decimal", 10}, {u"", 10},      {u" Long", 10},  {u"Long ", 10}, {u"Lon", 10},
        {u"日期", 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fieldTypeCode(c.name), c.code) << QString::fromUtf16(c.name).toStdString();
}

// The trip is not always reversible: 11 reads as Text, and Text gives 10.
TEST(FieldTypes, NameOfCode) {
    struct Case {
        int code;
        const char* name;
    } cases[] = {
        {1, "Boolean"}, {2, "Byte"},   {3, "Integer"}, {4, "Long"},   {5, "Currency"},
        {6, "Single"},  {7, "Double"}, {8, "Date"},    {9, "Binary"}, {10, "Text"},
        {12, "Memo"},   {22, "Time"},  {11, "Text"},   {13, "Text"},  {15, "Text"},
        {21, "Text"},   {0, "Text"},   {-1, "Text"},   {23, "Text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fieldTypeName(c.code), QString::fromLatin1(c.name)) << c.code;
}

// The list is compared in order. Time is absent from it, though code 22 has a name and a size.
TEST(FieldTypes, OfferedNamesAndSizes) {
    EXPECT_EQ(offeredFieldTypeNames(),
              (QStringList{"Boolean", "Byte", "Integer", "Long", "Currency", "Single", "Double",
                           "Date", "Text", "Binary", "Memo"}));
    struct Case {
        int code;
        int size;
        bool editable;
    } cases[] = {{1, 1, false},  {2, 1, false}, {3, 2, false},  {4, 4, false},
                 {5, 8, false},  {6, 4, false}, {7, 8, false},  {8, 8, false},
                 {10, 50, true}, {9, 0, false}, {12, 0, false}, {22, 8, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(defaultFieldSize(c.code), c.size) << c.code;
        EXPECT_EQ(fieldSizeEditable(c.code), c.editable) << c.code;
    }
}

// Half rounds up (12.5 gives 13), inner spaces are dropped, "&H" reads as hexadecimal, and results
// are clamped to -32768 to 32767.
TEST(FieldTypes, SizeFromTheSizeBox) {
    struct Case {
        const char16_t* text;
        int size;
    } cases[] = {
        {u"50", 50},       {u"12.7", 13},     {u"12.4", 12},     {u"12.5", 13}, {u"8kg", 8},
        {u" 3 0", 30},     {u"&H10", 16},     {u"", 0},          {u"abc", 0},   {u"-2", -2},
        {u"99999", 32767}, {u"-1e9", -32768}, {u"1e999", 32767},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fieldSizeFromText(c.text), c.size) << QString::fromUtf16(c.text).toStdString();
}
