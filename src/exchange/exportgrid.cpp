/*
 * Turns a grid's shown columns into a quoted comma-separated text or an HTML page, both in
 * GB18030. Each exporter takes its columns from shownFieldColumns, opens a TextFileWriter, appends
 * row by row and ends with commit(). The writer converts UTF-8 into a memory buffer that it
 * empties into an AtomicFile between rows. Failures while appending are only remembered, so the
 * row loops check nothing and commit() alone reports the outcome.
 */
#include "exchange/exportgrid.h"

#include "common/gbk.h"
#include "exchange/exportdestination.h"
#include "grid/grid.h"

#include <cmath>
#include <string>
#include <vector>

namespace morvane {

Result<GridExport> writtenOrWhy(const Result<>& committed) {
    if (!committed)
        return Result<GridExport>::failure(committed.error());
    return GridExport::Written;
}

namespace {

// The most columns the page's width table holds.
constexpr int MaxHtmlColumns = 101;
// Encoded text is handed to the file in pieces of about this size.
constexpr size_t WriteChunk = 1 << 20;

// A GB18030 text file written through a buffer, replacing an existing file
// only when commit() succeeds.
class TextFileWriter {
public:
    explicit TextFileWriter(const QString& path) : file_(path) {}

    Result<> open() { return file_.open(); }

    // Goes into the buffer unconverted, which is right only for ASCII, whose bytes are the same in
    // GB18030. Other text has to go through appendText or appendUtf8.
    void append(std::string_view ascii) { buffer_.append(ascii); }
    void appendText(QStringView text) {
        const QByteArray utf8 = text.toUtf8();
        appendUtf8(std::string_view(utf8.constData(), size_t(utf8.size())));
    }
    // Keeps only the first piece that fails to convert, for commit() to quote in its message. From
    // then on flush() writes nothing more to the file.
    void appendUtf8(std::string_view utf8) {
        if (!gbk::appendGb18030(buffer_, utf8) && unwritable_.isEmpty())
            unwritable_ = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    }
    // Within a quoted value each double quote is written twice.
    void appendQuotedUtf8(std::string_view utf8) {
        // Each pass copies up to and including the next quote, then adds a second one: a"b goes
        // out as a", then ", then b. Without a further quote the count is npos, which takes the
        // rest. A quote byte never occurs inside a multi-byte UTF-8 character, so no cut splits
        // one.
        for (size_t at = 0;;) {
            const size_t quote = utf8.find('"', at);
            appendUtf8(utf8.substr(at, quote == std::string_view::npos ? quote : quote + 1 - at));
            if (quote == std::string_view::npos)
                return;
            buffer_ += '"';
            at = quote + 1;
        }
    }
    // A cell of the page: <, > and & as the entities the browser shows as them.
    void appendHtmlUtf8(std::string_view utf8) {
        // Start of the run not yet copied. For a<b, the run "a" is converted at k = 1, the entity
        // follows, and the "b" is left for the call after the loop.
        size_t at = 0;
        for (size_t k = 0; k < utf8.size(); ++k) {
            const char* entity = utf8[k] == '<'   ? "&lt;"
                                 : utf8[k] == '>' ? "&gt;"
                                 : utf8[k] == '&' ? "&amp;"
                                                  : nullptr;
            if (!entity)
                continue;
            appendUtf8(utf8.substr(at, k - at));
            buffer_ += entity;
            at = k + 1;
        }
        appendUtf8(utf8.substr(at));
    }
    // Called between rows, so the buffer can exceed WriteChunk by as much as one row.
    void flushIfFull() {
        if (buffer_.size() >= WriteChunk)
            flush();
    }

    // Writes what is left and replaces the file. Nothing is replaced, and
    // the message says why, when a text held a character the code page
    // cannot hold or the disk refused.
    Result<GridExport> commit() {
        flush();
        if (!unwritable_.isEmpty()) {
            file_.cancel();
            return Result<GridExport>::failure(cannotWriteFile(
                file_.destination(),
                QStringLiteral("文字“%1”中有不能按GB18030写入的字符。").arg(unwritable_)));
        }
        return writtenOrWhy(file_.commit());
    }

private:
    // The result of write() can be ignored, since AtomicFile remembers the first failure and its
    // commit() reports it. The buffer is cleared even when nothing is written, so memory stays
    // bounded after a failure.
    void flush() {
        if (!buffer_.empty() && unwritable_.isEmpty())
            file_.write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    AtomicFile file_;
    std::string buffer_;
    QString unwritable_;
};

} // namespace

QList<int> shownFieldColumns(const Grid& grid) {
    QList<int> shown;
    for (int c = 1; c < grid.cols(); ++c)
        if (grid.colWidth(c) > 0)
            shown << c;
    return shown;
}

Result<GridExport> exportGridText(const Grid& grid, const QString& path) {
    // Comes before the file is opened, so an existing file stays untouched.
    if (grid.rows() <= 1 || grid.cols() <= 1)
        return GridExport::NothingToWrite;
    TextFileWriter out(path);
    if (auto opened = out.open(); !opened)
        return Result<GridExport>::failure(opened.error());
    const QList<int> shown = shownFieldColumns(grid);
    std::vector<std::string_view> cells;
    for (int r = 0; r < grid.rows(); ++r) {
        grid.rowCells(r, cells);
        bool first = true;
        for (int c : shown) {
            out.append(first ? "\"" : ",\"");
            out.appendQuotedUtf8(cells[size_t(c)]);
            out.append("\"");
            first = false;
        }
        out.append("\r\n");
        out.flushIfFull();
    }
    return out.commit();
}

QStringList htmlWidthEntries(const Grid& grid) {
    const QList<int> shown = shownFieldColumns(grid);
    double sum = 0;
    for (int c : shown)
        sum += grid.colWidth(c);
    QStringList entries;
    for (int c : shown) {
        // Rounded as whole thousandths, then split: 1200 of 3600 gives 33333, so "33.333", and
        // 5050 would give "5.050" through the zero padding. Each share is rounded alone, so three
        // equal columns add up to 99.999. The sum is above 0 here because only widths above 0 are
        // listed.
        const long long thousandths = std::llround(grid.colWidth(c) / sum * 100 * 1000);
        entries << QStringLiteral("%1.%2")
                       .arg(thousandths / 1000)
                       .arg(thousandths % 1000, 3, 10, QLatin1Char('0'));
    }
    return entries;
}

Result<GridExport> exportGridHtml(Grid& grid, const QString& path, const QString& databasePath,
                                  const QString& table) {
    const QList<int> shown = shownFieldColumns(grid);
    if (shown.size() > MaxHtmlColumns)
        return Result<GridExport>::failure(
            QStringLiteral("显示的列多于 %1 列，不能导出成HTML文件。").arg(MaxHtmlColumns));
    const QStringList widths = htmlWidthEntries(grid);
    // Built once for all rows and parallel to shown: entry k belongs to grid column shown[k].
    QList<std::string> cellStarts;
    for (const QString& w : widths)
        cellStarts << "<td width=\"" + w.toStdString() + "%\" align=center>";

    TextFileWriter out(path);
    if (auto opened = out.open(); !opened)
        return Result<GridExport>::failure(opened.error());
    out.append("<html>\r\n<head>\r\n");
    // Without the declaration browsers here do not read the page's code page.
    out.append("<meta charset=\"gb18030\">\r\n");
    out.appendText(u"<title>数据库检索结果</title>\r\n</head>\r\n<BODY>\r\n");
    out.appendText(u"<p align=center>数据库：");
    // The path and the table name may contain & or other markup characters, so they are escaped
    // like cells.
    out.appendHtmlUtf8(databasePath.toStdString());
    out.appendText(u" , 数据表：");
    out.appendHtmlUtf8(table.toStdString());
    out.append("</p>\r\n");
    out.append("<table border=1 width=\"100%\">\r\n");
    std::vector<std::string_view> cells;
    for (int r = 0; r < grid.rows(); ++r) {
        grid.rowCells(r, cells);
        out.append("<tr>\r\n");
        for (qsizetype k = 0; k < shown.size(); ++k) {
            out.append(cellStarts[k]);
            out.appendHtmlUtf8(cells[size_t(shown[k])]);
            out.append("</td>\r\n");
        }
        out.append("</tr>\r\n");
        out.flushIfFull();
    }
    out.append("</table>\r\n</BODY>\r\n</HTML>\r\n");
    // Moves the current cell before the commit, so it has moved even when the commit then fails.
    // The earlier returns leave it where it was.
    grid.setRow(grid.rows() - 1);
    if (!shown.isEmpty())
        grid.setCol(shown.last());
    return out.commit();
}

} // namespace morvane
