#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace morvane {

class Prompt;
class TableView;

// What fileContainsText says of a file.
namespace textsearch {
constexpr int NotFound = -1;
constexpr int CannotRead = -2;
constexpr int NoFile = -3;
constexpr int TooShort = -4; // not more bytes than the text has characters
} // namespace textsearch

// The text as 16-bit characters, low byte first: how word processors keep
// text in DOC files, and what fileContainsText looks for.
QByteArray utf16leBytes(const QString& text);

// Looks for the text as 16-bit characters, low byte first, at every byte
// offset of the file, byte for byte (letter case and character width count).
// The 1-based byte position of the first match, or a code of textsearch.
// Was FileContainsText.
int fileContainsText(const QString& path, const QString& text);

// Marks the shown records (marks[row] = 1, indexed by grid row) that have a
// DOC file containing the word among their linked files, and returns how many
// there are. Only records whose cell in the pressed column is not blank take
// part; a record's files are those whose names begin with its identifier (the
// text of column 1) and "_", so record 1 never takes the files of record 12.
// 0 without a linked-file folder.
// Was SearchRecordDocuments.
int searchRecordDocuments(TableView& browser, const QString& word, std::vector<int>& marks);

// "检索 文件全文" with the word the user typed: searches, tells the user how many
// records were found and, unless none or all were, keeps only those rows,
// numbered again. Nothing (and no message) for a blank word; otherwise the
// number found.
std::optional<int> searchDocuments(TableView& browser, const QString& typedWord, Prompt& prompt);

// "检测文件字段": every cell of a file field of the shown rows whose claimed
// file count differs from the record's files of that field in the
// linked-file folder is rewritten (" " for none, else the count and " 个文件"),
// a blank cell of a record that does have files included;
// the database is not changed. Tells the user how many cells differed and
// returns that number; nothing without record rows or without a linked-file
// folder.
std::optional<int> checkFileFields(TableView& browser, Prompt& prompt);

} // namespace morvane
