/*
 * Decides which value a field keeps, by field type, along two routes. storedValue takes a value
 * handed to a statement and bends it to the field, rounding fractions where the type needs it.
 * convertedStoredValue takes a value already stored under another field definition and refuses a
 * conversion between types that would lose something. Text that has to become a number goes
 * through parseDecimal, which feeds both numberFromText (a double) and currencyFromText (an exact
 * integer count). What cannot be stored is raised as an Error naming the field.
 */
#include "engine/valuerules.h"

#include "common/valuetext.h"

#include <QStringList>
#include <cfloat>
#include <charconv>
#include <cmath>

namespace morvane::engine {

namespace {

// Only builds the error; the caller throws it. The two-argument arg() fills both places in one
// pass, so a percent sign in the field name or value is not taken for a placeholder.
Error mismatch(const QString& field, const QString& shown) {
    return Error(Error::TypeMismatch,
                 QStringLiteral("字段 %1 不能接受值“%2”：数据类型不符。").arg(field, shown));
}

Error overflow(const QString& field, const QString& shown) {
    return Error(Error::Overflow,
                 QStringLiteral("字段 %1 不能接受值“%2”：数值超出范围。").arg(field, shown));
}

Error tooLong(const FieldDef& f, const QString& shown) {
    return Error(Error::ValueTooLong, QStringLiteral("字段 %1 最多容纳 %2 个字符，值“%3”太长。")
                                          .arg(f.name)
                                          .arg(f.size)
                                          .arg(shown));
}

// Wide enough for any scaled amount before its range is checked.
using Wide = unsigned __int128;
using SignedWide = __int128;

// Rounds first and checks the range afterwards, so for a Byte 255.4 gives 255 but 255.5 becomes
// 256 and fails. Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4. On failure out is left
// as it was.
bool roundsToRange(double v, double lo, double hi, qint64& out) {
    double r = std::nearbyint(v); // ties to even, as the engine rounds
    // Written as a negated test so that NaN, which compares false with everything, is turned away
    // before the cast to qint64.
    if (!(r >= lo && r <= hi))
        return false;
    out = qint64(r);
    return true;
}

bool isBlank(QChar c) {
    return c.isSpace();
}

// A number text taken apart: value = digits × 10^exponent.
struct Decimal {
    bool negative = false;
    QByteArray digits; // without leading zeros; empty for zero
    // Counts the fraction digits too: "12.50" is digits 1250 with exponent -2.
    qint64 exponent = 0;
};

// The grammar of numberFromText: [+-] (digits [. digits] | . digits) [(E|D) [+-] digits].
std::optional<Decimal> parseDecimal(QStringView text) {
    // For " -0.05E3 " the blanks are skipped, digits becomes "5", two fraction digits are counted
    // and the written exponent is 3, so the result is -5 × 10^1, that is -50.
    qsizetype i = 0, n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    while (n > i && isBlank(text[n - 1]))
        --n;
    Decimal d;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        d.negative = text[i++] == u'-';
    qsizetype mantissaDigits = 0, fractionDigits = 0;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        // A second point also ends the mantissa here; the check for leftover characters further
        // down then refuses a text such as "1.2.3".
        if (c < u'0' || c > u'9')
            break;
        ++mantissaDigits;
        if (point)
            ++fractionDigits;
        // Leading zeros are dropped; those of a fraction still count as its
        // digits, so 0.05 is 5 × 10^-2.
        if (c != u'0' || !d.digits.isEmpty())
            d.digits += char(c.unicode());
    }
    // Counts zeros as well, so "0" is a number although its digits stay empty, while an empty
    // text, "-" or "." is not.
    if (mantissaDigits == 0)
        return std::nullopt;
    qint64 exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D')) {
        ++i;
        bool negative = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            negative = text[i++] == u'-';
        qsizetype expDigits = 0;
        // The cap keeps a long exponent from overflowing qint64, while its remaining digits are
        // still consumed so that the text counts as fully read.
        for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i, ++expDigits)
            exponent = std::min<qint64>(exponent * 10 + (text[i].unicode() - u'0'), 1'000'000'000);
        if (expDigits == 0)
            return std::nullopt;
        if (negative)
            exponent = -exponent;
    }
    if (i != n)
        return std::nullopt;
    d.exponent = exponent - fractionDigits;
    return d;
}

// Shortest text of a float that reads back as the same float.
QString exactSingleText(float value) {
    // A Single is held as a double, and printing that double would show digits the float never
    // had: 0.1 would come out as 0.10000000149011612. Printing the float itself gives "0.1".
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    QString s = QString::fromLatin1(buf, r.ptr - buf);
    return s.replace(u'e', u'E');
}

bool isWholeType(int type) {
    return type == Byte || type == Integer || type == Long;
}

// Long is the default case, so callers must pass one of the three whole types.
bool wholeRange(int type, qint64 v) {
    switch (type) {
    case Byte:
        return v >= 0 && v <= 255;
    case Integer:
        return v >= -32768 && v <= 32767;
    default:
        return v >= INT32_MIN && v <= INT32_MAX;
    }
}

// The exact value of a stored number, as stored.
struct Number {
    // The kind says which member counts. An amount of 12.5 is Money with i = 125000; the same
    // number from a Double field is Real with d = 12.5.
    enum Kind { Whole, Money, Real } kind = Whole;
    qint64 i = 0; // Whole: the value; Money: ten-thousandths
    double d = 0; // Real
};

// The number as a double, when a double holds it exactly.
std::optional<double> exactDouble(const Number& n) {
    switch (n.kind) {
    case Number::Whole: {
        const double x = double(n.i);
        // The bound lies just under 2^53, up to which every whole number has its own double.
        // Larger counts are refused without a closer look.
        if (std::fabs(x) < 9.0e15)
            return x;
        return std::nullopt;
    }
    case Number::Money: {
        // Most four-place amounts have no exact binary form, so exact here means that the shortest
        // text of the quotient reads back as the same count: 1001 gives 0.1001, whose text gives
        // 1001 again. Large amounts, where a double runs out of digits, fail this test.
        const double x = double(n.i) / 10000.0;
        qint64 back = 0;
        bool rounded = false;
        if (currencyFromText(exactDoubleText(x), back, &rounded) == CurrencyParse::Ok &&
            back == n.i && !rounded)
            return x;
        return std::nullopt;
    }
    case Number::Real:
        return n.d;
    }
    return std::nullopt;
}

// The number as a whole count, when it has no fraction.
std::optional<qint64> exactWhole(const Number& n) {
    switch (n.kind) {
    case Number::Whole:
        return n.i;
    case Number::Money:
        if (n.i % 10000 == 0)
            return n.i / 10000;
        return std::nullopt;
    case Number::Real:
        // The 9.0e18 bound stays below 2^63, so the cast to qint64 cannot overflow.
        if (std::isfinite(n.d) && n.d == std::nearbyint(n.d) && std::fabs(n.d) < 9.0e18)
            return qint64(n.d);
        return std::nullopt;
    }
    return std::nullopt;
}

// The type is that of the field the number comes from. It makes a Yes/No value read True or False
// and a Single print with a float's digits.
QString numberText(const Number& n, int type) {
    switch (n.kind) {
    case Number::Whole:
        if (type == Boolean)
            return n.i != 0 ? QStringLiteral("True") : QStringLiteral("False");
        return QString::number(n.i);
    case Number::Money:
        return currencyText(n.i);
    case Number::Real:
        return type == Single ? exactSingleText(float(n.d)) : exactDoubleText(n.d);
    }
    return {};
}

// A number stored as `from` into a number, date or text field `to`, exactly.
Value numberInto(const FieldDef& from, const FieldDef& to, const Number& n, const QString& shown) {
    // The text in shown serves only the error messages; the conversion works on n alone. A value
    // that would lose something raises TypeMismatch, one outside the target's range mostly
    // Overflow.
    auto refuse = [&] { return mismatch(to.name, shown); };
    switch (to.type) {
    case Boolean: {
        // Only 0 and -1 pass, since any other number would not come back from a Yes/No field.
        // storedValue is looser and turns every nonzero number into -1.
        auto w = exactWhole(n);
        if (!w || (*w != 0 && *w != -1))
            throw refuse();
        return qint64(*w);
    }
    case Byte:
    case Integer:
    case Long: {
        // The fraction is tested before the range: for a Byte, 300.5 is a mismatch and 300 an
        // overflow.
        auto w = exactWhole(n);
        if (!w)
            throw refuse();
        if (!wholeRange(to.type, *w))
            throw overflow(to.name, shown);
        return *w;
    }
    case Currency: {
        // Whole counts are scaled by integer arithmetic. The bound is checked first because the
        // product must fit a qint64: 922337203685477 still fits, 922337203685478 does not. A Real
        // goes on to the text route below.
        if (auto w = exactWhole(n); w && n.kind != Number::Real) {
            if (*w > INT64_MAX / 10000 || *w < INT64_MIN / 10000)
                throw overflow(to.name, shown);
            return *w * 10000;
        }
        if (n.kind == Number::Money)
            return n.i;
        if (!std::isfinite(n.d))
            throw overflow(to.name, shown);
        qint64 c = 0;
        bool rounded = false;
        switch (currencyFromText(exactDoubleText(n.d), c, &rounded)) {
        case CurrencyParse::Ok:
            break;
        case CurrencyParse::Overflow:
            throw overflow(to.name, shown);
        case CurrencyParse::NotANumber:
            throw refuse();
        }
        // A double such as 0.12345 has more than four places and sets rounded. The division then
        // checks that the count gives back the very same double.
        if (rounded || double(c) / 10000.0 != n.d)
            throw refuse();
        return c;
    }
    case Single: {
        // Passes only a number that a float holds exactly: 0.5 does, 0.1 taken from a Double field
        // does not.
        auto x = exactDouble(n);
        if (!x || std::fabs(*x) > FLT_MAX || double(float(*x)) != *x)
            throw refuse();
        return *x;
    }
    case Double: {
        auto x = exactDouble(n);
        if (!x)
            throw refuse();
        return *x;
    }
    case Date:
    case Time: {
        // Yes/No is refused although -1 and 0 would be usable serials. The serial must also
        // survive the trip to a date and back, otherwise the date text would lose part of it.
        auto x = exactDouble(n);
        if (!x || from.type == Boolean)
            throw refuse();
        const QDateTime date = dateFromSerial(*x);
        if (!date.isValid())
            throw overflow(to.name, shown);
        if (serialFromDate(date) != *x)
            throw refuse();
        return dateText(date);
    }
    case Text:
    case Memo: {
        const QString text = numberText(n, from.type);
        if (to.type == Text && to.size > 0 && text.size() > to.size)
            throw tooLong(to, text);
        return text;
    }
    default:
        throw refuse();
    }
}

// What a text stores in a number field `to`, refusing any rounding.
Value textIntoNumber(const FieldDef& to, const QString& text) {
    // Currency is parsed straight from the text, so large amounts keep all their digits. Unlike
    // storedValue, this route asks for rounded and refuses a fifth place that is not zero.
    if (to.type == Currency) {
        qint64 c = 0;
        bool rounded = false;
        switch (currencyFromText(text, c, &rounded)) {
        case CurrencyParse::Ok:
            if (rounded)
                throw mismatch(to.name, text);
            return c;
        case CurrencyParse::Overflow:
            throw overflow(to.name, text);
        case CurrencyParse::NotANumber:
            throw mismatch(to.name, text);
        }
    }
    const auto d = numberFromText(text, to.type);
    // A text too large for a double arrives here as infinity and is refused as a mismatch.
    if (!d || !std::isfinite(*d))
        throw mismatch(to.name, text);
    if (to.type == Single) {
        // The text may not say more than a Single keeps.
        const float f = float(*d);
        // Compares what the text says with what the float's shortest text says. "0.1" passes,
        // because 0.1f prints as "0.1"; "0.123456789" fails, because its float prints as
        // "0.12345679".
        if (std::fabs(*d) > FLT_MAX || numberFromText(exactSingleText(f), Double) != *d)
            throw mismatch(to.name, text);
        return double(f);
    }
    if (to.type == Double)
        return *d;
    // The whole types are left. Passing the number on as a Real lets numberInto apply its checks,
    // so "12.0" goes into a Long as 12 and "12.5" is refused.
    return numberInto(FieldDef{QString(), Double, 8}, to, Number{Number::Real, 0, *d}, text);
}

QString storedText(const FieldDef& f, const Value& v) {
    if (std::holds_alternative<QByteArray>(v))
        return QStringLiteral("(二进制)");
    // The cell's text bytes are kept in scratch, so it has to live until cellQText has made its
    // QString.
    std::string scratch;
    return cellQText(cellOf(v, f.type, scratch));
}

bool isDateType(int type) {
    return type == Date || type == Time;
}

} // namespace

bool isKnownType(int type) {
    return isNumericType(type) || type == Date || type == Binary || type == Text || type == Memo ||
           type == Time;
}

// The length checks in storedValue and convertedStoredValue look at size only for Text and Binary,
// where 0 means no limit.
FieldDef withOwnSize(FieldDef f) {
    switch (f.type) {
    case Boolean:
    case Byte:
        f.size = 1;
        break;
    case Integer:
        f.size = 2;
        break;
    case Long:
    case Single:
        f.size = 4;
        break;
    case Currency:
    case Double:
    case Date:
    case Time:
        f.size = 8;
        break;
    case Memo:
        f.size = 0;
        break;
    default:
        break;
    }
    return f;
}

std::optional<double> numberFromText(QStringView text, int type) {
    // Only the words are settled here; any other text for a Yes/No field goes on to be read as a
    // number.
    if (type == Boolean) {
        const QString t = text.trimmed().toString().toLower();
        if (t == u"true" || t == u"yes" || t == u"on")
            return -1.0;
        if (t == u"false" || t == u"no" || t == u"off")
            return 0.0;
    }
    // Parsing first enforces the grammar. from_chars alone would accept "inf" and "nan" and would
    // stop quietly at trailing characters, which is why its end pointer need not be checked below.
    const auto parsed = parseDecimal(text);
    if (!parsed)
        return std::nullopt;
    QByteArray c = text.trimmed().toLatin1();
    // from_chars knows neither a D exponent nor a leading plus sign, so the first is rewritten and
    // the second skipped.
    c.replace('d', 'e').replace('D', 'e');
    const char* begin = c.constData() + (c.startsWith('+') ? 1 : 0);
    double value = 0;
    auto r = std::from_chars(begin, c.constData() + c.size(), value);
    // from_chars leaves value unchanged in this case, so the parsed parts tell which end was
    // passed: "1E400" gives 1 + 400 > 0 and becomes infinite, "1E-400" gives 1 - 400 and becomes
    // zero.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large becomes infinite (refused by every number field); too small, zero.
        const bool tooLarge =
            qint64(parsed->digits.size()) + parsed->exponent > 0 && !parsed->digits.isEmpty();
        value = tooLarge ? HUGE_VAL : 0.0;
        if (parsed->negative)
            value = -value;
    }
    return value;
}

// Works on decimal digits alone. "12.34565" has digits 1234565 and shift -1, so 123456 is kept and
// 5 dropped; a tie on an even count stays at 123456. "12.34575" has the odd 123457 and goes up to
// 123458. The output is written only when the result is Ok.
CurrencyParse currencyFromText(QStringView text, qint64& tenThousandths, bool* rounded) {
    if (rounded)
        *rounded = false;
    auto parsed = parseDecimal(text);
    if (!parsed)
        return CurrencyParse::NotANumber;
    const QByteArray& digits = parsed->digits;
    // The scaled value is digits × 10^shift.
    const qint64 shift = parsed->exponent + 4;
    Wide magnitude = 0;
    // Stopping at 2^64 leaves ample room in 128 bits for the next step of times ten plus a digit.
    constexpr Wide limit = Wide(1) << 64;
    qsizetype keep = digits.size();
    // A negative shift drops that many trailing digits, or all of them. Otherwise digits plus
    // shift is the length of the scaled number; refusing more than 20 places here also spares the
    // loop below up to a billion rounds.
    if (shift < 0)
        keep = shift < -digits.size() ? 0 : digits.size() + shift;
    else if (!digits.isEmpty() && digits.size() + shift > 20)
        return CurrencyParse::Overflow;
    for (qsizetype k = 0; k < keep; ++k) {
        magnitude = magnitude * 10 + unsigned(digits[k] - '0');
        if (magnitude >= limit)
            return CurrencyParse::Overflow;
    }
    // Zero has no digits and skips the loop, so "0E999999999" costs nothing.
    if (shift > 0 && !digits.isEmpty()) {
        for (qint64 k = 0; k < shift; ++k) {
            magnitude *= 10;
            if (magnitude >= limit)
                return CurrencyParse::Overflow;
        }
    }
    if (keep < digits.size()) {
        // Round what is dropped half to even. When the shift reaches past the
        // first digit, zeros stand before it and it is below half a place.
        const bool belowHalf = shift < -digits.size();
        const QByteArrayView dropped = QByteArrayView(digits).sliced(keep);
        const bool anyNonZero = dropped.count('0') != dropped.size();
        // "0.000009" has digits 9 and shift -2: it is 0.09 of a ten-thousandth, and taking the 9
        // for the first dropped digit would wrongly round it up.
        const char first = belowHalf ? '0' : dropped[0];
        const bool restNonZero = belowHalf || dropped.sliced(1).count('0') != dropped.size() - 1;
        if (first > '5' || (first == '5' && (restNonZero || magnitude % 2 == 1)))
            ++magnitude;
        // Dropped zeros lose nothing, so "1.50000" does not count as rounded.
        if (rounded && anyNonZero)
            *rounded = true;
    }
    // Checked after rounding, which may have added the one that passes the limit. The negative
    // side reaches one further, to 2^63.
    const Wide most = parsed->negative ? (Wide(1) << 63) : ((Wide(1) << 63) - 1);
    if (magnitude > most)
        return CurrencyParse::Overflow;
    // The negation is done in 128 bits because 2^63 itself does not fit a qint64.
    tenThousandths =
        parsed->negative ? qint64(-static_cast<SignedWide>(magnitude)) : qint64(magnitude);
    return CurrencyParse::Ok;
}

// Infinity would print as "inf", which currencyFromText calls not a number; callers with a Real
// for a Currency field therefore test isfinite first and raise Overflow.
QString exactDoubleText(double value) {
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    QString s = QString::fromLatin1(buf, r.ptr - buf);
    return s.replace(u'e', u'E');
}

Value storedValue(const FieldDef& f, const Value& v, Use use) {
    if (std::holds_alternative<std::monostate>(v))
        return std::monostate{};
    const QString& field = f.name;

    switch (f.type) {
    case Text:
    case Memo: {
        QString s;
        if (auto t = std::get_if<QString>(&v))
            s = *t;
        else if (auto d = std::get_if<double>(&v))
            s = doubleText(*d);
        else if (auto i = std::get_if<qint64>(&v))
            s = QString::number(*i);
        else
            throw mismatch(field, QStringLiteral("(二进制)"));
        // A key that is only compared may be longer than the field; it passes uncut instead of
        // raising an error.
        if (use == Use::Store && f.type == Text && f.size > 0 && s.size() > f.size)
            throw tooLong(f, s);
        return s;
    }
    case Date:
    case Time: {
        if (auto t = std::get_if<QString>(&v)) {
            // The text is parsed and written out again, so the field holds the one standard form
            // and not the spelling it was given.
            auto d = parseDateText(*t);
            if (!d)
                throw mismatch(field, *t);
            return dateText(*d);
        }
        double serial = 0;
        if (auto d = std::get_if<double>(&v))
            serial = *d;
        else if (auto i = std::get_if<qint64>(&v))
            serial = double(*i);
        else
            throw mismatch(field, QStringLiteral("(二进制)"));
        const QDateTime date = dateFromSerial(serial);
        if (!date.isValid())
            throw overflow(field, doubleText(serial));
        return dateText(date);
    }
    case Binary: {
        // Text is taken as its UTF-8 bytes and a number as the bytes of its decimal text, so 12
        // gives two bytes. The limit counts bytes, not characters.
        QByteArray bytes;
        if (auto b = std::get_if<QByteArray>(&v))
            bytes = *b;
        else if (auto t = std::get_if<QString>(&v))
            bytes = t->toUtf8();
        else if (auto d = std::get_if<double>(&v))
            bytes = doubleText(*d).toUtf8();
        else if (auto i = std::get_if<qint64>(&v))
            bytes = QByteArray::number(*i);
        if (use == Use::Store && f.size > 0 && bytes.size() > f.size)
            throw Error(Error::ValueTooLong,
                        QStringLiteral("字段 %1 最多容纳 %2 个字节。").arg(field).arg(f.size));
        return bytes;
    }
    default:
        break;
    }

    // Number fields. Money is read exactly, never through a double.
    if (f.type == Currency) {
        QString text;
        if (auto t = std::get_if<QString>(&v)) {
            text = *t;
        } else if (auto x = std::get_if<double>(&v)) {
            if (!std::isfinite(*x))
                throw overflow(field, doubleText(*x));
            text = exactDoubleText(*x);
        } else if (auto i = std::get_if<qint64>(&v)) {
            if (*i > INT64_MAX / 10000 || *i < INT64_MIN / 10000)
                throw overflow(field, QString::number(*i));
            return *i * 10000;
        } else {
            throw mismatch(field, QStringLiteral("(二进制)"));
        }
        qint64 c = 0;
        // The rounding flag is not asked for, so extra places round silently: "1.23456" is stored
        // as 12346.
        switch (currencyFromText(text, c)) {
        case CurrencyParse::Ok:
            return c;
        case CurrencyParse::Overflow:
            throw overflow(field, text);
        case CurrencyParse::NotANumber:
            throw mismatch(field, text);
        }
    }

    double d = 0;
    QString shown;
    if (auto t = std::get_if<QString>(&v)) {
        auto n = numberFromText(*t, f.type);
        if (!n)
            throw mismatch(field, *t);
        d = *n;
        shown = *t;
    } else if (auto x = std::get_if<double>(&v)) {
        d = *x;
        shown = doubleText(d);
    } else if (auto i = std::get_if<qint64>(&v)) {
        if (f.type == Boolean)
            return qint64(*i != 0 ? -1 : 0);
        // A whole number is checked as an integer and never passes through a double.
        if (isWholeType(f.type)) {
            if (!wholeRange(f.type, *i))
                throw overflow(field, QString::number(*i));
            return *i;
        }
        d = double(*i);
        shown = QString::number(*i);
    } else {
        throw mismatch(field, QStringLiteral("(二进制)"));
    }
    // Must come before the switch: the Yes/No case would turn NaN into -1, and the Double case
    // would return infinity as it is.
    if (!std::isfinite(d))
        throw overflow(field, shown);

    qint64 n = 0;
    switch (f.type) {
    case Boolean:
        // Tested without rounding, so 0.4 also becomes -1.
        return qint64(d != 0 ? -1 : 0);
    case Byte:
        if (!roundsToRange(d, 0, 255, n))
            throw overflow(field, shown);
        return n;
    case Integer:
        if (!roundsToRange(d, -32768, 32767, n))
            throw overflow(field, shown);
        return n;
    case Long:
        if (!roundsToRange(d, INT32_MIN, INT32_MAX, n))
            throw overflow(field, shown);
        return n;
    case Single:
        if (std::fabs(d) > FLT_MAX)
            throw overflow(field, shown);
        // The result is still a double but holds the float's value, so 0.1 is stored as
        // 0.10000000149011612.
        return double(float(d));
    default:
        return d;
    }
}

Value convertedStoredValue(const FieldDef& from, const FieldDef& to, const Value& stored) {
    if (std::holds_alternative<std::monostate>(stored))
        return stored;
    const QString shown = storedText(from, stored);
    // Date and Time share one stored text form, so a value moves between them unchanged.
    const bool sameStore = from.type == to.type || (isDateType(from.type) && isDateType(to.type));
    if (sameStore) {
        if (auto t = std::get_if<QString>(&stored);
            t && to.type == Text && to.size > 0 && t->size() > to.size)
            throw tooLong(to, *t);
        if (auto b = std::get_if<QByteArray>(&stored);
            b && to.type == Binary && to.size > 0 && b->size() > to.size)
            throw Error(Error::ValueTooLong,
                        QStringLiteral("字段 %1 最多容纳 %2 个字节。").arg(to.name).arg(to.size));
        return stored;
    }

    // Whatever the column holds, read it by the old field's type.
    if (auto bytes = std::get_if<QByteArray>(&stored)) {
        if (to.type != Text && to.type != Memo)
            throw mismatch(to.name, shown);
        // Invalid bytes decode to replacement characters, so encoding the text again and comparing
        // shows whether anything was lost. A lone byte FF would come back as EF BF BD and is
        // refused.
        const QString text = QString::fromUtf8(*bytes);
        if (text.toUtf8() != *bytes)
            throw mismatch(to.name, shown);
        if (to.type == Text && to.size > 0 && text.size() > to.size)
            throw tooLong(to, text);
        return text;
    }
    if (auto text = std::get_if<QString>(&stored)) {
        // A date goes into number fields as its serial, under the same exactness checks as any
        // Real. For Text and Memo it falls through to the switch, which copies the stored text.
        if (isDateType(from.type) && to.type != Text && to.type != Memo) {
            const auto date = parseDateText(*text);
            if (!date)
                throw mismatch(to.name, shown);
            return numberInto(from, to, Number{Number::Real, 0, serialFromDate(*date)}, shown);
        }
        switch (to.type) {
        case Text:
        case Memo:
            if (to.type == Text && to.size > 0 && text->size() > to.size)
                throw tooLong(to, *text);
            return *text;
        case Binary:
            return storedValue(to, *text);
        case Date:
        case Time:
            return storedValue(to, *text);
        case Boolean: {
            // "True" and "-1" pass, but "1" is refused, although storedValue would accept it as
            // -1.
            const auto n = numberFromText(*text, Boolean);
            if (!n || (*n != 0 && *n != -1))
                throw mismatch(to.name, shown);
            return qint64(*n);
        }
        default:
            return textIntoNumber(to, *text);
        }
    }
    Number n;
    // Null, bytes and text have been dealt with, so an integer or a double is left. An integer
    // from a Currency field counts ten-thousandths and must be marked Money, or 12.5 would be read
    // as 125000.
    if (auto i = std::get_if<qint64>(&stored))
        n = Number{from.type == Currency ? Number::Money : Number::Whole, *i, 0};
    else if (auto d = std::get_if<double>(&stored))
        n = Number{Number::Real, 0, *d};
    if (to.type == Binary)
        throw mismatch(to.name, shown);
    return numberInto(from, to, n, shown);
}

} // namespace morvane::engine
