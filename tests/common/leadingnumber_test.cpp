#include "common/leadingnumber.h"

#include <QString>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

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
        // Beyond the range of a double: infinity, or zero.
        {"1e999", HUGE_VAL},
        {"-1e999", -HUGE_VAL},
        {"1e-999", 0},
        {"1.", 1},
        // Words that other number readers take for numbers.
        {"inf", 0},
        {"-inf", 0},
        {"nan", 0},
        {"-nan", 0},
        {"0x10", 0},
        {"-0x1p3", 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(leadingNumber(std::string_view(c.text)), c.value) << c.text;
        EXPECT_DOUBLE_EQ(leadingNumber(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

// The digits are read exactly as strtod reads them, to the last bit.
TEST(LeadingNumber, SameValueAsStrtod) {
    std::mt19937_64 random(1214);
    for (int i = 0; i < 200000; ++i) {
        std::string text = std::to_string(random() % 1000000000);
        text.insert(random() % (text.size() + 1), ".");
        if (i % 3 == 0)
            text += "e" + std::to_string(int(random() % 600) - 300);
        if (i % 2)
            text.insert(0, "-");
        const double expected = std::strtod(text.c_str(), nullptr);
        const double got = leadingNumber(std::string_view(text));
        ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << text;
    }
}
