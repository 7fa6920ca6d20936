#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

namespace morvane {

class Grid;
class TableView;

// Writers of what a record browser's grid shows: rows 1 on (row 0 the
// headers where a writer writes them), the field columns 1 on whose width is
// above 0, the cell texts as the grid holds them. Column 0 (the row numbers)
// is never written. Text files are GB18030 (GBK's bytes for GBK's
// characters) with CR LF line ends.

// What a writer did when it did not fail; a failure is the Result's message,
// the file that was there left as it was.
enum class GridExport {
    Written,
    NothingToWrite, // no record row or no field column: no file touched
};

// Written when the writer's file was committed, or why it was not.
Result<GridExport> writtenOrWhy(const Result<>& committed);

// The field columns that are shown, in order.
QList<int> shownFieldColumns(const Grid& grid);

// Writes the header row and every record row, each value between double
// quotes as the grid shows it, a double quote inside written twice (so every
// CSV reader reads the value back), values separated by commas. An existing file is replaced only
// once the whole file is written, so a failure leaves it as it was. The grid is not changed. Was
// ExportGridText.
Result<GridExport> exportGridText(const Grid& grid, const QString& path);

// Writes the grid as one HTML table under a paragraph naming the database and
// the table, with column widths in proportion to the grid's, declaring its
// code page (gb18030). Cell texts are as the grid shows them, with <, > and &
// written as entities. A grid without record rows still
// gives a page with its title row. Fails, touching no file, with more than 101
// shown columns. Leaves the current cell on the last cell written.
// Was ExportGridHtml.
Result<GridExport> exportGridHtml(Grid& grid, const QString& path, const QString& databasePath,
                                  const QString& table);

// The share of each shown column in the page, "0.000" rounded half away from
// zero: 1200 and 2400 twips give "33.333" and "66.667".
QStringList htmlWidthEntries(const Grid& grid);

// Writes the shown columns of a record browser's grid into the first sheet of
// a new workbook: the field names in the first row (bold, each field's
// description as the cell's comment), one record a row below, columns as wide
// as the grid's. Stored values keep their kind: numbers as numbers, each
// reading back as exactly the value stored; dates from 1900 on as dates (with
// the time of day when there is one); Yes/No as booleans; texts as texts,
// each line end a line break. Refuses, writing nothing, more records than a
// sheet has rows or a text longer than a cell holds.
Result<GridExport> exportRecordsWorkbook(const TableView& browser, const QString& path);

} // namespace morvane
