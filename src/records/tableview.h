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

class OpenTables;
class Prompt;

// Character measures of the grid's font, in twips: the average width of a
// character and the height of a line of text. The windows measure them; the
// command line uses a typical 10-point font.
struct TextMetrics {
    double charWidth = 105;
    double textHeight = 270;
};

// One view of an open table: the table (its record set, fields and linked-file
// folder), its document, shared with every other view of the table through
// OpenTables, and the rows and columns this view shows of it in its grid. What
// the commands on shown records take: the query, the exports, the checks, the
// statistics, the linked files and the command line.
//
// Row 0 of the grid holds the headers, column 0 the row numbers ("序号"),
// column c the field c - 1; a column of width 0 is hidden. Each data row shows
// a record of the document (Grid::rowRecord), its cells the record's values as
// appendCellText shows them. Records added, changed or deleted through another
// view of the same document are followed here.
class TableView : private TableDocument::Listener {
public:
    // openTables: where the documents of open tables are shared; without it
    // the view keeps a document of its own.
    explicit TableView(engine::Database* db, OpenTables* openTables = nullptr);
    ~TableView() override;
    TableView(const TableView&) = delete;
    TableView& operator=(const TableView&) = delete;

    // Opens the table at a position of the database's table list, or says why
    // it cannot (no database, the engine's reason), nothing changed; the
    // caller shows it. Creates the linked-file folder when the table has a
    // file field; when the table has no usable folder (linkedFileFolder),
    // tells why through the prompt, creates nothing and leaves linkedFolder
    // empty, and the table still opens.
    // Was OpenDBTable (1 opened, 0 not).
    Result<> openTable(int tableIndex, Prompt& prompt);

    // Fills the document and the grid with every record of the table; returns
    // their number, or -1 when reading stopped early (a damaged file): the
    // rows read so far stay and readError() says why.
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

    // Opens the record set again, as opening the table does, so that records
    // added or deleted in this window since take part in the query and the
    // totals. Keeps the old record set when the table cannot be read.
    void reopenRecords();

    // A left click on the header of a column: sorts the data rows ascending,
    // and the next click on the same header reverses the order. Needs at least
    // two data rows. Returns true when it sorted.
    bool headerClick(int col);
    // The rows are in the table's order again (a fill or a whole-table query):
    // the next header click sorts ascending whichever column it was.
    void forgetSortOrder() { sortedCol_ = -1; }

    // Which record commands apply to the current cell (the pop-up entries).
    // The statistics and search entries keep their state on the key column.
    struct MenuState {
        bool add = true, modify = false, remove = false, removeSelection = false;
        bool statistics = false, search = false, query = true;
    };
    MenuState menuState(const MenuState& previous) const;

    // The records every view of the table shares. They change only through
    // the view's commands below, which every other view follows.
    const TableDocument& document() const { return *document_; }
    // Empties the document for a new reading of the table's record set, and
    // this view's rows with it.
    void resetRecords();
    // Appends records of the set to the document (TableDocument::appendRecords)
    // without showing them here; returns how many.
    int appendRecords(engine::Recordset& records, qint64 limit = -1);
    // A record of the table added here: into the document and shown as a new
    // row; returns the record.
    int addRecord(const std::vector<CellValue>& cells, qint64 storedRow);
    // Replaces the stored value of a field (from 0) of the record a grid row
    // shows, and redraws it wherever it is shown.
    void setStoredCell(int row, int field, const CellValue& value);
    // The record a grid row shows was deleted from the table: the row goes
    // here and in every other view.
    void removeRecordRow(int row);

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
    std::unique_ptr<engine::Recordset> records; // was TableRecords
    QString table;                              // was TableName
    int tablePosition = -1;                     // was TableIndex
    QString
        linkedFolder; // the linked-file folder with its final "/", or empty (was PictureFileDir)
    QList<FieldInfo> fields; // names, types, sizes and attributes by position
    int pressedRow = 0;      // was PressedRow
    int pressedCol = 0;      // was PressedCol

private:
    // Changes this view makes to the document: its own rows follow them
    // directly, so the announcements are for the other views.
    class OwnChange {
    public:
        explicit OwnChange(TableView& view) : view_(view) { ++view_.ownChanges_; }
        ~OwnChange() { --view_.ownChanges_; }
        OwnChange(const OwnChange&) = delete;
        OwnChange& operator=(const OwnChange&) = delete;

    private:
        TableView& view_;
    };

    void useDocument(std::shared_ptr<TableDocument> document);
    // Before a batch of the fill: grows at most one array ahead of need.
    void growAhead(int batch);
    // Grid rows for the document's records first to first + count - 1.
    void appendDocumentRows(int first, int count);

    void recordsReset() override;
    void recordsAppended(int first, int count) override;
    void cellChanged(int row, int column) override;
    void recordRemoved(int row) override;

    std::shared_ptr<TableDocument> document_;
    OpenTables* openTables_;
    int ownChanges_ = 0;
    QString readError_;
    bool filled_ = true;
    int sortedCol_ = -1; // the column the last header click sorted, or -1
    bool sortedAscending_ = false;
    engine::Database* db_;
};

} // namespace morvane
