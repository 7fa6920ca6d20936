#pragma once

#include "exchange/exportgrid.h"

#include <QString>

namespace morvane {

class TableView;

// Writes one HTML page (UTF-8) describing each shown field of the browser's
// grid: its type, size, description, dictionary table with its codes and
// texts, file flag, and over the shown records the count of values and of
// missing values, and the smallest and largest value (numbers and dates) or
// the most frequent values (the rest). Nothing is written without a shown
// field; an existing file is replaced only once the page is complete. With
// `history`, the table's history follows (newest first, as the history window
// lists it); a history that cannot be read fails the export.
Result<GridExport> exportGridCodebook(const TableView& browser, const QString& path,
                                      bool history = false);

} // namespace morvane
