// The map of a Stata 118 file whose long strings (strL) ReadStat wrote.
//
// ReadStat of this system reckons the offsets after the long strings as if
// that section were empty, so readers find no value labels and no end. The
// section is read back here to its end, and the three offsets after it are
// moved by what it really holds.

#include "exchange/labelledparts.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace morvane::labelled {

namespace {

constexpr std::string_view EmptyStrls = "<strls></strls>";
// Entries of the map from 0: the long strings' section, then the value
// labels, the closing tag and the end of the file.
constexpr int StrlsEntry = 10, FirstAfterStrls = 11, MapEntries = 14;

bool readAt(int fd, uint64_t offset, void* data, size_t size) {
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd, at, size, off_t(offset));
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

bool tagAt(int fd, uint64_t offset, std::string_view tag) {
    char text[32];
    return tag.size() <= sizeof text && readAt(fd, offset, text, tag.size()) &&
           std::string_view(text, tag.size()) == tag;
}

// Where the map starts: after the header, whose label and time stamp are
// read by their lengths, so that no text in them is taken for a tag.
bool mapOffset(int fd, uint64_t& offset) {
    constexpr std::string_view labelTag = "<label>";
    char head[512];
    if (!readAt(fd, 0, head, 160))
        return false;
    const std::string_view start(head, 160);
    const size_t label = start.find(labelTag);
    if (label == std::string_view::npos)
        return false;
    uint16_t labelBytes = 0;
    uint64_t at = label + labelTag.size();
    if (!readAt(fd, at, &labelBytes, 2))
        return false;
    at += 2 + labelBytes;
    if (!tagAt(fd, at, "</label><timestamp>"))
        return false;
    at += 19;
    unsigned char stampBytes = 0;
    if (!readAt(fd, at, &stampBytes, 1))
        return false;
    at += 1 + stampBytes;
    if (!tagAt(fd, at, "</timestamp></header><map>"))
        return false;
    offset = at + 26;
    return true;
}

} // namespace

bool mendDtaMap(int fd) {
    uint64_t mapAt = 0;
    if (!mapOffset(fd, mapAt))
        return false;
    std::array<uint64_t, MapEntries> map{};
    if (!readAt(fd, mapAt, map.data(), sizeof map))
        return false;
    uint64_t at = map[StrlsEntry];
    if (!tagAt(fd, at, "<strls>"))
        return false;
    at += 7;
    // Each long string: "GSO", its variable (4 bytes) and observation (8),
    // its kind (1), its length (4) and its bytes.
    for (;;) {
        char gso[20];
        if (!readAt(fd, at, gso, 3))
            return false;
        if (std::string_view(gso, 3) != "GSO")
            break;
        if (!readAt(fd, at, gso, sizeof gso))
            return false;
        uint32_t length = 0;
        std::memcpy(&length, gso + 16, 4);
        at += sizeof gso + length;
    }
    if (!tagAt(fd, at, "</strls>"))
        return false;
    const uint64_t end = at + 8;
    const uint64_t reckoned = map[StrlsEntry] + EmptyStrls.size();
    if (map[FirstAfterStrls] != reckoned && map[FirstAfterStrls] != end)
        return false;
    const uint64_t shift = end - map[FirstAfterStrls];
    for (int k = FirstAfterStrls; k < MapEntries; ++k)
        map[k] += shift;
    if (!tagAt(fd, map[FirstAfterStrls], "<value_labels>"))
        return false;
    const size_t tail = sizeof(uint64_t) * (MapEntries - FirstAfterStrls);
    return ::pwrite(fd, map.data() + FirstAfterStrls, tail,
                    off_t(mapAt + sizeof(uint64_t) * FirstAfterStrls)) == ssize_t(tail);
}

} // namespace morvane::labelled
