#include "db/databasestate.h"

#include "db/paths.h"

#include <QFileInfo>

namespace morvane {

int DatabaseState::initWorkspace() {
    workspace_ = std::make_unique<engine::Workspace>();
    return 1;
}

void DatabaseState::makeCurrent(std::unique_ptr<engine::Database> db) {
    closeCurrentDatabase();
    current_ = std::move(db);
}

int DatabaseState::openDatabaseFile(const QString& path) {
    if (!workspace_) {
        lastError_ = QStringLiteral("没有数据库工作区。");
        return 0;
    }
    if (isOwnAttributeFile(path)) {
        lastError_ = messages::OwnAttributeFile;
        return -1;
    }
    try {
        makeCurrent(workspace_->openDatabase(path));
        return 1;
    } catch (const engine::Error& e) {
        lastError_ = e.message();
        return 0;
    }
}

int DatabaseState::createDatabaseFile(const QString& path) {
    if (isOwnAttributeFile(path)) {
        lastError_ = messages::OwnAttributeFile;
        return -3;
    }
    // Only the path exactly as given is looked at; no extension is added.
    QFileInfo info(path);
    if (info.isFile() || info.isSymLink())
        return -1;
    // The engine would make a temporary database for an empty path.
    if (path.isEmpty()) {
        lastError_ = QStringLiteral("没有指定数据库文件名。");
        return -2;
    }
    if (!workspace_) {
        lastError_ = QStringLiteral("没有数据库工作区。");
        return -2;
    }
    try {
        makeCurrent(workspace_->createDatabase(path));
        return 1;
    } catch (const engine::Error& e) {
        lastError_ = e.message();
        return -2;
    }
}

void DatabaseState::closeCurrentDatabase() {
    if (!current_)
        return;
    try {
        current_->close();
    } catch (const engine::Error&) {
    }
    current_.reset();
}

void DatabaseState::closeWorkspace() {
    closeCurrentDatabase();
    workspace_.reset();
}

QString openFailureMessage(int result) {
    return result == -1 ? messages::OwnAttributeFile : messages::OpenFailed;
}

QString createFailureMessage(int result) {
    switch (result) {
    case -1:
        return messages::DatabaseExists;
    case -3:
        return messages::OwnAttributeFile;
    default:
        return messages::CreateFailed;
    }
}

} // namespace morvane
