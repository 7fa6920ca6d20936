#include "engine/sqlite/columns.h"

#include "common/valuetext.h"

#include <QByteArrayView>
#include <charconv>

namespace morvane::engine::sqlite {

QString columnType(int type) {
    switch (type) {
    case Boolean:
    case Byte:
    case Integer:
    case Long:
    case Currency:
        return QStringLiteral("INTEGER");
    case Single:
    case Double:
        return QStringLiteral("REAL");
    case Binary:
        return QStringLiteral("BLOB");
    case Text:
    case Memo:
        // Text comparisons and keys ignore letter case, as in the Access engine.
        return QStringLiteral("TEXT COLLATE NOCASE");
    default:
        return QStringLiteral("TEXT");
    }
}

void appendColumnText(sqlite3_stmt* st, int column, int type, std::string& out) {
    // The column's value is fetched once; reading it through the value
    // calls costs less than a column call for each look at it.
    sqlite3_value* v = sqlite3_column_value(st, column);
    const int storage = sqlite3_value_type(v);
    if (storage == SQLITE_NULL)
        return;
    switch (type) {
    case Boolean:
        out += sqlite3_value_int64(v) != 0 ? "True" : "False";
        return;
    case Byte:
    case Integer:
    case Long:
        if (storage == SQLITE_INTEGER) {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_value_int64(v));
            out.append(buf, r.ptr);
            return;
        }
        break;
    case Currency:
        if (storage == SQLITE_INTEGER) {
            appendCurrencyText(out, sqlite3_value_int64(v));
            return;
        }
        break;
    case Single:
        if (storage != SQLITE_TEXT && storage != SQLITE_BLOB) {
            appendSingleText(out, float(sqlite3_value_double(v)));
            return;
        }
        break;
    case Double:
        if (storage != SQLITE_TEXT && storage != SQLITE_BLOB) {
            appendDoubleText(out, sqlite3_value_double(v));
            return;
        }
        break;
    default:
        break;
    }
    const auto* text = static_cast<const char*>(storage == SQLITE_BLOB ? sqlite3_value_blob(v)
                                                                       : sqlite3_value_text(v));
    const auto n = qsizetype(sqlite3_value_bytes(v));
    // A cell is always text: bytes (a Binary value, or what a foreign file put
    // in a text column that is no UTF-8) show as "0x" and hexadecimal.
    if (storage == SQLITE_BLOB || type == Binary || !QByteArrayView(text, n).isValidUtf8()) {
        static const char digits[] = "0123456789ABCDEF";
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        out += "0x";
        for (qsizetype i = 0; i < n; ++i) {
            out += digits[bytes[i] >> 4];
            out += digits[bytes[i] & 0xf];
        }
        return;
    }
    out.append(text, size_t(n));
}

Value columnValue(sqlite3_stmt* st, int column, int type) {
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_NULL:
        return std::monostate{};
    case SQLITE_INTEGER:
        if (type == Single || type == Double)
            return double(sqlite3_column_int64(st, column));
        return qint64(sqlite3_column_int64(st, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, column);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, column)),
                          sqlite3_column_bytes(st, column));
    default:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                                 sqlite3_column_bytes(st, column));
    }
}

} // namespace morvane::engine::sqlite
