#pragma once

#include "engine/engine.h"
#include "support/serverstudy.h"
#include "support/tempdir.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace morvane::engine {

// The engine's tests run on the native store, and again (engine_pg_tests,
// built with MORVANE_TEST_SERVER_STUDY) on studies of the test server.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onServer())
            return;
        QString why;
        if (test::serverConnection(&why).isEmpty()) {
            if (test::serverRequired())
                FAIL() << why.toStdString();
            GTEST_SKIP() << why.toStdString();
        }
    }
    void TearDown() override {
        for (const QString& study : std::as_const(studies_))
            test::dropServerStudy(study);
    }

    static bool onServer() {
#ifdef MORVANE_TEST_SERVER_STUDY
        return true;
#else
        return false;
#endif
    }

    // Where the database of that name is: a file in the test's folder, or a
    // study of the test server.
    QString location(const QString& name = QStringLiteral("t.mdb")) {
        if (!onServer())
            return dir.file(name);
        auto it = studies_.find(name);
        if (it == studies_.end())
            it = studies_.insert(name, test::newServerStudy(name));
        return *it;
    }

    std::unique_ptr<Database> create(const QString& name = QStringLiteral("t.mdb")) {
        return Workspace().createDatabase(location(name));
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

private:
    QMap<QString, QString> studies_;
};

// For what only a database file has (its bytes, its folder, SQLite itself).
#define MORVANE_FILE_STORE_ONLY()                                                                  \
    do {                                                                                           \
        if (onServer())                                                                            \
            GTEST_SKIP() << "a server study has no file of its own";                               \
    } while (false)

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
