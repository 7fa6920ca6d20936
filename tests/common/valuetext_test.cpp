/*
 * Checks how doubles, floats, currency amounts and dates become text, and how text and serial day
 * numbers become dates. Where there are many cases, a local table of inputs and expected results
 * runs through one loop, and a failure prints the row's input or expected text so that the row can
 * be found. The last test compares the two appending functions with printf on random values
 * instead. The tests share nothing, so they can run in any order.
 */
#include "common/valuetext.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

using namespace morvane;

// Doubles get 15 significant digits, which hides binary noise: 0.1 + 0.2 is 0.30000000000000004
// and reads 0.3. Exponent form starts once the exponent reaches the digit count, so 1e15 switches
// while 123456789012345 does not, and below 1e-4 at the small end.
TEST(ValueText, Numbers) {
    struct DoubleCase {
        double value;
        const char* text;
    } doubles[] = {
        {0, "0"},
        {-0.0, "0"},
        {1.5, "1.5"},
        {-2, "-2"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345, "123456789012345"},
        {1e15, "1E+15"},
        {1.5e20, "1.5E+20"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
    };
    for (const auto& c : doubles)
        EXPECT_EQ(doubleText(c.value), QString::fromLatin1(c.text)) << c.text;

    // Floats get seven digits: 16777216 has eight, so it is rounded and takes the exponent form.
    // Widened to double and given 15 digits, 0.15f would show its binary error instead of 0.15.
    struct SingleCase {
        float value;
        const char* text;
    } singles[] = {{0.15f, "0.15"}, {1.1f, "1.1"}, {16777216.0f, "1.677722E+07"}, {-2.5f, "-2.5"}};
    for (const auto& c : singles)
        EXPECT_EQ(singleText(c.value), QString::fromLatin1(c.text)) << c.text;

    struct CurrencyCase {
        // Amounts are whole counts of 1/10000, so 12345 stands for 1.2345, and trailing zeros are
        // dropped. The lowest value has no positive counterpart in 64 bits, so negating it to
        // format its digits would overflow.
        qint64 tenThousandths;
        const char* text;
    } currencies[] = {
        {0, "0"},
        {10000, "1"},
        {12345, "1.2345"},
        {15000, "1.5"},
        {-5000, "-0.5"},
        {1, "0.0001"},
        {std::numeric_limits<qint64>::max(), "922337203685477.5807"},
        {std::numeric_limits<qint64>::min(), "-922337203685477.5808"},
    };
    for (const auto& c : currencies)
        EXPECT_EQ(currencyText(c.tenThousandths), QString::fromLatin1(c.text)) << c.text;
}

TEST(ValueText, DateTextShowsTimeOnlyWhenThereIsOne) {
    EXPECT_EQ(dateText(QDateTime(QDate(2005, 3, 4), QTime(0, 0))), QStringLiteral("2005-03-04"));
    EXPECT_EQ(dateText(QDateTime(QDate(2005, 3, 4), QTime(9, 5, 7))),
              QStringLiteral("2005-03-04 09:05:07"));
    EXPECT_EQ(dateText(QDateTime()), QString());
}

// Year-first dates take three separators, month-first ones the slash: 3/4/2005 is 4 March, and
// 13/1/2005 is refused rather than read with day and month swapped. Two-digit years turn at 30: 29
// is 2029 and 30 is 1930. A time alone lands on 1899-12-30, the zero day of the serial dates.
TEST(ValueText, ParseDateText) {
    struct Case {
        const char16_t* text;
        QDateTime expected; // invalid: no date
    } cases[] = {
        {u"2005-03-04", QDateTime(QDate(2005, 3, 4), QTime(0, 0))},
        {u"2005/3/4", QDateTime(QDate(2005, 3, 4), QTime(0, 0))},
        {u"2005.03.04", QDateTime(QDate(2005, 3, 4), QTime(0, 0))},
        {u"  2005-03-04  ", QDateTime(QDate(2005, 3, 4), QTime(0, 0))},
        {u"2005-03-04 10:30", QDateTime(QDate(2005, 3, 4), QTime(10, 30))},
        {u"2005-03-04 10:30:15", QDateTime(QDate(2005, 3, 4), QTime(10, 30, 15))},
        {u"2005-03-04T10:30:15", QDateTime(QDate(2005, 3, 4), QTime(10, 30, 15))},
        {u"3/4/2005", QDateTime(QDate(2005, 3, 4), QTime(0, 0))},
        {u"12/31/2005 23:59:59", QDateTime(QDate(2005, 12, 31), QTime(23, 59, 59))},
        {u"05-03-04", QDateTime(QDate(2005, 3, 4), QTime(0, 0))},
        {u"29-1-1", QDateTime(QDate(2029, 1, 1), QTime(0, 0))},
        {u"30-1-1", QDateTime(QDate(1930, 1, 1), QTime(0, 0))},
        {u"10:30", QDateTime(QDate(1899, 12, 30), QTime(10, 30))},
        {u"", QDateTime()},
        {u"   ", QDateTime()},
        {u"abc", QDateTime()},
        {u"2005", QDateTime()},
        {u"2005-02-30", QDateTime()},
        {u"2005-13-01", QDateTime()},
        {u"2005-03-04 25:00", QDateTime()},
        {u"2005-03-04 10:60", QDateTime()},
        {u"2005-03-04 x", QDateTime()},
        {u"13/1/2005", QDateTime()},
    };
    for (const auto& c : cases) {
        const auto parsed = parseDateText(c.text);
        if (c.expected.isValid()) {
            ASSERT_TRUE(parsed.has_value()) << QString::fromUtf16(c.text).toStdString();
            EXPECT_EQ(*parsed, c.expected) << QString::fromUtf16(c.text).toStdString();
        } else {
            EXPECT_FALSE(parsed.has_value()) << QString::fromUtf16(c.text).toStdString();
        }
    }
}

TEST(ValueText, SerialDates) {
    struct Case {
        double serial;
        QDateTime date;
    } cases[] = {
        {0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {0.25, QDateTime(QDate(1899, 12, 30), QTime(6, 0))},
        {1, QDateTime(QDate(1899, 12, 31), QTime(0, 0))},
        {38415.5, QDateTime(QDate(2005, 3, 4), QTime(12, 0))},
        {-1, QDateTime(QDate(1899, 12, 29), QTime(0, 0))},
        // Before the zero day the fraction still counts forward from the day.
        {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {-2.75, QDateTime(QDate(1899, 12, 28), QTime(18, 0))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateFromSerial(c.serial), c.date) << c.serial;
        // The way back must treat the sign the same: 29 December 1899 at 06:00 is -1.25, where
        // adding the fraction to the day would give -0.75.
        EXPECT_DOUBLE_EQ(serialFromDate(c.date), c.serial) << c.serial;
    }
    // A time that rounds up to midnight moves to the next day.
    EXPECT_EQ(dateFromSerial(1.9999999), QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
    // The first and last days of the years 100 to 9999; anything beyond is no date.
    EXPECT_EQ(dateFromSerial(-657434), QDateTime(QDate(100, 1, 1), QTime(0, 0)));
    EXPECT_EQ(dateFromSerial(2958465.5), QDateTime(QDate(9999, 12, 31), QTime(12, 0)));
    // NaN fails every comparison, so a range check that only looks for values too low or too high
    // would let it through.
    for (double outside : {-657435.0, 2958466.0, 1e300, -1e300, std::nan(""), HUGE_VAL})
        EXPECT_FALSE(dateFromSerial(outside).isValid()) << outside;
}

// The number texts agree with printf's "%.15G" and "%.7G" (negative zero read
// as 0) on millions of values: every bit pattern is as likely as any other,
// and so is every magnitude of ordinary numbers.
TEST(ValueText, NumberTextsAgreeWithPrintf) {
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> exponent(-30, 30);
    auto printfText = [](double v, int digits) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*G", digits, v);
        std::string s = buf;
        return s == "-0" ? std::string("0") : s;
    };
    std::string got;
    int mismatches = 0;
    // Each round takes one of three kinds of value by i % 3. The loop gives up at five mismatches,
    // so a broken formatter does not flood the log.
    for (int i = 0; i < 3000000 && mismatches < 5; ++i) {
        double d;
        float f;
        if (i % 3 == 0) {
            const quint64 bits = random();
            std::memcpy(&d, &bits, sizeof d);
            if (!std::isfinite(d))
                continue;
            f = float(d);
        } else if (i % 3 == 1) {
            d = std::pow(10.0, exponent(random)) * (i % 4 == 1 ? 1 : -1);
            f = float(d);
        } else {
            // Numbers as people type them, of 1 to 17 digits, whose texts are
            // mostly written from their shortest digits; their nearest floats
            // too, and some just below a power of ten.
            std::string typed = (i % 4 == 0 ? "-" : "") + std::to_string(random() % 10);
            const int more = int(random() % 17);
            for (int k = 0; k < more; ++k)
                typed += char('0' + random() % 10);
            // Replaces the digits and the sign with 2 to 17 nines: 9999999999999999 has 16, so
            // rounding to 15 carries into a new power of ten.
            if (i % 7 == 0)
                typed = std::string(std::size_t(2 + random() % 16), '9');
            typed += "e" + std::to_string(int(random() % 60) - 30);
            d = std::strtod(typed.c_str(), nullptr);
            // Read from the text and not from d, so that the value is rounded once.
            f = std::strtof(typed.c_str(), nullptr);
        }
        got.clear();
        appendDoubleText(got, d);
        if (got != printfText(d, 15)) {
            ADD_FAILURE() << got << " vs " << printfText(d, 15);
            ++mismatches;
        }
        // A finite double can be too large for a float; by now its own text has been checked.
        if (!std::isfinite(f))
            continue;
        got.clear();
        appendSingleText(got, f);
        if (got != printfText(double(f), 7)) {
            ADD_FAILURE() << got << " vs " << printfText(double(f), 7);
            ++mismatches;
        }
    }
}
