#include "grid/rowindex.h"

#include <gtest/gtest.h>

using morvane::RowIndex;

namespace {

const char* entry(std::size_t i) {
    return reinterpret_cast<const char*>(i * 8 + 8);
}

} // namespace

// The index keeps every entry in its place as it grows past the size from
// which it has a mapping of its own, and as rows are removed and cut off.
TEST(RowIndex, KeepsItsEntriesAcrossEveryWayOfGrowing) {
    RowIndex index(2, nullptr);
    constexpr std::size_t Count = 600000;
    for (std::size_t i = 0; i < Count; ++i)
        index.push_back(entry(i));
    ASSERT_EQ(index.size(), Count + 2);
    EXPECT_EQ(index[0], nullptr);
    for (std::size_t i = 0; i < Count; ++i)
        ASSERT_EQ(index[i + 2], entry(i)) << i;
    index.erase(index.begin() + 2);
    index.erase(index.end() - 1);
    ASSERT_EQ(index.size(), Count);
    EXPECT_EQ(index[2], entry(1));
    EXPECT_EQ(index[Count - 1], entry(Count - 2));
    index.resize(10);
    index.resize(2000000, entry(7));
    EXPECT_EQ(index[9], entry(8));
    EXPECT_EQ(index[10], entry(7));
    EXPECT_EQ(index[1999999], entry(7));
}
