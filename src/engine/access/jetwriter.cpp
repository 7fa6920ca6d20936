/*
 * Builds an Access database in memory by starting from an empty template and adding tables and
 * records to its page image. The constructor loads the template and reads its catalogue and
 * access-rights tables, which addTable extends with rows and index entries for a new table. addRow
 * encodes a record, moves long values to separate pages where needed, places the row and collects
 * its primary key entry. Index trees, final table definitions and page-usage maps wait until
 * finish, because they depend on the complete set of rows and pages. write, bytes and save run
 * finish first, and from then on addTable and addRow refuse to work.
 */
#include "engine/access/jetwriter.h"

#include "engine/access/jetformat.h"
#include "engine/access/jetindex.h"
#include "engine/error.h"
#include "engine/value.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <set>

namespace morvane::engine {

using namespace jet;

namespace {

constexpr int CatalogueTdefPage = 2;                // MSysObjects
constexpr int AccessRightsTdefPage = 3;             // MSysACEs
constexpr std::int32_t TablesFolderId = 0x0f000001; // the catalogue's "Tables" entry
constexpr std::int32_t FullAccess = 0x000fffff;
constexpr int TableObjectType = 1;
constexpr int MaxNameLength = 64;
// One type byte, then either a 4-byte first page and 64 bytes of bitmap, enough for 512 pages, or
// 17 four-byte references to bitmap pages. readUsageMap and writeUsageMap both rely on this
// layout.
constexpr int UsageMapRowLength = 69;
// A bitmap page starts with 4 bytes that are not bits, so it describes this many pages of the
// file.
constexpr int ReferenceMapBits = (PageSize - 4) * 8;

// Characters Access does not take in object names.
bool forbiddenInNames(char16_t c) {
    return c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']';
}

// A page-usage bitmap row: which pages belong to a table (or, for the
// file's own map, which pages are free).
struct UsageMap {
    // The page and row say where the map itself is stored, not what it describes.
    int page = 0;
    int row = 0;
    // Kept ordered because writeUsageMap takes the span from the first and last elements, and
    // readTable takes the highest page as the one to fill.
    std::set<int> pages;
    // Tells finish that a system table's map differs from the template. Maps of new tables are
    // written whatever this says.
    bool changed = false;
};

// An index of a system table, held in memory while rows are added. Each entry is the key bytes
// followed by a 4-byte row pointer, which hasKey leaves out when it compares.
struct RealIndex {
    std::vector<int> columns; // column numbers, in key order
    int rootPage = 0;
    int countOffset = 0;              // where the tdef page counts its entries
    std::vector<std::string> entries; // every entry, sorted; laid out on pages at the end
    UsageMap pages;                   // the pages the index owns
};

// Serves both the system tables read from the template and the tables added by the caller. The key
// fields at the end stay at their defaults for system tables, whose indexes are in the indexes
// vector instead.
struct Table {
    QString name;
    int tdefPage = 0;
    RowLayout layout;
    int varCount = 0;
    // Reused from record to record.
    std::vector<EncodedValue> encoded;
    // Set-aside contents of long values, by column, while the encoded value holds what goes into
    // the row.
    std::vector<std::string> longData;
    // Nonzero for a column whose long value goes to separate pages; reset for each record that has
    // long values.
    std::vector<char> outOfRow;
    std::string row;
    UsageMap owned;
    UsageMap freeSpace;
    // The page where the next row is tried first; -1 makes placeRow allocate one.
    int currentPage = -1;
    qint64 rows = 0;
    std::vector<RealIndex> indexes;
    // A user table's primary key: its column (-1 none), its entries while
    // every value has a key, and the row of the map of its pages.
    int keyColumn = -1;
    // Once false it stays false: a single record without a usable key means the table gets no
    // primary key index.
    bool keyUsable = true;
    std::string keyBytes;                 // the entries one after another
    // Offsets rather than pointers, because keyBytes may move in memory as it grows.
    std::vector<std::uint32_t> keyStarts; // where each begins
    int keyMapRow = 0;
    bool keyWritten = false; // set when the file is finished
};

// Rows are stacked from the end of the page downwards, so a row ends where the one before it
// starts, and row 0 ends at the page end. If slots 0 and 1 hold 4000 and 3900, row 1 is the bytes
// 3900 up to 4000. The mask drops the flag bits kept above the 13-bit offset.
std::pair<int, int> rowExtent(const std::uint8_t* p, int row) {
    const int start = int(get16(p + DataPageHeader + 2 * row) & 0x1fff);
    const int end = row == 0 ? PageSize : int(get16(p + DataPageHeader + 2 * (row - 1)) & 0x1fff);
    return {start, end};
}

Error damaged(const QString& what) {
    return Error(Error::Damaged, QStringLiteral("Access 文件模板有误：%1").arg(what));
}

} // namespace

// All state of one file being written. longValues is constructed from image, so image must stay
// declared before it: members are initialised in order of declaration.
struct JetFileWriter::Impl {
    PageImage image;
    LongValueStore longValues{image};
    Table catalogue;
    Table accessRights;
    std::vector<Table> tables;
    std::vector<std::string> newTableRights; // the user groups every new table grants
    bool finished = false;

    explicit Impl(const std::string& bytes) : image(bytes) {}

    // The low byte of the pointer is the row and the rest is the page, so 0x0503 means row 3 on
    // page 5. A map whose type byte is not zero is refused, since just the inline form is read
    // here.
    UsageMap readUsageMap(std::uint32_t pointer) {
        UsageMap map;
        map.row = int(pointer & 0xff);
        map.page = int(pointer >> 8);
        const std::uint8_t* p = image.page(map.page);
        const auto [start, end] = rowExtent(p, map.row);
        if (p[start] != 0)
            throw damaged(QStringLiteral("用页表不是内嵌的"));
        const int first = int(get32(p + start + 1));
        // Bit b of a bitmap byte stands for one page counted from first. With first 100, bit 3 of
        // the second bitmap byte is page 100 + 8 + 3 = 111.
        for (int i = start + 5; i < end; ++i)
            for (int b = 0; b < 8; ++b)
                if (p[i] & (1 << b))
                    map.pages.insert(first + (i - start - 5) * 8 + b);
        return map;
    }

    // Parses a table definition that fits on one page; anything else is reported as a damaged
    // template. The offset o runs through the column blocks, the column names and the index blocks
    // in that order, so none of the three loops can be skipped or moved.
    Table readTable(int tdefPage) {
        Table t;
        t.tdefPage = tdefPage;
        const std::uint8_t* p = image.page(tdefPage);
        if (p[0] != 0x02 || get32(p + 4) != 0)
            throw damaged(QStringLiteral("系统表定义页 %1").arg(tdefPage));
        t.rows = get32(p + 0x10);
        t.varCount = int(get16(p + 0x2b));
        const int columnCount = int(get16(p + 0x2d));
        const int realIndexCount = int(get32(p + 0x33));
        t.owned = readUsageMap(get32(p + 0x37));
        t.freeSpace = readUsageMap(get32(p + 0x3b));
        // The column blocks follow a 12-byte record per real index. With two indexes they start at
        // 63 + 24 = 87, and each takes 25 bytes.
        int o = 0x3f + 12 * realIndexCount;
        for (int i = 0; i < columnCount; ++i, o += 25) {
            Column c;
            c.type = p[o];
            c.number = int(get16(p + o + 5));
            c.varIndex = int(get16(p + o + 7));
            c.fixed = p[o + 15] & 0x01;
            c.compressible = p[o + 16] & 0x01;
            c.fixedOffset = int(get16(p + o + 21));
            c.length = int(get16(p + o + 23));
            t.layout.columns.push_back(c);
        }
        // The names are stored in the same order as the column blocks, so they have to be attached
        // before the columns are sorted.
        for (Column& c : t.layout.columns) {
            // The stored length counts bytes, while fromUtf16 wants 16-bit units, hence the
            // halving.
            const int length = int(get16(p + o));
            c.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(p + o + 2), length / 2);
            o += 2 + length;
        }
        // Elsewhere columns[number] is used to find a column by its number, which holds when the
        // columns are in number order and numbered without gaps from 0.
        std::sort(t.layout.columns.begin(), t.layout.columns.end(),
                  [](const Column& a, const Column& b) { return a.number < b.number; });
        t.layout.update();
        for (int i = 0; i < realIndexCount; ++i, o += 52) {
            RealIndex index;
            for (int k = 0; k < 10; ++k) {
                const unsigned column = get16(p + o + 4 + 3 * k);
                // An index block has ten column slots; 0xffff marks an unused one.
                if (column != 0xffff)
                    index.columns.push_back(int(column));
            }
            index.pages = readUsageMap(std::uint32_t(get32(p + o + 34)));
            index.rootPage = int(get32(p + o + 38));
            // The entry count is the second 4-byte field of the index's 12-byte record: for index
            // 1 that is 63 + 12 + 4 = 79. addIndexEntry raises it there directly.
            index.countOffset = 0x3f + 12 * i + 4;
            const std::uint8_t* root = image.page(index.rootPage);
            // All entries are taken from the root, so it has to be a lone leaf page. An index
            // spread over several pages would be read incompletely and is refused.
            if (root[0] != 0x04 || get32(root + 12) != 0 || get32(root + 16) != 0)
                throw damaged(QStringLiteral("系统表的索引不止一页"));
            index.entries = leafEntries(root);
            t.indexes.push_back(std::move(index));
        }
        // New rows continue on the highest owned page. If it turns out not to take the row,
        // placeRow moves on to a new page.
        t.currentPage = t.owned.pages.empty() ? -1 : *t.owned.pages.rbegin();
        return t;
    }

    int columnNumber(const Table& t, const QString& name) const {
        for (const Column& c : t.layout.columns)
            if (c.name == name)
                return c.number;
        throw damaged(QStringLiteral("系统表缺少字段 %1").arg(name));
    }

    // The bytes of column `number` in a stored row; empty for null.
    std::string storedValue(const Table& t, int page, int row, int number) {
        const std::uint8_t* p = image.page(page);
        const auto [start, end] = rowExtent(p, row);
        const std::uint8_t* r = p + start;
        const int length = end - start;
        // The row ends in a bit mask with one bit per column, rounded up to whole bytes; a set bit
        // means the column has a value. For 17 columns the mask is (17 + 7) / 8 = 3 bytes, and
        // column 9 is bit 1 of its second byte.
        const int maskLength = (int(get16(r)) + 7) / 8;
        if (!(r[length - maskLength + number / 8] & (1 << (number % 8))))
            return {};
        const Column& c = t.layout.columns[std::size_t(number)];
        // Fixed values sit at their offset after the 2-byte column count that opens the row.
        if (c.fixed)
            return std::string(reinterpret_cast<const char*>(r + 2 + c.fixedOffset),
                               std::size_t(fixedLength(c.type)));
        // The number of variable columns stored in this row lies just before the mask. A column
        // past that number was not stored and is read as empty.
        const int varLength = int(get16(r + length - maskLength - 2));
        if (c.varIndex >= varLength)
            return {};
        // The offsets of the variable values are stored backwards before that count, with one
        // extra for the end of the last value. With two variable columns, the second runs from
        // slot(1) to slot(2).
        auto slot = [&](int k) { return int(get16(r + length - maskLength - 2 - 2 * (k + 1))); };
        const int from = slot(c.varIndex);
        const int to = slot(c.varIndex + 1 < varLength ? c.varIndex + 1 : varLength);
        return std::string(reinterpret_cast<const char*>(r + from), std::size_t(to - from));
    }

    // Access gives a new table the rights its "Tables" folder grants.
    void readNewTableRights() {
        const int objectColumn = columnNumber(accessRights, QStringLiteral("ObjectId"));
        const int sidColumn = columnNumber(accessRights, QStringLiteral("SID"));
        for (int page : accessRights.owned.pages) {
            const std::uint8_t* p = image.page(page);
            // Owned pages that are not data pages of this table have no rows to read here and are
            // passed over.
            if (p[0] != 0x01 || int(get32(p + 4)) != accessRights.tdefPage)
                continue;
            const int rows = int(get16(p + 12));
            for (int row = 0; row < rows; ++row) {
                // Slots with either of the two top bits set do not hold an ordinary row in place.
                if (get16(p + DataPageHeader + 2 * row) & 0xc000)
                    continue;
                const std::string object = storedValue(accessRights, page, row, objectColumn);
                if (object.size() != 4 || get32(reinterpret_cast<const std::uint8_t*>(
                                              object.data())) != std::uint32_t(TablesFolderId))
                    continue;
                const std::string sid = storedValue(accessRights, page, row, sidColumn);
                // Each SID is kept once, in the order found, so that a new table does not get the
                // same rights row twice.
                if (std::find(newTableRights.begin(), newTableRights.end(), sid) ==
                    newTableRights.end())
                    newTableRights.push_back(sid);
            }
        }
        if (newTableRights.empty())
            throw damaged(QStringLiteral("没有表的访问权限"));
    }

    void addPage(Table& t, int page) {
        t.owned.pages.insert(page);
        t.owned.changed = true;
    }

    // Appends a finished row to a table; returns its page and row number.
    std::pair<int, int> placeRow(Table& t, const std::string& row, bool trackFreeSpace) {
        // Only the current page is tried. When the row does not go in, a new page becomes current
        // and earlier pages are not revisited, even if a shorter row would fit there.
        if (t.currentPage >= 0) {
            const int r = image.placeRow(t.currentPage, row);
            if (r >= 0)
                return {t.currentPage, r};
        }
        t.currentPage = image.allocateDataPage(t.tdefPage);
        addPage(t, t.currentPage);
        // System rows pass true, so their new pages are also listed as having free space. addRow
        // passes false, which leaves the free-space map of a new table empty.
        if (trackFreeSpace) {
            t.freeSpace.pages.insert(t.currentPage);
            t.freeSpace.changed = true;
        }
        return {t.currentPage, image.placeRow(t.currentPage, row)};
    }

    // The index key of one column value of a system table (numbers and names).
    static void appendKey(std::string& key, const Column& c, const CellValue& v) {
        if (c.type == jet::Long)
            appendLongKey(key, std::int32_t(v.integer));
        else
            appendTextKey(key, QString::fromUtf8(v.bytes.data(), qsizetype(v.bytes.size())));
    }

    // The key part of an entry of index for a row of values.
    static std::string indexKey(const Table& t, const RealIndex& index,
                                const std::vector<CellValue>& values) {
        std::string key;
        // The column keys are joined in index order, so comparing the bytes of two keys compares
        // the first column first.
        for (int column : index.columns)
            appendKey(key, t.layout.columns[std::size_t(column)], values[std::size_t(column)]);
        return key;
    }

    // lower_bound gets the bare key, which sorts before the same key with a row pointer after it,
    // so it lands on the first possible match. The entry must then be exactly 4 bytes longer and
    // begin with the key: a 10-byte key matches a 14-byte entry.
    static bool hasKey(const RealIndex& index, const std::string& key) {
        auto at = std::lower_bound(index.entries.begin(), index.entries.end(), key, byteLess);
        return at != index.entries.end() && at->size() == key.size() + 4 &&
               at->compare(0, key.size(), key) == 0;
    }

    // Index entries sort by their bytes, unsigned.
    static bool byteLess(std::string_view a, std::string_view b) {
        // When one is a prefix of the other, the shorter sorts first; hasKey depends on this.
        const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
        return c < 0 || (c == 0 && a.size() < b.size());
    }

    // Keeps the entries sorted in memory and raises the count on the definition page at once. The
    // index pages themselves are not touched until finish.
    void addIndexEntry(const Table& t, RealIndex& index, std::string entry) {
        auto at = std::upper_bound(index.entries.begin(), index.entries.end(), entry, byteLess);
        index.entries.insert(at, std::move(entry));
        std::uint8_t* tdef = image.page(t.tdefPage);
        put32(tdef + index.countOffset, get32(tdef + index.countOffset) + 1);
    }

    // Adds a row to a system table, with its index entries.
    void addSystemRow(Table& t, const std::vector<CellValue>& values) {
        // The values must be in column number order, one for each column. Encoding errors are
        // thrown before the row is placed, so a refused row changes neither the pages nor the
        // indexes.
        std::vector<EncodedValue> encoded;
        QString error;
        encoded.resize(t.layout.columns.size());
        for (std::size_t i = 0; i < t.layout.columns.size(); ++i)
            encodeValue(t.layout.columns[i], values[i], encoded[i], error);
        if (!error.isEmpty())
            throw Error(Error::Io, error);
        std::string record;
        assembleRow(t.layout, encoded, record);
        // The row has to be placed first, because its page and row number are part of each index
        // entry.
        const auto [page, row] = placeRow(t, record, true);
        for (RealIndex& index : t.indexes) {
            std::string entry = indexKey(t, index, values);
            appendRowPointer(entry, page, row);
            addIndexEntry(t, index, std::move(entry));
        }
        // The count is kept in the table and also on its definition page, at the offset readTable
        // takes it from.
        ++t.rows;
        put32(image.page(t.tdefPage) + 0x10, std::uint32_t(t.rows));
    }

    // Whether the catalogue has a table whose name has the key of name.
    bool catalogueHasTable(const QString& name) {
        std::vector<CellValue> values(catalogue.layout.columns.size());
        const std::string nameBytes = name.toStdString();
        values[std::size_t(columnNumber(catalogue, QStringLiteral("ParentId")))] =
            CellValue::ofInteger(TablesFolderId);
        values[std::size_t(columnNumber(catalogue, QStringLiteral("Name")))] =
            CellValue::ofBytes(nameBytes);
        const int nameColumn = columnNumber(catalogue, QStringLiteral("Name"));
        // The first index that includes the Name column is used. ParentId is filled in above as
        // well, because an index key is made from all columns of the index and tables are listed
        // under the Tables folder.
        for (const RealIndex& index : catalogue.indexes)
            if (std::find(index.columns.begin(), index.columns.end(), nameColumn) !=
                index.columns.end())
                return hasKey(index, indexKey(catalogue, index, values));
        throw damaged(QStringLiteral("目录没有表名的索引"));
    }

    // Adds one catalogue row for the table, then one rights row for each SID found in the
    // template. The definition page number doubles as the object's Id and links the two. The
    // catalogue's in-memory index grows too, which is how a later addTable finds the name taken.
    void addCatalogueEntries(const QString& name, int tdefPage) {
        std::vector<CellValue> values(catalogue.layout.columns.size());
        auto set = [&](const char* column, CellValue v) {
            values[std::size_t(columnNumber(catalogue, QString::fromLatin1(column)))] = v;
        };
        // The clock is read once, so date and time belong to the same moment and both date columns
        // agree.
        const QDateTime now = QDateTime::currentDateTime();
        const QDate day = now.date();
        const QTime time = now.time();
        const CellValue created =
            CellValue::ofInteger(dateSeconds(day.year(), day.month(), day.day(), time.hour(),
                                             time.minute(), time.second()),
                                 CellValue::Kind::Date);
        const std::string nameBytes = name.toStdString();
        static const std::string owner("\xcf\x5f", 2);
        set("Id", CellValue::ofInteger(tdefPage));
        set("ParentId", CellValue::ofInteger(TablesFolderId));
        set("Name", CellValue::ofBytes(nameBytes));
        set("Type", CellValue::ofInteger(TableObjectType));
        set("DateCreate", created);
        set("DateUpdate", created);
        set("Owner", CellValue::ofBytes(owner, CellValue::Kind::Bytes));
        set("Flags", CellValue::ofInteger(0));
        addSystemRow(catalogue, values);

        const int objectColumn = columnNumber(accessRights, QStringLiteral("ObjectId"));
        const int sidColumn = columnNumber(accessRights, QStringLiteral("SID"));
        const int accessColumn = columnNumber(accessRights, QStringLiteral("ACM"));
        const int inheritColumn = columnNumber(accessRights, QStringLiteral("FInheritable"));
        for (const std::string& sid : newTableRights) {
            std::vector<CellValue> rights(accessRights.layout.columns.size());
            rights[std::size_t(objectColumn)] = CellValue::ofInteger(tdefPage);
            rights[std::size_t(sidColumn)] = CellValue::ofBytes(sid, CellValue::Kind::Bytes);
            rights[std::size_t(accessColumn)] = CellValue::ofInteger(FullAccess);
            rights[std::size_t(inheritColumn)] = CellValue::ofInteger(0, CellValue::Kind::YesNo);
            addSystemRow(accessRights, rights);
        }
    }

    // Writes a usage map back: inline when its pages fit in the row's bitmap,
    // else as a list of bitmap pages covering the whole file.
    void writeUsageMap(const UsageMap& map) {
        std::array<int, (UsageMapRowLength - 1) / 4> references{};
        // The bitmap covers 512 pages counted from the first one, so what matters is the span and
        // not the number of pages. Pages 100 to 611 span 511 and stay inline; 100 and 612 do not.
        const bool inlineMap = map.pages.empty() || *map.pages.rbegin() - *map.pages.begin() <
                                                        (UsageMapRowLength - 5) * 8;
        if (!inlineMap) {
            for (int page : map.pages) {
                // A bitmap page is allocated when the first page in its range turns up; ranges
                // without pages keep a zero reference. A slot past the 17 that the row can hold
                // means the file is too large.
                const std::size_t slot = std::size_t(page / ReferenceMapBits);
                if (slot >= references.size())
                    throw Error(Error::Io, QStringLiteral("Access 文件超过了它的大小上限。"));
                if (!references[slot]) {
                    references[slot] = image.allocate();
                    std::uint8_t* r = image.page(references[slot]);
                    r[0] = 0x05;
                    r[1] = 0x01;
                }
                const int bit = page % ReferenceMapBits;
                image.page(references[slot])[4 + bit / 8] |= std::uint8_t(1 << (bit % 8));
            }
        }
        // Looked up after the allocations above, so that no page pointer has to survive the image
        // growing.
        std::uint8_t* p = image.page(map.page);
        const auto [start, end] = rowExtent(p, map.row);
        // Clearing the row also sets the type byte to zero, which marks the inline form, and
        // removes bits left from the template.
        std::memset(p + start, 0, std::size_t(end - start));
        if (inlineMap) {
            const int first = map.pages.empty() ? 0 : *map.pages.begin();
            put32(p + start + 1, std::uint32_t(first));
            for (int page : map.pages)
                p[start + 5 + (page - first) / 8] |= std::uint8_t(1 << ((page - first) % 8));
            return;
        }
        p[start] = 0x01;
        for (std::size_t i = 0; i < references.size(); ++i)
            put32(p + start + 1 + 4 * i, std::uint32_t(references[i]));
    }

    // The file's own map marks the free pages: none inside the file, every
    // page past its end, as Access leaves it.
    void writeFreePageMap() {
        // Has to run after everything that allocates: a page added later would already be marked
        // free here. The map is row 0 of page 1.
        const std::uint8_t* p = image.page(1);
        const auto [start, end] = rowExtent(p, 0);
        const int inlineBits = (end - start - 5) * 8;
        if (image.count() <= inlineBits) {
            std::uint8_t* q = image.page(1);
            std::memset(q + start, 0, std::size_t(end - start));
            // The first-page field stays zero, so bit n stands for page n.
            for (int page = image.count(); page < inlineBits; ++page)
                q[start + 5 + page / 8] |= std::uint8_t(1 << (page % 8));
            return;
        }
        std::vector<int> references;
        // The condition is tested anew each time because every allocation raises the count. The
        // extra 1 makes the map reach at least one page past the end. If the count is
        // ReferenceMapBits - 1, the first allocation fills the range exactly, so a second bitmap
        // page is added.
        while (int(references.size()) * ReferenceMapBits < image.count() + 1)
            references.push_back(image.allocate());
        if (references.size() > std::size_t((end - start - 1) / 4))
            throw Error(Error::Io, QStringLiteral("Access 文件超过了它的大小上限。"));
        // Taken once all bitmap pages exist, so they count as used themselves.
        const int total = image.count();
        for (std::size_t i = 0; i < references.size(); ++i) {
            std::uint8_t* r = image.page(references[i]);
            r[0] = 0x05;
            r[1] = 0x01;
            for (int bit = 0; bit < ReferenceMapBits; ++bit)
                if (int(i) * ReferenceMapBits + bit >= total)
                    r[4 + bit / 8] |= std::uint8_t(1 << (bit % 8));
        }
        std::uint8_t* q = image.page(1);
        std::memset(q + start, 0, std::size_t(end - start));
        q[start] = 0x01;
        for (std::size_t i = 0; i < references.size(); ++i)
            put32(q + start + 1 + 4 * i, std::uint32_t(references[i]));
    }

    // Keeps the primary key's entry of a record placed at page and row, while
    // every record has a key made here.
    void addKeyEntry(Table& t, const std::vector<CellValue>& values, int page, int row) {
        // Uses the encoded values of the record just placed, so it must be called before the next
        // record overwrites them.
        if (t.keyColumn < 0 || !t.keyUsable)
            return;
        const auto k = std::size_t(t.keyColumn);
        // The start is noted before the key is appended. An entry ends where the next one starts,
        // so no lengths are stored.
        t.keyStarts.push_back(std::uint32_t(t.keyBytes.size()));
        // A value without a key, or more key data than the 32-bit starts should reach, gives up
        // the whole index and frees its memory. The records themselves are still kept.
        if (!appendValueKey(t.keyBytes, t.layout.columns[k], t.encoded[k], values[k]) ||
            t.keyBytes.size() > UINT32_MAX / 2) {
            t.keyUsable = false;
            std::string().swap(t.keyBytes);
            std::vector<std::uint32_t>().swap(t.keyStarts);
            return;
        }
        appendRowPointer(t.keyBytes, page, row);
    }

    // Lays out the primary key of t, when its values have keys and no two
    // are the same (Access would refuse such a key); returns whether it did.
    bool writePrimaryKey(Table& t, KeyIndexDefinition& key) {
        if (t.keyColumn < 0 || !t.keyUsable)
            return false;
        // The entries are views into keyBytes, so sorting moves no key data, but the buffer must
        // stay unchanged until the tree has been written.
        std::vector<std::string_view> entries;
        entries.reserve(t.keyStarts.size());
        for (std::size_t i = 0; i < t.keyStarts.size(); ++i) {
            const std::size_t end =
                i + 1 < t.keyStarts.size() ? t.keyStarts[i + 1] : t.keyBytes.size();
            entries.emplace_back(t.keyBytes.data() + t.keyStarts[i], end - t.keyStarts[i]);
        }
        // Records often come in key order already.
        if (!std::is_sorted(entries.begin(), entries.end(), byteLess))
            std::sort(entries.begin(), entries.end(), byteLess);
        // After sorting, equal keys are neighbours. The last 4 bytes are the row pointer, which
        // differs between records and is cut off. Returning here, before any page is allocated,
        // leaves no unused index page in the file.
        for (std::size_t i = 1; i < entries.size(); ++i)
            if (entries[i].substr(0, entries[i].size() - 4) ==
                entries[i - 1].substr(0, entries[i - 1].size() - 4))
                return false;
        key.column = t.keyColumn;
        key.entries = std::uint32_t(entries.size());
        key.rootPage = image.allocate();
        std::vector<int> added;
        writeIndexTree(image, key.rootPage, t.tdefPage, entries, added);
        // The map lists the root and the pages the tree added, and goes into the row that addTable
        // reserved beside the table's other maps.
        UsageMap pages{t.owned.page, t.keyMapRow, {key.rootPage}, true};
        pages.pages.insert(added.begin(), added.end());
        writeUsageMap(pages);
        key.usageMap = std::uint32_t(pages.page) << 8 | std::uint32_t(pages.row);
        std::string().swap(t.keyBytes);
        std::vector<std::uint32_t>().swap(t.keyStarts);
        return true;
    }

    // The reverse of the split in readUsageMap: page 5, row 3 gives 0x0503.
    static std::uint32_t pointer(const UsageMap& map) {
        return std::uint32_t(map.page) << 8 | std::uint32_t(map.row);
    }

    // Completes the image once; later calls return at once, so write and bytes can follow each
    // other.
    void finish() {
        if (finished)
            return;
        finished = true;
        for (Table& t : tables) {
            KeyIndexDefinition key;
            // The key comes before the definition, which records the key's root page, entry count
            // and map. A table without a usable key gets a definition with none.
            const bool keyed = t.keyWritten = writePrimaryKey(t, key);
            writeTableDefinition(image, t.tdefPage,
                                 tableDefinition(t.layout, pointer(t.owned), pointer(t.freeSpace),
                                                 keyed ? &key : nullptr));
            // The definition has just been written over the page, so the row count goes in after
            // it.
            put32(image.page(t.tdefPage) + 0x10, std::uint32_t(t.rows));
            writeUsageMap(t.owned);
            writeUsageMap(t.freeSpace);
        }
        for (Table* t : {&catalogue, &accessRights}) {
            for (RealIndex& index : t->indexes) {
                std::vector<int> added;
                // The root page stays where the definition points, and added receives the further
                // pages the tree needed, which then join the index's map.
                writeIndexTree(image, index.rootPage, t->tdefPage,
                               {index.entries.begin(), index.entries.end()}, added);
                index.pages.pages.insert(added.begin(), added.end());
                writeUsageMap(index.pages);
            }
            if (t->owned.changed)
                writeUsageMap(t->owned);
            if (t->freeSpace.changed)
                writeUsageMap(t->freeSpace);
        }
        writeFreePageMap();
    }
};

JetFileWriter::JetFileWriter() {
    QFile file(QStringLiteral(":/access/empty-jet4.mdb"));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(Error::CannotCreate, QStringLiteral("找不到空 Access 数据库模板。"));
    const QByteArray bytes = file.readAll();
    d_ = std::make_unique<Impl>(bytes.toStdString());
    // Checked before any table is read: the image must be whole pages and include pages 2 and 3,
    // where the two system tables are defined.
    if (bytes.size() % PageSize != 0 || d_->image.count() < 4)
        throw damaged(QStringLiteral("长度不对"));
    d_->catalogue = d_->readTable(CatalogueTdefPage);
    d_->accessRights = d_->readTable(AccessRightsTdefPage);
    // Needs accessRights, so it follows the reading of that table.
    d_->readNewTableRights();
}

// Defined here because destroying the unique_ptr needs the complete Impl.
JetFileWriter::~JetFileWriter() = default;

// Returns the message for the first problem found, or an empty string when the name can be used.
// Both the ordinary and the full-width space are refused at either end.
QString JetFileWriter::tableNameProblem(const QString& name) {
    if (name.trimmed().isEmpty())
        return QStringLiteral("表名是空的。");
    if (name.size() > MaxNameLength)
        return QStringLiteral("表名“%1”超过 %2 个字符。").arg(name).arg(MaxNameLength);
    if (name.startsWith(u' ') || name.startsWith(u'\u3000'))
        return QStringLiteral("表名“%1”以空格开头。").arg(name);
    if (name.endsWith(u' ') || name.endsWith(u'\u3000'))
        return QStringLiteral("表名“%1”以空格结尾。").arg(name);
    // A negative result means every character has a key, and the forbidden characters are searched
    // next. That search gives the name's size when it finds none, so the test below covers both: a
    // dot found in "a.b" gives 1, which is under 3.
    qsizetype bad = firstCharacterWithoutKey(name);
    if (bad < 0)
        bad = std::find_if(name.begin(), name.end(),
                           [](QChar ch) { return forbiddenInNames(ch.unicode()); }) -
              name.begin();
    if (bad < name.size())
        return QStringLiteral("表名“%1”含有字符“%2”：写入 Access 文件的表名只能用汉字、英文字母、"
                              "数字、空格和常用符号（不含 . ! ` [ ] ' -）。")
            .arg(name, QString(name[bad]));
    return {};
}

// The name and the fields are checked before the first page is allocated, so a table refused for
// either leaves the image as it was. Returns the index that addRow, rowCount and keyWritten take.
int JetFileWriter::addTable(const QString& name, const QList<JetField>& fields) {
    Impl& d = *d_;
    if (d.finished)
        throw Error(Error::Io, QStringLiteral("Access 文件已经写完。"));
    if (const QString problem = tableNameProblem(name); !problem.isEmpty())
        throw Error(Error::InvalidName, problem);
    if (int(d.tables.size()) >= MaxTables)
        throw Error(Error::Io, QStringLiteral("一个 Access 文件最多写入 %1 个表。").arg(MaxTables));
    // These names are compared directly, without relying on the catalogue's index.
    for (const QString& taken :
         {QStringLiteral("MSysObjects"), QStringLiteral("MSysACEs"), QStringLiteral("MSysQueries"),
          QStringLiteral("MSysRelationships"), QStringLiteral("MSysAccessObjects")})
        if (taken.compare(name, Qt::CaseInsensitive) == 0)
            throw Error(Error::DuplicateName, QStringLiteral("表名“%1”已被占用。").arg(name));
    // Access tells names apart by their sort keys, which know no case nor
    // full-width forms.
    if (d.catalogueHasTable(name))
        throw Error(
            Error::DuplicateName,
            QStringLiteral("表“%1”已经存在（Access 的表名不分大小写和全角半角）。").arg(name));
    if (fields.isEmpty() || fields.size() > 255)
        throw Error(Error::Io, QStringLiteral("表“%1”须有 1 到 255 个字段。").arg(name));

    Table t;
    t.name = name;
    int fixedOffset = 0;
    for (const JetField& f : fields) {
        Column c;
        c.name = f.name;
        // Numbers follow the order of fields, so columns[number] holds and addRow takes its values
        // in the same order.
        c.number = int(t.layout.columns.size());
        if (f.name.isEmpty() || f.name.size() > MaxNameLength)
            throw Error(Error::InvalidName,
                        QStringLiteral("表“%1”的字段名“%2”须有 1 到 %3 个字符。")
                            .arg(name, f.name)
                            .arg(MaxNameLength));
        switch (f.type) {
        case engine::Boolean:
            c.type = YesNo;
            break;
        case engine::Byte:
            c.type = jet::Byte;
            break;
        case engine::Integer:
            c.type = jet::Integer;
            break;
        case engine::Long:
            c.type = jet::Long;
            break;
        case engine::Currency:
            c.type = Money;
            break;
        case engine::Single:
            c.type = Float;
            break;
        case engine::Double:
            c.type = jet::Double;
            break;
        case engine::Date:
        // Date and Time fields are both stored as DateTime.
        case engine::Time:
            c.type = DateTime;
            break;
        case engine::Binary:
            c.type = Ole;
            break;
        case engine::Text:
            c.type = jet::Text;
            break;
        case engine::Memo:
            c.type = jet::Memo;
            break;
        default:
            throw Error(
                Error::TypeMismatch,
                QStringLiteral("字段“%1”的类型 %2 不能写入 Access 文件。").arg(f.name).arg(f.type));
        }
        c.fixed = isFixedType(c.type);
        c.compressible = c.type == jet::Text || c.type == jet::Memo;
        // The length is in bytes, two for each character: size 50 gives 100, while 0 or 300 falls
        // back to 255 characters, or 510.
        if (c.type == jet::Text)
            c.length = 2 * (f.size > 0 && f.size <= 255 ? f.size : 255);
        else if (c.type == YesNo)
            c.length = 1;
        else
            c.length = fixedLength(c.type);
        // Fixed columns are laid end to end, except that YesNo gets offset 0. Variable columns get
        // the next position among the variable ones. For lengths 4 and 8, the offsets are 0 and 4,
        // and the next column starts at 12.
        if (c.fixed) {
            c.fixedOffset = c.type == YesNo ? 0 : fixedOffset;
            fixedOffset += fixedLength(c.type);
        } else {
            c.varIndex = t.varCount++;
        }
        // The first field marked as primary key with a suitable type becomes the key; further
        // marked fields are ignored, so the key has one column.
        if (f.primaryKey && t.keyColumn < 0 && c.type != YesNo && c.type != jet::Memo &&
            c.type != Ole)
            t.keyColumn = c.number;
        t.layout.columns.push_back(c);
    }

    t.layout.update();
    t.tdefPage = d.image.allocate();
    // One page, belonging to no table, holds the new table's map rows. They are reserved at full
    // length now because finish fills them in place.
    const int umapPage = d.image.allocateDataPage(0);
    const std::string emptyMap(UsageMapRowLength, '\0');
    const int ownedRow = d.image.placeRow(umapPage, emptyMap);
    const int freeRow = d.image.placeRow(umapPage, emptyMap);
    t.owned = UsageMap{umapPage, ownedRow, {}, true};
    t.freeSpace = UsageMap{umapPage, freeRow, {}, true};
    if (t.keyColumn >= 0)
        t.keyMapRow = d.image.placeRow(umapPage, emptyMap);
    d.addCatalogueEntries(name, t.tdefPage);
    d.tables.push_back(std::move(t));
    return int(d.tables.size()) - 1;
}

// Encodes and checks the whole record before placing it, so a record refused for its values or
// size leaves the table and its count unchanged. The buffers in the table are reused, which saves
// allocations from record to record.
void JetFileWriter::addRow(int table, const std::vector<CellValue>& values) {
    Impl& d = *d_;
    if (d.finished)
        throw Error(Error::Io, QStringLiteral("Access 文件已经写完。"));
    Table& t = d.tables.at(std::size_t(table));
    // Records are counted from 1 in the messages.
    const qint64 number = t.rows + 1;
    if (values.size() != t.layout.columns.size())
        throw Error(Error::Io,
                    QStringLiteral("表“%1”第 %2 条记录的值数目不对。").arg(t.name).arg(number));
    QString error;
    std::vector<EncodedValue>& encoded = t.encoded;
    encoded.resize(values.size());
    bool anyLong = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        encodeValue(t.layout.columns[i], values[i], encoded[i], error);
        if (!error.isEmpty())
            throw Error(
                Error::TypeMismatch,
                QStringLiteral("表“%1”第 %2 条记录：%3。").arg(t.name).arg(number).arg(error));
        anyLong = anyLong || (isLongValueType(t.layout.columns[i].type) && !encoded[i].isNull);
    }
    auto tooLong = [&](std::size_t size) {
        return Error(
            Error::ValueTooLong,
            QStringLiteral("表“%1”第 %2 条记录太长（%3 字节），Access 文件的一条记录最多 %4 字节。")
                .arg(t.name)
                .arg(number)
                .arg(size)
                .arg(MaxRowSize));
    };
    if (!anyLong) {
        assembleRow(t.layout, encoded, t.row);
        if (t.row.size() > std::size_t(MaxRowSize))
            throw tooLong(t.row.size());
        const auto [page, row] = d.placeRow(t, t.row, false);
        d.addKeyEntry(t, values, page, row);
        ++t.rows;
        return;
    }
    // Long values stay in the row when they are short and the row has room;
    // the others go to pages of their own, leaving their 12-byte reference.
    // Their data moves aside while the row holds what it keeps of them.
    std::vector<std::string>& data = t.longData;
    std::vector<char>& outOfRow = t.outOfRow;
    data.resize(values.size());
    outOfRow.assign(values.size(), 0);
    // Swapping instead of copying moves the data aside and hands the old buffer back for reuse.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (isLongValueType(t.layout.columns[i].type) && !encoded[i].isNull)
            std::swap(data[i], encoded[i].bytes);
    // The first pass keeps short values in the row. If the row is then too long, the second pass
    // moves every non-null long value out, even the short ones.
    for (bool keepShortInline : {true, false}) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!isLongValueType(t.layout.columns[i].type) || encoded[i].isNull)
                continue;
            outOfRow[i] = !keepShortInline || data[i].size() > std::size_t(MaxInlineLongValue);
            // A zero-filled placeholder as long as the reference lets the row be measured before
            // any data is stored.
            if (outOfRow[i])
                encoded[i].bytes.assign(std::size_t(LongValueHeader), '\0');
            else
                d.longValues.fieldFor(data[i], true, encoded[i].bytes);
        }
        assembleRow(t.layout, encoded, t.row);
        if (t.row.size() <= std::size_t(MaxRowSize))
            break;
    }
    // Still too long with every long value moved out, so the record cannot fit. Throwing here
    // comes before the long values are written to pages.
    if (t.row.size() > std::size_t(MaxRowSize))
        throw tooLong(t.row.size());
    bool stored = false;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (outOfRow[i]) {
            // Stores the data and replaces the placeholder with the real reference. The row
            // assembled above still contains the zeros, hence the second assembly below.
            d.longValues.fieldFor(data[i], false, encoded[i].bytes);
            stored = true;
        }
    if (stored)
        assembleRow(t.layout, encoded, t.row);
    // The key entry needs the page and row, so it follows the placing.
    const auto [page, row] = d.placeRow(t, t.row, false);
    d.addKeyEntry(t, values, page, row);
    ++t.rows;
}

// Counts records already placed; an index that is not a table's throws std::out_of_range.
qint64 JetFileWriter::rowCount(int table) const {
    return d_->tables.at(std::size_t(table)).rows;
}

// False until finish has run, and afterwards for a table without a key field, with a value that
// has no key, or with duplicates.
bool JetFileWriter::keyWritten(int table) const {
    return d_->tables.at(std::size_t(table)).keyWritten;
}

int JetFileWriter::tableCount() const {
    return int(d_->tables.size());
}

// Passes the pages in file order, one call for each, and stops at the first one the sink refuses.
bool JetFileWriter::write(const std::function<bool(const char*, std::size_t)>& sink) {
    d_->finish();
    for (int n = 0; n < d_->image.count(); ++n)
        if (!sink(reinterpret_cast<const char*>(d_->image.page(n)), PageSize))
            return false;
    return true;
}

QByteArray JetFileWriter::bytes() {
    d_->finish();
    QByteArray b;
    b.reserve(qsizetype(d_->image.count()) * PageSize);
    for (int n = 0; n < d_->image.count(); ++n)
        b.append(reinterpret_cast<const char*>(d_->image.page(n)), PageSize);
    return b;
}

// QSaveFile writes to a temporary file and replaces the target on commit, so a failed save leaves
// an existing file at the path untouched. A short write counts as failure.
void JetFileWriter::save(const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(Error::Io, QStringLiteral("无法写入文件 %1：%2").arg(path, file.errorString()));
    if (!write([&file](const char* data, std::size_t size) {
            return file.write(data, qint64(size)) == qint64(size);
        }) ||
        !file.commit())
        throw Error(Error::Io, QStringLiteral("无法写入文件 %1：%2").arg(path, file.errorString()));
}

} // namespace morvane::engine
