#include "common/cellvalue.h"
#include "exchange/exportgrid.h"
#include "grid/grid.h"
#include "records/browser.h"

#include <QFile>
#include <charconv>
#include <cmath>
#include <dlfcn.h>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>
#include <xlsxwriter.h>
#include <zip.h>

namespace morvane {

namespace {

QString cannotWrite(const QString& path, const QString& why) {
    return QStringLiteral("不能写入文件 %1：%2").arg(path, why);
}

// The spreadsheet library's calls, looked up when the first spreadsheet is
// written rather than at every start of the program.
struct WorkbookLibrary {
    decltype(&workbook_new_opt) newWorkbook = nullptr;
    decltype(&workbook_add_worksheet) addWorksheet = nullptr;
    decltype(&worksheet_write_string) writeString = nullptr;
    decltype(&worksheet_write_number) writeNumber = nullptr;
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
              find(l.writeNumber, "worksheet_write_number") && find(l.close, "workbook_close") &&
              find(l.errorText, "lxw_strerror")))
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

// Writes the record rows of the shown columns; a cell whose stored value
// (stored(row, column, value)) is a number goes in as that number.
template <typename Stored>
GridExportResult writeWorkbook(const Grid& grid, const QString& path, QString* error,
                               const Stored& stored) {
    const QList<int> shown = shownFieldColumns(grid);
    const int records = grid.rows() - 1;
    if (records <= 0 || shown.isEmpty())
        return GridExportResult::NothingToWrite;
    auto fail = [&](const QString& why) {
        if (error)
            *error = cannotWrite(path, why);
        return GridExportResult::Failed;
    };
    if (records > LXW_ROW_MAX)
        return fail(QStringLiteral("工作表最多容纳 %1 行。").arg(LXW_ROW_MAX));
    const WorkbookLibrary* xlsx = workbookLibrary();
    if (!xlsx)
        return fail(QStringLiteral("找不到电子表格程序库 %1。")
                        .arg(QString::fromLatin1(MORVANE_XLSXWRITER_LIBRARY)));
    const QByteArray file = QFile::encodeName(path);
    // Rows go to disk as they are written, so a large grid needs little memory.
    lxw_workbook_options options{};
    options.constant_memory = 1;
    options.use_zip64 = 1;
    lxw_workbook* book = xlsx->newWorkbook(file.constData(), &options);
    if (!book)
        return fail(QStringLiteral("不能建立工作簿。"));
    lxw_worksheet* sheet = xlsx->addWorksheet(book, nullptr);
    lxw_error status = sheet ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
    std::string text;
    std::vector<std::string_view> cells;
    std::vector<double> numbers;
    bool inexact = false;
    for (int r = 0; r < records && status == LXW_NO_ERROR; ++r) {
        grid.rowCells(r + 1, cells);
        for (qsizetype k = 0; k < shown.size() && status == LXW_NO_ERROR; ++k) {
            double number = 0;
            if (stored(r + 1, shown[k], number)) {
                status = xlsx->writeNumber(sheet, lxw_row_t(r), lxw_col_t(k), number, nullptr);
                numbers.push_back(number);
                inexact = inexact || !keptBySixteenDigits(number);
                continue;
            }
            text.assign(cells[size_t(shown[k])]);
            if (!text.empty())
                status =
                    xlsx->writeString(sheet, lxw_row_t(r), lxw_col_t(k), text.c_str(), nullptr);
        }
    }
    const lxw_error closed = xlsx->close(book);
    if (status == LXW_NO_ERROR)
        status = closed;
    if (status != LXW_NO_ERROR) {
        QFile::remove(path);
        return fail(QString::fromUtf8(xlsx->errorText(status)));
    }
    if (inexact) {
        const QString why = exactNumbers(path, numbers);
        if (!why.isEmpty()) {
            QFile::remove(path);
            return fail(why);
        }
    }
    return GridExportResult::Written;
}

} // namespace

GridExportResult exportGridWorkbook(const Grid& grid, const QString& path, QString* error) {
    return writeWorkbook(grid, path, error, [](int, int, double&) { return false; });
}

GridExportResult exportRecordsWorkbook(const RecordBrowser& browser, const QString& path,
                                       QString* error) {
    return writeWorkbook(browser.grid, path, error, [&browser](int row, int col, double& number) {
        const std::optional<CellValue> v = browser.storedCell(row, col);
        // Yes/No keeps its text: a spreadsheet shows -1 for True.
        if (!v || !v->isNumber() || v->kind == CellValue::Kind::YesNo)
            return false;
        number = v->number();
        return std::isfinite(number);
    });
}

} // namespace morvane
