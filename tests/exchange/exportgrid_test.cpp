/*
 * Checks the plain text and HTML exports of a grid, which is filled by hand, so no database is
 * needed. fillGrid lays out headers, records and column widths, the exporter writes into a
 * temporary folder, and the file is decoded or compared byte by byte. The tests pin down quoting,
 * hidden columns, width shares, replaced or untouched target files, and the grid's current cell
 * afterwards. The two formats differ on a grid without records: text writes nothing, HTML writes a
 * page with the header row.
 */
#include "common/gbk.h"
#include "exchange/exportgrid.h"
#include "grid/grid.h"
#include "support/exportoutcome.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

// A grid laid out like a record browser's: row 0 the headers, column 0 the
// row numbers, each row given as its field cells.
void fillGrid(Grid& g, const QStringList& headers, const QList<QStringList>& records,
              const QList<int>& widths = {}) {
    // One more than the headers and the records, for the row numbers in column 0 and the header
    // row.
    g.setCols(int(headers.size()) + 1);
    g.setRows(int(records.size()) + 1);
    g.setTextMatrix(0, 0, u"序号");
    for (qsizetype c = 0; c < headers.size(); ++c) {
        g.setTextMatrix(0, int(c) + 1, headers[c]);
        // A column without a given width gets 1000 and is shown; 0 hides it. An empty list
        // therefore shows them all.
        g.setColWidth(int(c) + 1, widths.value(c, 1000));
    }
    for (qsizetype r = 0; r < records.size(); ++r) {
        g.setTextMatrix(int(r) + 1, 0, QString::number(r + 1));
        for (qsizetype c = 0; c < records[r].size(); ++c)
            g.setTextMatrix(int(r) + 1, int(c) + 1, records[r][c]);
    }
}

QString readGbk(const QString& path) {
    QFile f(path);
    // A text of its own for a file that cannot be opened, so it is not taken for an empty export.
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<no file>");
    return gbk::decode(f.readAll());
}

TEST(ExportGridText, WritesTheShownCellsAsTheGridShowsThem) {
    const QStringList headers = {QStringLiteral("ID"), QStringLiteral("姓名"),
                                 QStringLiteral("备注")};
    const QList<QStringList> records = {
        {QStringLiteral("P1"), QStringLiteral("张\"三\""), QStringLiteral("a,b")},
        {QStringLiteral("P2"), QString(), QStringLiteral("µ²")}};
    // A quotation mark inside a cell is doubled, so 张"三" is written as "张""三""", and an empty cell
    // as two quotation marks. With no column shown, the header row and the two records still give
    // a line end each.
    struct Case {
        const char* what;
        QList<int> widths;
        QString expected;
    } cases[] = {
        {"every column shown",
         {900, 900, 900},
         QStringLiteral("\"ID\",\"姓名\",\"备注\"\r\n\"P1\",\"张\"\"三\"\"\",\"a,b\"\r\n"
                        "\"P2\",\"\",\"µ²\"\r\n")},
        {"the first hidden",
         {0, 900, 900},
         QStringLiteral("\"姓名\",\"备注\"\r\n\"张\"\"三\"\"\",\"a,b\"\r\n\"\",\"µ²\"\r\n")},
        {"the last hidden: no line ends with a comma",
         {900, 900, 0},
         QStringLiteral("\"ID\",\"姓名\"\r\n\"P1\",\"张\"\"三\"\"\"\r\n\"P2\",\"\"\r\n")},
        {"every column hidden: one empty line a row", {0, 0, 0}, QStringLiteral("\r\n\r\n\r\n")},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        Grid g;
        fillGrid(g, headers, records, c.widths);
        // A cell other than the last, to show that the text export leaves the current cell where
        // it was; the HTML export moves it.
        g.setRow(2);
        g.setCol(1);
        const QString path = dir.file(QStringLiteral("out.txt"));
        EXPECT_EQ(outcome(exportGridText(g, path)), "written") << c.what;
        EXPECT_EQ(readGbk(path), c.expected) << c.what;
        EXPECT_EQ(g.row(), 2) << c.what;
        EXPECT_EQ(g.col(), 1) << c.what;
    }
    // GBK bytes, no byte-order mark.
    test::TempDir dir;
    Grid g;
    fillGrid(g, {QStringLiteral("中")}, {{QStringLiteral("文")}});
    ASSERT_EQ(outcome(exportGridText(g, dir.file(QStringLiteral("b.txt")))), "written");
    // Compared as bytes, since decoding could hide a different encoding: 中 is D6 D0 and 文 is CE C4
    // in GBK.
    EXPECT_EQ(dir.read(QStringLiteral("b.txt")), QByteArray("\"\xD6\xD0\"\r\n\"\xCE\xC4\"\r\n"));
}

TEST(ExportGridText, WritesNothingWithoutRecordRowsOrFieldColumnsOrAWritablePath) {
    test::TempDir dir;
    Grid empty;
    fillGrid(empty, {QStringLiteral("ID")}, {});
    EXPECT_EQ(outcome(exportGridText(empty, dir.file(QStringLiteral("a.txt")))),
              "nothing to write");
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("a.txt"))));

    Grid noFields;
    // Only the row number column is left; it does not count as a field, so three rows still give
    // nothing to write.
    noFields.setCols(1);
    noFields.setRows(3);
    EXPECT_EQ(outcome(exportGridText(noFields, dir.file(QStringLiteral("a.txt")))),
              "nothing to write");

    Grid g;
    fillGrid(g, {QStringLiteral("ID")}, {{QStringLiteral("P1")}});
    // The exporter does not create missing folders; its error has to name the path.
    const auto missingFolder = exportGridText(g, dir.file(QStringLiteral("no/such/a.txt")));
    ASSERT_FALSE(missingFolder.ok());
    EXPECT_TRUE(missingFolder.error().contains(QStringLiteral("no/such/a.txt")))
        << missingFolder.error().toStdString();

    // An existing file is replaced whole, or left as it was.
    const QString existing = dir.write(QStringLiteral("old.txt"), "old text that is longer");
    // The new text has 12 bytes and the old 23, so writing over it without cutting it off would
    // leave a tail.
    EXPECT_EQ(outcome(exportGridText(g, existing)), "written");
    EXPECT_EQ(dir.read(QStringLiteral("old.txt")), QByteArray("\"ID\"\r\n\"P1\"\r\n"));
    QFile::setPermissions(existing, QFile::ReadOwner);
    // Root may write to a read-only file, so there the refusal cannot be provoked.
    if (!QFileInfo(existing).isWritable()) { // not as root
        EXPECT_FALSE(exportGridText(g, existing).ok());
        EXPECT_EQ(dir.read(QStringLiteral("old.txt")), QByteArray("\"ID\"\r\n\"P1\"\r\n"));
    }
}

TEST(ExportGridText, ExportAfterRowsWereRemovedHoldsOnlyTheShownRows) {
    // A query leaves the grid with the matching rows only.
    test::TempDir dir;
    Grid g;
    QList<QStringList> records;
    for (int i = 1; i <= 10; ++i)
        records << QStringList{QStringLiteral("P%1").arg(i)};
    fillGrid(g, {QStringLiteral("ID")}, records);
    // From the bottom up: removing a row moves those below it up, so going down, the numbers r
    // would no longer be those of the records. Rows 3, 6 and 9 stay.
    for (int r = g.rows() - 1; r >= 1; --r)
        if (r % 3 != 0)
            g.removeItem(r);
    ASSERT_EQ(outcome(exportGridText(g, dir.file(QStringLiteral("q.txt")))), "written");
    EXPECT_EQ(readGbk(dir.file(QStringLiteral("q.txt"))),
              QStringLiteral("\"ID\"\r\n\"P3\"\r\n\"P6\"\r\n\"P9\"\r\n"));
}

TEST(ExportGridHtml, WidthEntriesAreSharesOfTheShownColumns) {
    // The shares are taken of the visible widths only: 1200 of 1200 + 2400 is 33.333, with or
    // without a hidden column between. With no column visible the list is empty.
    struct Case {
        QList<int> widths;
        QStringList expected;
    } cases[] = {
        {{1200, 2400}, {QStringLiteral("33.333"), QStringLiteral("66.667")}},
        {{1200, 0, 2400}, {QStringLiteral("33.333"), QStringLiteral("66.667")}},
        {{1000}, {QStringLiteral("100.000")}},
        {{1, 1, 1, 1, 1, 1, 1, 1}, QStringList(8, QStringLiteral("12.500"))},
        {{0, 0}, {}},
    };
    for (const Case& c : cases) {
        Grid g;
        QStringList headers;
        for (qsizetype i = 0; i < c.widths.size(); ++i)
            headers << QStringLiteral("f%1").arg(i);
        fillGrid(g, headers, {}, c.widths);
        EXPECT_EQ(htmlWidthEntries(g), c.expected) << c.widths.size();
    }
}

TEST(ExportGridHtml, WritesThePageAsLaidOut) {
    test::TempDir dir;
    Grid g;
    // The middle column is hidden and must not appear. In the last one the less-than sign and the
    // ampersand have to be escaped, while quotation marks stay as they are.
    fillGrid(g, {QStringLiteral("ID"), QStringLiteral("隐"), QStringLiteral("诊断")},
             {{QStringLiteral("P1"), QStringLiteral("x"), QStringLiteral("a<b & \"c\"")},
              {QStringLiteral("P2"), QStringLiteral("y"), QString()}},
             {1200, 0, 2400});
    const QString path = dir.file(QStringLiteral("out.htm"));
    ASSERT_EQ(
        outcome(exportGridHtml(g, path, QStringLiteral("/data/study.mdb"), QStringLiteral("病人"))),
        "written");
    EXPECT_EQ(
        readGbk(path),
        QStringLiteral("<html>\r\n<head>\r\n<meta charset=\"gb18030\">\r\n"
                       "<title>数据库检索结果</title>\r\n</head>\r\n<BODY>\r\n"
                       "<p align=center>数据库：/data/study.mdb , 数据表：病人</p>\r\n"
                       "<table border=1 width=\"100%\">\r\n<tr>\r\n"
                       "<td width=\"33.333%\" align=center>ID</td>\r\n"
                       "<td width=\"66.667%\" align=center>诊断</td>\r\n</tr>\r\n"
                       "<tr>\r\n<td width=\"33.333%\" align=center>P1</td>\r\n"
                       "<td width=\"66.667%\" align=center>a&lt;b &amp; \"c\"</td>\r\n</tr>\r\n"
                       "<tr>\r\n<td width=\"33.333%\" align=center>P2</td>\r\n"
                       "<td width=\"66.667%\" align=center></td>\r\n</tr>\r\n"
                       "</table>\r\n</BODY>\r\n</HTML>\r\n"));
    // The current cell ends on the last cell written.
    EXPECT_EQ(g.row(), 2);
    // Column 3, although that cell is empty and the one before it hidden.
    EXPECT_EQ(g.col(), 3);
}

TEST(ExportGridHtml, EdgeGridsAndRefusals) {
    test::TempDir dir;
    const QString head = QStringLiteral(
        "<html>\r\n<head>\r\n<meta charset=\"gb18030\">\r\n<title>数据库检索结果</title>\r\n"
        "</head>\r\n<BODY>\r\n<p align=center>数据库：d , 数据表：t</p>\r\n"
        "<table border=1 width=\"100%\">\r\n");
    const QString tail = QStringLiteral("</table>\r\n</BODY>\r\n</HTML>\r\n");

    Grid noRecords;
    fillGrid(noRecords, {QStringLiteral("ID")}, {});
    const QString a = dir.file(QStringLiteral("a.htm"));
    ASSERT_EQ(outcome(exportGridHtml(noRecords, a, QStringLiteral("d"), QStringLiteral("t"))),
              "written");
    EXPECT_EQ(readGbk(a), head +
                              QStringLiteral("<tr>\r\n<td width=\"100.000%\" align=center>ID</td>"
                                             "\r\n</tr>\r\n") +
                              tail);

    Grid allHidden;
    fillGrid(allHidden, {QStringLiteral("ID")}, {{QStringLiteral("P1")}}, {0});
    ASSERT_EQ(outcome(exportGridHtml(allHidden, a, QStringLiteral("d"), QStringLiteral("t"))),
              "written");
    // A row without visible cells is still opened and closed, once for the headers and once for
    // P1. The page also replaces the one written before under the same name.
    EXPECT_EQ(readGbk(a), head + QStringLiteral("<tr>\r\n</tr>\r\n<tr>\r\n</tr>\r\n") + tail);

    // More columns than the page's width table holds: nothing is touched.
    Grid wide;
    // With the row number column that makes 103 columns in the grid.
    fillGrid(wide, QStringList(102, QStringLiteral("f")), {});
    const QString kept = dir.write(QStringLiteral("kept.htm"), "kept");
    const auto tooWide = exportGridHtml(wide, kept, QStringLiteral("d"), QStringLiteral("t"));
    ASSERT_FALSE(tooWide.ok());
    EXPECT_FALSE(tooWide.error().isEmpty());
    EXPECT_EQ(dir.read(QStringLiteral("kept.htm")), QByteArray("kept"));
}

} // namespace
