// The codebook: one page describing each shown field of a record browser,
// what a statistician asks for with a data file.

#include "exchange/exportcodebook.h"

#include "common/cellvalue.h"
#include "db/fieldtypes.h"
#include "engine/engine.h"
#include "exchange/exportdestination.h"
#include "exchange/exportgrid.h"
#include "grid/grid.h"
#include "history/history.h"
#include "records/tableview.h"

#include <QHash>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

namespace {

// The most frequent values a text field lists.
constexpr int FrequentValues = 5;

// Escaping runs first, since it would otherwise turn the inserted break tags into visible text.
// The two-character line end is replaced before the single one, so that it gives one break and
// leaves no carriage return behind.
QString escaped(const QString& text) {
    return text.toHtmlEscaped()
        .replace(QStringLiteral("\r\n"), QStringLiteral("<br>"))
        .replace(u'\n', QStringLiteral("<br>"));
}

// summarize() puts each present value either into the range or into counts. lowest and highest are
// set by the same first value, so code that finds one may read the other.
struct FieldSummary {
    qint64 values = 0, missing = 0;
    std::optional<CellValue> lowest, highest; // numbers and dates
    QHash<QString, qint64> counts;            // other values, by their shown text
};

// The kind of a alone picks the comparison, so both cells must be of the same kind.
bool before(const CellValue& a, const CellValue& b) {
    return a.kind == CellValue::Kind::Date ? a.integer < b.integer : a.number() < b.number();
}

// Row 0 holds the captions, so records start at row 1, and values plus missing equals grid.rows()
// - 1.
FieldSummary summarize(const TableView& browser, int column) {
    FieldSummary s;
    const Grid& grid = browser.grid;
    for (int r = 1; r < grid.rows(); ++r) {
        const std::optional<CellValue> v = browser.storedCell(r, column);
        const QString shown = grid.textMatrix(r, column);
        // A stored null is missing whatever the grid shows. Where storedCell() gives nothing, an
        // empty shown text decides. A stored value that is not null but shows as empty text still
        // counts as a value.
        if ((v && v->isNull()) || (!v && shown.isEmpty())) {
            ++s.missing;
            continue;
        }
        ++s.values;
        // A yes/no value goes to the counts even if isNumber() accepts it, so its answers are
        // listed with their frequency.
        if (v && (v->isNumber() || v->kind == CellValue::Kind::Date) &&
            v->kind != CellValue::Kind::YesNo) {
            // The first value sets both ends, later ones replace only an end they pass: 3, 1, 7
            // gives lowest 3, 1, 1 and highest 3, 3, 7.
            if (!s.lowest || before(*v, *s.lowest))
                s.lowest = *v;
            if (!s.highest || before(*s.highest, *v))
                s.highest = *v;
        } else {
            // Keyed by the shown text, so stored values that look alike in the grid are counted as
            // one.
            ++s.counts[shown];
        }
    }
    return s;
}

// The dictionary table's codes and texts (its first two fields), or why
// they cannot be listed.
QString dictionaryRows(engine::Database& db, const QString& table) {
    if (table.isEmpty())
        return {};
    if (db.tableDefPosition(table) < 0)
        return QStringLiteral("%1（数据库中没有这个表）").arg(escaped(table));
    QString rows;
    try {
        const std::unique_ptr<engine::Recordset> rs = db.openRecordset(table);
        if (!rs->bof())
            rs->moveFirst();
        for (; !rs->bof() && !rs->eof(); rs->moveNext()) {
            const QString code = rs->text(0);
            const QString label = rs->fields().size() > 1 ? rs->text(1) : QString();
            rows += QStringLiteral("%1 = %2<br>").arg(escaped(code), escaped(label));
        }
    } catch (const engine::Error& e) {
        // The rows read before the error are dropped and the reason takes their place. The page is
        // still written, unlike with a history that cannot be read.
        return QStringLiteral("%1（不能读出：%2）").arg(escaped(table), escaped(e.message()));
    }
    return escaped(table) + QStringLiteral("：<br>") + rows;
}

QString rangeOrFrequent(const FieldSummary& s) {
    if (s.lowest)
        return QStringLiteral("最小 %1，最大 %2")
            .arg(escaped(cellQText(*s.lowest)), escaped(cellQText(*s.highest)));
    std::vector<std::pair<qint64, QString>> counted;
    // Negated counts make the ascending sort put the most frequent first, with equal counts in
    // ascending order of text: a twice, b five times and c twice become (-5, b), (-2, a), (-2, c).
    for (auto it = s.counts.begin(); it != s.counts.end(); ++it)
        counted.emplace_back(-it.value(), it.key());
    std::sort(counted.begin(), counted.end());
    QStringList listed;
    for (size_t k = 0; k < counted.size() && k < size_t(FrequentValues); ++k)
        listed
            << QStringLiteral("%1（%2 次）").arg(escaped(counted[k].second)).arg(-counted[k].first);
    return listed.join(QStringLiteral("<br>"));
}

// The table's history as the history window lists it.
QString historySection(engine::Database& db, const QString& table) {
    QString section =
        QStringLiteral("<h2>修改历史</h2>\n"
                       "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">\n"
                       "<tr><th>时间</th><th>用户</th><th>程序</th><th>操作</th>"
                       "<th>关键字</th><th>字段</th><th>原值</th><th>新值</th></tr>\n");
    for (const HistoryLine& l : historyLines(db, table))
        section +=
            QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td>"
                           "<td>%6</td><td>%7</td><td>%8</td></tr>\n")
                .arg(escaped(l.time), escaped(l.user), escaped(l.program), escaped(l.action),
                     escaped(l.key), escaped(l.field), escaped(l.oldText), escaped(l.newText));
    return section + QStringLiteral("</table>\n");
}

} // namespace

Result<GridExport> exportGridCodebook(const TableView& browser, const QString& path, bool history) {
    const QList<int> shown = shownFieldColumns(browser.grid);
    if (shown.isEmpty())
        return GridExport::NothingToWrite;
    // The page is built completely in memory before the destination is touched, so a history that
    // cannot be read leaves an existing file as it was.
    QString page = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                  "<title>变量说明：%1</title>\n</head>\n<body>\n"
                                  "<h1>变量说明：%1</h1>\n<p>数据库：%2，记录数：%3</p>\n"
                                  "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">\n"
                                  "<tr><th>字段</th><th>类型</th><th>大小</th><th>说明</th>"
                                  "<th>字典表的值和文字</th><th>文件字段</th><th>有值</th>"
                                  "<th>缺失</th><th>范围或最常见的值</th></tr>\n")
                       .arg(escaped(browser.tableName()),
                            escaped(browser.database() ? browser.database()->name() : QString()))
                       .arg(browser.grid.rows() - 1);
    for (int c : shown) {
        // Grid column 1 belongs to fields[0]. A column past the end of the list gets a default
        // FieldInfo, so its row is still written with the caption and the counts.
        const FieldInfo f = c - 1 < browser.fields.size() ? browser.fields[c - 1] : FieldInfo{};
        const FieldSummary s = summarize(browser, c);
        page += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td>"
                               "<td>%6</td><td>%7</td><td>%8</td><td>%9</td></tr>\n")
                    .arg(escaped(browser.grid.textMatrix(0, c)), escaped(fieldTypeName(f.type)))
                    .arg(f.size)
                    .arg(escaped(f.description),
                         browser.database() ? dictionaryRows(*browser.database(), f.dictionary)
                                            : QString(),
                         f.fileFlag.isEmpty() ? QString() : QStringLiteral("是"))
                    .arg(s.values)
                    .arg(s.missing)
                    .arg(rangeOrFrequent(s));
    }
    page += QStringLiteral("</table>\n");
    if (history && browser.database()) {
        try {
            page += historySection(*browser.database(), browser.tableName());
        } catch (const engine::Error& e) {
            return Result<GridExport>::failure(
                QStringLiteral("修改历史不能读出，没有写文件：%1").arg(e.message()));
        }
    }
    page += QStringLiteral("</body>\n</html>\n");
    AtomicFile out(path);
    // open() checks the place but knows nothing of the open database's own files; the caller has
    // to rule those out beforehand.
    if (auto opened = out.open(); !opened)
        return Result<GridExport>::failure(opened.error());
    const QByteArray bytes = page.toUtf8();
    // The result can be ignored here: AtomicFile keeps the first write error and commit() reports
    // it.
    out.write(bytes.constData(), size_t(bytes.size()));
    return writtenOrWhy(out.commit());
}

} // namespace morvane
