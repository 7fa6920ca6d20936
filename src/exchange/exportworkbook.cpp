// Workbooks written directly: the few parts a spreadsheet needs, the sheet
// made in pieces of rows and compressed here, on two threads, into the one
// deflate stream that the zip library stores as it is; numbers in the
// shortest text that reads back as the same double. Compressing is most of
// the work, so the sheet says no more than readers need: no reference on a
// cell that follows the one before, no space-keeping mark on a text without
// white space at either end.

#include "common/cellvalue.h"
#include "exchange/deflatedpieces.h"
#include "exchange/exportdestination.h"
#include "exchange/exportgrid.h"
#include "grid/grid.h"
#include "records/tableview.h"

#include <QDate>
#include <QFile>
#include <algorithm>
#include <array>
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
              find(l.error, "zip_get_error") && find(l.systemError, "zip_error_code_system") &&
              find(l.setError, "zip_error_set") && find(l.errorToData, "zip_error_to_data") &&
              find(l.errorText, "zip_strerror")))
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

// Bytes of a text that the sheet cannot take as they are: XML's own
// characters, the line ends (made one line feed) and the control characters
// XML cannot hold. A tab is kept.
constexpr std::array<bool, 256> EscapedBytes = [] {
    std::array<bool, 256> escaped{};
    for (int c = 0; c < 0x20; ++c)
        escaped[size_t(c)] = c != '\t';
    escaped[size_t('&')] = escaped[size_t('<')] = escaped[size_t('>')] = true;
    return escaped;
}();

// A text as the sheet keeps it: each line end (CR LF, CR or LF) one line
// feed, which the sheet shows as a line break (a lone CR would read back as
// "_x000D_"). XML's own characters are escaped, and the control characters
// XML cannot hold are written as the sheet's "_xHHHH_". Runs of plain bytes
// are copied whole. True when the text has more than one line.
bool appendSheetText(std::string& out, std::string_view cell) {
    bool lines = false;
    size_t plain = 0;
    for (size_t k = 0; k < cell.size(); ++k) {
        const char c = cell[k];
        if (!EscapedBytes[static_cast<unsigned char>(c)])
            continue;
        out.append(cell.data() + plain, k - plain);
        plain = k + 1;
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
                plain = ++k + 1;
            break;
        case '\n':
            out += '\n';
            lines = true;
            break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "_x%04X_", unsigned(c));
            out += escaped;
        }
        }
    }
    out.append(cell.data() + plain, cell.size() - plain);
    return lines;
}

// Whether a reader keeps the text's spaces only when told to: it starts or
// ends with white space.
bool needsPreservedSpace(std::string_view text) {
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    return !text.empty() && (white(text.front()) || white(text.back()));
}

// Whether a stored value goes into the sheet as something other than its
// text (a number, a date, a Yes/No); its text is then never needed.
bool writtenAsValue(const std::optional<CellValue>& v) {
    return v && !v->isNull() && v->kind != CellValue::Kind::Text &&
           v->kind != CellValue::Kind::Bytes;
}

// The first text of the shown columns longer than a cell holds: its message,
// or empty. Only texts of more bytes than that can be, and only texts: the
// text of a number or a date is short.
QString overlongText(const TableView& browser, const QList<int>& shown) {
    const Grid& grid = browser.grid;
    std::string scratch;
    for (int r = 1; r < grid.rows(); ++r) {
        for (int c : shown) {
            if (writtenAsValue(browser.storedCell(r, c)))
                continue;
            const std::string_view s = grid.cell(r, c, scratch);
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

// The sheet's XML in pieces of whole rows, each made by itself: the first
// with the columns and the field names, the last with the end. A cell's
// reference is written only after an empty cell, which is left out: readers
// count the others in order.
class SheetText {
public:
    SheetText(const TableView& browser, const QList<int>& shown, bool withComments)
        : browser_(browser), shown_(shown), withComments_(withComments),
          rowsInPiece_(std::clamp(PieceCells / int(shown.size()), 1, MostRowsInPiece)) {
        for (qsizetype k = 0; k < shown.size(); ++k)
            columns_.push_back(columnName(int(k)));
    }

    int pieces() const { return (records() + rowsInPiece_ - 1) / rowsInPiece_; }

    // Appends a piece; pieces may be made at once on different threads.
    void appendPiece(int piece, std::string& out) const {
        if (piece == 0)
            start(out);
        const int from = 1 + piece * rowsInPiece_;
        const int to = std::min(from + rowsInPiece_, records() + 1);
        thread_local std::string scratch;
        for (int r = from; r < to; ++r)
            appendRow(out, r, scratch);
        if (piece < pieces() - 1)
            return;
        out += "</sheetData>";
        if (withComments_)
            out += R"(<legacyDrawing r:id="rId2"/>)";
        out += "</worksheet>";
    }

private:
    // About this many cells a piece, and at most this many rows.
    static constexpr int PieceCells = 1 << 16;
    static constexpr int MostRowsInPiece = 4096;

    int records() const { return browser_.grid.rows() - 1; }

    void start(std::string& out) const {
        const Grid& grid = browser_.grid;
        out +=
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
            out += col;
        }
        out += R"(</cols><sheetData><row r="1">)";
        for (qsizetype k = 0; k < shown_.size(); ++k) {
            out += R"(<c r=")" + columns_[size_t(k)] + R"(1" t="inlineStr" s="1"><is><t>)";
            const QByteArray name = grid.textMatrix(0, shown_[k]).toUtf8();
            appendSheetText(out, std::string_view(name.constData(), size_t(name.size())));
            out += "</t></is></c>";
        }
        out += "</row>";
    }

    // A cell's start; its reference only when the cell before was left out.
    void cellStart(std::string& out, size_t k, bool afterGap, const char* row, int style,
                   const char* type) const {
        out += "<c";
        if (afterGap) {
            out += R"( r=")";
            out += columns_[k];
            out += row;
            out += '"';
        }
        if (style != Plain) {
            out += R"( s=")";
            out += char('0' + style);
            out += '"';
        }
        out += type;
        out += '>';
    }

    void appendRow(std::string& out, int r, std::string& scratch) const {
        const Grid& grid = browser_.grid;
        char row[16];
        *std::to_chars(row, row + sizeof row - 1, r + 1).ptr = '\0';
        out += R"(<row r=")";
        out += row;
        out += R"(">)";
        bool gap = false;
        for (size_t k = 0; k < size_t(shown_.size()); ++k) {
            const int column = shown_[qsizetype(k)];
            const std::optional<CellValue> v = browser_.storedCell(r, column);
            if (v && v->kind == CellValue::Kind::YesNo) {
                cellStart(out, k, gap, row, Plain, R"( t="b")");
                out += v->integer != 0 ? "<v>1</v></c>" : "<v>0</v></c>";
                gap = false;
                continue;
            }
            if (v && v->isNumber() && std::isfinite(v->number())) {
                cellStart(out, k, gap, row, Plain, "");
                out += "<v>";
                if (v->kind == CellValue::Kind::Integer)
                    appendInteger(out, v->integer);
                else
                    appendNumber(out, v->number());
                out += "</v></c>";
                gap = false;
                continue;
            }
            double serial = 0;
            bool timeOfDay = false;
            if (v && v->kind == CellValue::Kind::Date && sheetDate(*v, serial, timeOfDay)) {
                cellStart(out, k, gap, row, timeOfDay ? DateTimeStyle : DateStyle, "");
                out += "<v>";
                appendNumber(out, serial);
                out += "</v></c>";
                gap = false;
                continue;
            }
            const std::string_view text = grid.cell(r, column, scratch);
            if (text.empty()) {
                gap = true;
                continue;
            }
            const size_t at = out.size();
            cellStart(out, k, gap, row, Plain, R"( t="inlineStr")");
            const char* const textStart =
                needsPreservedSpace(text) ? R"(<is><t xml:space="preserve">)" : "<is><t>";
            out += textStart;
            if (appendSheetText(out, text)) {
                // A text of several lines wraps, so that its lines show.
                out.resize(at);
                cellStart(out, k, gap, row, Lines, R"( t="inlineStr")");
                out += textStart;
                appendSheetText(out, text);
            }
            out += "</t></is></c>";
            gap = false;
        }
        out += "</row>";
    }

    const TableView& browser_;
    const QList<int>& shown_;
    bool withComments_;
    int rowsInPiece_;
    std::vector<std::string> columns_;
};

struct SheetCallback {
    const ZipLibrary* zip;
    DeflatedPieces* sheet;
    zip_error_t error;
};

zip_int64_t readSheet(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<SheetCallback*>(state);
    try {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            s->sheet->open();
            return 0;
        case ZIP_SOURCE_READ:
            return zip_int64_t(s->sheet->read(static_cast<char*>(data), size_t(len)));
        case ZIP_SOURCE_CLOSE:
            s->sheet->stop();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            if (len < sizeof *st)
                return -1;
            // Compressed already, so the zip library copies it as it is. Its
            // size and CRC are known once it has all been read, when the
            // library asks again for its entry's header.
            st->valid = ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_NONE;
            if (s->sheet->finished()) {
                st->valid |= ZIP_STAT_SIZE | ZIP_STAT_CRC;
                st->size = s->sheet->size();
                st->crc = s->sheet->crc();
            }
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
    } catch (const std::exception&) {
        s->zip->setError(&s->error, ZIP_ER_INTERNAL, 0);
        return -1;
    }
}

} // namespace

Result<GridExport> exportRecordsWorkbook(const TableView& browser, const QString& path) {
    const Grid& grid = browser.grid;
    const QList<int> shown = shownFieldColumns(grid);
    const int records = grid.rows() - 1;
    if (records <= 0 || shown.isEmpty())
        return GridExport::NothingToWrite;
    auto fail = [&](const QString& why) {
        return Result<GridExport>::failure(cannotWriteFile(path, why));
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
    if (auto opened = out.open(); !opened)
        return Result<GridExport>::failure(opened.error());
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
    const SheetText sheetText(browser, shown, withComments);
    DeflatedPieces sheet(sheetText.pieces(), [&sheetText](int piece, std::string& out) {
        sheetText.appendPiece(piece, out);
    });
    SheetCallback callback{zip, &sheet, {}};
    if (added) {
        zip_source_t* source = zip->sourceFunction(archive, &readSheet, &callback);
        const zip_int64_t index =
            source ? zip->add(archive, "xl/worksheets/sheet1.xml", source, ZIP_FL_ENC_UTF_8) : -1;
        if (source && index < 0)
            zip->sourceFree(source);
        added = index >= 0;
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
    return writtenOrWhy(out.commit());
}

} // namespace morvane
