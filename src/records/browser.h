#pragma once

#include "common/result.h"
#include "db/fieldtypes.h"
#include "grid/grid.h"
#include "records/tabledocument.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace morvane::engine {
class Database;
class Recordset;
} // namespace morvane::engine

namespace morvane {

class Prompt;

// Character measures of the grid's font, in twips: the average width of a
// character and the height of a line of text. The windows measure them; the
// command line uses a typical 10-point font.
struct TextMetrics {
    double charWidth = 105;
    double textHeight = 270;
};

// The record browser of one table: its record set, its per-field lists, the
// document of the records it lists and the grid the other record commands read
// and write. Row 0 of the grid holds the headers, column 0 the row numbers
// ("序号"), column c the field c - 1; a column of width 0 is hidden. Each data
// row shows a record of the document (Grid::rowRecord), its cells the
// record's values as appendCellText shows them.
class RecordBrowser {
public:
    explicit RecordBrowser(engine::Database* db);
    ~RecordBrowser();

    // Opens the table at a position of the database's table list, or says why
    // it cannot (no database, the engine's reason), nothing changed; the
    // caller shows it. Creates the linked-file folder when the table has a
    // file field; when the table has no usable folder (linkedFileFolder),
    // tells why through the prompt, creates nothing and leaves linkedFolder
    // empty, and the table still opens.
    // Was OpenDBTable (1 opened, 0 not).
    Result<> openTable(int tableIndex, Prompt& prompt);

    // Fills the grid with every record of the table; returns their number, or
    // -1 when reading stopped early (a damaged file): the rows read so far stay
    // and readError() says why.
    // Was ShowAllRecords.
    int showAllRecords(const TextMetrics& metrics = {});
    const QString& readError() const { return readError_; }

    // The same fill in steps, for a window that must keep answering while a
    // large table is read: beginFill() lays out the headings and widths, each
    // fillSome() appends records for about budgetMs milliseconds (-1: until the
    // end) and returns true once the fill is over, every record read or
    // reading stopped (readError() says why). Commands that need every row
    // wait for isFilled().
    void beginFill(const TextMetrics& metrics = {});
    bool fillSome(int budgetMs);
    bool isFilled() const { return filled_; }
    // After beginFill, instead of fillSome: reads the records in batches of
    // at most batch, the document holding one batch at a time, and calls
    // visit(before) after each, before being the number of records of the
    // batches before it; the grid keeps its headings only. For writing out a
    // whole table without holding it. Returns false when reading stopped
    // early (readError() says why), after visiting the records read whole.
    bool streamRecords(int batch, const std::function<void(qint64 before)>& visit);

    QString tableName() const { return table; }
    // Database path, "--" and the table name.
    QString caption() const;

    // Opens the record set again, as opening the table does, so that records
    // added or deleted in this window since take part in the query and the
    // totals. Keeps the old record set when the table cannot be read.
    void reopenRecords();

    // The column whose span holds x (twips from the grid's left edge), or -1.
    int columnAt(int x) const;
    // A left click on the header of a column: sorts the data rows ascending,
    // and the next click on the same header reverses the order. Needs at least
    // two data rows. Returns true when it sorted.
    bool headerClick(int col);
    // The rows are in the table's order again (a fill or a whole-table query):
    // the next header click sorts ascending whichever column it was.
    void forgetSortOrder() { sortedCol_ = -1; }

    // Which pop-up entries are enabled for the current cell. The statistics and
    // search entries keep their state on the key column.
    struct MenuState {
        bool add = true, modify = false, remove = false, removeSelection = false;
        bool statistics = false, search = false, query = true;
    };
    MenuState menuState(const MenuState& previous) const;

    // The totals message, or nothing when the table was empty when opened.
    std::optional<QString> totalsText() const;

    // When the window closes: the table's record count as it is now, to write
    // into the catalogue, or nothing when it cannot be read.
    std::optional<qint64> closingRecordCount();

    // The stored value behind a data cell of the grid (column 1 on), or
    // nothing when the row shows no record of the document.
    std::optional<CellValue> storedCell(int row, int col) const;
    // The stored row (Recordset::rowId) of the record a grid row shows, by
    // which the record commands find it rather than by its key; -1 for none.
    qint64 storedRow(int row) const;
    // The text a grid row's record shows for a field (from 0): its stored
    // value through appendCellText; empty for a row without a record.
    QString shownValue(int row, int field) const;
    // Appends a data row to the grid for a record of the document.
    void appendRecordRow(int record);

    engine::Database* database() const { return db_; }
    bool isNumericField(int field) const;

    Grid grid;
    TableDocument document;                     // the records the grid lists
    std::unique_ptr<engine::Recordset> records; // was TableRecords
    QString table;                              // was TableName
    int tablePosition = -1;                     // was TableIndex
    QString
        linkedFolder; // the linked-file folder with its final "/", or empty (was PictureFileDir)
    QList<FieldInfo> fields; // names, types, sizes and attributes by position
    int pressedRow = 0;      // was PressedRow
    int pressedCol = 0;      // was PressedCol

private:
    // Grid rows for the document's records first to first + count - 1.
    void appendDocumentRows(int first, int count);

    QString readError_;
    bool filled_ = true;
    int sortedCol_ = -1; // the column the last header click sorted, or -1
    bool sortedAscending_ = false;
    engine::Database* db_;
};

} // namespace morvane
