#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <utility>

namespace morvane::profile {

// A reader and writer of INI ("private profile") files that behaves like the
// Windows private-profile functions the program's files were made with:
// - the bytes on disk are GBK (see common/gbk: characters GBK lacks in their
//   GB18030 form); a file that starts with the UTF-8 byte-order mark is read
//   and written as UTF-8 instead; lines end with CR LF when written, and CR LF,
//   LF or a CR alone when read;
// - sections and keys are found ignoring letter case; lines before the first
//   section and lines without "=" are ignored; a section name runs to the last
//   "]" of its line; a section that appears twice is searched as one;
// - spaces and tabs around sections, keys and values are dropped (in the file
//   and in the names asked for), and one pair of matching quotes around a value
//   is removed;
// - a read copies at most bufferSize - 1 bytes of the value in GBK (possibly
//   cutting a character; the cut piece is dropped);
// - a write creates the file and the section when needed, replaces the key's
//   line when it exists and keeps every other line byte for byte. Writes from
//   several processes to one file take turns (a lock file beside it, its name
//   followed by ".lock"), so none is lost.

// A file read once for many lookups (a missing or unreadable file reads as
// empty). Each lookup follows the rules of readString and readInt below.
class File {
public:
    explicit File(const QString& path);
    // The same lookups in the bytes a file would hold (kept elsewhere than in
    // a file of their own).
    static File fromBytes(const QByteArray& bytes);
    QString readString(QStringView section, QStringView key, const QString& defaultValue,
                       int bufferSize) const;
    qint64 readInt(QStringView section, QStringView key, qint64 defaultValue) const;

private:
    File() = default;
    struct Contents;
    std::shared_ptr<const Contents> contents_;
};

// Returns the value of key in section, or defaultValue when the file, section or
// key is missing. An empty value reads as empty, not as the default. The
// default is cut to the buffer like a read value.
QString readString(const QString& path, QStringView section, QStringView key,
                   const QString& defaultValue, int bufferSize);

// Returns the leading decimal integer of the value (optional minus sign), 0 when
// the value does not start with one, or defaultValue when the key is missing.
qint64 readInt(const QString& path, QStringView section, QStringView key, qint64 defaultValue);

// Writes key=value into section. Returns false and leaves the file as it was when
// a text has a character the file cannot hold, contains a line break, the key
// holds "=" or starts with "[" (it could not be read back), another process
// kept the file locked for seconds, or the file (or its lock beside it) cannot
// be written.
bool writeString(const QString& path, QStringView section, QStringView key, QStringView value);

// Writes several key=value entries into section in one step: the file is
// locked, read, changed and replaced once. Entries that writeString would
// refuse are left out. Returns how many were written; 0, and the file as it
// was, when it cannot be written at all.
int writeStrings(const QString& path, QStringView section,
                 const QList<std::pair<QString, QString>>& entries);

// What writeStrings does to the file's bytes, done to bytes kept elsewhere:
// the same entries left out, the same bytes written. Returns how many were
// put; bytes stay as they were when none was.
int putStrings(QByteArray& bytes, QStringView section,
               const QList<std::pair<QString, QString>>& entries);

} // namespace morvane::profile

namespace morvane {

// Number of characters before the first NUL, or the whole length: what a
// fixed-size buffer filled by a profile read holds as its text.
int nulTerminatedLength(QStringView text);

} // namespace morvane
