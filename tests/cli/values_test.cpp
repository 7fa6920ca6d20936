// What a typed box stores, the same through the input form's rules and through
// morvane-cli add and modify: an empty number, money, date, Yes/No or binary
// box holds no value (null); a text its field cannot take is refused with the
// field's name and the reason, and nothing is stored. Statistics and the SPSS
// file leave the missing values out.

#include "clirun.h"
#include "db/fieldtypes.h"
#include "engine/engine.h"
#include "records/inputform.h"
#include "support/qtprint.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

const QList<FieldInfo> Fields = {
    {QStringLiteral("ID"), engine::Text, 10, {}, {}, {}},
    {QStringLiteral("flag"), engine::Boolean, 1, {}, {}, {}},
    {QStringLiteral("b"), engine::Byte, 1, {}, {}, {}},
    {QStringLiteral("体重"), engine::Double, 8, {}, {}, {}},
    {QStringLiteral("money"), engine::Currency, 8, {}, {}, {}},
    {QStringLiteral("when"), engine::Date, 8, {}, {}, {}},
    {QStringLiteral("raw"), engine::Binary, 0, {}, {}, {}},
    {QStringLiteral("name"), engine::Text, 20, {}, {}, {}},
};

// The record every modify starts from: a value in every field.
const QStringList Base = {"M", "True", "7", "1.5", "2", "2001-01-01", "0x01", "m"};

int fieldIndex(const char* name) {
    for (int i = 0; i < Fields.size(); ++i)
        if (Fields[i].name == QString::fromUtf8(name))
            return i;
    return -1;
}

struct ValueCase {
    const char* field;
    const char* typed;
    const char* shown = "";  // the grid's text of the stored value
    bool null = false;       // stored as no value
    const char* refusal = 0; // the message instead, when refused
};

const ValueCase Cases[] = {
    {"flag", "", "", true},
    {"b", " ", "", true},
    {"体重", "", "", true},
    {"money", "", "", true},
    {"when", "", "", true},
    {"raw", "", "", true},
    {"name", "", " "}, // Text and Memo keep their one space
    {"flag", "是", "True"},
    {"flag", "否", "False"},
    {"flag", " 真 ", "True"},
    {"flag", "假", "False"},
    {"flag", "-1", "True"},
    {"flag", "0", "False"},
    {"flag", "false", "False"},
    {"体重", "60.5", "60.5"},
    {"money", "1234.5678", "1234.5678"},
    {"when", "2005-3-7", "2005-03-07"},
    {"when", "2005/3/7 8:05", "2005-03-07 08:05:00"},
    {"raw", "0x00ff", "0x00FF"},
    {"when", "2005-2-30", "", false, "when：'2005-2-30' 不是日期"},
    {"when", "2004-13-1", "", false, "when：'2004-13-1' 不是日期"},
    {"体重", "六十", "", false, "体重：'六十' 不是数字"},
    {"money", "12元", "", false, "money：'12元' 不是数字"},
    {"b", "300", "", false, "b：'300' 超出范围（0 到 255）"},
    {"flag", "也许", "", false,
     "flag：'也许' 不是 是/否（可填 是、否、真、假、True、False、-1、0）"},
    {"name", "一二三四五六七八九十一二三四五六七八九十一", "", false,
     "name：'一二三四五六七八九十一二三四五六七八九十一' 太长，最多 20 个字符"},
};

class ValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QList<engine::FieldDef> defs;
        for (const FieldInfo& f : Fields)
            defs.append({f.name, f.type, f.size});
        test::makeDatabase(db, {{QStringLiteral("v"), defs, {}}});
    }
    test::CliRun cli(const QStringList& args) { return test::runCli(dir.path(), args); }

    // A field of the record with that key as stored, and the cell that show
    // prints for it.
    struct Stored {
        bool found = false;
        bool null = false;
        QString cell;
    };
    QHash<QString, Stored> stored(int field) {
        QHash<QString, Stored> byKey;
        auto d = engine::Workspace().openDatabase(db);
        auto records = d->openRecordset(QStringLiteral("v"));
        for (records->moveFirst(); !records->eof(); records->moveNext())
            byKey[records->text(0)] = {
                true, std::holds_alternative<std::monostate>(records->value(field)), {}};
        records.reset();
        d->close();
        const test::CliRun r = cli({QStringLiteral("show"), db, QStringLiteral("v")});
        for (const QString& line : r.out.split(u'\n')) {
            const QStringList cells = line.split(u'\t');
            if (byKey.contains(cells.value(1)))
                byKey[cells.value(1)].cell = cells.value(field + 1);
        }
        return byKey;
    }

    test::TempDir dir;
    const QString db = dir.file(QStringLiteral("study.mdb"));
};

TEST_F(ValuesTest, BoxTextsStoreTheSameThroughTheFormAndTheCli) {
    ASSERT_EQ(cli(QStringList{"add", db, "v"} + Base).exitCode, 0);
    int k = 0;
    for (const ValueCase& c : Cases) {
        const QString typed = QString::fromUtf8(c.typed);
        const QString expected = QString::fromUtf8(c.refusal ? c.refusal : "");
        SCOPED_TRACE(
            QStringLiteral("%1 '%2'").arg(QString::fromUtf8(c.field), typed).toStdString());
        const int field = fieldIndex(c.field);
        ASSERT_GE(field, 1);
        const QString key = QStringLiteral("K%1").arg(++k);
        QStringList boxes(Fields.size());
        boxes[0] = key;
        boxes[field] = typed;

        // The form's rules.
        const auto refusal = refusedBox(Fields, boxes, FormUse::Add);
        EXPECT_EQ(refusal ? refusal->message : QString(), expected);
        if (!c.refusal) {
            EXPECT_EQ(std::holds_alternative<std::monostate>(
                          boxValue(Fields[field].type, typed, FormUse::Add)),
                      c.null);
        }

        // add, and modify of the record that had a value.
        const QString assignment = Fields[field].name + u'=' + typed;
        for (const test::CliRun& r : {cli(QStringList{"add", db, "v"} + boxes),
                                      cli({"modify", db, "v", "M", assignment})}) {
            EXPECT_EQ(r.exitCode, c.refusal ? 1 : 0) << r.err.toStdString();
            EXPECT_EQ(r.err,
                      c.refusal ? QStringLiteral("提示用户: %1\n").arg(expected) : QString());
        }
        const QHash<QString, Stored> now = stored(field);
        if (c.refusal) {
            // Nothing stored: no new record, the old value kept.
            EXPECT_FALSE(now.value(key).found);
            EXPECT_EQ(now.value("M").cell, Base[field]);
            continue;
        }
        for (const QString& record : {key, QStringLiteral("M")}) {
            EXPECT_EQ(now.value(record).null, c.null) << record.toStdString();
            EXPECT_EQ(now.value(record).cell, QString::fromUtf8(c.shown)) << record.toStdString();
        }
        // The next case starts from a value again.
        ASSERT_EQ(cli({"modify", db, "v", "M", Fields[field].name + u'=' + Base[field]}).exitCode,
                  0);
    }

    // An empty key is refused with its own message.
    const test::CliRun r = cli({"add", db, "v", " ", "是"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("提示用户: ID：关键字段不能为空\n"));
}

// Statistics leave the missing values out and count them; the SPSS file has
// them as system-missing.
TEST_F(ValuesTest, MissingValuesInStatisticsAndTheSpssFile) {
    for (const QStringList& row : {QStringList{"A", "是", "1", "60", "10", "2005-1-1"},
                                   QStringList{"B"}, QStringList{"C", "否", "3", "70", "", ""},
                                   QStringList{"D", "", "", "", "", "", "0x01", "d"}})
        ASSERT_EQ(cli(QStringList{"add", db, "v"} + row).exitCode, 0);

    const test::CliRun s = cli({"stats", db, "v", "体重"});
    ASSERT_EQ(s.exitCode, 0) << s.err.toStdString();
    EXPECT_EQ(s.out, QStringLiteral("最小值\t60\n最大值\t70\n平均值\t65\n方差\t50\n"
                                    "标准差\t7.07106781186548\n中值\t65\n众数\t60\n记录数目\t2\n"
                                    "累加和\t130\n缺失\t2\n"));

    const QString pspp = QStandardPaths::findExecutable(QStringLiteral("pspp"));
    if (pspp.isEmpty())
        GTEST_SKIP() << "pspp is not installed (scripts/setup installs it)";
    const QString sav = dir.file(QStringLiteral("v.sav"));
    const test::CliRun e = cli({"export-sav", db, "v", sav, "--hide", "raw", "--hide", "name"});
    ASSERT_EQ(e.exitCode, 0) << e.err.toStdString();
    // Per record, how many of its values PSPP reads as system-missing.
    dir.write(QStringLiteral("count.sps"),
              QStringLiteral("GET FILE='%1'.\n"
                             "COMPUTE sys = SYSMIS(flag) + SYSMIS(b) + SYSMIS(体重) + SYSMIS(money)"
                             " + SYSMIS(when).\n"
                             "FORMATS sys (F1.0).\n"
                             "LIST ID sys.\n")
                  .arg(sav)
                  .toUtf8());
    QProcess p;
    p.start(pspp, {dir.file(QStringLiteral("count.sps")), QStringLiteral("-o"),
                   dir.file(QStringLiteral("count.csv"))});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(dir.read(QStringLiteral("count.csv")));
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardOutput().toStdString();
    for (const char* line : {"A,0", "B,5", "C,2", "D,5"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(line))) << line << "\n" << out.toStdString();
}

} // namespace
