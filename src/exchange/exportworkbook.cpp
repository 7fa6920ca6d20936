// Workbooks written directly: the few parts a spreadsheet needs, the sheet
// made row by row while the zip library compresses it (at its fastest
// level: a large sheet is mostly digits and tags, which compress well
// anyway), numbers in the shortest text that reads back as the same double.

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
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>
#include <zip.h>

namespace morvane {

namespace {

// The zip library's calls, looked up when the first workbook is written
// rather than at every start of the program (it brings a cryptography
// library whose loading would slow every start).
struct ZipLibrary {
    decltype(&zip_open) open = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_close) close = nullptr;
    decltype(&zip_source_buffer) sourceBuffer = nullptr;
    decltype(&zip_source_function) sourceFunction = nullptr;
    decltype(&zip_source_free) sourceFree = nullptr;
    decltype(&zip_source_make_command_bitmap) commands = nullptr;
    decltype(&zip_file_add) add = nullptr;
    decltype(&zip_set_file_compression) compression = nullptr;
    decltype(&zip_get_error) error = nullptr;
    decltype(&zip_error_code_system) systemError = nullptr;
    decltype(&zip_error_set) setError = nullptr;
    decltype(&zip_error_to_data) errorToData = nullptr;
    decltype(&zip_strerror) errorText = nullptr;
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
              find(l.close, "zip_close") && find(l.sourceBuffer, "zip_source_buffer") &&
              find(l.sourceFunction, "zip_source_function") &&
              find(l.sourceFree, "zip_source_free") &&
              find(l.commands, "zip_source_make_command_bitmap") && find(l.add, "zip_file_add") &&
              find(l.compression, "zip_set_file_compression") && find(l.error, "zip_get_error") &&
              find(l.systemError, "zip_error_code_system") && find(l.setError, "zip_error_set") &&
              find(l.errorToData, "zip_error_to_data") && find(l.errorText, "zip_strerror")))
            l.open = nullptr;
        return l;
    }();
    return library.open ? &library : nullptr;
}

// What a sheet holds: rows, columns, characters (UTF-16 units) in a cell.
constexpr int MostRows = 1048576;
constexpr int MostColumns = 16384;
constexpr int MostCellChars = 32767;
// Pixels of a column from the grid's twips (15 to a pixel on the screen).
constexpr int TwipsPerPixel = 15;

// Julian days of the sheet's calendar: its day 0, its first day, and the day
// after its day 60 (1900-02-29, which never was).
const qint64 SheetDayZero = QDate(1899, 12, 30).toJulianDay();
const qint64 SheetFirstDay = QDate(1900, 1, 1).toJulianDay();
const qint64 SheetDaySixty = QDate(1900, 3, 1).toJulianDay();

// The serial day a date has in the sheet (days from 1899-12-30, with the
// sheet's day 60 that never was, 1900-02-29), or false before 1900-01-01.
bool sheetDate(const CellValue& v, double& serial, bool& timeOfDay) {
    const qint64 day = v.integer >= 0 ? v.integer / SecondsPerDay
                                      : -((-v.integer + SecondsPerDay - 1) / SecondsPerDay);
    const qint64 seconds = v.integer - day * SecondsPerDay;
    if (day < SheetFirstDay)
        return false;
    serial = double(day - SheetDayZero - (day < SheetDaySixty ? 1 : 0)) +
             double(seconds) / SecondsPerDay;
    timeOfDay = seconds != 0;
    return true;
}

// A text as the sheet keeps it: each line end (CR LF, CR or LF) one line
// feed, which the sheet shows as a line break (a lone CR would read back as
// "_x000D_"). XML's own characters are escaped, and the control characters
// XML cannot hold are written as the sheet's "_xHHHH_".
bool appendSheetText(std::string& out, std::string_view cell) {
    bool lines = false;
    for (size_t k = 0; k < cell.size(); ++k) {
        const char c = cell[k];
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            out += '\n';
            lines = true;
            if (k + 1 < cell.size() && cell[k + 1] == '\n')
                ++k;
            break;
        case '\n':
            out += '\n';
            lines = true;
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "_x%04X_", unsigned(c));
                out += escaped;
            } else {
                out += c;
            }
        }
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

// The fixed parts of the package.
constexpr const char* ContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(<Override PartName="/xl/comments1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"/>)"
    R"(</Types>)";
constexpr const char* PackageRelations =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";
constexpr const char* Workbook =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
constexpr const char* WorkbookRelations =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";
constexpr const char* SheetRelations =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments" Target="../comments1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>)"
    R"(</Relationships>)";
// Cell styles by number: 0 plain, 1 the field names, 2 a date, 3 a date and
// time, 4 a text of several lines.
enum Style { Plain, Heading, DateStyle, DateTimeStyle, Lines };
constexpr const char* Styles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/>)"
    R"(<numFmt numFmtId="165" formatCode="yyyy-mm-dd hh:mm:ss"/></numFmts>)"
    R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font>)"
    R"(<font><b/><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
    R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="5"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
    R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>)"
    R"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1">)"
    R"(<alignment wrapText="1"/></xf></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

// The column's letters: A to Z, AA...
std::string columnName(int index) {
    std::string name;
    for (++index; index > 0; index = (index - 1) / 26)
        name.insert(name.begin(), char('A' + (index - 1) % 26));
    return name;
}

void appendNumber(std::string& out, double value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ptr);
}

void appendInteger(std::string& out, long long value) {
    char text[24];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ptr);
}

// The comments of the field names: the comments part and the drawing that
// shows them in the spreadsheet program.
void commentParts(const QStringList& descriptions, std::string& comments, std::string& drawing) {
    comments = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
               "\n"
               R"(<comments xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
               R"(<authors><author>Morvane</author></authors><commentList>)";
    drawing =
        R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:x="urn:schemas-microsoft-com:office:excel">)"
        R"(<o:shapelayout v:ext="edit"><o:idmap v:ext="edit" data="1"/></o:shapelayout>)"
        R"(<v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" path="m,l,21600r21600,l21600,xe">)"
        R"(<v:stroke joinstyle="miter"/><v:path gradientshapeok="t" o:connecttype="rect"/></v:shapetype>)";
    for (qsizetype k = 0; k < descriptions.size(); ++k) {
        if (descriptions[k].isEmpty())
            continue;
        const std::string cell = columnName(int(k)) + '1';
        comments += R"(<comment ref=")" + cell + R"(" authorId="0"><text><t xml:space="preserve">)";
        const QByteArray text = descriptions[k].toUtf8();
        appendSheetText(comments, std::string_view(text.constData(), size_t(text.size())));
        comments += "</t></text></comment>";
        drawing +=
            R"(<v:shape id="_x0000_s)" + std::to_string(1025 + k) +
            R"(" type="#_x0000_t202" style="position:absolute;margin-left:80pt;margin-top:1.5pt;width:120pt;height:60pt;z-index:1;visibility:hidden" fillcolor="#ffffe1" o:insetmode="auto">)"
            R"(<v:fill color2="#ffffe1"/><v:shadow on="t" color="black" obscured="t"/>)"
            R"(<v:path o:connecttype="none"/><v:textbox style="mso-direction-alt:auto"><div style="text-align:left"></div></v:textbox>)"
            R"(<x:ClientData ObjectType="Note"><x:MoveWithCells/><x:SizeWithCells/>)"
            R"(<x:AutoFill>False</x:AutoFill><x:Row>0</x:Row><x:Column>)" +
            std::to_string(k) + "</x:Column></x:ClientData></v:shape>";
    }
    comments += "</commentList></comments>";
    drawing += "</xml>";
}

// The sheet, made as the zip library reads it: the columns and the field
// names first, then the records a few at a time, then the end.
class SheetSource {
public:
    SheetSource(const RecordBrowser& browser, const QList<int>& shown, bool withComments)
        : browser_(browser), shown_(shown), withComments_(withComments) {
        for (qsizetype k = 0; k < shown.size(); ++k)
            columns_.push_back(columnName(int(k)));
    }

    // Fills up to size bytes; 0 at the end.
    size_t read(char* data, size_t size) {
        while (pending_.size() - taken_ < size && stage_ != Stage::Done)
            produce();
        const size_t n = std::min(size, pending_.size() - taken_);
        std::memcpy(data, pending_.data() + taken_, n);
        taken_ += n;
        if (taken_ == pending_.size()) {
            pending_.clear();
            taken_ = 0;
        }
        return n;
    }
    void rewind() {
        stage_ = Stage::Start;
        row_ = 1;
        pending_.clear();
        taken_ = 0;
    }

private:
    enum class Stage { Start, Rows, Done };
    static constexpr int RowsAtOnce = 256;

    void produce() {
        if (taken_ > 0) {
            pending_.erase(0, taken_);
            taken_ = 0;
        }
        if (stage_ == Stage::Start) {
            start();
            stage_ = Stage::Rows;
            return;
        }
        const Grid& grid = browser_.grid;
        for (int n = 0; n < RowsAtOnce && row_ < grid.rows(); ++n, ++row_)
            appendRow(row_);
        if (row_ >= grid.rows()) {
            pending_ += "</sheetData>";
            if (withComments_)
                pending_ += R"(<legacyDrawing r:id="rId2"/>)";
            pending_ += "</worksheet>";
            stage_ = Stage::Done;
        }
    }

    void start() {
        const Grid& grid = browser_.grid;
        pending_ +=
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            "\n"
            R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
            R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>)"
            R"(<sheetFormatPr defaultRowHeight="15"/><cols>)";
        for (qsizetype k = 0; k < shown_.size(); ++k) {
            // The spreadsheet's width counts digits of 7 pixels, with 5 of margin.
            const int pixels = std::max(grid.colWidth(shown_[k]) / TwipsPerPixel, 12);
            char col[96];
            std::snprintf(col, sizeof col,
                          R"(<col min="%d" max="%d" width="%.2f" customWidth="1"/>)", int(k) + 1,
                          int(k) + 1, (pixels - 5) / 7.0);
            pending_ += col;
        }
        pending_ += R"(</cols><sheetData><row r="1">)";
        for (qsizetype k = 0; k < shown_.size(); ++k) {
            pending_ += R"(<c r=")" + columns_[size_t(k)] + R"(1" t="inlineStr" s="1"><is><t>)";
            const QByteArray name = grid.textMatrix(0, shown_[k]).toUtf8();
            appendSheetText(pending_, std::string_view(name.constData(), size_t(name.size())));
            pending_ += "</t></is></c>";
        }
        pending_ += "</row>";
    }

    void cellStart(size_t k, const char* row, int style, const char* type) {
        pending_ += R"(<c r=")";
        pending_ += columns_[k];
        pending_ += row;
        pending_ += '"';
        if (style != Plain) {
            pending_ += R"( s=")";
            pending_ += char('0' + style);
            pending_ += '"';
        }
        pending_ += type;
        pending_ += '>';
    }

    void appendRow(int r) {
        const Grid& grid = browser_.grid;
        grid.rowCells(r, cells_);
        char row[16];
        *std::to_chars(row, row + sizeof row - 1, r + 1).ptr = '\0';
        pending_ += R"(<row r=")";
        pending_ += row;
        pending_ += R"(">)";
        for (size_t k = 0; k < size_t(shown_.size()); ++k) {
            const std::optional<CellValue> v = browser_.storedCell(r, shown_[qsizetype(k)]);
            if (v && v->kind == CellValue::Kind::YesNo) {
                cellStart(k, row, Plain, R"( t="b")");
                pending_ += v->integer != 0 ? "<v>1</v></c>" : "<v>0</v></c>";
                continue;
            }
            if (v && v->isNumber() && std::isfinite(v->number())) {
                cellStart(k, row, Plain, "");
                pending_ += "<v>";
                if (v->kind == CellValue::Kind::Integer)
                    appendInteger(pending_, v->integer);
                else
                    appendNumber(pending_, v->number());
                pending_ += "</v></c>";
                continue;
            }
            double serial = 0;
            bool timeOfDay = false;
            if (v && v->kind == CellValue::Kind::Date && sheetDate(*v, serial, timeOfDay)) {
                cellStart(k, row, timeOfDay ? DateTimeStyle : DateStyle, "");
                pending_ += "<v>";
                appendNumber(pending_, serial);
                pending_ += "</v></c>";
                continue;
            }
            const std::string_view text = cells_[size_t(shown_[qsizetype(k)])];
            if (text.empty())
                continue;
            const size_t at = pending_.size();
            cellStart(k, row, Plain, R"( t="inlineStr")");
            pending_ += R"(<is><t xml:space="preserve">)";
            if (appendSheetText(pending_, text)) {
                // A text of several lines wraps, so that its lines show.
                pending_.resize(at);
                cellStart(k, row, Lines, R"( t="inlineStr")");
                pending_ += R"(<is><t xml:space="preserve">)";
                appendSheetText(pending_, text);
            }
            pending_ += "</t></is></c>";
        }
        pending_ += "</row>";
    }

    const RecordBrowser& browser_;
    const QList<int>& shown_;
    bool withComments_;
    std::vector<std::string> columns_;
    std::vector<std::string_view> cells_;
    std::string pending_;
    size_t taken_ = 0;
    Stage stage_ = Stage::Start;
    int row_ = 1;
};

struct SheetCallback {
    const ZipLibrary* zip;
    SheetSource* sheet;
    zip_error_t error;
};

zip_int64_t readSheet(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<SheetCallback*>(state);
    try {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            s->sheet->rewind();
            return 0;
        case ZIP_SOURCE_READ:
            return zip_int64_t(s->sheet->read(static_cast<char*>(data), size_t(len)));
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            if (len < sizeof *st)
                return -1;
            // Neither size nor time known before it is made.
            st->valid = 0;
            return sizeof *st;
        }
        case ZIP_SOURCE_ERROR:
            return s->zip->errorToData(&s->error, data, len);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return s->zip->commands(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                    ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                    ZIP_SOURCE_SUPPORTS, -1);
        default:
            s->zip->setError(&s->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    } catch (const std::bad_alloc&) {
        s->zip->setError(&s->error, ZIP_ER_MEMORY, 0);
        return -1;
    }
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
    if (qint64(records) + 1 > MostRows)
        return fail(QStringLiteral("工作表最多容纳 %1 行（字段名一行和 %2 条记录），显示的记录有 "
                                   "%3 条。没有写文件。")
                        .arg(MostRows)
                        .arg(MostRows - 1)
                        .arg(records));
    if (shown.size() > MostColumns)
        return fail(QStringLiteral("工作表最多容纳 %1 列，显示的列有 %2 列。没有写文件。")
                        .arg(MostColumns)
                        .arg(shown.size()));
    if (const QString why = overlongText(browser, shown); !why.isEmpty())
        return fail(why);
    const ZipLibrary* zip = zipLibrary();
    if (!zip)
        return fail(QStringLiteral("找不到压缩程序库 %1。")
                        .arg(QString::fromLatin1(MORVANE_LIBZIP_LIBRARY)));
    AtomicFile out(path);
    if (!out.open(error))
        return GridExportResult::Failed;
    out.closeHandle();

    QStringList descriptions;
    for (int c : shown)
        descriptions << (c - 1 < browser.fields.size() ? browser.fields[c - 1].description
                                                       : QString());
    const bool withComments = std::any_of(descriptions.begin(), descriptions.end(),
                                          [](const QString& d) { return !d.isEmpty(); });
    std::string comments, drawing;
    if (withComments)
        commentParts(descriptions, comments, drawing);

    int status = 0;
    zip_t* archive = zip->open(QFile::encodeName(out.temporaryPath()).constData(),
                               ZIP_CREATE | ZIP_TRUNCATE, &status);
    if (!archive)
        return fail(QStringLiteral("不能建立工作簿（压缩程序库的错误 %1）。").arg(status));
    auto addText = [&](const char* name, const char* text, size_t size) {
        zip_source_t* source = zip->sourceBuffer(archive, text, size, 0);
        if (!source)
            return false;
        if (zip->add(archive, name, source, ZIP_FL_ENC_UTF_8) < 0) {
            zip->sourceFree(source);
            return false;
        }
        return true;
    };
    auto addPart = [&](const char* name, const char* text) {
        return addText(name, text, std::strlen(text));
    };
    bool added = addPart("[Content_Types].xml", ContentTypes) &&
                 addPart("_rels/.rels", PackageRelations) && addPart("xl/workbook.xml", Workbook) &&
                 addPart("xl/_rels/workbook.xml.rels", WorkbookRelations) &&
                 addPart("xl/styles.xml", Styles);
    if (added && withComments)
        added = addPart("xl/worksheets/_rels/sheet1.xml.rels", SheetRelations) &&
                addText("xl/comments1.xml", comments.data(), comments.size()) &&
                addText("xl/drawings/vmlDrawing1.vml", drawing.data(), drawing.size());
    SheetSource sheet(browser, shown, withComments);
    SheetCallback callback{zip, &sheet, {}};
    if (added) {
        zip_source_t* source = zip->sourceFunction(archive, &readSheet, &callback);
        const zip_int64_t index =
            source ? zip->add(archive, "xl/worksheets/sheet1.xml", source, ZIP_FL_ENC_UTF_8) : -1;
        if (source && index < 0)
            zip->sourceFree(source);
        added =
            index >= 0 && zip->compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) == 0;
    }
    if (!added) {
        const QString why = QString::fromUtf8(zip->errorText(archive));
        zip->discard(archive);
        return fail(QStringLiteral("不能建立工作簿（%1）。").arg(why));
    }
    // The sheet is made and compressed here, into the zip library's own file
    // beside the temporary one.
    if (zip->close(archive) != 0) {
        const int system = zip->systemError(zip->error(archive));
        const QString why =
            system > 0 ? systemErrorText(system) : QString::fromUtf8(zip->errorText(archive));
        zip->discard(archive);
        return fail(why);
    }
    return out.commit(error) ? GridExportResult::Written : GridExportResult::Failed;
}

} // namespace morvane
