#include "records/tabledocument.h"
#include "support/qtprint.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <gtest/gtest.h>
#include <string>

using namespace morvane;

namespace {

const QList<engine::FieldDef> Fields = {{u"ID"_qs, engine::Long, 4}, {u"名"_qs, engine::Text, 20}};

// A snapshot keeps the records as they were when it was taken, texts
// included, while the document goes on being changed.
TEST(TableDocument, SnapshotStaysAsTaken) {
    TableDocument doc(Fields);
    std::string scratch = "张三";
    doc.appendRow({CellValue::ofInteger(1), CellValue::ofBytes(scratch)});
    scratch = "changed";
    const auto before = doc.snapshot();
    doc.setCell(0, 1, CellValue::ofBytes("李四"));
    doc.appendRow({CellValue::ofInteger(2)});
    // A text long enough for a block of its own.
    const std::string longText(3 << 20, 'x');
    doc.setCell(1, 1, CellValue::ofBytes(longText));

    EXPECT_EQ(before->rowCount(), 1);
    EXPECT_EQ(before->cell(0, 1).bytes, "张三");
    EXPECT_EQ(doc.rowCount(), 2);
    EXPECT_EQ(doc.cell(0, 1).bytes, "李四");
    EXPECT_EQ(doc.cell(1, 1).bytes, longText);
    EXPECT_EQ(doc.cell(1, 0).integer, 2);
    EXPECT_TRUE(doc.cell(5, 0).isNull());
    EXPECT_TRUE(doc.cell(0, 9).isNull());
}

// A column keeps one kind for its cells until a cell of another kind comes
// (a date field holding a text that is no date): then each cell keeps its
// own, and a snapshot keeps what it had.
TEST(TableDocument, ColumnOfSeveralKinds) {
    using Kind = CellValue::Kind;
    TableDocument doc(Fields);
    for (int i = 0; i < 70; ++i)
        doc.appendRow(
            {i % 3 ? CellValue::ofInteger(i) : CellValue(),
             CellValue::ofInteger(dateSeconds(2024, 1, 1) + i * SecondsPerDay, Kind::Date)});
    const auto dates = doc.snapshot();
    doc.setCell(65, 1, CellValue::ofBytes("不是日期"));
    doc.appendRow({CellValue::ofReal(0.5), CellValue()});
    doc.setCell(3, 0, CellValue::ofInteger(7));
    doc.setCell(4, 0, CellValue());

    const std::vector<std::pair<int, std::pair<Kind, std::string>>> expected = {
        {0, {Kind::Null, ""}},     {3, {Kind::Integer, "7"}},   {4, {Kind::Null, ""}},
        {5, {Kind::Integer, "5"}}, {70, {Kind::Double, "0.5"}}, {66, {Kind::Null, ""}}};
    for (const auto& [row, want] : expected) {
        SCOPED_TRACE(row);
        EXPECT_EQ(doc.cell(row, 0).kind, want.first);
        EXPECT_EQ(cellText(doc.cell(row, 0)), want.second);
    }
    EXPECT_EQ(doc.cell(65, 1).kind, Kind::Text);
    EXPECT_EQ(cellText(doc.cell(65, 1)), "不是日期");
    EXPECT_EQ(cellText(doc.cell(64, 1)), "2024-03-05");
    EXPECT_TRUE(doc.cell(70, 1).isNull());
    EXPECT_EQ(dates->cell(65, 1).kind, Kind::Date);
    EXPECT_TRUE(dates->cell(3, 0).isNull());
}

// Every value of a document in one comparable string, with its stored rows.
std::string dump(const TableDocument& doc) {
    std::string out;
    for (int r = 0; r < doc.rowCount(); ++r) {
        out += std::to_string(doc.rowId(r));
        for (int c = 0; c < doc.columnCount(); ++c) {
            const CellValue v = doc.cell(r, c);
            out += '|' + std::to_string(int(v.kind)) + ':';
            appendCellText(out, v);
        }
        out += '\n';
    }
    return out;
}

// The fill in bulk gives what reading record by record gives: every kind,
// nulls, the stored rows; in one go, in batches, and of chosen fields.
TEST(TableDocument, BulkFillMatchesRecordByRecord) {
    using namespace engine;
    test::TempDir dir;
    const QList<FieldDef> fields = {
        {u"ID"_qs, Text, 8},   {u"n"_qs, Long, 4},     {u"d"_qs, Double, 8},
        {u"s"_qs, Single, 4},  {u"m"_qs, Currency, 8}, {u"y"_qs, Boolean, 1},
        {u"when"_qs, Date, 8}, {u"note"_qs, Memo, 0},  {u"raw"_qs, Binary, 0}};
    QList<QList<Value>> records;
    for (int i = 0; i < 1100; ++i)
        records << QList<Value>{
            u"K%1"_qs.arg(i),
            i % 7 == 0 ? Value() : Value(qint64(i - 500)),
            0.1 * i + 1e-300,
            double(float(i) / 3),
            u"%1.0001"_qs.arg(i),
            qint64(i % 2),
            i % 5 == 0
                ? Value()
                : Value(u"2024-02-%1 10:00:0%2"_qs.arg(1 + i % 28, 2, 10, QChar(u'0')).arg(i % 10)),
            i % 3 == 0 ? Value() : Value(u"记录 %1\t行"_qs.arg(i)),
            QByteArray("\x00\xff", 2)};
    auto db = Workspace().openDatabase(
        test::makeDatabase(dir.file(u"t.mdb"_qs), {{u"t"_qs, fields, records}}));

    TableDocument byRecord(fields);
    auto set = db->openRecordset(u"t"_qs);
    for (; !set->eof(); set->moveNext())
        byRecord.appendRecord(*set);
    ASSERT_EQ(byRecord.rowCount(), 1100);
    EXPECT_EQ(byRecord.rowId(1099), 1100);

    for (const qint64 batch : {qint64(-1), qint64(1), qint64(512)}) {
        SCOPED_TRACE(batch);
        TableDocument bulk(fields);
        set = db->openRecordset(u"t"_qs);
        while (!set->eof())
            bulk.appendRecords(*set, batch);
        EXPECT_EQ(dump(bulk), dump(byRecord));
    }

    // Two chosen fields, from a record further on; the set moves past them.
    set = db->openRecordset(u"t"_qs);
    for (int i = 0; i < 3; ++i)
        set->moveNext();
    CellColumns chosen;
    chosen.columns.resize(2);
    chosen.fields = {7, 1};
    EXPECT_EQ(set->appendRecords(chosen, 600), 600);
    EXPECT_EQ(set->text(0), u"K603"_qs);
    EXPECT_EQ(set->appendRecords(chosen, -1), 497);
    EXPECT_TRUE(set->eof());
    ASSERT_EQ(chosen.rows, 1097u);
    for (std::size_t r = 0; r < chosen.rows; ++r) {
        ASSERT_EQ(cellText(chosen.columns[0].at(r)), cellText(byRecord.cell(int(r) + 3, 7)));
        ASSERT_EQ(cellText(chosen.columns[1].at(r)), cellText(byRecord.cell(int(r) + 3, 1)));
        ASSERT_EQ(chosen.rowIds[r], byRecord.rowId(int(r) + 3));
    }
}

// A record set that fails in the middle of its third record.
class FailingRecordset final : public engine::Recordset {
public:
    QString name() const override { return u"t"_qs; }
    const QList<engine::FieldDef>& fields() const override { return Fields; }
    void moveFirst() override { at_ = 0; }
    void moveNext() override { ++at_; }
    void moveLast() override {}
    bool eof() const override { return at_ >= 5; }
    bool bof() const override { return false; }
    qint64 recordCount() const override { return at_; }
    engine::Value value(int) const override { return {}; }
    CellValue cell(int field) const override {
        if (at_ == 2 && field == 1)
            throw engine::Error(engine::Error::Damaged, u"damaged"_qs);
        return CellValue::ofInteger(at_);
    }
    void close() override {}

private:
    int at_ = 0;
};

// The records read whole before an error stay, and nothing of the record cut
// short: every column keeps the same number of cells.
TEST(TableDocument, ErrorInTheMiddleKeepsWholeRecords) {
    TableDocument doc(Fields);
    FailingRecordset set;
    EXPECT_THROW(doc.appendRecords(set), engine::Error);
    EXPECT_EQ(doc.rowCount(), 2);
    doc.appendRow({CellValue::ofInteger(9), CellValue::ofInteger(9)});
    EXPECT_EQ(doc.cell(2, 0).integer, 9);
    EXPECT_EQ(doc.cell(2, 1).integer, 9);
}

// Read in batches, the records' arrays grow ahead of need, at most one of them
// before each batch and, once they hold more than a few batches, none while a
// batch is appended; every value stays.
TEST(TableDocument, FillInBatchesGrowsOneArrayAhead) {
    using Kind = CellValue::Kind;
    CellColumns store;
    store.columns.resize(3);
    constexpr std::size_t Batch = 512, Records = 150000;
    const std::size_t horizon = Batch * (store.columns.size() + 2);
    const auto capacities = [&] {
        std::vector<std::size_t> c{store.capacity()};
        for (const CellColumn& column : store.columns)
            c.push_back(column.size() + column.room());
        return c;
    };
    const auto countChanged = [](const std::vector<std::size_t>& a,
                                 const std::vector<std::size_t>& b) {
        int n = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            n += a[i] != b[i];
        return n;
    };
    int grew = 0;
    while (store.rows < Records) {
        const auto before = capacities();
        grew += store.growOneAhead(horizon);
        const auto ahead = capacities();
        ASSERT_LE(countChanged(before, ahead), 1) << "at record " << store.rows;
        for (std::size_t i = 0; i < Batch; ++i, ++store.rows) {
            const auto r = std::int64_t(store.rows);
            store.columns[0].pushInteger(r, Kind::Integer);
            if (r % 7 == 0)
                store.columns[1].pushNull();
            else
                store.columns[1].pushBytes(std::to_string(r), Kind::Text, *store.arena);
            // A column of two kinds keeps a kind per cell from its first text on.
            if (r % 1000 == 999)
                store.columns[2].pushBytes("x", Kind::Text, *store.arena);
            else
                store.columns[2].pushReal(double(r) / 4, Kind::Double);
            store.rowIds.push_back(r + 1);
        }
        if (store.rows > 2 * horizon) {
            ASSERT_EQ(countChanged(ahead, capacities()), 0)
                << "in the batch from " << store.rows - Batch;
        }
    }
    EXPECT_GE(grew, 3 * 4);
    for (const std::size_t r :
         {std::size_t(0), std::size_t(999), std::size_t(70000), Records - 1}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(store.columns[0].at(r).integer, std::int64_t(r));
        EXPECT_EQ(store.columns[1].at(r).isNull(), r % 7 == 0);
        if (r % 7 != 0) {
            EXPECT_EQ(store.columns[1].at(r).bytes, std::to_string(r));
        }
        EXPECT_EQ(store.columns[2].at(r).kind, r % 1000 == 999 ? Kind::Text : Kind::Double);
        EXPECT_EQ(store.rowIds[r], std::int64_t(r) + 1);
    }
}

} // namespace
