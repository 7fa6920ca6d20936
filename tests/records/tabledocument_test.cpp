#include "records/tabledocument.h"
#include "support/qtprint.h"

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

} // namespace
