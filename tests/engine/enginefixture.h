#pragma once

#include "engine/engine.h"
#include "support/tempdir.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace morvane::engine {

class EngineTest : public ::testing::Test {
protected:
    std::unique_ptr<Database> create(const QString& name = QStringLiteral("t.mdb")) {
        return Workspace().createDatabase(dir.file(name));
    }

    // A table with one field of every type the designer offers, the first one its key.
    static QList<FieldDef> everyType() {
        return {{QStringLiteral("编号"), Text, 10}, {QStringLiteral("flag"), Boolean, 1},
                {QStringLiteral("b"), Byte, 1},     {QStringLiteral("i"), Integer, 2},
                {QStringLiteral("l"), Long, 4},     {QStringLiteral("money"), Currency, 8},
                {QStringLiteral("s"), Single, 4},   {QStringLiteral("d"), Double, 8},
                {QStringLiteral("when"), Date, 8},  {QStringLiteral("note"), Memo, 0},
                {QStringLiteral("raw"), Binary, 0}};
    }

    void makeKeyed(Database& db, const QString& table, const QList<FieldDef>& fields) {
        db.createTable(table, fields);
        db.createIndex(table, {QStringLiteral("PrimaryKey"), fields[0].name, true, true});
    }

    test::TempDir dir;
};

// Every record of a table, its cells as text joined by "|", in stored order.
inline QStringList rowsOf(Database& db, const QString& table) {
    QStringList out;
    auto rs = db.openRecordset(table);
    for (; !rs->eof(); rs->moveNext()) {
        QStringList cells;
        for (int i = 0; i < rs->fields().size(); ++i)
            cells << rs->text(i);
        out << cells.join(u'|');
    }
    return out;
}

// A parameterized case's name for the test's own name: its label, letters and digits only.
template <typename Case> std::string labelName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.label;
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

inline Error::Kind errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no engine error was raised";
    return Error::Io;
}

} // namespace morvane::engine
