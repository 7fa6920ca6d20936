#include "exchange/exportlabelled.h"

#include "common/cellvalue.h"
#include "common/leadingnumber.h"
#include "common/valuetext.h"
#include "common/workthread.h"
#include "engine/engine.h"
#include "engine/valuerules.h"
#include "grid/grid.h"
#include "records/browser.h"

#include <QDate>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <readstat.h>
#include <string>
#include <vector>

namespace morvane {

namespace {

// What the targets take.
constexpr int SpssNameBytes = 64;
constexpr int SpssShortNameBytes = 8;
constexpr int StataNameChars = 32;
constexpr int StataNameBytes = 128;
constexpr int SpssLabelBytes = 255;
constexpr int StataLabelChars = 80;
constexpr int StataLabelBytes = 320;
constexpr int ValueLabelBytes = 120;
constexpr int StataStringBytes = 2045;
constexpr int SpssStringBytes = 32767;
constexpr int MostDecimals = 16;
constexpr int WidestNumber = 40;
constexpr qint32 StataLargestLong = 2147483620; // larger longs are Stata's missing values
constexpr double StataLargestDouble = 0x1.fffffffffffffp+1022; // so are larger doubles
// An SPSS file's system-missing value is -DBL_MAX, and readers take the file's
// "lowest" and "highest" (the next double and DBL_MAX) as missing too.
constexpr double SpssLowest = -0x1.ffffffffffffep+1023;
constexpr size_t WriteChunk = 1 << 20;
// Grids with more rows are scanned by two threads.
constexpr int ParallelScanRows = 100000;
// Rows of an SPSS file's cases written by one thread at a time.
constexpr int RunRows = 16384;

const char16_t* const SpssReserved[] = {u"ALL", u"AND", u"BY",  u"EQ", u"GE", u"GT",  u"LE",
                                        u"LT",  u"NE",  u"NOT", u"OR", u"TO", u"WITH"};
const char16_t* const StataReserved[] = {
    u"_all", u"_b", u"byte", u"_coef", u"_cons", u"double", u"float", u"if",   u"in",    u"int",
    u"long", u"_n", u"_N",   u"_pi",   u"_pred", u"_rc",    u"_skip", u"strL", u"using", u"with"};

bool isReserved(const QString& name, LabelledFormat format) {
    if (format == LabelledFormat::Spss) {
        for (const char16_t* word : SpssReserved)
            if (name.compare(QStringView(word), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    for (const char16_t* word : StataReserved)
        if (name == QStringView(word))
            return true;
    // str1 to str2045 name Stata's string types.
    if (name.startsWith(u"str") && name.size() > 3) {
        bool digits = false;
        const int n = name.mid(3).toInt(&digits);
        return digits && n >= 1 && n <= StataStringBytes && name.at(3) != u'0';
    }
    return false;
}

int utf8Bytes(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The text cut to at most maxChars characters and maxBytes UTF-8 bytes,
// never inside a character.
QString cutText(const QString& text, int maxChars, int maxBytes) {
    QString out;
    int chars = 0, bytes = 0;
    for (char32_t c : text.toUcs4()) {
        if (chars + 1 > maxChars || bytes + utf8Bytes(c) > maxBytes)
            break;
        out += QString::fromUcs4(&c, 1);
        ++chars;
        bytes += utf8Bytes(c);
    }
    return out;
}

QString cutName(const QString& name, LabelledFormat format) {
    if (format == LabelledFormat::Stata)
        return cutText(name, StataNameChars, StataNameBytes);
    // An SPSS file also keeps each name's first 8 bytes as its short name: a
    // name with characters beyond ASCII must end within them, or the short
    // name would end inside a character and readers drop the name.
    for (const QChar c : name)
        if (c.unicode() >= 0x80)
            return cutText(name, SpssShortNameBytes, SpssShortNameBytes);
    return cutText(name, SpssNameBytes, SpssNameBytes);
}

QString cutLabel(const QString& label, LabelledFormat format) {
    return format == LabelledFormat::Spss ? cutText(label, SpssLabelBytes, SpssLabelBytes)
                                          : cutText(label, StataLabelChars, StataLabelBytes);
}

bool isLetter(char32_t c) {
    return c < 0x80 ? (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') : QChar::isLetter(c);
}

QString validName(const QString& field, LabelledFormat format) {
    QString name;
    for (char32_t c : field.toUcs4()) {
        const bool kept = c < 0x80 ? isLetter(c) || (c >= '0' && c <= '9') || c == '_'
                                   : QChar::isLetterOrNumber(c);
        name += kept ? QString::fromUcs4(&c, 1) : QStringLiteral("_");
    }
    if (name.isEmpty() || !isLetter(name.toUcs4().first()))
        name.prepend(u'v');
    if (isReserved(name, format))
        name.prepend(QStringLiteral("v_"));
    return cutName(name, format);
}

// A cell's date: its day and seconds into the day. The grid shows dates as
// "yyyy-MM-dd" with " hh:mm:ss" when there is a time of day; anything else
// goes through the general date reading.
struct CellDate {
    qint64 julianDay = 0;
    int seconds = 0;
};

int digitsAt(std::string_view s, size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool isValidDate(int y, int m, int d) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= (m == 2 && leap ? 29 : days[m - 1]);
}

// The Julian day of a day of the (proleptic) Gregorian calendar, as
// QDate::toJulianDay gives it, by arithmetic alone: a large export reads a
// million of them.
qint64 julianDay(int y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    constexpr qint64 unixEpochJulianDay = 2440588; // 1970-01-01
    return qint64(era) * 146097 + dayOfEra - 719468 + unixEpochJulianDay;
}

// False when the text is no date. A stored date is taken as it is.
bool cellDate(std::string_view s, const std::optional<CellValue>& stored, CellDate& date) {
    if (stored && stored->kind == CellValue::Kind::Date) {
        const std::int64_t day = stored->integer / SecondsPerDay;
        const std::int64_t second = stored->integer % SecondsPerDay;
        date = second < 0 ? CellDate{day - 1, int(second + SecondsPerDay)}
                          : CellDate{day, int(second)};
        return true;
    }
    if ((s.size() == 10 || s.size() == 19) && s[4] == '-' && s[7] == '-') {
        const int y = digitsAt(s, 0, 4), m = digitsAt(s, 5, 2), d = digitsAt(s, 8, 2);
        const bool valid = isValidDate(y, m, d);
        if (valid && s.size() == 10) {
            date = {julianDay(y, m, d), 0};
            return true;
        }
        if (valid && s[10] == ' ' && s[13] == ':' && s[16] == ':') {
            const int h = digitsAt(s, 11, 2), mi = digitsAt(s, 14, 2), se = digitsAt(s, 17, 2);
            if (h >= 0 && h < 24 && mi >= 0 && mi < 60 && se >= 0 && se < 60) {
                date = {julianDay(y, m, d), h * 3600 + mi * 60 + se};
                return true;
            }
        }
    }
    const auto parsed = parseDateText(QString::fromUtf8(s.data(), qsizetype(s.size())));
    if (!parsed)
        return false;
    date = {parsed->date().toJulianDay(), parsed->time().msecsSinceStartOfDay() / 1000};
    return true;
}

// A short decimal text read exactly without the general reader: its digits
// as a whole number (below 2^53) divided by a power of ten (exact up to
// 10^22) give the correctly rounded value, as the general reader would.
bool shortDecimal(std::string_view s, double& value) {
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = s.data();
    const char* const end = p + s.size();
    const bool negative = p < end && *p == '-';
    p += negative ? 1 : 0;
    const char* const first = p;
    const char* point = nullptr;
    quint64 mantissa = 0;
    for (; p < end; ++p) {
        const unsigned digit = unsigned((unsigned char)*p) - '0';
        if (digit < 10)
            mantissa = mantissa * 10 + digit;
        else if (*p == '.' && !point)
            point = p;
        else
            return false;
    }
    const ptrdiff_t digits = (end - first) - (point ? 1 : 0);
    if (digits <= 0 || digits > 15)
        return false;
    double v = double(qint64(mantissa));
    if (point && end - point > 1)
        v /= powers[end - point - 1];
    value = negative ? -v : v;
    return true;
}

// The value of a Yes/No text as the grid shows it. False for other texts.
// (A flag and a value rather than an optional: this is read for every cell of
// a Yes/No column, and the optional came back through memory.)
bool yesNoValue(std::string_view s, double& value) {
    if (s == "True")
        value = -1.0;
    else if (s == "False")
        value = 0.0;
    else
        return false;
    return true;
}

std::optional<double> cellNumber(std::string_view s, int type) {
    double v = 0;
    if (shortDecimal(s, v))
        return v;
    if (yesNoValue(s, v))
        return v;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && end == s.data() + s.size())
        return v;
    return engine::numberFromText(QString::fromUtf8(s.data(), qsizetype(s.size())), type);
}

// Digits after the decimal point that a number's text shows.
int shownDecimals(std::string_view s) {
    int decimals = 0;
    const size_t dot = s.find('.');
    const size_t exp = s.find_first_of("eEdD");
    const size_t mantissaEnd = exp == std::string_view::npos ? s.size() : exp;
    if (dot != std::string_view::npos && dot < mantissaEnd)
        decimals = int(mantissaEnd - dot - 1);
    if (exp != std::string_view::npos) {
        int e = 0;
        std::from_chars(s.data() + exp + 1 + (s[exp + 1] == '+' ? 1 : 0), s.data() + s.size(), e);
        decimals -= e;
    }
    return std::clamp(decimals, 0, MostDecimals);
}

// A number written as the grid writes most: an optional minus, digits and at
// most one decimal point. Gives the characters before the point and the
// digits after it.
bool plainDecimal(std::string_view s, int& digits, int& decimals) {
    const size_t sign = !s.empty() && s[0] == '-' ? 1 : 0;
    size_t point = std::string_view::npos;
    for (size_t i = sign; i < s.size(); ++i) {
        if (unsigned((unsigned char)s[i]) - '0' < 10)
            continue;
        if (s[i] != '.' || point != std::string_view::npos)
            return false;
        point = i;
    }
    // At least one digit.
    if (s.size() - sign - (point == std::string_view::npos ? 0 : 1) == 0)
        return false;
    digits = int(point == std::string_view::npos ? s.size() : point);
    decimals = point == std::string_view::npos ? 0 : int(s.size() - point - 1);
    return true;
}

int integerDigits(double v) {
    double a = std::fabs(v);
    int digits = 1;
    // Most numbers are small: a few comparisons instead of a logarithm.
    for (; a >= 10 && digits < 16; a /= 10)
        ++digits;
    if (a >= 10)
        digits += int(std::floor(std::log10(a)));
    return digits + (v < 0 ? 1 : 0);
}

// A dictionary table's codes by text: its first field a number, its second
// the texts the input form offers. Nothing when the table is not such a one.
struct Dictionary {
    QHash<QString, qint32> codeOf;
    QList<QPair<qint32, QString>> labels;
};

std::optional<Dictionary> readDictionary(engine::Database& db, const QString& table) {
    if (table.isEmpty())
        return std::nullopt;
    try {
        if (db.tableDefPosition(table) < 0)
            return std::nullopt;
        const auto records = db.openRecordset(table);
        const QList<engine::FieldDef>& fields = records->fields();
        if (fields.size() < 2 || !engine::isNumericType(fields[0].type) ||
            fields[0].type == engine::Boolean)
            return std::nullopt;
        Dictionary d;
        for (records->moveFirst(); !records->eof(); records->moveNext()) {
            const engine::Value code = records->value(0);
            double number = 0;
            if (const auto* i = std::get_if<qint64>(&code))
                number = double(*i);
            else if (const auto* f = std::get_if<double>(&code))
                number = *f;
            else
                continue;
            // Codes are whole numbers both targets can label.
            if (number != std::floor(number) || std::fabs(number) > StataLargestLong)
                return std::nullopt;
            const QString text = records->text(1);
            if (text.isEmpty() || d.codeOf.contains(text))
                continue;
            d.codeOf.insert(text, qint32(number));
            d.labels.append({qint32(number), text});
        }
        return d;
    } catch (const engine::Error&) {
        return std::nullopt;
    }
}

// What the cells of one column show, gathered in one pass over the rows.
class ColumnScan {
public:
    ColumnScan(const FieldInfo& field, engine::Database* db) : type_(field.type) {
        using namespace engine;
        if (isNumericType(type_))
            looksFor_ = LooksFor::Numbers;
        else if (type_ == Date || type_ == Time)
            looksFor_ = LooksFor::Dates;
        else if (type_ != Binary && db && !field.isFileField())
            dictionary_ = readDictionary(*db, field.dictionary);
    }

    // A cell as shown, and the value behind it when the row shows a record.
    void add(std::string_view s, const std::optional<CellValue>& stored) {
        bytes_ = std::max(bytes_, int(s.size()));
        if (s.empty())
            return;
        switch (looksFor_) {
        case LooksFor::Numbers:
            if (stored && stored->isNumber())
                addValue(s, stored->number());
            else if (numbers_)
                addNumber(s);
            break;
        case LooksFor::Dates:
            if (dates_) {
                CellDate d;
                dates_ = cellDate(s, stored, d);
                times_ = times_ || (dates_ && d.seconds != 0);
            }
            break;
        case LooksFor::Texts:
            if (dictionary_ &&
                !dictionary_->codeOf.contains(QString::fromUtf8(s.data(), qsizetype(s.size()))))
                dictionary_.reset();
            break;
        }
    }

    // Takes in what another scan of the same column saw in other rows.
    void merge(const ColumnScan& other) {
        bytes_ = std::max(bytes_, other.bytes_);
        digits_ = std::max(digits_, other.digits_);
        decimals_ = std::max(decimals_, other.decimals_);
        numbers_ = numbers_ && other.numbers_;
        lowest_ = std::min(lowest_, other.lowest_);
        highest_ = std::max(highest_, other.highest_);
        dates_ = dates_ && other.dates_;
        times_ = times_ || other.times_;
        if (!other.dictionary_)
            dictionary_.reset();
    }

    // The kind the column's field and cells call for.
    VariableKind finish(const FieldInfo& field, LabelledVariable& v) const {
        using namespace engine;
        v.width = bytes_;
        v.digits = digits_;
        v.decimals = decimals_;
        v.lowest = lowest_;
        v.highest = highest_;
        if (field.isFileField())
            return VariableKind::FileCount;
        if (type_ == Boolean && numbers_) {
            v.codes = {{0, QStringLiteral("False")}, {1, QStringLiteral("True")}};
            return VariableKind::YesNo;
        }
        if (isNumericType(type_))
            return numbers_ ? VariableKind::Number : VariableKind::Text;
        if (type_ == Date || type_ == Time)
            return dates_ ? (times_ ? VariableKind::DateTime : VariableKind::Date)
                          : VariableKind::Text;
        if (dictionary_) {
            v.codes = dictionary_->labels;
            return VariableKind::Coded;
        }
        return VariableKind::Text;
    }

private:
    // What the cells of the column are checked for besides their width.
    enum class LooksFor { Texts, Numbers, Dates };

    // A stored number: its value is written, its text gives the decimals.
    void addValue(std::string_view s, double value) {
        if (!std::isfinite(value)) {
            numbers_ = false;
            return;
        }
        lowest_ = std::min(lowest_, value);
        highest_ = std::max(highest_, value);
        int digits = 0, decimals = 0;
        if (plainDecimal(s, digits, decimals)) {
            digits_ = std::max(digits_, digits);
            decimals_ = std::max(decimals_, std::min(decimals, MostDecimals));
            return;
        }
        digits_ = std::max(digits_, integerDigits(value));
        decimals_ = std::max(decimals_, shownDecimals(s));
    }

    void addNumber(std::string_view s) {
        int digits = 0, decimals = 0;
        if (plainDecimal(s, digits, decimals)) {
            digits_ = std::max(digits_, digits);
            decimals_ = std::max(decimals_, std::min(decimals, MostDecimals));
            return;
        }
        if (double yesNo = 0; yesNoValue(s, yesNo)) {
            digits_ = std::max(digits_, integerDigits(yesNo));
            return;
        }
        const auto n = cellNumber(s, type_);
        numbers_ = n && std::isfinite(*n);
        if (numbers_) {
            digits_ = std::max(digits_, integerDigits(*n));
            decimals_ = std::max(decimals_, shownDecimals(s));
        }
    }

    LooksFor looksFor_ = LooksFor::Texts;
    int type_;
    int bytes_ = 1, digits_ = 1, decimals_ = 0;
    double lowest_ = 0, highest_ = 0; // of the stored numbers
    bool numbers_ = true, dates_ = true, times_ = false;
    std::optional<Dictionary> dictionary_; // while every text so far is one of its texts
};

// The day both targets count from, as a Julian day.
const qint64 SpssEpoch = QDate(1582, 10, 14).toJulianDay();
const qint64 StataEpoch = QDate(1960, 1, 1).toJulianDay();

// Where ReadStat's bytes go: a buffer in front of a file that replaces the
// target only when everything was written.
struct Sink {
    QSaveFile file;
    std::string buffer;
    std::atomic<bool> failed = false;
    qint64 handedOn = 0; // bytes the system was asked to write to the disk

    // A short write is tried again for the rest, so that a full disk is
    // reported by its reason.
    void write(const char* data, size_t size) {
        while (size > 0 && !failed) {
            const qint64 written = file.write(data, qint64(size));
            if (written <= 0) {
                failed = true;
            } else {
                data += written;
                size -= size_t(written);
            }
        }
    }
    // The system starts writing what the file holds so far to the disk, so
    // that the final sync of a large file waits for less.
    void handOn() {
        if (failed || !file.flush())
            return;
        const qint64 size = file.pos();
        ::sync_file_range(file.handle(), handedOn, size - handedOn, SYNC_FILE_RANGE_WRITE);
        handedOn = size;
    }
    void flush() {
        write(buffer.data(), buffer.size());
        buffer.clear();
    }
};

ssize_t writeToSink(const void* data, size_t len, void* ctx) {
    auto* sink = static_cast<Sink*>(ctx);
    sink->buffer.append(static_cast<const char*>(data), len);
    if (sink->buffer.size() >= WriteChunk)
        sink->flush();
    return sink->failed ? -1 : ssize_t(len);
}

QByteArray formatOf(const LabelledVariable& v, LabelledFormat format) {
    const bool spss = format == LabelledFormat::Spss;
    switch (v.kind) {
    case VariableKind::Number: {
        const int width = std::min(WidestNumber, v.digits + (v.decimals ? v.decimals + 1 : 0));
        const int decimals = std::min(v.decimals, std::max(0, width - v.digits - 1));
        return (spss ? QStringLiteral("F%1.%2") : QStringLiteral("%%1.%2f"))
            .arg(std::max(width, 1))
            .arg(decimals)
            .toLatin1();
    }
    case VariableKind::YesNo:
        return spss ? "F1.0" : "%8.0g";
    case VariableKind::Coded:
    case VariableKind::FileCount:
        return spss ? "F8.0" : "%8.0g";
    case VariableKind::Date:
        return spss ? "DATE11" : "%td";
    case VariableKind::DateTime:
        return spss ? "DATETIME20" : "%tc";
    case VariableKind::Text:
        return spss ? QByteArray("A") + QByteArray::number(v.width) : QByteArray();
    }
    return {};
}

readstat_type_t typeOf(const LabelledVariable& v, LabelledFormat format) {
    switch (v.kind) {
    case VariableKind::Text:
        return format == LabelledFormat::Stata && v.width > StataStringBytes
                   ? READSTAT_TYPE_STRING_REF
                   : READSTAT_TYPE_STRING;
    case VariableKind::YesNo:
        return READSTAT_TYPE_INT8;
    case VariableKind::Coded:
        return READSTAT_TYPE_INT32;
    default:
        return READSTAT_TYPE_DOUBLE;
    }
}

// What the writers need to know of a variable besides ReadStat's record of it.
struct ColumnOut {
    VariableKind kind = VariableKind::Text;
    int column = 0;    // in the grid
    int fieldType = 0; // the engine's type of the field
    QHash<QString, qint32> codes;
    size_t savBytes = 8; // the variable's bytes in an SPSS case
};

// The number a cell of a variable other than Text stands for. False for an
// empty cell, which is written as missing.
bool cellValue(const ColumnOut& c, std::string_view s, const std::optional<CellValue>& stored,
               LabelledFormat format, double& value) {
    if (s.empty())
        return false;
    switch (c.kind) {
    case VariableKind::Number:
        if (stored && stored->isNumber())
            value = stored->number();
        else if (!shortDecimal(s, value))
            value = cellNumber(s, c.fieldType).value_or(0);
        break;
    case VariableKind::FileCount:
        value = leadingNumber(s);
        break;
    case VariableKind::YesNo:
        if (stored && stored->isNumber())
            value = stored->number();
        else if (!yesNoValue(s, value))
            value = cellNumber(s, engine::Boolean).value_or(0);
        value = value != 0 ? 1 : 0;
        break;
    case VariableKind::Coded:
        value = c.codes.value(QString::fromUtf8(s.data(), qsizetype(s.size())));
        break;
    case VariableKind::Date:
    case VariableKind::DateTime: {
        CellDate d;
        cellDate(s, stored, d);
        if (format == LabelledFormat::Spss) {
            value = double(d.julianDay - SpssEpoch) * 86400 + d.seconds;
        } else {
            const double days = double(d.julianDay - StataEpoch);
            value = c.kind == VariableKind::Date ? days : (days * 86400 + d.seconds) * 1000;
        }
        break;
    }
    case VariableKind::Text:
        return false;
    }
    return true;
}

// Writes one cell of a variable through ReadStat. Returns ReadStat's answer.
readstat_error_t insertCell(readstat_writer_t* w, readstat_variable_t* var, const ColumnOut& c,
                            std::string_view s, const std::optional<CellValue>& stored,
                            LabelledFormat format, std::string& scratch) {
    if (c.kind == VariableKind::Text) {
        scratch.assign(s);
        if (var->type == READSTAT_TYPE_STRING_REF)
            return readstat_insert_string_ref(w, var, readstat_add_string_ref(w, scratch.c_str()));
        return readstat_insert_string_value(w, var, scratch.c_str());
    }
    double value = 0;
    if (!cellValue(c, s, stored, format, value))
        return readstat_insert_missing_value(w, var);
    switch (c.kind) {
    case VariableKind::YesNo:
        return readstat_insert_int8_value(w, var, qint8(value));
    case VariableKind::Coded:
        return readstat_insert_int32_value(w, var, qint32(value));
    default:
        return readstat_insert_double_value(w, var, value);
    }
}

// The cases of an SPSS system file, written here rather than value by value
// through ReadStat, which took most of a large export's time. Each case is
// its variables' 8-byte units in the file's bytecode compression: blocks of
// eight codes, each followed by the units the codes do not hold themselves.
// Cases follow one another through the blocks; each run of rows starts a
// block of its own, so that runs can be written apart, and the last case
// ends with the end-of-file code. Unused codes are 0, which readers skip.
class SavCases {
public:
    SavCases(const RecordBrowser& browser, const std::vector<ColumnOut>& columns, int lastRow)
        : browser_(browser), columns_(columns), lastRow_(lastRow) {
        for (const ColumnOut& c : columns)
            caseBytes_ += c.savBytes;
    }

    // Bytes written by one thread, kept from run to run.
    struct Bytes {
        std::unique_ptr<char[]> data;
        size_t capacity = 0, size = 0;
    };

    // The cases of grid rows from to before to, in place of what out held.
    void write(int from, int to, Bytes& out) const {
        // At most every unit uncompressed, with a block of codes for each
        // eight units, one more for a case's last units and one for the end
        // of the file.
        const size_t bound = (caseBytes_ + (caseBytes_ / 64 + 1) * 8) * size_t(to - from) + 8;
        if (out.capacity < bound) {
            out.data = std::make_unique_for_overwrite<char[]>(bound);
            out.capacity = bound;
        }
        Block block(out.data.get());
        std::vector<std::string_view> cells;
        for (int r = from; r < to; ++r) {
            browser_.grid.rowCells(r, cells);
            writeCase(r, cells, block);
        }
        if (to - 1 == lastRow_)
            block.add(EndOfFile);
        out.size = size_t(block.end() - out.data.get());
    }

private:
    static constexpr unsigned char Uncompressed = 253, Spaces = 254, Missing = 255, EndOfFile = 252;
    static constexpr int Bias = 100;
    static constexpr quint64 EightSpaces = 0x2020202020202020;

    class Block {
    public:
        explicit Block(char* at) { begin(at); }

        void add(unsigned char code) {
            if (used_ == 8)
                begin(next_);
            codes_[used_++] = char(code);
        }
        // Adds the code of an uncompressed unit; gives the 8 bytes to fill.
        char* addUnit() {
            add(Uncompressed);
            char* unit = next_;
            next_ += 8;
            return unit;
        }
        char* end() const { return next_; }

    private:
        void begin(char* at) {
            std::memset(at, 0, 8);
            codes_ = at;
            next_ = at + 8;
            used_ = 0;
        }

        char* codes_ = nullptr;
        char* next_ = nullptr;
        int used_ = 0;
    };

    void writeCase(int row, const std::vector<std::string_view>& cells, Block& block) const {
        for (const ColumnOut& c : columns_) {
            const std::string_view s = cells[size_t(c.column)];
            if (c.kind == VariableKind::Text) {
                writeText(block, s, c.savBytes);
                continue;
            }
            double value = 0;
            if (!cellValue(c, s, browser_.storedCell(row, c.column), LabelledFormat::Spss, value))
                block.add(Missing);
            else if (value > -Bias && value < 256 - 4 - Bias && int(value) == value &&
                     !std::signbit(value)) // -0 keeps its sign
                block.add((unsigned char)(int(value) + Bias));
            else
                std::memcpy(block.addUnit(), &value, 8);
        }
    }

    // A text padded with spaces to the variable's bytes. Texts longer than
    // 255 bytes are kept in segments of 255 bytes, each padded to 256.
    static void writeText(Block& block, std::string_view s, size_t bytes) {
        for (size_t at = 0; at < bytes; at += 8) {
            // The text's bytes in this unit, by the segment the unit lies in.
            const size_t segment = at / 256, offset = at % 256;
            const size_t textAt = segment * 255 + offset;
            if (textAt >= s.size()) {
                block.add(Spaces);
                continue;
            }
            const char* text = s.data() + textAt;
            // A unit never crosses a segment; only a segment's 256th byte is padding.
            const size_t n = std::min({size_t(8), 255 - offset, s.size() - textAt});
            if (n == 8) {
                quint64 unit = 0;
                std::memcpy(&unit, text, 8);
                if (unit == EightSpaces)
                    block.add(Spaces);
                else
                    std::memcpy(block.addUnit(), &unit, 8);
                continue;
            }
            size_t k = 0;
            while (k < n && text[k] == ' ')
                ++k;
            if (k == n) {
                block.add(Spaces);
                continue;
            }
            // Spaces, then the n bytes in at most two copies that may overlap,
            // rather than byte by byte.
            char* unit = block.addUnit();
            std::memcpy(unit, "        ", 8);
            if (n >= 4) {
                std::memcpy(unit, text, 4);
                std::memcpy(unit + n - 4, text + n - 4, 4);
            } else if (n >= 2) {
                std::memcpy(unit, text, 2);
                std::memcpy(unit + n - 2, text + n - 2, 2);
            } else {
                unit[0] = text[0];
            }
        }
    }

    const RecordBrowser& browser_;
    const std::vector<ColumnOut>& columns_;
    int lastRow_;
    size_t caseBytes_ = 0;
};

// Writes the grid's rows value by value through ReadStat.
readstat_error_t writeRowsThroughReadStat(readstat_writer_t* w,
                                          const QList<readstat_variable_t*>& vars,
                                          const std::vector<ColumnOut>& columns,
                                          const RecordBrowser& browser, LabelledFormat format) {
    const Grid& grid = browser.grid;
    readstat_error_t status = READSTAT_OK;
    std::string scratch;
    std::vector<std::string_view> cells;
    for (int r = 1; r < grid.rows() && status == READSTAT_OK; ++r) {
        grid.rowCells(r, cells);
        status = readstat_begin_row(w);
        for (qsizetype i = 0; i < vars.size() && status == READSTAT_OK; ++i) {
            const ColumnOut& c = columns[size_t(i)];
            status = insertCell(w, vars[i], c, cells[size_t(c.column)],
                                browser.storedCell(r, c.column), format, scratch);
        }
        if (status == READSTAT_OK)
            status = readstat_end_row(w);
    }
    return status == READSTAT_OK ? readstat_end_writing(w) : status;
}

// Writes an SPSS file's cases after the dictionary, which ReadStat writes
// when the first case begins. Runs of rows go to two threads in turn; each
// thread writes its run to the file once the run before is written.
readstat_error_t writeSavCases(readstat_writer_t* w, const QList<readstat_variable_t*>& vars,
                               std::vector<ColumnOut>& columns, const RecordBrowser& browser,
                               Sink& sink) {
    const Grid& grid = browser.grid;
    const readstat_error_t status = readstat_begin_row(w);
    if (status != READSTAT_OK)
        return status;
    for (size_t i = 0; i < columns.size(); ++i)
        columns[i].savBytes = readstat_variable_get_storage_width(vars[qsizetype(i)]);
    const int rows = grid.rows() - 1;
    const SavCases cases(browser, columns, rows);
    sink.flush();
    const int runs = (rows + RunRows - 1) / RunRows;
    std::atomic<int> written = 0;
    // A run that cannot be made fails the file; the runs after it still take
    // their turns, so that neither thread waits for ever.
    std::exception_ptr error;
    std::atomic_flag erred;
    auto writeRuns = [&](int first, int step, SavCases::Bytes& bytes) {
        for (int run = first; run < runs; run += step) {
            const int from = 1 + run * RunRows;
            if (!sink.failed) {
                try {
                    cases.write(from, std::min(from + RunRows, rows + 1), bytes);
                } catch (...) {
                    if (!erred.test_and_set())
                        error = std::current_exception();
                    sink.failed = true;
                }
            }
            for (int done = written.load(); done != run; done = written.load())
                written.wait(done);
            if (!sink.failed) {
                sink.write(bytes.data.get(), bytes.size);
                sink.handOn();
            }
            written.store(run + 1);
            written.notify_all();
        }
    };
    SavCases::Bytes mine, its;
    std::optional<Worker> second;
    int step = 1;
    if (runs > 1) {
        // The second thread's runs wait for the first's, so without that
        // thread this one writes them all.
        second.emplace([&] { writeRuns(1, 2, its); }, Worker::IfNoThread::Skip);
        step = second->onOwnThread() ? 2 : 1;
    }
    writeRuns(0, step, mine);
    if (second)
        second->join();
    if (error)
        std::rethrow_exception(error);
    // The data ends with the last case: ReadStat has nothing to add.
    return READSTAT_OK;
}

} // namespace

QStringList labelledVariableNames(const QStringList& fieldNames, LabelledFormat format) {
    QStringList names;
    QSet<QString> taken;
    for (const QString& field : fieldNames) {
        const QString base = validName(field, format);
        QString name = base;
        for (int k = 2; taken.contains(name.toLower()); ++k) {
            const QString suffix = QStringLiteral("_%1").arg(k);
            name = cutName(base, format);
            // Room for the suffix within the target's length.
            while (!name.isEmpty() && cutName(name + suffix, format) != name + suffix)
                name.chop(1);
            name += suffix;
        }
        taken.insert(name.toLower());
        names << name;
    }
    return names;
}

QList<LabelledVariable> planLabelledVariables(const RecordBrowser& browser, LabelledFormat format) {
    const Grid& grid = browser.grid;
    const QList<int> shown = shownFieldColumns(grid);
    QList<FieldInfo> fields;
    QStringList fieldNames;
    for (int c : shown) {
        FieldInfo field;
        field.name = grid.textMatrix(0, c);
        fields << browser.fields.value(c - 1, field);
        fieldNames << fields.last().name;
    }
    std::vector<ColumnScan> scans;
    for (const FieldInfo& f : fields)
        scans.emplace_back(f, browser.database());
    // Row by row, as the grid keeps each row's cells together; a large grid
    // in two halves at once, each with scans of its own, merged afterwards.
    auto scanRows = [&browser, &shown](std::vector<ColumnScan>& into, int from, int to) {
        std::vector<std::string_view> cells;
        for (int r = from; r < to; ++r) {
            browser.grid.rowCells(r, cells);
            for (qsizetype i = 0; i < shown.size(); ++i)
                into[size_t(i)].add(cells[size_t(shown[i])], browser.storedCell(r, shown[i]));
        }
    };
    const int middle = grid.rows() > ParallelScanRows ? grid.rows() / 2 : grid.rows();
    std::vector<ColumnScan> lower = scans;
    std::optional<Worker> second;
    if (middle < grid.rows())
        second.emplace([&] { scanRows(lower, middle, grid.rows()); });
    scanRows(scans, 1, middle);
    if (second) {
        // Done on its own thread or already here: its rows count either way.
        second->join();
        for (size_t i = 0; i < scans.size(); ++i)
            scans[i].merge(lower[i]);
    }

    const QStringList names = labelledVariableNames(fieldNames, format);
    QList<LabelledVariable> variables;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        LabelledVariable v;
        v.column = shown[i];
        v.name = names[i];
        QString label = fields[i].description;
        if (v.name != fieldNames[i])
            label = label.isEmpty() ? fieldNames[i]
                                    : QStringLiteral("%1 (%2)").arg(label, fieldNames[i]);
        v.label = cutLabel(label, format);
        v.kind = scans[size_t(i)].finish(fields[i], v);
        variables << v;
    }
    return variables;
}

GridExportResult exportGridLabelled(const RecordBrowser& browser, LabelledFormat format,
                                    const QString& path, QString* error) {
    const Grid& grid = browser.grid;
    if (grid.rows() <= 1 || shownFieldColumns(grid).isEmpty())
        return GridExportResult::NothingToWrite;
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("不能写入文件 %1：%2").arg(path, why);
        return GridExportResult::Failed;
    };
    const QList<LabelledVariable> variables = planLabelledVariables(browser, format);
    for (const LabelledVariable& v : variables) {
        if (v.kind == VariableKind::Text && format == LabelledFormat::Spss &&
            v.width > SpssStringBytes)
            return fail(
                QStringLiteral("字段 %1 的文字长于 %2 字节。").arg(v.name).arg(SpssStringBytes));
        // The targets keep their missing values among the doubles: a value
        // there would come back as missing, so the file is not written.
        if (v.kind != VariableKind::Number)
            continue;
        const QString field = grid.textMatrix(0, v.column);
        if (format == LabelledFormat::Spss && (v.lowest <= SpssLowest || v.highest == DBL_MAX))
            return fail(QStringLiteral("字段 %1 的值 %2 在 SPSS 文件中是缺失值。")
                            .arg(field, engine::exactDoubleText(
                                            v.lowest <= SpssLowest ? v.lowest : v.highest)));
        if (format == LabelledFormat::Stata && v.highest > StataLargestDouble)
            return fail(QStringLiteral("字段 %1 的值 %2 大于 Stata 文件能存的最大数 %3。")
                            .arg(field, engine::exactDoubleText(v.highest),
                                 engine::exactDoubleText(StataLargestDouble)));
    }

    Sink sink;
    sink.file.setFileName(path);
    if (!sink.file.open(QIODevice::WriteOnly))
        return fail(sink.file.errorString());

    readstat_writer_t* w = readstat_writer_init();
    readstat_set_data_writer(w, &writeToSink);
    if (format == LabelledFormat::Spss)
        readstat_writer_set_compression(w, READSTAT_COMPRESS_ROWS);
    else
        readstat_writer_set_file_format_version(w, 118); // UTF-8 names and texts
    const QByteArray fileLabel = cutText(browser.tableName(), 60, 60).toUtf8();
    readstat_writer_set_file_label(w, fileLabel.constData());

    QList<readstat_variable_t*> vars;
    std::vector<ColumnOut> columns;
    for (const LabelledVariable& v : variables) {
        const QByteArray name = v.name.toUtf8();
        const readstat_type_t type = typeOf(v, format);
        readstat_variable_t* var = readstat_add_variable(
            w, name.constData(), type, type == READSTAT_TYPE_STRING ? size_t(v.width) : 0);
        readstat_variable_set_label(var, v.label.toUtf8().constData());
        const QByteArray fmt = formatOf(v, format);
        if (!fmt.isEmpty())
            readstat_variable_set_format(var, fmt.constData());
        const bool text = v.kind == VariableKind::Text;
        readstat_variable_set_alignment(var,
                                        text ? READSTAT_ALIGNMENT_LEFT : READSTAT_ALIGNMENT_RIGHT);
        readstat_variable_set_measure(
            var, v.kind == VariableKind::Number || v.kind == VariableKind::FileCount ||
                         v.kind == VariableKind::Date || v.kind == VariableKind::DateTime
                     ? READSTAT_MEASURE_SCALE
                     : READSTAT_MEASURE_NOMINAL);
        if (format == LabelledFormat::Spss)
            readstat_variable_set_display_width(var, text ? std::clamp(v.width, 8, 40) : 8);
        ColumnOut c;
        c.kind = v.kind;
        c.column = v.column;
        c.fieldType = v.column - 1 < browser.fields.size() ? browser.fields[v.column - 1].type
                                                           : int(engine::Text);
        if (!v.codes.isEmpty()) {
            readstat_label_set_t* set =
                readstat_add_label_set(w, READSTAT_TYPE_INT32, name.constData());
            for (const auto& [code, label] : v.codes) {
                readstat_label_int32_value(
                    set, code,
                    cutText(label, ValueLabelBytes, ValueLabelBytes).toUtf8().constData());
                c.codes.insert(label, code);
            }
            readstat_variable_set_label_set(var, set);
        }
        vars << var;
        columns.push_back(std::move(c));
    }

    const long rows = grid.rows() - 1;
    readstat_error_t status = format == LabelledFormat::Spss
                                  ? readstat_begin_writing_sav(w, &sink, rows)
                                  : readstat_begin_writing_dta(w, &sink, rows);
    if (status == READSTAT_OK)
        status = readstat_validate_metadata(w);
    for (qsizetype i = 0; i < vars.size() && status == READSTAT_OK; ++i)
        status = readstat_validate_variable(w, vars[i]);
    QString raised;
    try {
        if (status == READSTAT_OK)
            status = format == LabelledFormat::Spss
                         ? writeSavCases(w, vars, columns, browser, sink)
                         : writeRowsThroughReadStat(w, vars, columns, browser, format);
    } catch (const std::bad_alloc&) {
        raised = QStringLiteral("内存不足。");
    }
    readstat_writer_free(w);
    if (!raised.isEmpty()) {
        sink.file.cancelWriting();
        return fail(raised);
    }
    sink.flush();
    if (status != READSTAT_OK || sink.failed || !sink.file.commit()) {
        const QString why = status != READSTAT_OK
                                ? QString::fromUtf8(readstat_error_message(status))
                                : sink.file.errorString();
        sink.file.cancelWriting();
        return fail(why);
    }
    return GridExportResult::Written;
}

} // namespace morvane
