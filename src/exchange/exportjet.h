#pragma once

#include <QString>
#include <QStringList>

namespace morvane {

class TableView;

// What writing an Access file gave.
struct AccessFileResult {
    qint64 exported = -1;         // records of the browser's table written; -1: no file written
    qint64 passedOver = 0;        // shown records a field of the table could not take
    QString firstProblem;         // why the first of them was passed over
    QString error;                // why no file was written
    QStringList dictionaryTables; // the dictionary tables written with it
    // The table's primary key field when the file has no key: its values
    // were blank or repeated, which an Access key refuses.
    QString keyLeftOut;
};

// Writes a genuine Access 2000 file at target: the browser's table with every
// field (hidden ones too) and the stored values of the records the grid
// shows, then each dictionary table its fields name, whole. The file appears
// only when complete (written beside the target, then renamed over it).
// Refuses, writing nothing, a table name the file cannot hold (see
// JetFileWriter::tableNameProblem).
AccessFileResult writeAccessFile(TableView& browser, const QString& target);

} // namespace morvane
