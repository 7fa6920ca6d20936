/*
 * Turns numbers, currency counts and dates into display text, and reads dates back from text or
 * from a day count. The append functions add to a string the caller owns, so many values can share
 * one buffer, and the QString versions wrap them with a fresh string. Doubles and singles go
 * through one formatter and differ only in digit count, while currency stays in integer
 * arithmetic. Both date readers report bad input through their result, an empty optional or an
 * invalid QDateTime.
 */
#include "common/valuetext.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace morvane {

namespace {

// "%.NG" drops trailing zeros and switches to the exponent form ("1.5E+20") only
// when the exponent is below -5 or not below the number of digits.
void appendG(std::string& out, double value, int digits) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Inf" : "Inf";
        return;
    }
    // std::to_chars in its general form gives the digits of printf's "%.*g"
    // at a fraction of its cost; only the exponent letter differs.
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
    auto n = r.ptr - buf;
    // Only negative zero prints as exactly "-0", since tiny negatives keep their digits in
    // exponent form.
    if (n == 2 && buf[0] == '-' && buf[1] == '0')
        n = 1, buf[0] = '0'; // negative zero reads as 0
    for (char* c = buf; c < r.ptr; ++c)
        if (*c == 'e')
            *c = 'E';
    out.append(buf, size_t(n));
}

} // namespace

void appendDoubleText(std::string& out, double value) {
    appendG(out, value, 15);
}

void appendSingleText(std::string& out, float value) {
    appendG(out, double(value), 7);
}

void appendCurrencyText(std::string& out, qint64 v) {
    bool negative = v < 0;
    // Negating in unsigned arithmetic keeps the lowest qint64 from overflowing. For -12500, mag is
    // 12500, whole 1 and frac 2500, which ends as "-1.25".
    quint64 mag = negative ? quint64(0) - quint64(v) : quint64(v);
    quint64 whole = mag / 10000;
    unsigned frac = unsigned(mag % 10000);
    if (negative)
        out += '-';
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, whole);
    out.append(buf, r.ptr);
    if (frac) {
        char f[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10),
                     char('0' + frac / 10 % 10), char('0' + frac % 10), 0};
        int len = 4;
        // Needs no bounds check: frac is not zero, so one of the four digits stops the loop.
        while (f[len - 1] == '0')
            --len;
        out += '.';
        out.append(f, size_t(len));
    }
}

QString doubleText(double value) {
    std::string s;
    appendDoubleText(s, value);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

QString singleText(float value) {
    std::string s;
    appendSingleText(s, value);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

QString currencyText(qint64 tenThousandths) {
    std::string s;
    appendCurrencyText(s, tenThousandths);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

QString dateText(const QDateTime& value) {
    if (!value.isValid())
        return {};
    if (value.time() == QTime(0, 0))
        return value.date().toString(u"yyyy-MM-dd");
    return value.toString(u"yyyy-MM-dd hh:mm:ss");
}

std::optional<QDateTime> parseDateText(QStringView text) {
    // Tried before mdy, so "1/2/24" reads as 2001-02-24. "1/2/2024" fails here because the day
    // takes at most two digits, and falls through to mdy.
    static const QRegularExpression ymd(
        QStringLiteral(R"(^\s*(\d{1,4})[-/.](\d{1,2})[-/.](\d{1,2})(?:[ T]+(.*?))?\s*$)"));
    static const QRegularExpression mdy(
        QStringLiteral(R"(^\s*(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(.*?))?\s*$)"));
    static const QRegularExpression hms(
        QStringLiteral(R"(^\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*$)"));

    auto timeOf = [](QStringView t, QTime& out) {
        if (t.isEmpty()) {
            out = QTime(0, 0);
            return true;
        }
        auto m = hms.match(t);
        if (!m.hasMatch())
            return false;
        out = QTime(m.capturedView(1).toInt(), m.capturedView(2).toInt(),
                    m.capturedView(3).isEmpty() ? 0 : m.capturedView(3).toInt());
        return out.isValid();
    };

    int y = 0, mo = 0, d = 0;
    QStringView rest;
    if (auto m = ymd.match(text); m.hasMatch()) {
        y = m.capturedView(1).toInt();
        mo = m.capturedView(2).toInt();
        d = m.capturedView(3).toInt();
        rest = m.capturedView(4);
        // Goes by the digits typed, not the value: "29" gives 2029 and "30" gives 1930, while
        // "0029" stays 29 and is refused below.
        if (m.capturedView(1).size() <= 2)
            y += y < 30 ? 2000 : 1900; // two-digit years as the Access engine reads them
    } else if (auto m2 = mdy.match(text); m2.hasMatch()) {
        mo = m2.capturedView(1).toInt();
        d = m2.capturedView(2).toInt();
        y = m2.capturedView(3).toInt();
        rest = m2.capturedView(4);
    } else {
        QTime t;
        // timeOf reads empty text as midnight, so without the first test an empty string would
        // become a date.
        if (!text.trimmed().isEmpty() && timeOf(text, t))
            return QDateTime(QDate(1899, 12, 30), t);
        return std::nullopt;
    }
    QDate date(y, mo, d);
    QTime time;
    if (!date.isValid() || y < 100 || !timeOf(rest, time))
        return std::nullopt;
    return QDateTime(date, time);
}

QDateTime dateFromSerial(double serial) {
    // Day counts of the years 100 to 9999 only; anything else (NaN included)
    // is no date.
    if (!(serial > -657435.0 && serial < 2958466.0))
        return {};
    double days = std::floor(serial);
    double fraction = serial - days;
    // Negative serials count the time forward from the day, as the engine does.
    if (serial < 0 && fraction != 0) {
        // For -1.25, floor gives -2; ceil gives day -1 and fraction 0.25, so the result is
        // 1899-12-29 06:00.
        days = std::ceil(serial);
        fraction = days - serial;
    }
    QDate date = QDate(1899, 12, 30).addDays(qint64(days));
    qint64 ms = qint64(std::llround(fraction * 86400.0)) * 1000;
    // Rounding to whole seconds can reach 24:00:00, which QTime cannot hold, so it becomes
    // midnight of the next day.
    if (ms >= 86400000) {
        date = date.addDays(1);
        ms = 0;
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

double serialFromDate(const QDateTime& value) {
    double days = double(QDate(1899, 12, 30).daysTo(value.date()));
    double fraction = value.time().msecsSinceStartOfDay() / 86400000.0;
    // Before day zero the time is subtracted, mirroring dateFromSerial: 1899-12-29 06:00 gives -1
    // - 0.25 = -1.25. Milliseconds count here, though dateFromSerial rounds to seconds.
    return days >= 0 ? days + fraction : days - fraction;
}

} // namespace morvane
