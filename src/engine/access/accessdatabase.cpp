#include "engine/access/accessdatabase.h"

namespace morvane::engine {

std::unique_ptr<Database> openAccessDatabase(const QString& path) {
    throw Error(Error::NotADatabase, QStringLiteral("无法读取 Access 数据库文件：%1").arg(path));
}

} // namespace morvane::engine
