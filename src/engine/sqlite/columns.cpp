#include "engine/sqlite/columns.h"

#include "common/valuetext.h"

#include <QByteArrayView>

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

namespace {

// A value of the statement typed as columnCell says; storage is its
// sqlite3_value_type, not null.
CellValue cellOf(sqlite3_value* v, int storage, int type) {
    using Kind = CellValue::Kind;
    switch (type) {
    case Boolean:
        return CellValue::ofInteger(sqlite3_value_int64(v), Kind::YesNo);
    case Byte:
    case Integer:
    case Long:
        if (storage == SQLITE_INTEGER)
            return CellValue::ofInteger(sqlite3_value_int64(v));
        break;
    case Currency:
        if (storage == SQLITE_INTEGER)
            return CellValue::ofInteger(sqlite3_value_int64(v), Kind::Currency);
        break;
    case Single:
    case Double:
        if (storage != SQLITE_TEXT && storage != SQLITE_BLOB)
            return CellValue::ofReal(sqlite3_value_double(v),
                                     type == Single ? Kind::Single : Kind::Double);
        break;
    default:
        break;
    }
    const auto* text = static_cast<const char*>(storage == SQLITE_BLOB ? sqlite3_value_blob(v)
                                                                       : sqlite3_value_text(v));
    const std::string_view bytes(text, std::size_t(sqlite3_value_bytes(v)));
    // Bytes (a Binary value, or what a foreign file put in a text column that
    // is no UTF-8) show as "0x" and hexadecimal.
    if (storage == SQLITE_BLOB || type == Binary ||
        !QByteArrayView(bytes.data(), qsizetype(bytes.size())).isValidUtf8())
        return CellValue::ofBytes(bytes, Kind::Bytes);
    // A date is kept as its day and time when its text is the one the date
    // shows, so that nothing a user sees changes.
    if (type == Date || type == Time) {
        std::int64_t seconds = 0;
        if (parseStoredDate(bytes, seconds) && (bytes.size() == 10 || seconds % SecondsPerDay != 0))
            return CellValue::ofInteger(seconds, Kind::Date);
    }
    return CellValue::ofBytes(bytes);
}

} // namespace

CellValue columnCell(sqlite3_stmt* st, int column, int type) {
    // The column's value is fetched once; reading it through the value
    // calls costs less than a column call for each look at it.
    sqlite3_value* v = sqlite3_column_value(st, column);
    const int storage = sqlite3_value_type(v);
    return storage == SQLITE_NULL ? CellValue() : cellOf(v, storage, type);
}

void appendRowCells(sqlite3_stmt* st, const int* types, int rowid, CellColumns& out) {
    using Kind = CellValue::Kind;
    TextArena& arena = *out.arena;
    const std::size_t n = out.columns.size();
    for (std::size_t i = 0; i < n; ++i) {
        CellColumn& column = out.columns[i];
        sqlite3_value* v = sqlite3_column_value(st, int(i));
        const int storage = sqlite3_value_type(v);
        const int type = types[i];
        // The common cases straight into the column; the others as
        // columnCell reads them.
        if (storage == SQLITE_NULL) {
            column.pushNull();
        } else if (storage == SQLITE_INTEGER && type >= Byte && type <= Long) {
            column.pushInteger(sqlite3_value_int64(v), Kind::Integer);
        } else if (storage == SQLITE_FLOAT && type == Double) {
            column.pushReal(sqlite3_value_double(v), Kind::Double);
        } else if (storage == SQLITE_TEXT && (type == Text || type == Memo)) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
            const std::string_view bytes(text, std::size_t(sqlite3_value_bytes(v)));
            if (QByteArrayView(bytes.data(), qsizetype(bytes.size())).isValidUtf8())
                column.pushBytes(bytes, Kind::Text, arena);
            else
                column.pushBytes(bytes, Kind::Bytes, arena);
        } else {
            column.push(cellOf(v, storage, type), arena);
        }
    }
    out.rowIds.push_back(rowid >= 0 ? sqlite3_column_int64(st, rowid) : -1);
    ++out.rows;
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
