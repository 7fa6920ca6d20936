#pragma once

#include "common/result.h"

#include <QString>

namespace morvane {

// Path routines for the files kept beside a database. "\" and "/" both
// separate folders, so paths written on Windows read the same here.

struct SplitPath {
    QString folder;    // up to and including the last separator; empty when there is none
    QString fileName;  // after the last separator
    QString baseName;  // the file name without the text from its last dot on
    QString extension; // the last dot and what follows it
};

// The four parts of a path. Was SplitFilePath, which returned the folder and
// filled the other three through pointers.
SplitPath splitFilePath(const QString& path);

// Mode 0: folder + base name (a separator added when the folder lacks one);
// mode 1: the same + ".ini"; mode 2: the extension; any other mode: the folder.
// Was DatabaseSidePath.
QString databaseSidePath(const QString& path, int mode);

// Folder + base name + ".ini": the field-attribute file of a database.
// Was AttributeFilePath.
QString attributeFilePath(const QString& path);

// True when the field-attribute file of a database path is the database file
// itself: a name ending in ".ini" (any case), or an attribute file that is a
// link to the database. Writing attributes would then destroy the database.
bool isOwnAttributeFile(const QString& databasePath);

// The linked-file folder of a table, without its final separator:
// folder + base name + "_" + table. A table name read from a database file may
// be anything, so the folder is given only when the name keeps the rule for
// names that the designer enforces and the folder, links resolved, lies
// directly in the database's folder. Otherwise gives the message for the
// user; every command that works on linked files then refuses. databasePath is
// the database's sidePath(): empty (a server study naming no folder) refuses too.
Result<QString> linkedFileFolder(const QString& databasePath, const QString& table);

// True when the file can be opened for reading and is longer than minimumBytes.
// Was FileExistsLongerThan.
bool fileExistsLongerThan(const QString& path, qint64 minimumBytes);

} // namespace morvane
