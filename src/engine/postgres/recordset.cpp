#include "engine/postgres/recordset.h"

#include <QtEndian>
#include <bit>
#include <cstdio>
#include <limits>

namespace morvane::engine::postgres {

namespace {

using Kind = CellValue::Kind;

// Batches grow fourfold up to the bound: 100, 400, 1600, 6400, then 20000. The first is small so
// that the opening records arrive soon.
constexpr int FirstBatch = 100;
constexpr int LargestBatch = 20000;

// The server's types of the columns the store makes (columnType) and of its
// catalogue, by the fixed numbers that results name them by.
constexpr Oid BoolType = 16, ByteaType = 17, Int8Type = 20, Int2Type = 21, Int4Type = 23,
              TextType = 25, Float4Type = 700, Float8Type = 701, BpcharType = 1042,
              VarcharType = 1043, TimestampType = 1114;

bool isReadable(Oid type) {
    switch (type) {
    case BoolType:
    case ByteaType:
    case Int8Type:
    case Int2Type:
    case Int4Type:
    case TextType:
    case Float4Type:
    case Float8Type:
    case BpcharType:
    case VarcharType:
    case TimestampType:
        return true;
    default:
        return false;
    }
}

template <class T> T bigEndian(const char* data) {
    return qFromBigEndian<T>(data);
}

std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

// A timestamp's value: microseconds from 2000-01-01 00:00:00. A date
// and time the program stores as a date (years 1 to 9999, whole seconds)
// is one; any other is the text the server writes for it, in scratch.
CellValue timestampCell(std::int64_t micros, std::string& scratch) {
    scratch.clear();
    if (micros == std::numeric_limits<std::int64_t>::max() ||
        micros == std::numeric_limits<std::int64_t>::min()) {
        scratch = micros > 0 ? "infinity" : "-infinity";
        return CellValue::ofBytes(scratch);
    }
    const std::int64_t seconds = floorDivide(micros, 1000000);
    const std::int64_t fraction = micros - seconds * 1000000;
    const std::int64_t days = floorDivide(seconds, SecondsPerDay);
    const std::int64_t time = seconds - days * SecondsPerDay;
    // The civil date of a day counted from 1970-01-01 (2000-01-01 is day
    // 10957), in the Gregorian calendar carried back, as the server counts.
    const std::int64_t z = days + 10957 + 719468;
    const std::int64_t era = floorDivide(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const int d = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t y = yearOfEra + era * 400 + (m <= 2 ? 1 : 0);
    const int h = int(time / 3600), mi = int(time / 60 % 60), se = int(time % 60);
    if (fraction == 0 && y >= 1 && y <= 9999)
        return CellValue::ofInteger(dateSeconds(int(y), m, d, h, mi, se), Kind::Date);
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d",
                          static_cast<long long>(y > 0 ? y : 1 - y), m, d, h, mi, se);
    scratch.assign(text, size_t(n));
    if (fraction != 0) {
        n = std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(fraction));
        while (text[n - 1] == '0')
            --n;
        scratch.append(text, size_t(n));
    }
    if (y <= 0)
        scratch += " BC";
    return CellValue::ofBytes(scratch);
}

// A value of a binary result, of the server's type, typed for a field of the
// engine's type (which tells Currency and Yes/No from other numbers).
CellValue binaryCell(const char* data, int size, Oid type, int fieldType, std::string& scratch) {
    const Kind whole = fieldType == Currency  ? Kind::Currency
                       : fieldType == Boolean ? Kind::YesNo
                                              : Kind::Integer;
    switch (type) {
    case BoolType:
        return CellValue::ofInteger(data[0] != 0 ? -1 : 0, whole);
    case Int2Type:
        return CellValue::ofInteger(bigEndian<qint16>(data), whole);
    case Int4Type:
        return CellValue::ofInteger(bigEndian<qint32>(data), whole);
    case Int8Type:
        return CellValue::ofInteger(bigEndian<qint64>(data), whole);
    case Float4Type:
        return CellValue::ofReal(double(std::bit_cast<float>(bigEndian<quint32>(data))),
                                 fieldType == Single ? Kind::Single : Kind::Double);
    case Float8Type:
        return CellValue::ofReal(std::bit_cast<double>(bigEndian<quint64>(data)), Kind::Double);
    case TimestampType:
        return timestampCell(bigEndian<qint64>(data), scratch);
    case ByteaType:
        return CellValue::ofBytes(std::string_view(data, size_t(size)), Kind::Bytes);
    default: // texts, as the server keeps them: UTF-8
        return CellValue::ofBytes(std::string_view(data, size_t(size)));
    }
}

} // namespace

PostgresRecordset::PostgresRecordset(Connection& conn, Table table, QString row)
    : conn_(&conn), table_(std::move(table)), row_(std::move(row)) {
    // The stored row is selected after the fields, so its column index equals the number of
    // fields; fetchAfter and rowId rely on that.
    QString select = QStringLiteral("SELECT %1").arg(table_.columnList());
    if (!row_.isEmpty())
        select += u',' + row_;
    select += QStringLiteral(" FROM ") + table_.ident;
    if (!row_.isEmpty())
        select += QStringLiteral(" WHERE %1 > $1 ORDER BY %1 LIMIT $2").arg(row_);
    select_ = select.toUtf8();
    // Starting below every possible row number makes the first batch begin at the lowest row.
    fetchAfter(std::numeric_limits<qint64>::min(), FirstBatch);
    empty_ = eof_;
}

void PostgresRecordset::fetchAfter(qint64 row, int limit) {
    limit_ = limit;
    if (row_.isEmpty()) {
        batch_ = conn_->read(select_, {});
    } else {
        if (ahead_ != 0 && aheadRow_ == row && aheadLimit_ == limit)
            batch_ = conn_->takeAhead(ahead_);
        else
            batch_ = Result();
        ahead_ = 0;
        fromAhead_ = batch_.get() != nullptr;
        // Dropped by another statement meanwhile, or the end as it was when
        // read ahead: read now.
        if (!fromAhead_ || batch_.rows() == 0) {
            batch_ = conn_->read(select_, Params().add(row).add(qint64(limit)));
            fromAhead_ = false;
        }
    }
    checkColumnTypes();
    index_ = 0;
    eof_ = batch_.rows() == 0;
    if (!eof_) {
        ++position_;
        reached_ = std::max(reached_, position_ + 1);
    }
    // The server makes the next batch while this one is handed out. Its
    // result is read whole into memory on that thread, so the server never
    // waits on this program, nor holds the table for it.
    if (!row_.isEmpty() && batch_.rows() == limit_) {
        aheadRow_ = storedRow(batch_.rows() - 1);
        aheadLimit_ = nextLimit();
        ahead_ = conn_->runAhead(select_, Params().add(aheadRow_).add(qint64(aheadLimit_)));
    }
}

int PostgresRecordset::nextLimit() const {
    return std::min(limit_ * 4, LargestBatch);
}

void PostgresRecordset::moveFirst() {
    if (empty_)
        throw noCurrent();
    // fetchAfter adds one, which makes the first record position 0.
    position_ = -1;
    fetchAfter(std::numeric_limits<qint64>::min(), FirstBatch);
}

void PostgresRecordset::moveNext() {
    if (eof_)
        throw noCurrent();
    if (index_ + 1 < batch_.rows()) {
        ++index_;
        ++position_;
        reached_ = std::max(reached_, position_ + 1);
        return;
    }
    // A short batch is the end, unless it was read ahead: records added
    // since are read now.
    if (row_.isEmpty() || (batch_.rows() < limit_ && !fromAhead_)) {
        eof_ = true;
        batch_ = Result();
        return;
    }
    // rowId() is evaluated before the call, while batch_ still holds the last record.
    fetchAfter(rowId(), nextLimit());
}

void PostgresRecordset::moveLast() {
    if (empty_)
        throw noCurrent();
    const Result count =
        conn_->read(QStringLiteral("SELECT count(*) FROM %1").arg(table_.ident).toUtf8(), {});
    const qint64 total = bigEndian<qint64>(count.data(0, 0));
    if (total <= 0)
        throw noCurrent();
    if (row_.isEmpty()) {
        fetchAfter(0, 0);
        index_ = batch_.rows() - 1;
    } else {
        QString last = QStringLiteral("SELECT %1,%2 FROM %3 ORDER BY %2 DESC LIMIT 1")
                           .arg(table_.columnList(), row_, table_.ident);
        batch_ = conn_->read(last.toUtf8(), {});
        checkColumnTypes();
        ahead_ = 0;
        fromAhead_ = false;
        index_ = 0;
        limit_ = 1;
    }
    eof_ = batch_.rows() == 0;
    position_ = total - 1;
    reached_ = std::max(reached_, total);
}

Error PostgresRecordset::noCurrent() const {
    return Error(Error::NoCurrentRecord, QStringLiteral("无当前记录。"));
}

void PostgresRecordset::checkCurrent(int field) const {
    if (eof_ || index_ >= batch_.rows())
        throw noCurrent();
    if (field < 0 || field >= table_.fields.size())
        throw Error(Error::NoSuchField, QStringLiteral("字段序号 %1 不存在。").arg(field));
}

void PostgresRecordset::checkColumnTypes() const {
    for (int i = 0; i < PQnfields(batch_.get()); ++i) {
        const Oid type = PQftype(batch_.get(), i);
        if (!isReadable(type))
            throw Error(Error::TypeMismatch,
                        QStringLiteral("数据表 %1 在服务器上的第 %2 列是本程序不读的类型（%3）。")
                            .arg(table_.name)
                            .arg(i + 1)
                            .arg(type));
    }
}

Value PostgresRecordset::value(int field) const {
    const CellValue c = cell(field);
    if (c.kind == Kind::Currency)
        return qint64(c.integer);
    if (c.kind == Kind::Text &&
        (table_.fields[field].type == Date || table_.fields[field].type == Time)) {
        // A date the program does not store as one, as the server writes it.
        QString text = QString::fromUtf8(c.bytes.data(), qsizetype(c.bytes.size()));
        if (text.endsWith(u" 00:00:00"))
            text.chop(9);
        return text;
    }
    return valueOf(c);
}

CellValue PostgresRecordset::cell(int field) const {
    checkCurrent(field);
    return cellAt(index_, field);
}

CellValue PostgresRecordset::cellAt(int row, int field) const {
    if (batch_.isNull(row, field))
        return {};
    return binaryCell(batch_.data(row, field), batch_.size(row, field),
                      PQftype(batch_.get(), field), table_.fields[field].type, scratch_);
}

qint64 PostgresRecordset::storedRow(int row) const {
    return bigEndian<qint64>(batch_.data(row, int(table_.fields.size())));
}

qint64 PostgresRecordset::expectedRecords() const {
    // Counting the records would read the table once more before the first
    // batch. The span of its stored rows (read from the ends of their index)
    // holds them all; the planner's estimate (the records counted when the
    // table was last analysed, scaled to its size now) is nearer when rows
    // were deleted, unless it is older than the deletes.
    const Result r = conn_->read(
        QStringLiteral("SELECT max(%1) - min(%1) + 1, (SELECT CASE WHEN relpages > 0 AND "
                       "reltuples > 0 THEN (reltuples / relpages * (pg_relation_size(oid) / "
                       "current_setting('block_size')::integer))::bigint END FROM pg_class "
                       "WHERE oid = $1::regclass) FROM %2")
            .arg(row_, table_.ident)
            .toUtf8(),
        Params().add(table_.ident));
    if (r.rows() != 1 || r.isNull(0, 0))
        return -1;
    const qint64 span = bigEndian<qint64>(r.data(0, 0));
    return r.isNull(0, 1) ? span : std::min(span, bigEndian<qint64>(r.data(0, 1)));
}

qint64 PostgresRecordset::appendRecords(CellColumns& out, qint64 limit) {
    std::vector<int> fields;
    for (std::size_t i = 0; i < out.columns.size(); ++i) {
        const int f = out.fields.empty() ? int(i) : out.fields[i];
        if (f < 0 || f >= table_.fields.size())
            throw Error(Error::NoSuchField, QStringLiteral("字段序号 %1 不存在。").arg(f));
        fields.push_back(f);
    }
    if (position_ == 0 && !row_.isEmpty() && !eof_) {
        const qint64 expected = expectedRecords();
        if (expected > 0)
            out.reserveForAppend(std::size_t(expected), limit);
    }
    TextArena& arena = *out.arena;
    std::vector<Oid> types(fields.size());
    std::vector<int> fieldTypes(fields.size());
    qint64 appended = 0;
    while (!eof_ && (limit < 0 || appended < limit)) {
        PGresult* batch = batch_.get();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            types[i] = PQftype(batch, fields[i]);
            fieldTypes[i] = table_.fields[fields[i]].type;
        }
        const int end = limit < 0 ? batch_.rows()
                                  : int(std::min<qint64>(batch_.rows(), index_ + limit - appended));
        for (int r = index_; r < end; ++r) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const int f = fields[i];
                if (PQgetisnull(batch, r, f))
                    out.columns[i].pushNull();
                else
                    out.columns[i].push(binaryCell(PQgetvalue(batch, r, f),
                                                   PQgetlength(batch, r, f), types[i],
                                                   fieldTypes[i], scratch_),
                                        arena);
            }
            out.rowIds.push_back(row_.isEmpty() ? -1 : storedRow(r));
            ++out.rows;
        }
        // On the last record appended, then past it.
        appended += end - index_;
        position_ += end - 1 - index_;
        reached_ = std::max(reached_, position_ + 1);
        index_ = end - 1;
        moveNext();
    }
    return appended;
}

qint64 PostgresRecordset::rowId() const {
    if (row_.isEmpty())
        return -1;
    checkCurrent(0);
    return storedRow(index_);
}

void PostgresRecordset::close() {
    batch_ = Result();
    // With eof_ set, reading a value or moving on raises the error for no current record.
    eof_ = true;
}

} // namespace morvane::engine::postgres
