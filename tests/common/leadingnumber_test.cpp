#include "common/leadingnumber.h"

#include <QString>
#include <gtest/gtest.h>

using namespace morvane;

TEST(LeadingNumber, Cases) {
    struct Case {
        const char* text; // UTF-8
        double value;
    } cases[] = {
        {"12.5kg", 12.5},
        {"2005-03-04", 2005},
        {"", 0},
        {"kg", 0},
        {"中12", 0},
        {"12千克", 12},
        {"42", 42},
        {"-7", -7},
        {"+7", 7},
        {".5", 0.5},
        {"-.5", -0.5},
        {"1.2.3", 1.2},
        {"1,000", 1},
        {".", 0},
        {"-", 0},
        {"--5", 0},
        {"+-5", 0},
        // Blanks, tabs and line feeds anywhere.
        {"  1 2 3", 123},
        {"1\t2\n3", 123},
        {"- 1 . 5", -1.5},
        {" \t\n", 0},
        // Exponent: E or D in either case, optional sign, digits.
        {"1e3", 1000},
        {"1E3", 1000},
        {"1d3", 1000},
        {"1.5D2", 150},
        {"2.5E-2", 0.025},
        {"2.5e+2x", 250},
        {"1 e 2", 100},
        {"1e", 1},
        {"1e+", 1},
        {"1ex", 1},
        {"1x3", 1},
        // Hexadecimal and octal.
        {"&H1F", 31},
        {"&hff", 255},
        {"& H 1 F", 31},
        {"&HFG", 15},
        {"&O17", 15},
        {"&o78", 7},
        {"&H", 0},
        {"&X1", 0},
        {"&", 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(leadingNumber(std::string_view(c.text)), c.value) << c.text;
        EXPECT_DOUBLE_EQ(leadingNumber(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}
