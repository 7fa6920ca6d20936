/*
 * Files are written with JetFileWriter and read back by programs that share no code with it, so a
 * mistake in the format cannot cancel itself out. The tests follow one path: declare tables, add
 * rows, save, run the readers on the saved file, then compare cell by cell. As each reader prints
 * values its own way, strictForm, readerForm and exportAgrees turn the value that was written into
 * what that reader should show. Other tests look at the free-page map in the raw bytes, at primary
 * keys walked and searched, and at names and values the writer must refuse by throwing Error.
 */
#include "engine/access/jetwriter.h"
#include "engine/error.h"
#include "engine/value.h"
#include "support/accessreaders.h"
#include "support/tempdir.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <limits>

using namespace morvane;
using morvane::engine::JetField;
using morvane::engine::JetFileWriter;
using namespace morvane::test;

namespace {

// Several kinds share the integer member: yes/no as 0 or 1, currency in ten-thousandths, dates in
// seconds. The kind passed here is what tells them apart.
CellValue integer(std::int64_t v, CellValue::Kind k = CellValue::Kind::Integer) {
    return CellValue::ofInteger(v, k);
}
CellValue date(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    return CellValue::ofInteger(dateSeconds(y, m, d, h, mi, s), CellValue::Kind::Date);
}

// The order is tied to ValuesTable: column c of each record there is a value for field c here. A
// field added or moved here needs the same change in every row. The text size of 20 counts
// characters, not bytes.
QList<JetField> everyType() {
    using namespace engine;
    return {{QStringLiteral("Id"), Long, 0},       {QStringLiteral("是否"), Boolean, 0},
            {QStringLiteral("字节"), Byte, 0},     {QStringLiteral("整数"), Integer, 0},
            {QStringLiteral("长整数"), Long, 0},   {QStringLiteral("货币"), Currency, 0},
            {QStringLiteral("单精度"), Single, 0}, {QStringLiteral("双精度"), Double, 0},
            {QStringLiteral("日期"), Date, 0},     {QStringLiteral("文字"), Text, 20},
            {QStringLiteral("备注"), Memo, 0},     {QStringLiteral("图像"), Binary, 0}};
}

QString hex(std::string_view b) {
    return QString::fromLatin1(QByteArray(b.data(), qsizetype(b.size())).toHex());
}

// Comparing the bits avoids rounding in decimal text, so neighbouring doubles and the smallest
// denormals stay distinct. 1.0 becomes "d3ff0000000000000", always with 16 hex digits because of
// the zero fill.
QString doubleBits(double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    return QStringLiteral("d%1").arg(bits, 16, 16, QChar(u'0'));
}

// The records of the values table: the edge values of every type, texts
// Chinese and beyond the 16-bit plane, long values of every size, and nulls.
struct ValuesTable {
    // A deque leaves its strings where they are when more are pushed. A vector would move them as
    // it grows, and the values made earlier would point at storage that is gone.
    std::deque<std::string> texts; // what the text values point into
    std::vector<std::vector<CellValue>> rows;

    // The string is stored first and the value made from the stored copy, since the parameter
    // itself ends with the call.
    CellValue text(std::string s, CellValue::Kind k = CellValue::Kind::Text) {
        texts.push_back(std::move(s));
        return CellValue::ofBytes(texts.back(), k);
    }

    ValuesTable() {
        std::string memo;
        // Each piece carries its own byte position, so a block of the memo that is lost, repeated
        // or put in the wrong place on the way changes the text and is noticed.
        while (memo.size() < 100 * 1024)
            memo += "备注 memo 第" + std::to_string(memo.size()) + "字;";
        // 7 and 256 have no common factor, so the bytes run through all 256 values before they
        // repeat, zero bytes included.
        std::string binary;
        for (int i = 0; i < 10 * 1024; ++i)
            binary += char(i * 7 % 256);
        const CellValue n = CellValue::null();
        using K = CellValue::Kind;
        auto single = [](float f) { return CellValue::ofReal(f, K::Single); };
        // Singles cluster around 16777216 (2^24), where whole numbers stop being exact: the value
        // below it is 16777215, the one above 16777218. Record 3 has empty texts where later
        // records have nulls, so the two must stay apart. The fields fall to null one after
        // another, until record 7 holds only its Id.
        rows = {
            {integer(1), integer(1, K::YesNo), integer(255), integer(-32768), integer(INT32_MIN),
             integer(INT64_MAX, K::Currency), single(16777216.0f), CellValue::ofReal(0.1 + 0.2),
             date(100, 1, 1), text("中文字段值"), text(memo), text(binary, K::Bytes)},
            {integer(2), integer(0, K::YesNo), integer(0), integer(32767), integer(INT32_MAX),
             integer(-INT64_MAX, K::Currency), single(16777218.0f), CellValue::ofReal(1e300),
             date(9999, 12, 31, 23, 59, 59), text("𠀀 and ÿé"), text("short memo é"),
             text(std::string("\0\xff", 2), K::Bytes)},
            {integer(3), integer(1, K::YesNo), n, n, n, integer(0, K::Currency), single(FLT_MIN),
             CellValue::ofReal(DBL_MAX), date(1899, 12, 29, 6, 0, 0), text(""), text(""),
             text("", K::Bytes)},
            {integer(4), n, n, n, n, integer(-1, K::Currency), single(1.4e-45f),
             CellValue::ofReal(-DBL_MAX), date(2024, 2, 29, 13, 45, 30), text("a\"b,c\td"),
             text(std::string(1000, 'x')), text(std::string(4000, '\x5a'), K::Bytes)},
            {integer(5), n, n, n, n, n, single(std::nextafter(16777216.0f, 0.0f)),
             CellValue::ofReal(std::numeric_limits<double>::denorm_min()), n, n,
             text(std::string(3000, 'y') + "尾"), n},
            {integer(6), n, n, n, n, n, n, CellValue::ofReal(16777217.0), n, n, n, n},
            {integer(7), n, n, n, n, n, n, n, n, n, n, n},
        };
    }
};

// What JetDump prints for a value of the given field type.
QString strictForm(int type, const CellValue& v) {
    using namespace engine;
    // A yes/no field cannot show null, so a null written there is expected back as false. For the
    // other types "\N" keeps null apart from an empty text, which prints as nothing.
    if (v.isNull())
        return type == Boolean ? QStringLiteral("false") : QStringLiteral("\\N");
    switch (type) {
    case Boolean:
        return v.integer ? QStringLiteral("true") : QStringLiteral("false");
    case Byte:
        // The 255 of the first record is therefore expected as -1.
        return QString::number(std::int8_t(v.integer)); // Java's bytes are signed
    case Currency: {
        // Zeros are cut only behind a decimal point: "1.5000" becomes "1.5" and "2.0000" becomes
        // "2", while a "100" without a point keeps its zeros.
        QString s = cellQText(v);
        if (s.contains(u'.')) {
            while (s.endsWith(u'0'))
                s.chop(1);
            if (s.endsWith(u'.'))
                s.chop(1);
        }
        return s;
    }
    case Date: {
        // The time is first completed, then seconds of zero are dropped: a date alone ends in "
        // 00:00", 06:00:00 becomes 06:00, and 13:45:30 stays whole.
        QString s = cellQText(v);
        if (!s.contains(u' '))
            s += QStringLiteral(" 00:00:00");
        return s.endsWith(QStringLiteral(":00")) ? s.chopped(3) : s;
    }
    case Binary:
        return QStringLiteral("0x") + hex(v.bytes);
    case Text:
    case Memo:
        // Backslashes are doubled before tabs are replaced. The other way round, the backslash of
        // each new "\t" would be doubled too.
        return QString::fromUtf8(v.bytes.data(), qsizetype(v.bytes.size()))
            .replace(QStringLiteral("\\"), QStringLiteral("\\\\"))
            .replace(QStringLiteral("\t"), QStringLiteral("\\t"));
    default:
        return cellQText(v);
    }
}

// The sign is taken off first, because -1 / 10000 is 0 and would lose it: -1 gives "-0.0001".
// Negating as an unsigned number keeps even the lowest 64-bit value from overflowing. The largest
// value gives "922337203685477.5807".
QString fourDecimals(std::int64_t scaled) {
    const bool negative = scaled < 0;
    const std::uint64_t m = negative ? 0 - std::uint64_t(scaled) : std::uint64_t(scaled);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(m / 10000)
        .arg(m % 10000, 4, 10, QChar(u'0'));
}

// What the mdb-reader dump prints.
QString readerForm(int type, const CellValue& v) {
    using namespace engine;
    if (v.isNull())
        return type == Boolean ? QStringLiteral("ofalse") : QStringLiteral("\\N");
    switch (type) {
    case Boolean:
        return v.integer ? QStringLiteral("otrue") : QStringLiteral("ofalse");
    case Currency:
        // Currency is compared as text with four decimals, since a double cannot hold all 19
        // digits of the largest amounts.
        return QStringLiteral("s") + hex(fourDecimals(v.integer).toStdString());
    case Date: {
        // mdb-reader reads a day number as a plain count of days, also before
        // day zero, where Access counts the time of day away from zero: 06:00
        // on 1899-12-29 (-1.25) comes out as 18:00 on 1899-12-28.
        const std::int64_t zero = dateSeconds(1899, 12, 30);
        // Worked through for 06:00 on 1899-12-29: the distance from zero is -64800 seconds, the
        // division gives 0, so day is -1 and time is 21600. Going back one day and a further 21600
        // seconds gives 18:00 on 1899-12-28. Whole days are left out, as the extra -1 would put
        // them a day too early.
        std::int64_t at = v.integer;
        if (at < zero && (at - zero) % SecondsPerDay != 0) {
            const std::int64_t day = (at - zero) / SecondsPerDay - 1;
            const std::int64_t time = (at - zero) - day * SecondsPerDay;
            at = zero + day * SecondsPerDay - time;
        }
        // The text is taken apart by position: ten characters of date, one separator, then the
        // time. A value at midnight may come without a time, so it is filled in.
        const QString s = cellQText(integer(at, CellValue::Kind::Date));
        return QStringLiteral("t") + s.left(10) + u'T' +
               (s.size() > 10 ? s.mid(11) : QStringLiteral("00:00:00")) + QStringLiteral(".000Z");
    }
    case Binary:
        return QStringLiteral("b") + hex(v.bytes);
    case Text:
    case Memo:
        return QStringLiteral("s") + hex(v.bytes);
    case Single:
        // Going through float first rounds the value to what a single field can hold; the bits are
        // then those of that float widened to a double.
        return doubleBits(double(float(v.real)));
    case Double:
        return doubleBits(v.real);
    default:
        // JavaScript has one number type, so whole numbers arrive as doubles as well and are
        // compared by the same bits.
        return doubleBits(double(v.integer));
    }
}

// Whether mdb-export's text of a value agrees with it. It prints doubles to
// 16 digits and singles to about 7, cannot show dates outside 1900 to 2999
// nor characters beyond the 16-bit plane (it prints "?"), so those are
// compared as far as it shows them.
bool exportAgrees(int type, const CellValue& v, const QString& shown) {
    using namespace engine;
    // An empty cell stands for null and for an empty text alike, so this reader cannot tell them
    // apart; the other two forms do.
    if (v.isNull())
        return type == Boolean ? shown == QStringLiteral("0") : shown.isEmpty();
    switch (type) {
    case Boolean:
        return shown == (v.integer ? QStringLiteral("1") : QStringLiteral("0"));
    case Single: {
        const double actual = double(float(v.real));
        const double printed = std::strtod(shown.toLatin1().constData(), nullptr);
        // The tolerance grows with the value, so FLT_MIN is still really checked, where a fixed
        // 1e-6 would let any tiny number pass.
        return std::fabs(printed - actual) <= 1e-6 * std::fabs(actual);
    }
    case Double:
        // Sixteen digits do not show every bit: 0.1 + 0.2 is printed as 0.3 here. The exact value
        // is held to account by the other two readers.
        return shown == QString::asprintf("%.16g", v.real);
    case Currency:
        return shown == fourDecimals(v.integer);
    case Date:
        // Dates outside the range pass whatever is shown. Within it, midnight may be printed with
        // or without its time.
        return v.integer < dateSeconds(1900, 1, 1) || v.integer >= dateSeconds(3000, 1, 1) ||
               shown == cellQText(v) || shown == cellQText(v) + QStringLiteral(" 00:00:00");
    case Binary:
        return shown.compare(hex(v.bytes), Qt::CaseInsensitive) == 0;
    case Text:
    case Memo: {
        const QString text = QString::fromUtf8(v.bytes.data(), qsizetype(v.bytes.size()));
        QString bmp;
        for (const QChar ch : text)
            bmp += ch.isSurrogate() ? QChar(u'?') : ch;
        return shown == bmp;
    }
    default:
        return shown == cellQText(v);
    }
}

} // namespace

// Every value of every type arrives as it was, by all three readers, and the
// table is found through the catalogue with its row count.
TEST(JetWriter, ValuesOfEveryTypeReadBackByThreeReaders) {
    const TempDir dir;
    const QString file = dir.file(QStringLiteral("values.mdb"));
    const ValuesTable values;
    const QList<JetField> fields = everyType();
    {
        // The inner block ends the writer before any reader opens the file, so the readers depend
        // only on what save() left on disk.
        JetFileWriter writer;
        const int t = writer.addTable(QStringLiteral("Values"), fields);
        for (const auto& row : values.rows)
            writer.addRow(t, row);
        writer.save(file);
    }

    QString failure;
    const auto strict = strictReaderTables(file, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(strict.size(), 1);
    const StrictTable& s = strict.first();
    EXPECT_EQ(s.rows, qint64(values.rows.size()));
    ASSERT_EQ(s.records.size(), qsizetype(values.rows.size()));
    // The strict reader gives the length in bytes: 20 characters of two bytes each make 40. Column
    // 9 is the text field in everyType().
    EXPECT_EQ(s.columns.value(9), QStringLiteral("文字:TEXT:40"));

    const auto reader = mdbReaderTables(file, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_TRUE(reader.contains(QStringLiteral("Values")));
    EXPECT_EQ(reader.first().rows, qint64(values.rows.size()));

    const QList<QStringList> exported = mdbExportRows(file, QStringLiteral("Values"), &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(exported.size(), qsizetype(values.rows.size()));

    for (std::size_t r = 0; r < values.rows.size(); ++r) {
        for (qsizetype c = 0; c < fields.size(); ++c) {
            const int type = fields[c].type;
            const CellValue& v = values.rows[r][std::size_t(c)];
            const std::string where =
                "record " + std::to_string(r + 1) + ", field " + fields[c].name.toStdString();
            const QString strictCell = s.records[qsizetype(r)].value(c);
            // Floating-point cells are parsed and must then be exactly equal. Their texts are not
            // compared, because Java and Qt may write the same number with different digits.
            if (type == engine::Single && !v.isNull())
                EXPECT_EQ(strictCell.toFloat(), float(v.real)) << where;
            else if (type == engine::Double && !v.isNull())
                EXPECT_EQ(std::strtod(strictCell.toLatin1().constData(), nullptr), v.real) << where;
            else
                EXPECT_EQ(strictCell, strictForm(type, v)) << where;
            // Cells are looked up by record number, a tab and the field name. The number counts
            // from 0, whereas the failure message in "where" counts from 1.
            EXPECT_EQ(reader.first().cells.value(QString::number(r) + u'\t' + fields[c].name),
                      readerForm(type, v))
                << where;
            EXPECT_TRUE(exportAgrees(type, v, exported[qsizetype(r)].value(c)))
                << where << ": " << exported[qsizetype(r)].value(c).left(80).toStdString();
        }
    }
}

namespace {

// Reads the free-page map of a written file: whether any page inside the file
// is marked free (Access would hand it out again and overwrite it).
bool marksAPageInsideFree(const QByteArray& file) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(file.constData());
    const int pages = int(file.size() / 4096);
    // The map is the first row of page 1, the second page of the file. The row's offset stands at
    // byte 14, and the mask drops the flag bits above it.
    const std::uint8_t* p = b + 4096;
    const int start = (p[14] | p[15] << 8) & 0x1fff;
    auto bitSet = [](const std::uint8_t* bits, int n) { return bits[n / 8] & (1 << (n % 8)); };
    // Kind 0 keeps the bits in the row itself: a first page number, then 512 bits, enough for 2 MB
    // of 4096-byte pages. Bits for pages past the end of the file do not count, since nothing is
    // stored there yet.
    if (p[start] == 0) {
        const int first = int(p[start + 1] | p[start + 2] << 8);
        for (int page = first; page < pages && page < first + 512; ++page)
            if (bitSet(p + start + 5, page - first))
                return true;
        return false;
    }
    // The other kind lists up to 17 map pages, each with a 4-byte header and 32736 bits. Bit 0 of
    // the second one therefore stands for page 32736.
    for (int i = 0; i < 17; ++i) {
        const std::uint8_t* ref = p + start + 1 + 4 * i;
        const int mapPage = int(ref[0] | ref[1] << 8 | ref[2] << 16);
        // A zero reference means there is no map page for that stretch, so nothing in it is marked
        // free.
        if (mapPage == 0)
            continue;
        // A reference to a page that is not a map page (type 5) is reported as a hit as well, so
        // that a broken map fails the test instead of passing unseen.
        if (b[std::size_t(mapPage) * 4096] != 0x05)
            return true;
        for (int bit = 0; bit < (4096 - 4) * 8; ++bit)
            if (i * (4096 - 4) * 8 + bit < pages &&
                bitSet(b + std::size_t(mapPage) * 4096 + 4, bit))
                return true;
    }
    return false;
}

} // namespace

// A table far past 2 MB: every record read back by the three readers, and
// no page of the file left marked free.
TEST(JetWriter, LargeTableReadBackWhole) {
    const TempDir dir;
    const QString file = dir.file(QStringLiteral("large.mdb"));
    constexpr int Records = 200000;
    {
        using namespace engine;
        JetFileWriter writer;
        const int t =
            writer.addTable(QStringLiteral("Large"), {{QStringLiteral("Id"), Long, 0},
                                                      {QStringLiteral("Name"), Text, 30},
                                                      {QStringLiteral("Value"), Double, 0},
                                                      {QStringLiteral("Note"), Memo, 0}});
        std::vector<CellValue> row(4);
        std::string name, note;
        // The next turn overwrites the strings that the row points into, so this loop relies on
        // addRow being done with them when it returns.
        for (int i = 1; i <= Records; ++i) {
            name = "记录 " + std::to_string(i);
            // Every thousandth record has a memo of 5000 bytes, more than one 4096-byte page; the
            // others have null. The last record, 200000, is one of those with a memo.
            note = i % 1000 == 0 ? std::string(5000, 'n') : std::string();
            row[0] = integer(i);
            row[1] = CellValue::ofBytes(name);
            row[2] = CellValue::ofReal(i / 7.0);
            row[3] = note.empty() ? CellValue::null() : CellValue::ofBytes(note);
            writer.addRow(t, row);
        }
        writer.save(file);
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // This makes sure the file has outgrown the 2 MB that a map held in its row can cover;
    // otherwise the check below would prove little.
    EXPECT_GT(bytes.size(), 8 * 1024 * 1024);
    EXPECT_FALSE(marksAPageInsideFree(bytes));

    QString failure;
    const auto strict = strictReaderTables(file, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(strict.value(QStringLiteral("Large")).rows, Records);
    const QList<QStringList>& records = strict.value(QStringLiteral("Large")).records;
    ASSERT_EQ(records.size(), Records);
    EXPECT_EQ(records.last(), (QStringList{QString::number(Records), QStringLiteral("记录 200000"),
                                           QString::number(Records / 7.0, 'g', 17).isEmpty()
                                               ? QString()
                                               : records.last().value(2),
                                           QString(5000, u'n')}));
    // The number is checked by value, as the digits the strict reader prints need not be those Qt
    // would choose.
    EXPECT_EQ(std::strtod(records.last().value(2).toLatin1().constData(), nullptr), Records / 7.0);

    const auto reader = mdbReaderTables(file, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(reader.value(QStringLiteral("Large")).rows, Records);
    // Records count from 0 here, so 199999 is the last one, whose Id is 200000.
    EXPECT_EQ(reader.value(QStringLiteral("Large")).cells.value(QStringLiteral("199999\tId")),
              doubleBits(Records));

    const QList<QStringList> exported = mdbExportRows(file, QStringLiteral("Large"), &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(exported.size(), Records);
    EXPECT_EQ(exported.last().value(1), QStringLiteral("记录 200000"));
}

// Files one after another, each with its tables found through the catalogue;
// and a file of many tables whose names hold every Chinese character the
// keys are made for, found by name through the catalogue's index (then three
// pages deep) by the strict reader, and listed by the two others.
TEST(JetWriter, TablesFoundThroughTheCatalogueByTheirNames) {
    const TempDir dir;
    using namespace engine;
    const QList<JetField> fields = {{QStringLiteral("编号"), Long, 0},
                                    {QStringLiteral("名称"), Text, 10}};
    const std::string name = "甲";
    for (const QString& table :
         {QStringLiteral("First"), QStringLiteral("病例表"), QStringLiteral("T_3 (copy)"),
          QStringLiteral("随访（２０２４）、《一》")}) {
        // Every turn saves over the same one.mdb. The exact comparison of keys() below thus also
        // shows that nothing of the table before it is left.
        JetFileWriter writer;
        const int t = writer.addTable(table, fields);
        writer.addRow(t, {integer(1), CellValue::ofBytes(name)});
        const QString file = dir.file(QStringLiteral("one.mdb"));
        writer.save(file);
        QString failure;
        const auto strict = strictReaderTables(file, &failure);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_EQ(strict.keys(), QStringList{table});
        EXPECT_EQ(strict.value(table).records, (QList<QStringList>{{"1", "甲"}}));
        // The option -1 prints one name to a line. The newline at the end leaves an empty last
        // entry, so the test is for the name being contained, not for an equal list.
        const QStringList listed =
            runReader(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), file}).out.split(u'\n');
        EXPECT_TRUE(listed.contains(table)) << listed.join(u',').toStdString();
    }

    // 700 names of 64 characters: the ideographs U+4E00 to U+9FA5 in turn.
    JetFileWriter writer;
    QStringList names;
    // Each name takes 61 ideographs after its three digits, 42700 in all. That is more than twice
    // the 20902 there are, so next has to wrap round to the first.
    char16_t next = 0x4e00;
    for (int i = 0; i < 700; ++i) {
        // The zero-filled number makes every name unique and keeps the list in ascending order, as
        // the comparison with keys() further down needs.
        QString table = QStringLiteral("%1").arg(i, 3, 10, QChar(u'0'));
        while (table.size() < 64) {
            table += QChar(next);
            next = next == 0x9fa5 ? 0x4e00 : char16_t(next + 1);
        }
        names << table;
        const int t = writer.addTable(table, fields);
        // Tables get one, two or three records in turn, so a row count read from a neighbouring
        // table would show.
        for (int r = 0; r <= i % 3; ++r)
            writer.addRow(t, {integer(r), CellValue::ofBytes(name)});
    }
    const QString file = dir.file(QStringLiteral("many.mdb"));
    writer.save(file);
    QString failure;
    const auto strict = strictReaderTables(file, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(strict.keys(), names);
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(strict.value(names[i]).rows, i % 3 + 1) << i;
    const auto reader = mdbReaderTables(file, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(reader.keys(), names);
}

TEST(JetWriter, RefusesWhatItCannotWriteNamingIt) {
    using namespace engine;
    JetFileWriter writer;
    struct Refusal {
        QString table;
        // A piece of text that the error message must contain, so the user is told which character
        // or name was refused.
        const char* named;
    };
    // Names whose sort keys are not made here (accented letters, the hyphen),
    // names Access would take for one already there (case and full-width
    // forms do not count), and other wrong names.
    writer.addTable(QStringLiteral("Visits 甲"), {{QStringLiteral("a"), Long, 0}});
    // The last but one matches "Visits 甲" from above once width and case are set aside; the last
    // is the name of the catalogue table itself.
    for (const Refusal& r :
         {Refusal{QStringLiteral("Café"), "é"}, Refusal{QStringLiteral("病例-1"), "-"},
          Refusal{QStringLiteral("a.b"), "."}, Refusal{QStringLiteral(""), "空"},
          Refusal{QStringLiteral("表 "), "空格结尾"},
          Refusal{QStringLiteral("ＶＩＳＩＴＳ 甲"), "已经存在"},
          Refusal{QStringLiteral("MSysObjects"), "MSysObjects"}}) {
        try {
            writer.addTable(r.table, {{QStringLiteral("a"), Long, 0}});
            // Reached only if nothing was thrown; a name that is wrongly accepted must not pass in
            // silence.
            ADD_FAILURE() << r.table.toStdString();
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(r.named)))
                << e.message().toStdString();
        }
    }
    // Adding a good table after the refusals also shows that they leave the writer usable.
    const int t = writer.addTable(QStringLiteral("T"), {{QStringLiteral("短文字"), Text, 3},
                                                        {QStringLiteral("字节"), Byte, 0}});
    const std::string longText = "四个字符";
    struct BadRow {
        std::vector<CellValue> values;
        const char* named;
    };
    // Each bad value is just past its limit: four characters in a field of three, and 256 where a
    // byte ends at 255. The other field is null, so only the named one can be the cause.
    for (const BadRow& b : {BadRow{{CellValue::ofBytes(longText), CellValue::null()}, "短文字"},
                            BadRow{{CellValue::null(), integer(256)}, "字节"}}) {
        try {
            writer.addRow(t, b.values);
            ADD_FAILURE() << b.named;
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(b.named)))
                << e.message().toStdString();
        }
    }
    // A refused record must leave nothing behind, not even a raised count.
    EXPECT_EQ(writer.rowCount(t), 0);

    // Only the refusal ends this loop. The count in the name grows with each table added, so no
    // name repeats and the limit is the one reason left for an error. The count is then exactly
    // MaxTables, as the refused table is not included.
    while (true) {
        try {
            writer.addTable(QStringLiteral("表%1").arg(writer.tableCount()),
                            {{QStringLiteral("a"), Long, 0}});
        } catch (const Error& e) {
            EXPECT_EQ(writer.tableCount(), JetFileWriter::MaxTables);
            EXPECT_TRUE(e.message().contains(QString::number(JetFileWriter::MaxTables)))
                << e.message().toStdString();
            break;
        }
    }
}

// A table's primary key is an index the strict reader uses as Access does:
// it walks it in key order and finds records through it, for a number, a
// Chinese text and a floating-point key, each over several index pages (the
// short records of the last also fill data pages up to the 255 rows a page
// may hold). A key field with a repeated value gives a table without a key.
TEST(JetWriter, PrimaryKeyWalkedAndSearchedByTheStrictReader) {
    using namespace engine;
    const TempDir dir;
    const QString file = dir.file(QStringLiteral("keys.mdb"));
    constexpr int Records = 3000;
    std::deque<std::string> texts;
    QStringList textKeys;
    {
        JetFileWriter writer;
        const int numbers =
            writer.addTable(QStringLiteral("Numbers"), {{QStringLiteral("Id"), Long, 0, true},
                                                        {QStringLiteral("Note"), Text, 10}});
        const int names =
            writer.addTable(QStringLiteral("Names"), {{QStringLiteral("名称"), Text, 20, true}});
        const int reals =
            writer.addTable(QStringLiteral("Reals"), {{QStringLiteral("值"), Double, 0, true}});
        const int repeated =
            writer.addTable(QStringLiteral("Repeated"), {{QStringLiteral("Id"), Long, 0, true}});
        for (int i = 0; i < Records; ++i) {
            // 7919 and 3000 have no common factor, so the remainders meet each of 0 to 2999 once:
            // i = 0 gives -1500, i = 1 gives 419. The rows thus arrive out of key order and the
            // writer has to sort them.
            const int n = i * 7919 % Records - Records / 2; // each of -1500..1499 once, shuffled
            texts.push_back(std::to_string(n));
            writer.addRow(numbers, {integer(n), CellValue::ofBytes(texts.back())});
            // The first character steps through the 20902 ideographs by 37, which spreads the keys
            // over their whole range. The number at the end makes each key unique by itself.
            textKeys << QChar(char16_t(0x4e00 + i * 37 % 20902)) +
                            QStringLiteral("病例%1").arg(n + Records);
            texts.push_back(textKeys.last().toStdString());
            writer.addRow(names, {CellValue::ofBytes(texts.back())});
            // Eighths are exact in binary, so the keys can be compared without a tolerance: -1500
            // gives -187.5 and 1 gives 0.125.
            writer.addRow(reals, {CellValue::ofReal(n / 8.0)});
            // Only ten different values occur, each 300 times, so this field cannot serve as a key
            // although it is declared as one.
            writer.addRow(repeated, {integer(i % 10)});
        }
        writer.save(file);
    }

    // The last entry is a part of every key but a whole key of none, so the search must not find
    // it.
    const QStringList sought = {textKeys[0], textKeys[1234], textKeys.last(), "病例"};
    QString failure;
    // 1500 is one past the highest number and has to come back as "\N", the mark for a key that is
    // not found.
    const auto walks = strictReaderPrimaryKeys(file,
                                               {{"Numbers", {"-1500", "0", "1499", "1500"}},
                                                {"Names", sought},
                                                {"Reals", {"-187.5", "0.125"}},
                                                {"Repeated", {}}},
                                               &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    // The order expected is that of numbers, negative ones first; sorting the printed texts would
    // give another.
    QStringList ascending;
    for (int n = -Records / 2; n < Records / 2; ++n)
        ascending << QString::number(n);
    EXPECT_EQ(walks["Numbers"].order, ascending);
    EXPECT_EQ(walks["Numbers"].found,
              (QMap<QString, QString>{
                  {"-1500", "-1500"}, {"0", "0"}, {"1499", "1499"}, {"1500", "\\N"}}));

    const PrimaryKeyWalk& byName = walks["Names"];
    // Names are compared as a set, because the index sorts by its own text keys and not as QString
    // compares.
    EXPECT_EQ(QSet<QString>(byName.order.begin(), byName.order.end()),
              QSet<QString>(textKeys.begin(), textKeys.end()));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(byName.found.value(sought[i]), sought[i]);
    EXPECT_EQ(byName.found.value(sought[3]), QStringLiteral("\\N"));

    const PrimaryKeyWalk& byReal = walks["Reals"];
    // The size is asserted first because the loop reads the list by index.
    ASSERT_EQ(byReal.order.size(), Records);
    for (int i = 0; i < Records; ++i)
        EXPECT_EQ(byReal.order[i].toDouble(), (i - Records / 2) / 8.0) << i;
    EXPECT_EQ(byReal.found.value(QStringLiteral("-187.5")), QStringLiteral("-187.5"));
    EXPECT_EQ(byReal.found.value(QStringLiteral("0.125")), QStringLiteral("0.125"));

    // Losing the key must not cost any data: the table is still there with all of its records.
    EXPECT_FALSE(walks["Repeated"].hasKey);
    const auto strict = strictReaderTables(file, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(strict.value(QStringLiteral("Repeated")).rows, Records);
}
