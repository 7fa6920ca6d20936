/*
 * Walks a table's records in batches, each asked for by the last stored row of the one before.
 * fetchAfter fills batch_ and, after a full batch, has the connection read the next one ahead;
 * moveNext steps through batch_ and calls fetchAfter at its end. value, cell and rowId read the
 * record at index_, so a move must have left the set on a record. A table without a stored-row
 * column is read whole in one batch.
 */
#include "engine/postgres/recordset.h"

#include <charconv>
#include <limits>

namespace morvane::engine::postgres {

namespace {

// Batches grow fourfold up to the bound: 100, 400, 1600, 6400, then 20000. The first is small so
// that the opening records arrive soon.
constexpr int FirstBatch = 100;
constexpr int LargestBatch = 20000;

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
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
        batch_ = conn_->exec(select_);
    } else {
        // A batch read ahead fits only if it starts after the same row and has the same limit.
        // moveNext meets both, while moveFirst normally does not and reads anew.
        if (ahead_ != 0 && aheadRow_ == row && aheadLimit_ == limit)
            batch_ = conn_->takeAhead(ahead_);
        else
            batch_ = Result();
        ahead_ = 0;
        fromAhead_ = batch_.get() != nullptr;
        // Dropped by another statement meanwhile, or the end as it was when
        // read ahead: read now.
        if (!fromAhead_ || batch_.rows() == 0) {
            batch_ = conn_->exec(select_, Params().add(row).add(qint64(limit)));
            fromAhead_ = false;
        }
    }
    index_ = 0;
    eof_ = batch_.rows() == 0;
    if (!eof_) {
        // Counts the batch's first record; callers that start over set position_ to -1 beforehand.
        ++position_;
        reached_ = std::max(reached_, position_ + 1);
    }
    // The server makes the next batch while this one is handed out. Its
    // result is read whole into memory on that thread, so the server never
    // waits on this program, nor holds the table for it.
    if (!row_.isEmpty() && batch_.rows() == limit_) {
        // Taken from the last record of the batch, the same row moveNext will pass when it gets
        // there.
        aheadRow_ = batch_.integer(batch_.rows() - 1, int(table_.fields.size()));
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
    // The count gives the position without reading the records between: 250 records put the last
    // one at position 249.
    const qint64 total =
        conn_->exec(QStringLiteral("SELECT count(*) FROM %1").arg(table_.ident)).integer(0, 0);
    if (total <= 0)
        throw noCurrent();
    if (row_.isEmpty()) {
        fetchAfter(0, 0);
        index_ = batch_.rows() - 1;
    } else {
        QString last = QStringLiteral("SELECT %1,%2 FROM %3 ORDER BY %2 DESC LIMIT 1")
                           .arg(table_.columnList(), row_, table_.ident);
        batch_ = conn_->exec(last);
        ahead_ = 0;
        fromAhead_ = false;
        index_ = 0;
        // The one record counts as a full batch, so moveNext asks for up to four rows after it and
        // finds records added since.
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

Value PostgresRecordset::value(int field) const {
    checkCurrent(field);
    if (batch_.isNull(index_, field))
        return std::monostate{};
    return columnValue(batch_.data(index_, field), batch_.size(index_, field),
                       table_.fields[field].type);
}

// Reads the server's text form directly, without building a Value. from_chars leaves the number at
// 0 when the text cannot be read.
CellValue PostgresRecordset::cell(int field) const {
    using Kind = CellValue::Kind;
    checkCurrent(field);
    if (batch_.isNull(index_, field))
        return {};
    const char* data = batch_.data(index_, field);
    const int size = batch_.size(index_, field);
    switch (table_.fields[field].type) {
    case Boolean:
        // True is -1 and false is 0.
        return CellValue::ofInteger(data[0] == 't' ? -1 : 0, Kind::YesNo);
    case Byte:
    case Integer:
    case Long:
    case Currency: {
        std::int64_t v = 0;
        std::from_chars(data, data + size, v);
        return CellValue::ofInteger(v, table_.fields[field].type == Currency ? Kind::Currency
                                                                             : Kind::Integer);
    }
    case Single: {
        float v = 0;
        std::from_chars(data, data + size, v);
        return CellValue::ofReal(v, Kind::Single);
    }
    case Double: {
        double v = 0;
        std::from_chars(data, data + size, v);
        return CellValue::ofReal(v, Kind::Double);
    }
    case Date:
    case Time: {
        std::int64_t seconds = 0;
        if (parseStoredDate(std::string_view(data, size_t(size)), seconds))
            return CellValue::ofInteger(seconds, Kind::Date);
        // A date that cannot be parsed is handed out as its text below.
        break;
    }
    case Binary:
        scratch_.clear();
        // Bytes arrive as \x and two hex digits each: \x4a has size 4, and its digits 4 and 10
        // make the single byte 74.
        if (size >= 2 && data[0] == '\\' && data[1] == 'x') {
            scratch_.reserve(size_t(size / 2));
            for (int i = 2; i + 1 < size; i += 2)
                scratch_.push_back(char(hexDigit(data[i]) << 4 | hexDigit(data[i + 1])));
        }
        return CellValue::ofBytes(scratch_, Kind::Bytes);
    default:
        break;
    }
    return CellValue::ofBytes(std::string_view(data, size_t(size)));
}

qint64 PostgresRecordset::rowId() const {
    if (row_.isEmpty())
        return -1;
    checkCurrent(0);
    return batch_.integer(index_, int(table_.fields.size()));
}

void PostgresRecordset::close() {
    batch_ = Result();
    // With eof_ set, reading a value or moving on raises the error for no current record.
    eof_ = true;
}

} // namespace morvane::engine::postgres
