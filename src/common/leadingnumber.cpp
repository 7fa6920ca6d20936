#include "common/leadingnumber.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace morvane {

namespace {

bool skipped(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

template <typename Char> double parse(const Char* p, const Char* end) {
    // Gather the characters that make up the number, without the blanks, then
    // let strtod read them; it agrees with the rule on everything it accepts.
    auto next = [&]() -> char32_t {
        while (p < end && skipped(char32_t(*p)))
            ++p;
        return p < end ? char32_t(*p) : 0;
    };

    if (char32_t c = next(); c == '&') {
        ++p;
        char32_t kind = next();
        int base = (kind == 'h' || kind == 'H') ? 16 : (kind == 'o' || kind == 'O') ? 8 : 0;
        if (base == 0)
            return 0;
        ++p;
        double v = 0;
        for (char32_t d = next(); d; d = next()) {
            int digit = -1;
            if (d >= '0' && d <= '9')
                digit = int(d - '0');
            else if (base == 16 && d >= 'a' && d <= 'f')
                digit = int(d - 'a' + 10);
            else if (base == 16 && d >= 'A' && d <= 'F')
                digit = int(d - 'A' + 10);
            if (digit < 0 || digit >= base)
                break;
            v = v * base + digit;
            ++p;
        }
        return v;
    }

    std::string buf;
    char32_t c = next();
    if (c == '+' || c == '-') {
        buf += char(c);
        ++p;
        c = next();
    }
    bool digits = false;
    bool point = false;
    for (;; c = next()) {
        if (c >= '0' && c <= '9') {
            buf += char(c);
            digits = true;
        } else if (c == '.' && !point) {
            buf += '.';
            point = true;
        } else {
            break;
        }
        ++p;
    }
    if (!digits)
        return 0;
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
        ++p;
        std::string exponent = "e";
        char32_t s = next();
        if (s == '+' || s == '-') {
            exponent += char(s);
            ++p;
            s = next();
        }
        bool expDigits = false;
        for (; s >= '0' && s <= '9'; s = next()) {
            exponent += char(s);
            expDigits = true;
            ++p;
        }
        if (expDigits)
            buf += exponent;
    }
    // from_chars reads the same digits several times faster than strtod; it
    // leaves out of range values (1e999) to strtod, which gives infinity.
    const char* first = buf.data();
    if (*first == '+')
        ++first;
    double value = 0;
    const auto r = std::from_chars(first, buf.data() + buf.size(), value);
    if (r.ec != std::errc() || r.ptr != buf.data() + buf.size())
        return std::strtod(buf.c_str(), nullptr);
    return value;
}

} // namespace

double leadingNumber(QStringView text) {
    return parse(text.utf16(), text.utf16() + text.size());
}

double leadingNumber(std::string_view utf8) {
    // Most texts read are numbers as the program writes them, which from_chars
    // reads whole and alike; the rule's blanks, "+", "D" exponents, "&H" and
    // trailing text take the long way. A leading digit or point keeps out the
    // "inf" and "nan" that from_chars would read and the rule does not.
    if (!utf8.empty()) {
        const char* end = utf8.data() + utf8.size();
        const char* digits = utf8.data() + (utf8.front() == '-' ? 1 : 0);
        if (digits < end && ((*digits >= '0' && *digits <= '9') || *digits == '.')) {
            double value = 0;
            const auto r = std::from_chars(utf8.data(), end, value);
            if (r.ec == std::errc() && r.ptr == end)
                return value;
        }
    }
    // Multi-byte UTF-8 sequences never fit the rule, so the bytes can be read
    // one at a time: any byte >= 0x80 stops the number.
    const auto* begin = reinterpret_cast<const unsigned char*>(utf8.data());
    return parse(begin, begin + utf8.size());
}

} // namespace morvane
