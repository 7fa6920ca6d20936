#pragma once

#include "engine/engine.h"

#include <QList>
#include <QString>
#include <optional>

namespace morvane {

// The history of changes a database keeps (engine/history.h), as the user
// reads it and as the program checks it.

// One line of the history as it is shown: an add or a delete gives a line per
// field of the record, every other entry one line.
struct HistoryLine {
    qint64 entry = 0;
    QString time; // local, "yyyy-MM-dd hh:mm:ss"
    QString user;
    QString program;
    QString action; // in words: "添加", "修改", "撤销 修改"...
    QString key;
    QString field;
    QString oldText;
    QString newText;
};

// The action of an entry in words, its cause ("导入", "撤销") included.
QString actionText(const engine::HistoryEntry& entry);

// The lines of a table's history, newest first; with a key, only those of the
// record (or records) with that key, the changes of the key itself included.
// Raises engine::Error when the history cannot be read.
QList<HistoryLine> historyLines(engine::Database& db, const QString& table,
                                const std::optional<QString>& key = std::nullopt);

// What a check of the history found.
struct HistoryCheck {
    bool sound = true;
    qint64 entries = 0;  // how many entries were read
    qint64 badEntry = 0; // the first entry that does not fit, 0 when none
    QString message;     // for the user: what was found, or that all fits
};

// Checks the chain: every entry's hash covers its content and the previous
// entry's hash, and the entries are numbered without gaps. The first entry
// that does not fit is named. Raises engine::Error when it cannot be read.
HistoryCheck checkHistoryChain(engine::Database& db);

// Compares every record with the last values the history holds for it: a
// record changed, added or deleted behind the program's back is named.
// Records that were there before the history began are left out until the
// program changes them; the records of an import are compared as a whole with
// the digest its entry keeps, until one of them changes. Raises engine::Error
// when a table cannot be read.
HistoryCheck checkDataAgainstHistory(engine::Database& db);

} // namespace morvane
