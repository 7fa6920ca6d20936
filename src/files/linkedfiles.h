#pragma once

#include <QString>
#include <QStringList>

namespace morvane {

// Linked files: a file field stores how many files a record has; the files
// live in the table's linked-file folder under names made of the record's
// identifier, "_", the field's name, "_", a number and the file's own
// extension (12_ECG_0.jpg, 12_ECG_1.doc).

// The ten kinds of linked files, lower case without the dot, in the order the
// input form's pattern lists them.
const QStringList& linkedFileExtensions();

// The pattern of a record's files of one field: for each kind,
// identifier + "_" + field + "*." + extension, joined by ";"
// ("A001_photo*.jpg;A001_photo*.jpeg;...;A001_photo*.hltpsg").
QString recordFilePattern(const QString& identifier, const QString& field);

// True when a file name matches one of the ";"-separated patterns, ignoring
// letter case. "*" stands for any run of characters, "?" for one; "*.*"
// matches every name, with or without a dot.
bool matchesFilePattern(const QString& name, const QString& patterns);

// The names (without folder) of the files in a folder that match the
// patterns, sorted ignoring case, as the viewer's file list shows them. Empty
// when the folder does not exist (*folderFound, when given, then false).
QStringList matchingFiles(const QString& folder, const QString& patterns,
                          bool* folderFound = nullptr);

// A record's linked files: the names in the folder that begin with the
// identifier and "_" (ignoring case; the identifier is taken literally, never
// as a pattern) and match the patterns. For the document search
// linkedFiles(folder, id, "*.doc"), for one field
// linkedFiles(folder, id, id + "_" + field + "*.*").
QStringList linkedFiles(const QString& folder, const QString& identifier, const QString& patterns);
// The same from a listing matchingFiles made once, for many records: the
// names that begin with the identifier and "_", found by halving the sorted
// listing rather than reading all of it.
QStringList linkedFiles(const QStringList& listing, const QString& identifier);

// The text a file field stores for n linked files: the number and " 个文件",
// or a single space for none.
QString fileCountText(qsizetype n);
// The count a file field's text claims: the leading number of the first two
// characters of the trimmed text (so 1 to 99 are recognised), 0 for an empty,
// blank or non-numeric text. Rounded to a whole number.
int fileCountFromText(const QString& text);

} // namespace morvane
