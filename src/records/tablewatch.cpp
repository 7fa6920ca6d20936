/*
 * Compares the change mark that reset takes when a table is read with the mark at each call of
 * changedSinceRead, and words a notice when they differ. A negative mark_ means there is nothing
 * to compare with.
 */
#include "records/tablewatch.h"

#include "engine/recordchanges.h"

namespace morvane {

void TableWatch::reset(engine::Database* db, const QString& table) {
    db_ = db;
    table_ = table;
    mark_ = -1;
    if (!db_)
        return;
    try {
        mark_ = engine::tableChangeMark(*db_, table_);
    } catch (const engine::Error&) {
        mark_ = -1; // unknown: nothing is reported until it can be read
    }
}

QString TableWatch::changedSinceRead() {
    if (!db_ || mark_ < 0)
        return {};
    qint64 now = -1;
    try {
        now = engine::tableChangeMark(*db_, table_);
    } catch (const engine::Error&) {
        return {};
    }
    if (now < 0 || now == mark_)
        return {};
    // Otherwise each later call would report the same change again.
    mark_ = now; // told once
    return QStringLiteral("数据表 %1 已被其他程序修改，这里显示的是读出时的记录。"
                          "选“记录操作”中的“刷新 记录”可以看到它现在的记录。")
        .arg(table_);
}

} // namespace morvane
