#pragma once

#include "engine/engine.h"

#include <QList>
#include <QString>

namespace morvane::test {

// A table for makeDatabase: its fields and its records, in field order.
struct TableSpec {
    QString name;
    QList<engine::FieldDef> fields;
    QList<QList<engine::Value>> records;
};

// Creates a database file at path the way the new-database command does,
// makes the tables in it and closes it. Returns path; a step that fails fails
// the test.
QString makeDatabase(const QString& path, const QList<TableSpec>& tables = {});

} // namespace morvane::test
