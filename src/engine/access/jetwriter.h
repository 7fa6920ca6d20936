#pragma once

#include "common/cellvalue.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace morvane::engine {

// One field of a table written into a new Access file: the engine's type code
// (engine/value.h), for Text the most characters it holds, and whether it is
// the table's primary key.
struct JetField {
    QString name;
    int type = 0;
    int size = 0;
    bool primaryKey = false;
};

// Writes a new Access 2000 (Jet 4) file: starts from an empty database that
// the program carries, adds tables with their rows, and lays the file out as
// Access and the other readers of such files expect (catalogue rows with their
// index entries, access rights, page usage maps). Everything is built in
// memory and written by save(). Every failure is an engine::Error whose
// message names the table, the field or the record.
class JetFileWriter {
public:
    // As many tables as Access keeps open at once.
    static constexpr int MaxTables = 2048;

    JetFileWriter();
    ~JetFileWriter();
    JetFileWriter(const JetFileWriter&) = delete;
    JetFileWriter& operator=(const JetFileWriter&) = delete;

    // Adds an empty table and returns its number for addRow. A field marked
    // as the primary key (a number, date or Text field) becomes the table's
    // index "PrimaryKey" when every record has a value there, all different
    // and with keys made here (as for table names, and without trailing
    // spaces); else the table is written without a key. Refuses a name
    // that is empty, taken (as Access compares names), too long or has
    // characters the catalogue's sort keys are not made for here (see
    // tableNameProblem), and more than MaxTables tables.
    int addTable(const QString& name, const QList<JetField>& fields);
    // Appends a record: one value per field, in field order. A Yes/No field
    // has no null in this format: a null there is written as No.
    void addRow(int table, const std::vector<CellValue>& values);
    qint64 rowCount(int table) const;
    // Whether the table got its index "PrimaryKey"; known once the file is
    // written (write or bytes).
    bool keyWritten(int table) const;
    int tableCount() const;
    // Finishes the file and hands it out page by page to sink, which returns
    // false when it cannot take more (then so does write).
    bool write(const std::function<bool(const char*, std::size_t)>& sink);
    // The whole file as it would be saved.
    QByteArray bytes();
    // Writes the file to path, replacing what is there only when complete.
    void save(const QString& path);

    // Why name cannot be a table name in a file written here; empty when it
    // can. Access looks tables up through a sort key of their names; the keys
    // of Chinese characters, letters, digits and plain punctuation are made
    // here (jet::firstCharacterWithoutKey), those of other characters
    // (accented letters, the apostrophe and the hyphen among them) are not,
    // so such names are refused rather than written where Access would not
    // find them.
    static QString tableNameProblem(const QString& name);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace morvane::engine
