#pragma once

#include "engine/engine.h"

#include <memory>

namespace morvane {

// What opening a database file gave (the old codes 1, 0 and -1).
enum class OpenResult {
    Opened,
    Failed,           // no workspace, or the engine cannot open the file
    OwnAttributeFile, // the file is its own attribute file (isOwnAttributeFile)
};

// What creating a database file gave (the old codes 1, -1, -2 and -3).
enum class CreateResult {
    Created,
    Exists,           // a file is there already (untouched)
    Failed,           // the engine cannot make the file, or the path is empty
    OwnAttributeFile, // the path would be its own attribute file (nothing made)
};

// The engine workspace and the one current database of the application.
class DatabaseState {
public:
    // Creates the workspace. Returns 1, or 0 when it cannot be created.
    // Was InitWorkspace.
    int initWorkspace();
    bool hasWorkspace() const { return workspace_ != nullptr; }

    // Opens a database and makes it current, closing the previous one. The
    // current database is unchanged on failure.
    // Was OpenDatabaseFile.
    OpenResult openDatabaseFile(const QString& path);

    // Creates a database at exactly this path and makes it current. The current
    // database is unchanged on failure.
    // Was CreateDatabaseFile.
    CreateResult createDatabaseFile(const QString& path);

    // The caption of a window showing the current database: its full path,
    // marked "（只读）" when it cannot be changed.
    QString caption() const;

    // Was CurrentDatabase.
    engine::Database* currentDatabase() const { return current_.get(); }
    // Closes the current database; errors are ignored.
    // Was CloseCurrentDatabase.
    void closeCurrentDatabase();
    // Was CloseWorkspace.
    void closeWorkspace();

    // The message of the last failed open or creation, for logs and the CLI.
    const QString& lastError() const { return lastError_; }

private:
    void makeCurrent(std::unique_ptr<engine::Database> db);

    std::unique_ptr<engine::Workspace> workspace_;
    std::unique_ptr<engine::Database> current_;
    QString lastError_;
};

namespace messages {
inline const QString OpenFailed = QStringLiteral("打开数据库错误！");
inline const QString DatabaseExists = QStringLiteral("数据库已经存在，创建数据库失败。");
inline const QString CreateFailed = QStringLiteral("建立数据库错误。");
inline const QString OwnAttributeFile =
    QStringLiteral("不能使用这个数据库文件名：数据库的字段属性保存在同名的 .ini 文件中，"
                   "而这个数据库本身就是那个文件，写入字段属性会毁掉数据库。"
                   "请使用其他扩展名，例如 .mdb。");
} // namespace messages

// The message that a failed openDatabaseFile or createDatabaseFile result
// shows: "打开数据库错误！" or "建立数据库错误。" followed by the reason
// (lastError), "数据库已经存在，创建数据库失败。", or messages::OwnAttributeFile.
// Was OpenFailureMessage.
QString openFailureMessage(OpenResult result, const QString& reason = {});
QString createFailureMessage(CreateResult result, const QString& reason = {});

} // namespace morvane
