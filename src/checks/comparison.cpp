/*
 * Turns typed bounds into values of a field's stored form and orders stored values against each
 * other. Field types are first reduced to a kind, and only values of the same kind are compared.
 * boundValue raises an engine::Error for text that does not fit the field, whereas compareStored
 * gives no result for what it cannot order, so its callers must tell "no order" from "equal".
 */
#include "checks/comparison.h"

#include "checks/checks.h"
#include "engine/valuerules.h"
#include "records/inputform.h"

#include <QDate>

namespace morvane {

using engine::Value;

// Boolean counts as a number, and date and time share one kind. A type not listed here falls to
// None and cannot be compared, so a new type has to be added to take part.
ValueKind valueKind(int type) {
    switch (type) {
    case engine::Boolean:
    case engine::Byte:
    case engine::Integer:
    case engine::Long:
    case engine::Currency:
    case engine::Single:
    case engine::Double:
        return ValueKind::Number;
    case engine::Date:
    case engine::Time:
        return ValueKind::Date;
    case engine::Text:
    case engine::Memo:
        return ValueKind::Text;
    default:
        return ValueKind::None;
    }
}

Value boundValue(const FieldInfo& f, const QString& text) {
    const QString t = text.trimmed();
    if (valueKind(f.type) == ValueKind::Date) {
        // "today" is worked out on each call, so the same bound gives a later date tomorrow.
        if (t.compare(TodayWord, Qt::CaseInsensitive) == 0)
            return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        const Value v = boxValue(f.type, t, FormUse::Modify);
        // An empty value would mean no bound at all, so it is refused as a date.
        if (std::holds_alternative<std::monostate>(v))
            throw engine::Error(engine::Error::TypeMismatch,
                                QStringLiteral("'%1' 不是日期").arg(t));
        return engine::storedValue({f.name, f.type, f.size}, v, engine::Use::Compare);
    }
    if (valueKind(f.type) == ValueKind::Text)
        return t;
    if (t.isEmpty())
        throw engine::Error(engine::Error::TypeMismatch, QStringLiteral("没有给出数值"));
    return engine::storedValue({f.name, f.type, f.size}, boxValue(f.type, t, FormUse::Modify),
                               engine::Use::Compare);
}

// Null, text of blanks only and empty bytes are blank; the number 0 and false are not.
bool isBlank(const Value& v) {
    if (std::holds_alternative<std::monostate>(v))
        return true;
    if (const auto* s = std::get_if<QString>(&v))
        return s->trimmed().isEmpty();
    if (const auto* b = std::get_if<QByteArray>(&v))
        return b->isEmpty();
    return false;
}

namespace {

// A stored number's magnitude: Currency is kept in ten-thousandths.
long double magnitude(const Value& v, int type) {
    long double m = 0;
    if (const auto* i = std::get_if<qint64>(&v))
        m = static_cast<long double>(*i);
    else if (const auto* d = std::get_if<double>(&v))
        m = *d;
    // A Currency of 12.5 is held as 125000 and comes back as 12.5, on the same scale as the other
    // numbers.
    return type == engine::Currency ? m / 10000 : m;
}

template <class T> int order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

std::optional<int> compareStored(const Value& a, int typeA, const Value& b, int typeB) {
    // A blank on either side gives no order, neither less nor equal.
    if (isBlank(a) || isBlank(b))
        return std::nullopt;
    const ValueKind kind = valueKind(typeA);
    if (kind != valueKind(typeB) || kind == ValueKind::None)
        return std::nullopt;
    if (kind == ValueKind::Number) {
        const auto* ia = std::get_if<qint64>(&a);
        const auto* ib = std::get_if<qint64>(&b);
        // Two integers on the same scale are compared directly. If just one is Currency the scales
        // differ: 50000 as Currency and 5 as Long are equal, which only magnitude shows.
        if (ia && ib && (typeA == engine::Currency) == (typeB == engine::Currency))
            return order(*ia, *ib);
        if (!std::holds_alternative<qint64>(a) && !std::holds_alternative<double>(a))
            return std::nullopt;
        if (!std::holds_alternative<qint64>(b) && !std::holds_alternative<double>(b))
            return std::nullopt;
        return order(magnitude(a, typeA), magnitude(b, typeB));
    }
    const auto* sa = std::get_if<QString>(&a);
    const auto* sb = std::get_if<QString>(&b);
    if (!sa || !sb)
        return std::nullopt;
    // If either side has no time part, only the first ten characters count: "2024-03-05" equals
    // "2024-03-05 14:30:00". With the year first, text order is also date order.
    if (kind == ValueKind::Date && (sa->size() <= 10 || sb->size() <= 10))
        return order(sa->left(10), sb->left(10));
    if (kind == ValueKind::Text)
        return order(sa->trimmed(), sb->trimmed());
    return order(*sa, *sb);
}

QString storedText(const Value& v, int type) {
    // Passed to cellOf as working space, so it is declared here to outlast the cell until the text
    // is made.
    std::string scratch;
    return cellQText(engine::cellOf(v, type, scratch)).trimmed();
}

} // namespace morvane
