#pragma once

#include <QString>

namespace morvane {

class DatabaseState;
class FileDialog;
class Prompt;

// The filter both database dialogs offer.
inline const QString DatabaseFilter =
    QStringLiteral("Microsoft Access(*.mdb)|*.mdb|All Files(*.*)|*.*");
inline const QString OpenDatabaseTitle = QStringLiteral("打开数据库文件");
inline const QString NewDatabaseTitle = QStringLiteral("输入新建数据库名称");

// Opens a database, from the command line (commandLinePath, already trimmed)
// or chosen in the open dialog, and makes it current. Returns true when a
// database became current: the caller then shows the catalogue. An empty path
// or a cancelled dialog does nothing and says nothing; a path that cannot be
// opened shows "打开数据库错误！" and leaves the current database as it was.
bool openDatabase(DatabaseState& state, bool fromCommandLine, const QString& commandLinePath,
                  FileDialog& dialog, Prompt& prompt, const QString& appDir);

// The new-database command: asks for a name in the save dialog and creates the
// database there. Returns true when the new database became current. An
// existing file is left untouched ("数据库已经存在，创建数据库失败。"); an engine
// failure shows "建立数据库错误。"; a cancel says nothing.
bool newDatabase(DatabaseState& state, FileDialog& dialog, Prompt& prompt, const QString& appDir);

} // namespace morvane
