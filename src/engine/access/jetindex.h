#pragma once

// Index keys and index pages of a Jet 4 file: the sort keys Access makes of
// texts in its "General" order, and the B-tree of pages an index keeps its
// entries in.

#include "engine/access/jetformat.h"

#include <QStringView>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::engine::jet {

// The first character of text whose sort key is not made here; -1 when every
// one has a key. Keys are made for the printable ASCII characters other than
// the apostrophe and the hyphen (whose keys take a second part), for the CJK
// unified ideographs U+4E00 to U+9FA5, their full-width ASCII forms and the
// common Chinese punctuation.
qsizetype firstCharacterWithoutKey(QStringView text);

// Appends the index key of a text value (which firstCharacterWithoutKey
// accepts) in ascending order: the start flag, the character codes, the end.
void appendTextKey(std::string& key, QStringView text);

// Appends the index key of a Long value in ascending order.
void appendLongKey(std::string& key, std::int32_t value);

// Appends the ascending index key of a value as column c stores it (its
// encoded form, and the text of Text values); false when no key is made
// here: a null, a text with a character firstCharacterWithoutKey refuses or
// trailing spaces (which Access leaves out of keys), a type that is not
// indexed.
bool appendValueKey(std::string& key, const Column& c, const EncodedValue& encoded,
                    const CellValue& value);

// The page and row an index entry points to, as it ends the entry.
void appendRowPointer(std::string& entry, int page, int row);

// The entries of an index page that is its index's only page (a leaf root).
std::vector<std::string> leafEntries(const std::uint8_t* page);

// Lays an index out over pages: entries (sorted, whole) fill leaf pages, and
// node pages above them lead to the leaves, up to one page, which goes to
// rootPage. Pages beyond the root come from image and are added to newPages.
void writeIndexTree(PageImage& image, int rootPage, int tdefPage,
                    const std::vector<std::string_view>& entries, std::vector<int>& newPages);

} // namespace morvane::engine::jet
