#include "query/recordquery.h"

#include "common/leadingnumber.h"
#include "common/result.h"
#include "common/valuetext.h"
#include "engine/engine.h"
#include "records/tableview.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::query {

namespace {

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

std::string asciiLowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// The "yyyy-MM-dd" of a date text as the program writes dates, with the time
// of day when wanted; empty when the text is no such date.
std::string_view datePart(std::string_view s, bool withTime) {
    auto digits = [&](std::size_t from, std::size_t count) {
        for (std::size_t k = from; k < from + count; ++k)
            if (s[k] < '0' || s[k] > '9')
                return false;
        return true;
    };
    if (s.size() < 10 || !digits(0, 4) || s[4] != '-' || !digits(5, 2) || s[7] != '-' ||
        !digits(8, 2))
        return {};
    return withTime ? s : s.substr(0, 10);
}

// A number alone: an optional sign, digits and at most one decimal point.
bool isBareNumber(const QString& t) {
    int digits = 0, points = 0;
    for (qsizetype k = 0; k < t.size(); ++k) {
        const QChar c = t[k];
        if (c.isDigit() && c.unicode() < 0x80)
            ++digits;
        else if (c == u'.')
            ++points;
        else if (k != 0 || (c != u'+' && c != u'-'))
            return false;
    }
    return digits > 0 && points <= 1;
}

// One condition, ready to test many texts.
class Condition {
public:
    Condition(const QString& t, int op, int fieldType)
        : op_(op), star_(t == u"*"), text_(utf8(t)), number_(leadingNumber(QStringView(t))) {
        lowerText_ = isAscii(text_) ? asciiLowered(text_) : std::string();
        lowerQText_ = t.toLower();
        // A Yes/No value counts as 1 (True) or 0 (False); the words stand for
        // those numbers in the condition.
        yesNo_ = fieldType == engine::Boolean;
        if (yesNo_ && t.compare(u"True", Qt::CaseInsensitive) == 0)
            number_ = 1;
        if (fieldType == engine::Date && op <= AtMost && !isBareNumber(t)) {
            dates_ = true;
            if (const auto d = parseDateText(t)) {
                withTime_ = d->time() != QTime(0, 0);
                dateKey_ = utf8(dateText(*d));
            }
        }
    }

    bool star() const { return star_; }

    // The whole-table test of a stored value: a null never matches; others
    // are tested by the text they show, a Yes/No value as its number.
    bool matchesStored(const CellValue& value, std::string& scratch) const {
        if (value.isNull())
            return false;
        if (const auto number = yesNoNumber(value))
            return compareNumber(*number);
        return matchesValue(shownText(value, scratch));
    }

    // The test of a record row of the grid by what its cell shows, trimmed.
    bool keepsStored(const CellValue& value, std::string& scratch) const {
        if (const auto number = yesNoNumber(value))
            return compareNumber(*number);
        return keepsCell(trimSpaces(shownText(value, scratch)));
    }

    // The whole-table test of a field's value (not null) as text.
    bool matchesValue(std::string_view s) const {
        if (dates_)
            return compareDates(s);
        return op_ <= AtMost ? compareNumber(leadingNumber(s)) : matchesText(s);
    }

    // The test of a shown cell, trimmed. Numbers and dates compare as the
    // whole-table search compares them; an empty cell is a missing value,
    // which never matches there either.
    bool keepsCell(std::string_view s) const {
        if (op_ <= AtMost)
            return !s.empty() && matchesValue(s);
        return matchesText(s);
    }

private:
    static std::string_view shownText(const CellValue& value, std::string& scratch) {
        if (value.kind == CellValue::Kind::Text)
            return value.bytes;
        scratch.clear();
        appendCellText(scratch, value);
        return scratch;
    }

    std::optional<double> yesNoNumber(const CellValue& value) const {
        if (!yesNo_ || value.kind != CellValue::Kind::YesNo || op_ > AtMost)
            return std::nullopt;
        return value.integer != 0 ? 1.0 : 0.0;
    }

    bool compareNumber(double x) const {
        switch (op_) {
        case Equal:
            return x == number_;
        case AtLeast:
            return x >= number_;
        case AtMost:
            return x <= number_;
        default:
            return false;
        }
    }

    bool matchesText(std::string_view s) const {
        switch (op_) {
        case EqualCase:
            return s == text_;
        case ContainsCase:
            return s.find(text_) != std::string_view::npos;
        case EqualNoCase:
        case ContainsNoCase:
            break;
        default:
            return false;
        }
        const bool contains = op_ == ContainsNoCase;
        if (!lowerText_.empty() && isAscii(s)) {
            const std::string lowered = asciiLowered(s);
            return contains ? lowered.find(lowerText_) != std::string::npos : lowered == lowerText_;
        }
        const QString lowered = QString::fromUtf8(s.data(), qsizetype(s.size())).toLower();
        return contains ? lowered.contains(lowerQText_) : lowered == lowerQText_;
    }

    bool compareDates(std::string_view s) const {
        if (dateKey_.empty())
            return false;
        const std::string_view d = datePart(s, withTime_);
        if (d.empty())
            return false;
        const int c = d.compare(dateKey_);
        return op_ == Equal ? c == 0 : op_ == AtLeast ? c >= 0 : c <= 0;
    }

    int op_;
    bool star_;
    std::string text_;
    double number_;
    std::string lowerText_;
    QString lowerQText_;
    bool yesNo_ = false;
    bool dates_ = false;
    bool withTime_ = false;
    std::string dateKey_;
};

// The table's records read again into the document, which every view of the
// table shares; the rows of this view list those that match. A record that
// cannot be read ends the walk: the matches before it stay listed, and the
// failure says which record it was and why.
Result<> searchTable(TableView& view, int field, const Condition& condition) {
    Grid& grid = view.grid;
    engine::Recordset& records = *view.records;
    view.resetRecords();
    const TableDocument& document = view.document();
    std::string scratch;
    // Tests the records from the first not yet tested; returns the next one.
    const auto listMatches = [&](int from) {
        for (int record = from; record < document.rowCount(); ++record)
            if (condition.star() || condition.matchesStored(document.cell(record, field), scratch))
                view.appendRecordRow(record);
        return document.rowCount();
    };
    // Records come in batches, tested as they arrive.
    constexpr qint64 Batch = 4096;
    int tested = 0;
    try {
        records.moveFirst();
        while (!records.eof()) {
            view.appendRecords(records, Batch);
            tested = listMatches(tested);
        }
    } catch (const engine::Error& e) {
        // The records of the last batch read whole before it are tested too.
        const int read = listMatches(tested);
        return Result<>::failure(
            QStringLiteral("查询在数据表 %1 的第 %2 条记录处停止，这条记录无法读取：%3\n"
                           "列出的 %4 条记录只是前 %5 条记录中符合条件的，不是全表的查询结果。")
                .arg(view.table)
                .arg(read + 1)
                .arg(e.message())
                .arg(grid.rows() - 1)
                .arg(read));
    }
    return {};
}

void searchShownRows(TableView& browser, int field, const Condition& condition) {
    Grid& grid = browser.grid;
    if (condition.star() || grid.rows() <= 2)
        return;
    const int rows = grid.rows();
    std::vector<bool> keep(std::size_t(rows), true);
    bool dropped = false;
    std::string scratch;
    const TableDocument& document = browser.document();
    for (int r = 1; r < rows; ++r) {
        if (!condition.keepsStored(document.cell(grid.rowRecord(r), field), scratch)) {
            keep[std::size_t(r)] = false;
            dropped = true;
        }
    }
    if (!dropped)
        return;
    grid.keepRows(keep);
    grid.numberRows(0);
}

} // namespace

bool hasTextComparisons(int fieldType) {
    return fieldType == engine::Text || fieldType == engine::Memo;
}

int operatorCode(int fieldType, int option, bool caseSensitive) {
    if (hasTextComparisons(fieldType)) {
        if (caseSensitive)
            return option == 0 ? EqualCase : ContainsCase;
        return option == 0 ? EqualNoCase : ContainsNoCase;
    }
    return option == 0 ? Equal : option == 1 ? AtLeast : AtMost;
}

QString conditionText(const QString& typed) {
    qsizetype from = 0, to = typed.size();
    while (from < to && typed[from] == u' ')
        ++from;
    while (to > from && typed[to - 1] == u' ')
        --to;
    return typed.mid(from, to - from);
}

Result<int> runQuery(TableView& browser, int field, const QString& text, int op, int range) {
    Grid& grid = browser.grid;
    if (!browser.records || browser.records->bof() || text.isEmpty() || field < 0 ||
        field >= int(browser.records->fields().size()))
        return grid.rows();
    const Condition condition(text, op, browser.records->fields()[field].type);
    // A hidden grid is not redrawn cell by cell.
    const bool visible = grid.isVisible();
    grid.setVisible(false);
    Result<> searched;
    if (range < 1) {
        searched = searchTable(browser, field, condition);
        browser.forgetSortOrder();
    } else
        searchShownRows(browser, field, condition);
    grid.setVisible(visible);
    if (!searched)
        return Result<int>::failure(searched.error());
    return grid.rows();
}

} // namespace morvane::query
