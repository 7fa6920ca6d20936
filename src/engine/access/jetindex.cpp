#include "engine/access/jetindex.h"

#include <algorithm>
#include <array>
#include <deque>

namespace morvane::engine::jet {

namespace {

constexpr int IndexMaskStart = 0x1b;
constexpr int IndexEntriesStart = 0x1e0;
constexpr int IndexEntrySpace = PageSize - IndexEntriesStart;
constexpr std::uint8_t LeafPage = 0x04;
constexpr std::uint8_t NodePage = 0x03;

// Sort-key codes of the characters 0x20 to 0x7e in the "General" order
// (letters without case); a value past 0xff is two bytes, high first; 0: a
// character whose key is more than plain codes (the apostrophe and the
// hyphen), not made here.
constexpr std::array<std::uint16_t, 95> AsciiKeyCodes = {
    0x07, 0x09, 0x0a, 0x0c, 0x0e, 0x10, 0x12,   0x00,   0x14,   0x16,   0x18,  0x2c, 0x1a, 0x00,
    0x1c, 0x1e, 0x36, 0x38, 0x3a, 0x3c, 0x3e,   0x40,   0x42,   0x44,   0x46,  0x48, 0x20, 0x22,
    0x2e, 0x30, 0x32, 0x24, 0x26, 0x4a, 0x4c,   0x4d,   0x4f,   0x51,   0x53,  0x55, 0x57, 0x59,
    0x5b, 0x5c, 0x5e, 0x60, 0x62, 0x64, 0x66,   0x68,   0x69,   0x6b,   0x6d,  0x6f, 0x71, 0x73,
    0x75, 0x76, 0x78, 0x27, 0x29, 0x2a, 0x2b02, 0x2b03, 0x2b07, 0x4a,   0x4c,  0x4d, 0x4f, 0x51,
    0x53, 0x55, 0x57, 0x59, 0x5b, 0x5c, 0x5e,   0x60,   0x62,   0x64,   0x66,  0x68, 0x69, 0x6b,
    0x6d, 0x6f, 0x71, 0x73, 0x75, 0x76, 0x78,   0x2b09, 0x2b0b, 0x2b0d, 0x2b0f};

// Chinese punctuation and symbols names use, with their codes.
constexpr std::array<std::pair<char16_t, std::uint16_t>, 23> PunctuationKeyCodes = {{
    {u'\u00b7', 0x34b1}, {u'\u2018', 0x2b37}, {u'\u2019', 0x2b38}, {u'\u201c', 0x2b3b},
    {u'\u201d', 0x2b3c}, {u'\u2026', 0x34b9}, {u'\u3000', 0x07},   {u'\u3001', 0x1b03},
    {u'\u3002', 0x1d02}, {u'\u3008', 0x2b51}, {u'\u3009', 0x2b53}, {u'\u300a', 0x2b55},
    {u'\u300b', 0x2b57}, {u'\u300c', 0x2b59}, {u'\u300d', 0x2b5b}, {u'\u300e', 0x2b5d},
    {u'\u300f', 0x2b5f}, {u'\u3010', 0x2b61}, {u'\u3011', 0x2b63}, {u'\u3014', 0x2b66},
    {u'\u3015', 0x2b69}, {u'\uffe5', 0x34a9}, {u'\u00d7', 0x3309},
}};

constexpr char16_t FirstIdeograph = 0x4e00;
constexpr char16_t LastIdeograph = 0x9fa5;

// The ideographs take two-byte codes from 0x9f02 on, in code point order,
// skipping codes whose low byte is 0 or 1, and leaving these gaps (codes of
// characters outside the range) before the ideograph named.
constexpr std::array<std::pair<char16_t, std::uint8_t>, 66> IdeographGaps = {{
    {0x4e01, 3}, {0x4e02, 1}, {0x4e04, 2}, {0x4e0a, 3}, {0x4e0b, 2}, {0x4e0c, 2}, {0x4e1a, 1},
    {0x4e2e, 2}, {0x4e5a, 1}, {0x4e5e, 2}, {0x4e8d, 3}, {0x4e95, 2}, {0x4ebb, 1}, {0x4ede, 1},
    {0x4ee4, 1}, {0x4f02, 2}, {0x4f12, 2}, {0x512b, 1}, {0x516c, 2}, {0x516e, 2}, {0x52df, 2},
    {0x5342, 2}, {0x5355, 2}, {0x5371, 1}, {0x53f4, 1}, {0x540e, 2}, {0x547d, 1}, {0x56dc, 3},
    {0x5720, 2}, {0x5731, 1}, {0x591d, 1}, {0x5928, 1}, {0x592a, 1}, {0x5974, 1}, {0x5b79, 2},
    {0x5b98, 1}, {0x5bec, 1}, {0x5de7, 1}, {0x5e74, 1}, {0x65e6, 2}, {0x660f, 1}, {0x662e, 1},
    {0x6709, 2}, {0x670a, 2}, {0x6729, 2}, {0x682b, 3}, {0x6b64, 1}, {0x6c35, 2}, {0x6ce9, 1},
    {0x706c, 2}, {0x727a, 2}, {0x7533, 1}, {0x7538, 1}, {0x76e4, 2}, {0x793f, 2}, {0x795e, 2},
    {0x796e, 1}, {0x79d9, 1}, {0x81eb, 1}, {0x81f4, 1}, {0x8ca2, 2}, {0x8cc8, 2}, {0x906a, 1},
    {0x91ac, 1}, {0x91d2, 2}, {0x9806, 1},
}};

using IdeographCodes = std::array<std::uint16_t, LastIdeograph - FirstIdeograph + 1>;

const IdeographCodes& ideographCodes() {
    static const IdeographCodes codes = [] {
        IdeographCodes out{};
        std::uint16_t code = 0x9f02;
        std::size_t gap = 0;
        for (char16_t c = FirstIdeograph; c <= LastIdeograph; ++c) {
            if (c > FirstIdeograph) {
                int step = 1;
                if (gap < IdeographGaps.size() && IdeographGaps[gap].first == c)
                    step += IdeographGaps[gap++].second;
                while (step-- > 0)
                    do
                        ++code;
                    while ((code & 0xff) < 2);
            }
            out[std::size_t(c - FirstIdeograph)] = code;
        }
        return out;
    }();
    return codes;
}

// The sort-key code of a character; 0 when none is made here.
std::uint16_t keyCode(char16_t c) {
    if (c >= 0x20 && c <= 0x7e)
        return AsciiKeyCodes[std::size_t(c - 0x20)];
    if (c >= FirstIdeograph && c <= LastIdeograph)
        return ideographCodes()[std::size_t(c - FirstIdeograph)];
    // Full-width forms sort as the ASCII characters they are wide forms of.
    if (c >= 0xff01 && c <= 0xff5e)
        return AsciiKeyCodes[std::size_t(c - 0xfee0 - 0x20)];
    for (const auto& [character, code] : PunctuationKeyCodes)
        if (character == c)
            return code;
    return 0;
}

void appendBigEndian32(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        s += char((v >> (8 * i)) & 0xff);
}

// One index page as it is laid out before being written.
struct IndexPage {
    int number = 0;
    std::vector<std::string_view> entries; // as written on the page
    std::string_view last;                 // the last leaf entry under the page
    int previous = 0;
    int next = 0;
    int tail = 0; // a node's last child, which has no entry of its own
    int level = 0;
};

void writeIndexPage(PageImage& image, const IndexPage& page, int tdefPage) {
    std::uint8_t* p = image.page(page.number);
    std::memset(p, 0, PageSize);
    p[0] = page.level == 0 ? LeafPage : NodePage;
    p[1] = 0x01;
    put32(p + 4, std::uint32_t(tdefPage));
    put32(p + 12, std::uint32_t(page.previous));
    put32(p + 16, std::uint32_t(page.next));
    put32(p + 20, std::uint32_t(page.tail));
    put16(p + 24, 0); // no prefix shared by the entries
    p[26] = std::uint8_t(page.level);
    int at = 0;
    for (const std::string_view e : page.entries) {
        std::memcpy(p + IndexEntriesStart + at, e.data(), e.size());
        at += int(e.size());
        p[IndexMaskStart + at / 8] |= std::uint8_t(1 << (at % 8));
    }
    put16(p + 2, unsigned(IndexEntrySpace - at));
}

// Splits items into runs whose sizes (as sizeOf counts them) fit a page.
template <typename SizeOf>
std::vector<std::pair<std::size_t, std::size_t>> fillPages(std::size_t count, SizeOf sizeOf) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::size_t start = 0;
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = sizeOf(i);
        if (i > start && used + size > std::size_t(IndexEntrySpace)) {
            runs.emplace_back(start, i);
            start = i;
            used = 0;
        }
        used += size;
    }
    if (count > start)
        runs.emplace_back(start, count);
    return runs;
}

// appendTextKey of an ASCII text (as UTF-8) with keys for every character
// and no trailing space; false, appending nothing, for any other text.
bool appendAsciiTextKey(std::string& key, std::string_view text) {
    if (!text.empty() && text.back() == ' ')
        return false;
    const std::size_t start = key.size();
    key += char(0x7f);
    for (const char ch : text) {
        const auto c = std::uint8_t(ch);
        const std::uint16_t code = c >= 0x20 && c <= 0x7e ? AsciiKeyCodes[c - 0x20] : 0;
        if (code == 0) {
            key.resize(start);
            return false;
        }
        if (code > 0xff)
            key += char(code >> 8);
        key += char(code & 0xff);
    }
    key += char(0x01);
    key += char(0x00);
    return true;
}

} // namespace

qsizetype firstCharacterWithoutKey(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i)
        if (keyCode(text[i].unicode()) == 0)
            return i;
    return -1;
}

void appendTextKey(std::string& key, QStringView text) {
    key += char(0x7f);
    for (const QChar ch : text) {
        const std::uint16_t code = keyCode(ch.unicode());
        if (code > 0xff)
            key += char(code >> 8);
        key += char(code & 0xff);
    }
    key += char(0x01);
    key += char(0x00);
}

void appendLongKey(std::string& key, std::int32_t value) {
    key += char(0x7f);
    appendBigEndian32(key, std::uint32_t(value) ^ 0x80000000u);
}

bool appendValueKey(std::string& key, const Column& c, const EncodedValue& encoded,
                    const CellValue& value) {
    if (encoded.isNull)
        return false;
    key += char(0x7f);
    const auto* little = reinterpret_cast<const std::uint8_t*>(encoded.fixed);
    const int n = encoded.fixedLength;
    switch (c.type) {
    case Byte:
        key += char(little[0]);
        return true;
    case Integer:
    case Long:
    case Money:
        // Big-endian with the sign bit turned over, so that bytes sort as numbers.
        for (int i = n - 1; i >= 0; --i)
            key += char(i == n - 1 ? little[i] ^ 0x80 : little[i]);
        return true;
    case Float:
    case Double:
    case DateTime: {
        // Negative numbers with every bit turned over, the others their sign bit.
        const bool negative = little[n - 1] & 0x80;
        for (int i = n - 1; i >= 0; --i)
            key += char(negative ? ~little[i] : i == n - 1 ? little[i] ^ 0x80 : little[i]);
        return true;
    }
    case Text: {
        key.pop_back();
        if (value.kind == CellValue::Kind::Text && appendAsciiTextKey(key, value.bytes))
            return true;
        const QString text =
            value.kind == CellValue::Kind::Text
                ? QString::fromUtf8(value.bytes.data(), qsizetype(value.bytes.size()))
                : cellQText(value);
        if (text.endsWith(u' ') || firstCharacterWithoutKey(text) >= 0)
            return false;
        appendTextKey(key, text);
        return true;
    }
    default:
        return false;
    }
}

void appendRowPointer(std::string& entry, int page, int row) {
    entry += char((page >> 16) & 0xff);
    entry += char((page >> 8) & 0xff);
    entry += char(page & 0xff);
    entry += char(row);
}

std::vector<std::string> leafEntries(const std::uint8_t* p) {
    const int prefixLength = int(get16(p + 24));
    std::vector<std::string> entries;
    int from = 0;
    for (int bit = 0; bit < (IndexEntriesStart - IndexMaskStart) * 8; ++bit) {
        if (!(p[IndexMaskStart + bit / 8] & (1 << (bit % 8))))
            continue;
        std::string e(reinterpret_cast<const char*>(p + IndexEntriesStart + from),
                      std::size_t(bit - from));
        if (!entries.empty())
            e.insert(0, entries.front(), 0, std::size_t(prefixLength));
        entries.push_back(std::move(e));
        from = bit;
    }
    return entries;
}

void writeIndexTree(PageImage& image, int rootPage, int tdefPage,
                    const std::vector<std::string_view>& entries, std::vector<int>& newPages) {
    // The leaves, linked to each other from first to last.
    std::vector<IndexPage> level;
    for (const auto& [from, to] :
         fillPages(entries.size(), [&](std::size_t i) { return entries[i].size(); })) {
        IndexPage leaf;
        leaf.entries.assign(entries.begin() + std::ptrdiff_t(from),
                            entries.begin() + std::ptrdiff_t(to));
        leaf.last = leaf.entries.back();
        level.push_back(std::move(leaf));
    }
    if (level.size() <= 1) {
        IndexPage root = level.empty() ? IndexPage{} : level.front();
        root.number = rootPage;
        writeIndexPage(image, root, tdefPage);
        return;
    }
    auto number = [&](std::vector<IndexPage>& pages) {
        for (IndexPage& page : pages) {
            page.number = image.allocate();
            newPages.push_back(page.number);
        }
    };
    auto link = [](std::vector<IndexPage>& pages, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            pages[i].previous = i > from ? pages[i - 1].number : 0;
            pages[i].next = i + 1 < to ? pages[i + 1].number : 0;
        }
    };
    number(level);
    link(level, 0, level.size());
    std::deque<std::string> nodeEntries; // what node pages point into
    // Each node page holds an entry per child but the last: the child's last
    // leaf entry and the child's page. Its last child is its tail. Node
    // pages are linked only to those of the same parent.
    for (int height = 1;; ++height) {
        std::vector<std::string_view> childEntries;
        for (const IndexPage& child : level) {
            std::string& e = nodeEntries.emplace_back(child.last);
            appendBigEndian32(e, std::uint32_t(child.number));
            childEntries.push_back(e);
        }
        auto runs =
            fillPages(childEntries.size(), [&](std::size_t i) { return childEntries[i].size(); });
        // A node of one child would be that child's page over again.
        if (runs.size() > 1 && runs.back().second - runs.back().first == 1) {
            --runs[runs.size() - 2].second;
            --runs.back().first;
        }
        std::vector<IndexPage> parents;
        for (const auto& [from, to] : runs) {
            IndexPage node;
            node.level = height;
            node.entries.assign(childEntries.begin() + std::ptrdiff_t(from),
                                childEntries.begin() + std::ptrdiff_t(to) - 1);
            node.tail = level[to - 1].number;
            node.last = level[to - 1].last;
            if (height > 1)
                link(level, from, to);
            parents.push_back(std::move(node));
        }
        for (const IndexPage& page : level)
            writeIndexPage(image, page, tdefPage);
        if (parents.size() == 1) {
            parents.front().number = rootPage;
            writeIndexPage(image, parents.front(), tdefPage);
            return;
        }
        number(parents);
        level = std::move(parents);
    }
}

} // namespace morvane::engine::jet
