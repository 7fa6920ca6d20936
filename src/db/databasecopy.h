#pragma once

#include "common/result.h"
#include "engine/engine.h"

#include <QString>

namespace morvane {

// Copying a whole study between a native database file and a study on a
// server, either way (or file to file): every user table with its definition
// and its records at their stored rows, bit for bit; the checks and rules;
// the history's entries as they are, so that its chain checks on the copy as
// it did on the original; the field attributes; and the linked files. The
// source is read as of one moment. The target must not exist or be empty.
// Nothing is left half done: a server target is written in one transaction,
// a file target is built beside its name and renamed at the end, and the
// linked files and attributes copied so far are removed on failure.

struct CopyCounts {
    int tables = 0;
    qint64 records = 0;
    qint64 historyEntries = 0;
    int linkedFiles = 0;
};

// Opens source and target by their names (a path, a study file or a
// connection text) and copies. The failure's message names what could not
// be done and why.
Result<CopyCounts> copyStudy(const QString& source, const QString& target);

// Copies the open database to a new native file at path (a backup of a
// server study). Raises engine::Error, and leaves no file, when it cannot.
CopyCounts copyDatabaseToFile(engine::Database& source, const QString& path);

// Replaces everything the study holds (its linked files aside) by the
// backup's content, in one transaction of the study: a restore of a server
// study. Raises engine::Error (InUse while another program has the study
// open), the study then as it was.
CopyCounts restoreStudy(engine::Database& backup, engine::Database& study);

} // namespace morvane
