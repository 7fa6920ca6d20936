#include "exchange/exportjet.h"

#include "engine/access/jetwriter.h"
#include "engine/engine.h"
#include "exchange/exportdestination.h"
#include "records/tableview.h"

#include <deque>

namespace morvane {

namespace {

// The fields of a table as the Access file gets them, its primary key marked.
QList<engine::JetField> jetFields(engine::Database& db, const QString& table,
                                  const QList<engine::FieldDef>& fields) {
    QString key;
    const int position = db.tableDefPosition(table);
    if (position >= 0)
        for (const engine::IndexDef& index : db.tableSummary(position).indexes)
            if (index.primary)
                key = index.field;
    QList<engine::JetField> out;
    for (const engine::FieldDef& f : fields)
        out << engine::JetField{f.name, f.type, f.size,
                                !key.isEmpty() && f.name.compare(key, Qt::CaseInsensitive) == 0};
    return out;
}

// The dictionary tables the fields name that the database has, each once,
// the exported table itself left out.
QStringList dictionaryTables(TableView& browser, const QString& table) {
    QStringList names;
    for (const FieldInfo& f : browser.fields) {
        if (f.dictionary.isEmpty() || f.dictionary.compare(table, Qt::CaseInsensitive) == 0)
            continue;
        const int position = browser.database()->tableDefPosition(f.dictionary);
        if (position < 0)
            continue;
        const QString name = browser.database()->tableName(position);
        if (!names.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    return names;
}

// Copies a dictionary table whole, its values as stored.
void writeWholeTable(engine::Database& db, const QString& name, engine::JetFileWriter& writer) {
    const auto records = db.openRecordset(name);
    const QList<engine::FieldDef> fields = records->fields();
    const int table = writer.addTable(name, jetFields(db, name, fields));
    std::vector<CellValue> values(std::size_t(fields.size()));
    std::vector<std::string> bytes(values.size());
    if (records->bof() && records->eof())
        return;
    records->moveFirst();
    while (!records->eof()) {
        // A cell's bytes last only until the next one is read.
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = records->cell(int(i));
            bytes[i].assign(values[i].bytes);
            values[i].bytes = bytes[i];
        }
        writer.addRow(table, values);
        records->moveNext();
    }
}

} // namespace

AccessFileResult writeAccessFile(TableView& browser, const QString& target) {
    AccessFileResult result;
    const QString table = browser.records->name();
    QList<engine::FieldDef> fields;
    for (const FieldInfo& f : browser.fields)
        fields << engine::FieldDef{f.name, f.type, f.size};
    const QStringList dictionaries = dictionaryTables(browser, table);
    for (const QString& name : QStringList{table} + dictionaries)
        if (const QString problem = engine::JetFileWriter::tableNameProblem(name);
            !problem.isEmpty()) {
            result.error =
                problem + QStringLiteral("可在保存对话框中选“本程序的数据库”类型导出这个表。");
            return result;
        }
    try {
        engine::JetFileWriter writer;
        const QList<engine::JetField> tableFields = jetFields(*browser.database(), table, fields);
        const int t = writer.addTable(table, tableFields);
        Grid& grid = browser.grid;
        std::vector<CellValue> values(std::size_t(fields.size()));
        std::deque<std::string> scratch; // texts of rows that hold no stored record
        std::vector<std::string_view> cells;
        const TableDocument& document = browser.document();
        for (int r = 1; r < grid.rows(); ++r) {
            scratch.clear();
            cells.clear();
            // The stored record the row shows, when it shows one.
            const int record = grid.rowRecord(r);
            const bool stored = record >= 0 && record < document.rowCount();
            for (qsizetype c = 0; c < fields.size(); ++c) {
                if (stored && c < document.columnCount()) {
                    values[std::size_t(c)] = document.cell(record, int(c));
                    continue;
                }
                if (cells.empty())
                    grid.rowCells(r, cells);
                // A row the grid holds as text alone: each text read by its
                // field's type, an empty one as no value.
                const std::size_t at = std::size_t(c) + 1;
                const std::string_view cell = at < cells.size() ? cells[at] : std::string_view();
                scratch.emplace_back();
                values[std::size_t(c)] =
                    cell.empty() && fields[c].type != engine::Text && fields[c].type != engine::Memo
                        ? CellValue::null()
                        : engine::cellOf(QString::fromUtf8(cell.data(), qsizetype(cell.size())),
                                         fields[c].type, scratch.back());
            }
            try {
                writer.addRow(t, values);
            } catch (const engine::Error& e) {
                if (result.passedOver++ == 0)
                    result.firstProblem = e.message();
            }
        }
        result.exported = writer.rowCount(t);
        for (const QString& name : dictionaries)
            writeWholeTable(*browser.database(), name, writer);
        result.dictionaryTables = dictionaries;

        // Beside the target first, renamed over it only when complete.
        AtomicFile out(target);
        Result<> done = out.open();
        if (done) {
            // The writer stops only when a write fails; the commit then
            // says why and leaves the old file.
            writer.write(
                [&out](const char* data, std::size_t size) { return out.write(data, size); });
            done = out.commit();
        }
        if (!done) {
            result.error = done.error();
            result.exported = -1;
        } else if (!writer.keyWritten(t)) {
            for (const engine::JetField& f : tableFields)
                if (f.primaryKey)
                    result.keyLeftOut = f.name;
        }
    } catch (const engine::Error& e) {
        result.error = e.message();
        result.exported = -1;
    }
    return result;
}

} // namespace morvane
