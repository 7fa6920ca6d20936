#include "common/cellvalue.h"
#include "exchange/exportdestination.h"
#include "exchange/exportgrid.h"
#include "grid/grid.h"
#include "records/browser.h"

#include <QDate>
#include <QFile>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>
#include <xlsxwriter.h>
#include <zip.h>

namespace morvane {

namespace {

// Keeps the spreadsheet library's own lines ("[ERROR] workbook_close(): ...")
// off the user's terminal while it works: its failures reach the user as the
// export's one message.
class QuietStandardError {
public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && sink >= 0)
            ::dup2(sink, STDERR_FILENO);
        if (sink >= 0)
            ::close(sink);
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

// The spreadsheet library's calls, looked up when the first spreadsheet is
// written rather than at every start of the program.
struct WorkbookLibrary {
    decltype(&workbook_new_opt) newWorkbook = nullptr;
    decltype(&workbook_add_worksheet) addWorksheet = nullptr;
    decltype(&worksheet_write_string) writeString = nullptr;
    decltype(&worksheet_write_number) writeNumber = nullptr;
    decltype(&worksheet_write_boolean) writeBoolean = nullptr;
    decltype(&worksheet_write_comment) writeComment = nullptr;
    decltype(&worksheet_set_column_pixels) setColumnPixels = nullptr;
    decltype(&workbook_add_format) addFormat = nullptr;
    decltype(&format_set_num_format) setNumberFormat = nullptr;
    decltype(&format_set_bold) setBold = nullptr;
    decltype(&format_set_text_wrap) setTextWrap = nullptr;
    decltype(&workbook_close) close = nullptr;
    decltype(&lxw_strerror) errorText = nullptr;
};

const WorkbookLibrary* workbookLibrary() {
    static const WorkbookLibrary library = [] {
        WorkbookLibrary l;
        void* handle = dlopen(MORVANE_XLSXWRITER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return l;
        auto find = [handle](auto& call, const char* name) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(handle, name));
            return call != nullptr;
        };
        if (!(find(l.newWorkbook, "workbook_new_opt") &&
              find(l.addWorksheet, "workbook_add_worksheet") &&
              find(l.writeString, "worksheet_write_string") &&
              find(l.writeNumber, "worksheet_write_number") &&
              find(l.writeBoolean, "worksheet_write_boolean") &&
              find(l.writeComment, "worksheet_write_comment") &&
              find(l.setColumnPixels, "worksheet_set_column_pixels") &&
              find(l.addFormat, "workbook_add_format") &&
              find(l.setNumberFormat, "format_set_num_format") &&
              find(l.setBold, "format_set_bold") && find(l.setTextWrap, "format_set_text_wrap") &&
              find(l.close, "workbook_close") && find(l.errorText, "lxw_strerror")))
            l.newWorkbook = nullptr;
        return l;
    }();
    return library.newWorkbook ? &library : nullptr;
}

// The zip library's calls, looked up the first time a workbook's numbers
// need mending.
struct ZipLibrary {
    decltype(&zip_open) open = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_stat) stat = nullptr;
    decltype(&zip_fopen) fopen = nullptr;
    decltype(&zip_fread) fread = nullptr;
    decltype(&zip_fclose) fclose = nullptr;
    decltype(&zip_name_locate) locate = nullptr;
    decltype(&zip_source_buffer) sourceBuffer = nullptr;
    decltype(&zip_source_free) sourceFree = nullptr;
    decltype(&zip_file_replace) replace = nullptr;
    decltype(&zip_close) close = nullptr;
};

const ZipLibrary* zipLibrary() {
    static const ZipLibrary library = [] {
        ZipLibrary l;
        void* handle = dlopen(MORVANE_LIBZIP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return l;
        auto find = [handle](auto& call, const char* name) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(handle, name));
            return call != nullptr;
        };
        if (!(find(l.open, "zip_open") && find(l.discard, "zip_discard") &&
              find(l.stat, "zip_stat") && find(l.fopen, "zip_fopen") &&
              find(l.fread, "zip_fread") && find(l.fclose, "zip_fclose") &&
              find(l.locate, "zip_name_locate") && find(l.sourceBuffer, "zip_source_buffer") &&
              find(l.sourceFree, "zip_source_free") && find(l.replace, "zip_file_replace") &&
              find(l.close, "zip_close")))
            l.open = nullptr;
        return l;
    }();
    return library.open ? &library : nullptr;
}

// The library's failure in the user's words, its own reason after them.
QString libraryFailure(const WorkbookLibrary& xlsx, lxw_error status) {
    const QString reason = QString::fromUtf8(xlsx.errorText(status));
    switch (status) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return QStringLiteral("内存不足。");
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
        return QStringLiteral("不能建立文件，磁盘可能已满或不能写入（%1）。").arg(reason);
    default:
        return QStringLiteral("电子表格程序库没能写完工作簿，磁盘可能已满（%1）。").arg(reason);
    }
}

// The spreadsheet library writes a number with 16 significant digits, which
// does not always give the double back (0.30000000000000004 becomes 0.3).
bool keptBySixteenDigits(double value) {
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 16);
    double back = 0;
    std::from_chars(text, written.ptr, back);
    return back == value;
}

// Rewrites the values of the sheet's number cells with the shortest text that
// reads back as the number written. The sheet's numbers are its only "<v>"
// elements (texts are written inline), in the order they were written.
QString exactNumbers(const QString& path, const std::vector<double>& numbers) {
    const ZipLibrary* zip = zipLibrary();
    if (!zip)
        return QStringLiteral("找不到压缩程序库 %1。")
            .arg(QString::fromLatin1(MORVANE_LIBZIP_LIBRARY));
    int status = 0;
    zip_t* archive = zip->open(QFile::encodeName(path).constData(), 0, &status);
    if (!archive)
        return QStringLiteral("不能重新打开工作簿。");
    auto failed = [zip, archive](const QString& why) {
        zip->discard(archive);
        return why;
    };
    const char* const sheetName = "xl/worksheets/sheet1.xml";
    zip_stat_t stat;
    zip_file_t* entry = nullptr;
    if (zip->stat(archive, sheetName, 0, &stat) != 0 ||
        !(entry = zip->fopen(archive, sheetName, 0)))
        return failed(QStringLiteral("工作簿中没有工作表。"));
    std::string sheet(std::size_t(stat.size), '\0');
    const zip_int64_t read = zip->fread(entry, sheet.data(), stat.size);
    zip->fclose(entry);
    if (read != zip_int64_t(stat.size))
        return failed(QStringLiteral("不能读回工作表。"));

    // Kept alive until the archive is closed, which reads it.
    auto* fixed = new std::string;
    fixed->reserve(sheet.size() + sheet.size() / 16);
    std::size_t at = 0;
    for (const double value : numbers) {
        const std::size_t open = sheet.find("<v>", at);
        const std::size_t close = open == std::string::npos ? open : sheet.find("</v>", open);
        if (close == std::string::npos) {
            delete fixed;
            return failed(QStringLiteral("工作表中的数目不对。"));
        }
        fixed->append(sheet, at, open + 3 - at);
        if (keptBySixteenDigits(value)) {
            fixed->append(sheet, open + 3, close - open - 3);
        } else {
            char text[32];
            const auto written = std::to_chars(text, text + sizeof text, value);
            fixed->append(text, written.ptr);
        }
        at = close;
    }
    fixed->append(sheet, at);
    zip_source_t* source = zip->sourceBuffer(archive, fixed->data(), fixed->size(), 0);
    if (!source || zip->replace(archive, zip_uint64_t(zip->locate(archive, sheetName, 0)), source,
                                ZIP_FL_ENC_UTF_8) != 0) {
        if (source)
            zip->sourceFree(source);
        delete fixed;
        return failed(QStringLiteral("不能改写工作表。"));
    }
    const bool closed = zip->close(archive) == 0;
    if (!closed)
        zip->discard(archive);
    delete fixed;
    return closed ? QString() : QStringLiteral("不能写完工作簿。");
}

// A sheet cell holds at most this many characters (UTF-16 units).
constexpr int MostCellChars = 32767;
// Pixels of a column from the grid's twips (15 to a pixel on the screen).
constexpr int TwipsPerPixel = 15;

// The serial day a date has in the sheet (days from 1899-12-30, with the
// sheet's day 60 that never was, 1900-02-29), or false before 1900-01-01.
bool sheetDate(const CellValue& v, double& serial, bool& timeOfDay) {
    static const qint64 Base = QDate(1899, 12, 30).toJulianDay();
    static const qint64 First = QDate(1900, 1, 1).toJulianDay();
    static const qint64 March1900 = QDate(1900, 3, 1).toJulianDay();
    const qint64 day = v.integer >= 0 ? v.integer / SecondsPerDay
                                      : -((-v.integer + SecondsPerDay - 1) / SecondsPerDay);
    const qint64 seconds = v.integer - day * SecondsPerDay;
    if (day < First)
        return false;
    serial = double(day - Base - (day < March1900 ? 1 : 0)) + double(seconds) / SecondsPerDay;
    timeOfDay = seconds != 0;
    return true;
}

// A text as the sheet keeps it: each line end (CR LF, CR or LF) one line
// feed, which the sheet shows as a line break (a lone CR would read back as
// "_x000D_").
bool sheetText(std::string_view cell, std::string& text) {
    text.clear();
    bool lines = false;
    for (size_t k = 0; k < cell.size(); ++k) {
        if (cell[k] != '\r') {
            lines = lines || cell[k] == '\n';
            text += cell[k];
            continue;
        }
        text += '\n';
        lines = true;
        if (k + 1 < cell.size() && cell[k + 1] == '\n')
            ++k;
    }
    return lines;
}

// The first text of the shown columns longer than a cell holds: its message,
// or empty. Only texts of more bytes than that can be.
QString overlongText(const RecordBrowser& browser, const QList<int>& shown) {
    const Grid& grid = browser.grid;
    std::vector<std::string_view> cells;
    for (int r = 1; r < grid.rows(); ++r) {
        grid.rowCells(r, cells);
        for (int c : shown) {
            const std::string_view s = cells[size_t(c)];
            if (s.size() <= size_t(MostCellChars))
                continue;
            const qsizetype chars = QString::fromUtf8(s.data(), qsizetype(s.size())).size();
            if (chars > MostCellChars)
                return QStringLiteral("字段 %1 第 %2 行的文字有 %3 个字符，工作表的单元格最多容纳 "
                                      "%4 个字符。没有写文件。")
                    .arg(grid.textMatrix(0, c))
                    .arg(r)
                    .arg(chars)
                    .arg(MostCellChars);
        }
    }
    return {};
}

} // namespace

GridExportResult exportRecordsWorkbook(const RecordBrowser& browser, const QString& path,
                                       QString* error) {
    const Grid& grid = browser.grid;
    const QList<int> shown = shownFieldColumns(grid);
    const int records = grid.rows() - 1;
    if (records <= 0 || shown.isEmpty())
        return GridExportResult::NothingToWrite;
    auto fail = [&](const QString& why) {
        if (error)
            *error = cannotWriteFile(path, why);
        return GridExportResult::Failed;
    };
    // The first row holds the field names.
    if (qint64(records) + 1 > LXW_ROW_MAX)
        return fail(QStringLiteral("工作表最多容纳 %1 行（字段名一行和 %2 条记录），显示的记录有 "
                                   "%3 条。没有写文件。")
                        .arg(LXW_ROW_MAX)
                        .arg(LXW_ROW_MAX - 1)
                        .arg(records));
    if (const QString why = overlongText(browser, shown); !why.isEmpty())
        return fail(why);
    const WorkbookLibrary* xlsx = workbookLibrary();
    if (!xlsx)
        return fail(QStringLiteral("找不到电子表格程序库 %1。")
                        .arg(QString::fromLatin1(MORVANE_XLSXWRITER_LIBRARY)));
    AtomicFile out(path);
    if (!out.open(error))
        return GridExportResult::Failed;
    out.closeHandle();
    const QByteArray file = QFile::encodeName(out.temporaryPath());
    const QuietStandardError quiet;
    // Rows go to disk as they are written, so a large grid needs little memory.
    lxw_workbook_options options{};
    options.constant_memory = 1;
    options.use_zip64 = 1;
    lxw_workbook* book = xlsx->newWorkbook(file.constData(), &options);
    if (!book)
        return fail(QStringLiteral("不能建立工作簿。"));
    lxw_worksheet* sheet = xlsx->addWorksheet(book, nullptr);
    lxw_format* bold = xlsx->addFormat(book);
    lxw_format* date = xlsx->addFormat(book);
    lxw_format* dateTime = xlsx->addFormat(book);
    lxw_format* lines = xlsx->addFormat(book);
    lxw_error status =
        sheet && bold && date && dateTime && lines ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
    if (status == LXW_NO_ERROR) {
        xlsx->setBold(bold);
        xlsx->setNumberFormat(date, "yyyy-mm-dd");
        xlsx->setNumberFormat(dateTime, "yyyy-mm-dd hh:mm:ss");
        xlsx->setTextWrap(lines);
    }
    // The field names, each with its description as the cell's comment, over
    // columns as wide as the grid's.
    for (qsizetype k = 0; k < shown.size() && status == LXW_NO_ERROR; ++k) {
        const int c = shown[k];
        status = xlsx->setColumnPixels(sheet, lxw_col_t(k), lxw_col_t(k),
                                       std::max(grid.colWidth(c) / TwipsPerPixel, 1), nullptr);
        if (status == LXW_NO_ERROR)
            status = xlsx->writeString(sheet, 0, lxw_col_t(k),
                                       grid.textMatrix(0, c).toUtf8().constData(), bold);
        const QString description =
            c - 1 < browser.fields.size() ? browser.fields[c - 1].description : QString();
        if (status == LXW_NO_ERROR && !description.isEmpty())
            status = xlsx->writeComment(sheet, 0, lxw_col_t(k), description.toUtf8().constData());
    }
    std::string text;
    std::vector<std::string_view> cells;
    // Every number of the sheet in order, for exactNumbers.
    std::vector<double> numbers;
    bool inexact = false;
    auto number = [&](lxw_row_t row, lxw_col_t col, double value, lxw_format* format) {
        numbers.push_back(value);
        inexact = inexact || !keptBySixteenDigits(value);
        return xlsx->writeNumber(sheet, row, col, value, format);
    };
    for (int r = 1; r <= records && status == LXW_NO_ERROR; ++r) {
        grid.rowCells(r, cells);
        const auto row = lxw_row_t(r);
        for (qsizetype k = 0; k < shown.size() && status == LXW_NO_ERROR; ++k) {
            const auto col = lxw_col_t(k);
            const std::optional<CellValue> v = browser.storedCell(r, shown[k]);
            if (v && v->kind == CellValue::Kind::YesNo) {
                numbers.push_back(v->integer != 0 ? 1 : 0);
                status = xlsx->writeBoolean(sheet, row, col, v->integer != 0, nullptr);
                continue;
            }
            if (v && v->isNumber() && std::isfinite(v->number())) {
                status = number(row, col, v->number(), nullptr);
                continue;
            }
            double serial = 0;
            bool timeOfDay = false;
            if (v && v->kind == CellValue::Kind::Date && sheetDate(*v, serial, timeOfDay)) {
                status = number(row, col, serial, timeOfDay ? dateTime : date);
                continue;
            }
            const std::string_view shownText = cells[size_t(shown[k])];
            if (shownText.empty())
                continue;
            const bool multiline = sheetText(shownText, text);
            status = xlsx->writeString(sheet, row, col, text.c_str(), multiline ? lines : nullptr);
        }
    }
    const lxw_error closed = xlsx->close(book);
    if (status == LXW_NO_ERROR)
        status = closed;
    if (status != LXW_NO_ERROR)
        return fail(libraryFailure(*xlsx, status));
    if (inexact) {
        const QString why = exactNumbers(out.temporaryPath(), numbers);
        if (!why.isEmpty())
            return fail(why);
    }
    return out.commit(error) ? GridExportResult::Written : GridExportResult::Failed;
}

} // namespace morvane
