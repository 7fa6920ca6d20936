#pragma once

#include "exchange/exportgrid.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace morvane {

class TableView;

// Labelled data files for statistics programs, from what the record
// browser's grid shows (the rows and columns of the text export): variable
// names made valid for the target, variable labels from the field
// descriptions, value labels from dictionary tables, typed values, empty
// number and date cells as missing values, text in UTF-8.

enum class LabelledFormat { Spss, Stata };

// How a shown column is written.
enum class VariableKind {
    Text,      // a string as wide as the longest cell
    Number,    // a number with as many decimals as the cells show
    YesNo,     // 0/1 labelled "False"/"True"
    Date,      // the target's date
    DateTime,  // the target's date and time: some cell has a time of day
    Coded,     // the code of a dictionary text, the texts as value labels
    FileCount, // the count of linked files
};

struct LabelledVariable {
    int column = 0; // in the grid
    QString name;   // valid and unique for the target
    QString label;  // the description, and the field's name when the name had to change
    VariableKind kind = VariableKind::Text;
    int width = 1;                       // Text: the most UTF-8 bytes of a cell
    int digits = 1;                      // Number: the most digits before the decimal point
    int decimals = 0;                    // Number: the most digits after it
    double lowest = 0, highest = 0;      // Number: the extremes of the stored values
    QList<QPair<qint32, QString>> codes; // Coded and YesNo: code and label
    // Why the column cannot be written as its field asks (a dictionary table
    // that cannot be read); the export then refuses.
    QString problem;
};

// Field names made into variable names the target takes, in order: letters
// (Chinese ones too), digits and "_" kept, anything else "_", a name that
// starts with something else or is a reserved word prefixed, cut to the
// target's length, and made unique (ignoring case) with "_2", "_3"...
QStringList labelledVariableNames(const QStringList& fieldNames, LabelledFormat format);

// How each shown column of the browser's grid would be written. Dictionary
// tables are read from the browser's database.
QList<LabelledVariable> planLabelledVariables(const TableView& browser, LabelledFormat format);

// Writes the file (an SPSS system file or a Stata 14 file). An existing file
// is replaced only once the whole file is written.
Result<GridExport> exportGridLabelled(const TableView& browser, LabelledFormat format,
                                      const QString& path);

} // namespace morvane
