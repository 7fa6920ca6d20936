#include "db/databasestate.h"

#include "db/paths.h"
#include "engine/postgres/postgresdatabase.h"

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

OpenResult DatabaseState::openDatabaseFile(const QString& path) {
    if (!workspace_) {
        lastError_ = QStringLiteral("没有数据库工作区。");
        return OpenResult::Failed;
    }
    if (isOwnAttributeFile(path)) {
        lastError_ = messages::OwnAttributeFile;
        return OpenResult::OwnAttributeFile;
    }
    try {
        makeCurrent(workspace_->openDatabase(path));
        return OpenResult::Opened;
    } catch (const engine::Error& e) {
        lastError_ = e.message();
        return OpenResult::Failed;
    }
}

CreateResult DatabaseState::createDatabaseFile(const QString& path) {
    if (isOwnAttributeFile(path)) {
        lastError_ = messages::OwnAttributeFile;
        return CreateResult::OwnAttributeFile;
    }
    // Only the path exactly as given is looked at; no extension is added.
    QFileInfo info(path);
    if (info.isFile() || info.isSymLink())
        return CreateResult::Exists;
    // The engine would make a temporary database for an empty path.
    if (path.isEmpty()) {
        lastError_ = QStringLiteral("没有指定数据库文件名。");
        return CreateResult::Failed;
    }
    if (!workspace_) {
        lastError_ = QStringLiteral("没有数据库工作区。");
        return CreateResult::Failed;
    }
    // A study on a server is there when it opens.
    if (engine::isServerStudyText(path)) {
        try {
            workspace_->openDatabase(path)->close();
            return CreateResult::Exists;
        } catch (const engine::Error&) {
            // No study of that name, or no server: creating it says which.
        }
    }
    try {
        makeCurrent(workspace_->createDatabase(path));
        return CreateResult::Created;
    } catch (const engine::Error& e) {
        lastError_ = e.message();
        return CreateResult::Failed;
    }
}

void DatabaseState::closeCurrentDatabase() {
    if (!current_)
        return;
    try {
        current_->close();
    } catch (const engine::Error&) {
        // Closing only lets go of the file: every change was committed or
        // rolled back before, so nothing is lost with the reason.
    }
    current_.reset();
}

void DatabaseState::closeWorkspace() {
    closeCurrentDatabase();
    workspace_.reset();
}

QString openFailureMessage(OpenResult result, const QString& reason) {
    if (result == OpenResult::OwnAttributeFile)
        return messages::OwnAttributeFile;
    return reason.isEmpty() ? messages::OpenFailed : messages::OpenFailed + reason;
}

QString DatabaseState::caption() const {
    if (!current_)
        return {};
    return current_->isReadOnly() ? current_->name() + QStringLiteral("（只读）")
                                  : current_->name();
}

QString createFailureMessage(CreateResult result, const QString& reason) {
    switch (result) {
    case CreateResult::Exists:
        return messages::DatabaseExists;
    case CreateResult::OwnAttributeFile:
        return messages::OwnAttributeFile;
    default:
        return messages::CreateFailed + reason;
    }
}

} // namespace morvane
