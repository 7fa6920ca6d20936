#include "exchange/exportlabelled.h"

#include "common/cellvalue.h"
#include "common/leadingnumber.h"
#include "common/valuetext.h"
#include "common/workthread.h"
#include "engine/engine.h"
#include "engine/valuerules.h"
#include "exchange/exportdestination.h"
#include "exchange/labelledparts.h"
#include "grid/grid.h"
#include "records/tableview.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <readstat.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvane {

namespace {

using namespace labelled;

constexpr size_t WriteChunk = 1 << 20;
// Rows of an SPSS file's cases written by one thread at a time.
constexpr int RunRows = 16384;

// The day both targets count from, as a Julian day.
const qint64 SpssEpoch = QDate(1582, 10, 14).toJulianDay();
const qint64 StataEpoch = QDate(1960, 1, 1).toJulianDay();

// Where ReadStat's bytes go: a buffer in front of a file that replaces the
// target only when everything was written.
struct Sink {
    explicit Sink(const QString& path) : file(path) {}

    AtomicFile file;
    std::string buffer;
    // While true the buffer grows whole: it holds the dictionary, mended
    // before it is written.
    bool holding = false;
    std::atomic<bool> failed = false;
    qint64 handedOn = 0; // bytes the system was asked to write to the disk

    void write(const char* data, size_t size) {
        if (!failed && !file.write(data, size))
            failed = true;
    }
    // The system starts writing what the file holds so far to the disk, so
    // that the final sync of a large file waits for less.
    void handOn() {
        if (failed)
            return;
        const qint64 size = file.written();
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
    if (!sink->holding && sink->buffer.size() >= WriteChunk)
        sink->flush();
    return sink->failed ? -1 : ssize_t(len);
}

QByteArray formatOf(const LabelledVariable& v, LabelledFormat format) {
    const bool spss = format == LabelledFormat::Spss;
    switch (v.kind) {
    case VariableKind::Number: {
        // The decimals are kept even when the widest value leaves no room for
        // them: readers show such a value in E notation, never 0.15 as 0.
        const int decimals = std::min(v.decimals, WidestNumber - 2);
        const int width = std::min(WidestNumber, v.digits + (decimals ? decimals + 1 : 0));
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

// The cell's stored value gives the number by itself: a number for a Number
// or Yes/No variable, a date for a date one. Such a cell's text (a record's
// value as the grid shows it) is never empty and need not be made.
bool valueFromStored(const ColumnOut& c, const std::optional<CellValue>& stored) {
    switch (c.kind) {
    case VariableKind::Number:
    case VariableKind::YesNo:
        return stored && stored->isNumber();
    case VariableKind::Date:
    case VariableKind::DateTime:
        return stored && stored->kind == CellValue::Kind::Date;
    default:
        return false;
    }
}

// The number a cell of a variable other than Text stands for. False for an
// empty cell, which is written as missing. text() gives the cell's text as
// the grid shows it; it is asked for only when the stored value does not
// give the number.
template <typename CellText>
bool cellValue(const ColumnOut& c, const CellText& text, const std::optional<CellValue>& stored,
               LabelledFormat format, double& value) {
    std::string_view s;
    if (!valueFromStored(c, stored)) {
        s = text();
        if (s.empty())
            return false;
    }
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
                            const Grid& grid, int row, const std::optional<CellValue>& stored,
                            LabelledFormat format, std::string& scratch) {
    auto text = [&]() { return grid.cell(row, c.column, scratch); };
    if (c.kind == VariableKind::Text) {
        // Made into scratch, or the document's own bytes: copied to end it.
        const std::string_view s = text();
        std::string& terminated = s.data() == scratch.data() ? scratch : scratch.assign(s);
        if (var->type == READSTAT_TYPE_STRING_REF)
            return readstat_insert_string_ref(w, var,
                                              readstat_add_string_ref(w, terminated.c_str()));
        return readstat_insert_string_value(w, var, terminated.c_str());
    }
    double value = 0;
    if (!cellValue(c, text, stored, format, value))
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
    SavCases(const TableView& browser, const std::vector<ColumnOut>& columns, int lastRow)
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
        std::string scratch;
        for (int r = from; r < to; ++r)
            writeCase(r, block, scratch);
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

    // Texts are made only where the stored value does not give the number.
    void writeCase(int row, Block& block, std::string& scratch) const {
        const Grid& grid = browser_.grid;
        for (const ColumnOut& c : columns_) {
            auto text = [&]() { return grid.cell(row, c.column, scratch); };
            if (c.kind == VariableKind::Text) {
                writeText(block, text(), c.savBytes);
                continue;
            }
            double value = 0;
            if (!cellValue(c, text, browser_.storedCell(row, c.column), LabelledFormat::Spss,
                           value))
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

    const TableView& browser_;
    const std::vector<ColumnOut>& columns_;
    int lastRow_;
    size_t caseBytes_ = 0;
};

// Writes the grid's rows value by value through ReadStat.
readstat_error_t writeRowsThroughReadStat(readstat_writer_t* w,
                                          const QList<readstat_variable_t*>& vars,
                                          const std::vector<ColumnOut>& columns,
                                          const TableView& browser, LabelledFormat format) {
    const Grid& grid = browser.grid;
    readstat_error_t status = READSTAT_OK;
    std::string scratch;
    for (int r = 1; r < grid.rows() && status == READSTAT_OK; ++r) {
        status = readstat_begin_row(w);
        for (qsizetype i = 0; i < vars.size() && status == READSTAT_OK; ++i) {
            const ColumnOut& c = columns[size_t(i)];
            status = insertCell(w, vars[i], c, grid, r, browser.storedCell(r, c.column), format,
                                scratch);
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
                               std::vector<ColumnOut>& columns, const TableView& browser,
                               const QList<SavVariable>& names, Sink& sink) {
    const Grid& grid = browser.grid;
    sink.holding = true;
    const readstat_error_t status = readstat_begin_row(w);
    sink.holding = false;
    if (status != READSTAT_OK)
        return status;
    if (!mendSavNames(sink.buffer, names))
        throw std::runtime_error("the dictionary ReadStat wrote is not laid out as expected");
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

Result<GridExport> exportGridLabelled(const TableView& browser, LabelledFormat format,
                                      const QString& path) {
    const Grid& grid = browser.grid;
    if (grid.rows() <= 1 || shownFieldColumns(grid).isEmpty())
        return GridExport::NothingToWrite;
    auto fail = [&](const QString& why) {
        return Result<GridExport>::failure(cannotWriteFile(path, why));
    };
    const QList<LabelledVariable> variables = planLabelledVariables(browser, format);
    for (const LabelledVariable& v : variables) {
        if (!v.problem.isEmpty())
            return fail(v.problem);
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

    Sink sink(path);
    if (auto opened = sink.file.open(); !opened)
        return Result<GridExport>::failure(opened.error());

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
    QList<SavVariable> savNames;
    for (const LabelledVariable& v : variables) {
        savNames << SavVariable{v.name, typeOf(v, format) == READSTAT_TYPE_STRING ? v.width : 0};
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
                         ? writeSavCases(w, vars, columns, browser, savNames, sink)
                         : writeRowsThroughReadStat(w, vars, columns, browser, format);
    } catch (const std::bad_alloc&) {
        raised = QStringLiteral("内存不足。");
    } catch (const std::runtime_error& e) {
        raised = QStringLiteral("程序错误：%1。").arg(QString::fromUtf8(e.what()));
    }
    const bool longStrings = std::any_of(vars.begin(), vars.end(), [](readstat_variable_t* v) {
        return readstat_variable_get_type(v) == READSTAT_TYPE_STRING_REF;
    });
    readstat_writer_free(w);
    if (!raised.isEmpty()) {
        sink.file.cancel();
        return fail(raised);
    }
    sink.flush();
    // A failed write is the reason ReadStat gave up; commit() tells it.
    if (status != READSTAT_OK && !sink.failed) {
        sink.file.cancel();
        return fail(QString::fromUtf8(readstat_error_message(status)));
    }
    if (status == READSTAT_OK && !sink.failed && longStrings && !mendDtaMap(sink.file.handle())) {
        sink.file.cancel();
        return fail(QStringLiteral("长文字（strL）部分的位置表没能改正。"));
    }
    return writtenOrWhy(sink.file.commit());
}

} // namespace morvane
