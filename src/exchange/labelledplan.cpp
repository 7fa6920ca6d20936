#include "common/workthread.h"
#include "db/fieldtypes.h"
#include "engine/engine.h"
#include "exchange/labelledparts.h"
#include "grid/grid.h"
#include "records/tableview.h"

#include <QHash>
#include <charconv>
#include <cmath>
#include <vector>

namespace morvane {

namespace {

using namespace labelled;

// Grids with more rows are scanned by two threads.
constexpr int ParallelScanRows = 100000;

// A dictionary table's codes by text: its first field a number, its second
// the texts the input form offers. Nothing when the table is not such a one;
// the engine's reason when it cannot be read.
struct Dictionary {
    QHash<QString, qint32> codeOf;
    QList<QPair<qint32, QString>> labels;
};

Result<std::optional<Dictionary>> readDictionary(engine::Database& db, const QString& table) {
    if (table.isEmpty())
        return std::optional<Dictionary>();
    try {
        if (db.tableDefPosition(table) < 0)
            return std::optional<Dictionary>();
        const auto records = db.openRecordset(table);
        const QList<engine::FieldDef>& fields = records->fields();
        if (fields.size() < 2 || !engine::isNumericType(fields[0].type) ||
            fields[0].type == engine::Boolean)
            return std::optional<Dictionary>();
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
                return std::optional<Dictionary>();
            const QString text = records->text(1);
            if (text.isEmpty() || d.codeOf.contains(text))
                continue;
            d.codeOf.insert(text, qint32(number));
            d.labels.append({qint32(number), text});
        }
        return std::optional<Dictionary>(std::move(d));
    } catch (const engine::Error& e) {
        return Result<std::optional<Dictionary>>::failure(e.message());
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
            readDictionaryOf(field, *db);
    }

    // A cell: the value behind it when the row shows a record, and text()
    // its text as shown, which is made only when the value does not tell
    // enough: a stored date or whole number says all its text would.
    template <typename CellText>
    void add(const CellText& text, const std::optional<CellValue>& stored) {
        if (stored && stored->kind == CellValue::Kind::Date && looksFor_ == LooksFor::Dates) {
            // "yyyy-MM-dd", and " hh:mm:ss" with a time of day.
            const bool timeOfDay = stored->integer % SecondsPerDay != 0;
            bytes_ = std::max(bytes_, timeOfDay ? 19 : 10);
            times_ = times_ || (dates_ && timeOfDay);
            return;
        }
        if (stored && stored->kind == CellValue::Kind::Integer && looksFor_ == LooksFor::Numbers) {
            char digits[24];
            const char* end = std::to_chars(digits, digits + sizeof digits, stored->integer).ptr;
            const std::string_view s(digits, size_t(end - digits));
            bytes_ = std::max(bytes_, int(s.size()));
            addValue(s, double(stored->integer));
            return;
        }
        const std::string_view s = text();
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
        v.problem = problem_;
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

    // A dictionary that cannot be read would make the coded field plain text
    // without a word: the plan keeps why, and the export refuses.
    void readDictionaryOf(const FieldInfo& field, engine::Database& db) {
        const Result<std::optional<Dictionary>> read = readDictionary(db, field.dictionary);
        if (read)
            dictionary_ = *read;
        else
            problem_ = QStringLiteral("字段 %1 的字典表 %2 不能读出：%3")
                           .arg(field.name, field.dictionary, read.error());
    }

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
    QString problem_;
};

} // namespace

QList<LabelledVariable> planLabelledVariables(const TableView& browser, LabelledFormat format) {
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
    // Row by row, the shown columns only; a large grid in two halves at
    // once, each with scans of its own, merged afterwards.
    auto scanRows = [&browser, &shown](std::vector<ColumnScan>& into, int from, int to) {
        std::string scratch;
        for (int r = from; r < to; ++r)
            for (qsizetype i = 0; i < shown.size(); ++i)
                into[size_t(i)].add([&] { return browser.grid.cell(r, shown[i], scratch); },
                                    browser.storedCell(r, shown[i]));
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

} // namespace morvane
