#include "engine/access/jetwriter.h"
#include "engine/error.h"
#include "engine/value.h"
#include "support/accessreaders.h"
#include "support/tempdir.h"

#include <QFile>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace morvane;
using morvane::engine::JetField;
using morvane::engine::JetFileWriter;
using namespace morvane::test;

namespace {

// One value of the values-by-types table, and how each reader shows it.
struct Cell {
    CellValue value;
    std::string storage; // what value.bytes points into
};

CellValue integer(std::int64_t v, CellValue::Kind k = CellValue::Kind::Integer) {
    return CellValue::ofInteger(v, k);
}

QList<JetField> everyType() {
    using namespace engine;
    return {{QStringLiteral("Id"), Long, 0},       {QStringLiteral("是否"), Boolean, 0},
            {QStringLiteral("字节"), Byte, 0},     {QStringLiteral("整数"), Integer, 0},
            {QStringLiteral("长整数"), Long, 0},   {QStringLiteral("货币"), Currency, 0},
            {QStringLiteral("单精度"), Single, 0}, {QStringLiteral("双精度"), Double, 0},
            {QStringLiteral("日期"), Date, 0},     {QStringLiteral("文字"), Text, 20},
            {QStringLiteral("备注"), Memo, 0},     {QStringLiteral("图像"), Binary, 0}};
}

} // namespace

TEST(JetWriter, Smoke) {
    JetFileWriter writer;
    const int t = writer.addTable(QStringLiteral("Values"), everyType());
    std::string memo(100 * 1024, 'm');
    std::string bin(10 * 1024, '\x01');
    const std::string chinese = "中文 𠀀";
    std::vector<CellValue> row(12);
    row[0] = integer(1);
    row[1] = integer(1, CellValue::Kind::YesNo);
    row[2] = integer(255);
    row[3] = integer(-32768);
    row[4] = integer(INT32_MIN);
    row[5] = integer(INT64_MAX, CellValue::Kind::Currency);
    row[6] = CellValue::ofReal(16777218.0, CellValue::Kind::Single);
    row[7] = CellValue::ofReal(0.1 + 0.2);
    row[8] = integer(dateSeconds(100, 1, 1, 0, 0, 0), CellValue::Kind::Date);
    row[9] = CellValue::ofBytes(chinese);
    row[10] = CellValue::ofBytes(memo);
    row[11] = CellValue::ofBytes(bin, CellValue::Kind::Bytes);
    writer.addRow(t, row);
    std::vector<CellValue> nulls(12);
    nulls[0] = integer(2);
    writer.addRow(t, nulls);
    writer.save(QStringLiteral("/tmp/jetsmoke.mdb"));
}
