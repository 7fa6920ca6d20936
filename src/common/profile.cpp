#include "common/profile.h"

#include "common/gbk.h"
#include "common/regularfile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>
#include <optional>
#include <vector>

namespace morvane::profile {

namespace {

// How long a write waits while other processes write the same file, and how
// often it looks whether they are done; a write takes milliseconds.
constexpr int LockTimeoutMs = 5000;
constexpr int LockRetryMs = 5;

// The texts of a file: GBK, as the program writes them, or UTF-8 in a file
// that starts with the UTF-8 byte-order mark (a file a text editor saved so).
// Such a file is read and written in UTF-8 and keeps its mark.
struct Encoding {
    bool utf8 = false;
    qsizetype start = 0; // offset of the first line, after the mark

    static Encoding of(QByteArrayView bytes) {
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return {true, 3};
        return {};
    }

    QString decode(QByteArrayView bytes) const {
        return utf8 ? QString::fromUtf8(bytes) : gbk::decode(bytes);
    }

    // Nothing when the text has a character the file cannot hold.
    std::optional<QByteArray> encode(QStringView text) const {
        if (utf8)
            return text.isValidUtf16() ? std::optional(text.toUtf8()) : std::nullopt;
        bool ok = false;
        QByteArray bytes = gbk::encode(text, &ok);
        return ok ? std::optional(bytes) : std::nullopt;
    }
};

struct Line {
    qsizetype begin; // offset of the first byte
    qsizetype end;   // offset after the last byte, line break excluded
    qsizetype next;  // offset of the next line
};

// Lines end with CR LF, LF or a CR alone.
std::vector<Line> splitLines(const QByteArray& bytes, qsizetype start) {
    std::vector<Line> lines;
    qsizetype pos = start;
    const qsizetype n = bytes.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        qsizetype next = end;
        if (next < n)
            next += bytes[next] == '\r' && next + 1 < n && bytes[next + 1] == '\n' ? 2 : 1;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

QByteArrayView trimmed(QByteArrayView v) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!v.isEmpty() && blank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && blank(v.back()))
        v.chop(1);
    return v;
}

// Section and key names asked for are trimmed like the names on disk.
QStringView trimmedName(QStringView v) {
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!v.isEmpty() && blank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && blank(v.back()))
        v.chop(1);
    return v;
}

bool sameName(const Encoding& encoding, QByteArrayView onDisk, QStringView wanted) {
    return encoding.decode(onDisk).compare(wanted, Qt::CaseInsensitive) == 0;
}

// The section name of a header line, or nothing for other lines.
std::optional<QByteArrayView> sectionName(QByteArrayView line) {
    line = trimmed(line);
    if (line.isEmpty() || line.front() != '[')
        return std::nullopt;
    line = line.sliced(1);
    // The name runs to the last "]": it may hold "]" itself.
    qsizetype close = line.lastIndexOf(']');
    if (close >= 0)
        line = line.first(close);
    return trimmed(line);
}

struct KeyLine {
    QByteArrayView key;
    QByteArrayView value;
};

std::optional<KeyLine> keyLine(QByteArrayView line) {
    qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    return KeyLine{trimmed(line.first(eq)), trimmed(line.sliced(eq + 1))};
}

struct Found {
    qsizetype sectionLine = -1; // index of the section header line
    qsizetype keyLine = -1;     // index of the key's line
    qsizetype lastEntry = -1;   // last non-blank line of the section
    QByteArrayView value;
};

// A section that appears more than once (as a name holding "]" once ended up)
// is searched as one; a new key goes to its first appearance.
Found find(const QByteArray& bytes, const std::vector<Line>& lines, const Encoding& encoding,
           QStringView section, QStringView key) {
    Found f;
    bool inSection = false;
    bool inFirst = false;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        QByteArrayView line(bytes.constData() + lines[i].begin, lines[i].end - lines[i].begin);
        if (auto name = sectionName(line)) {
            inSection = sameName(encoding, *name, section);
            inFirst = inSection && f.sectionLine < 0;
            if (inFirst) {
                f.sectionLine = i;
                f.lastEntry = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (inFirst && !trimmed(line).isEmpty())
            f.lastEntry = i;
        if (auto kv = keyLine(line); kv && sameName(encoding, kv->key, key)) {
            f.keyLine = i;
            f.value = kv->value;
            return f;
        }
    }
    return f;
}

QByteArrayView unquoted(QByteArrayView v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.sliced(1, v.size() - 2);
    return v;
}

// Only a regular file is read: a FIFO or a device at the path would make every
// read wait or run without end.
Result<QByteArray> readFile(const QString& path) {
    return readRegularFile(path);
}

struct RawValue {
    QByteArray bytes;
    Encoding encoding;
};

} // namespace

// What a file held when it was read, taken apart into lines.
struct File::Contents {
    QByteArray bytes;
    Encoding encoding;
    std::vector<Line> lines;

    std::optional<RawValue> rawValue(QStringView section, QStringView key) const {
        Found f = find(bytes, lines, encoding, trimmedName(section), trimmedName(key));
        if (f.keyLine < 0)
            return std::nullopt;
        return RawValue{unquoted(f.value).toByteArray(), encoding};
    }
};

File::File(const QString& path) {
    if (auto bytes = readFile(path))
        *this = fromBytes(*bytes);
}

File File::fromBytes(const QByteArray& bytes) {
    auto contents = std::make_shared<Contents>();
    contents->bytes = bytes;
    contents->encoding = Encoding::of(contents->bytes);
    contents->lines = splitLines(contents->bytes, contents->encoding.start);
    File file;
    file.contents_ = std::move(contents);
    return file;
}

namespace {

// The text cut to the bytes it takes in GBK, a character cut in two dropped.
QString cutToGbkBytes(const QString& text, int maxBytes) {
    QByteArray bytes = gbk::encode(text);
    if (bytes.size() <= maxBytes)
        return text;
    bytes.truncate(maxBytes);
    return gbk::decode(bytes);
}

// Ends the last line of a file that lacks a line break, so that a line can
// follow; a lone carriage return at the end only gets its line feed.
void endLastLine(QByteArray& bytes, qsizetype start) {
    if (bytes.size() <= start || bytes.endsWith('\n'))
        return;
    bytes += bytes.endsWith('\r') ? "\n" : "\r\n";
}

bool hasLineBreak(QStringView s) {
    return s.contains(u'\n') || s.contains(u'\r');
}

} // namespace

QString File::readString(QStringView section, QStringView key, const QString& defaultValue,
                         int bufferSize) const {
    if (bufferSize <= 0)
        return {};
    const int limit = bufferSize - 1;
    auto value = contents_ ? contents_->rawValue(section, key) : std::nullopt;
    if (!value)
        return cutToGbkBytes(defaultValue, limit);
    // The limit counts bytes in the program's code page, whatever the file holds.
    if (value->encoding.utf8)
        return cutToGbkBytes(value->encoding.decode(value->bytes), limit);
    return gbk::decode(QByteArrayView(value->bytes).first(qMin(value->bytes.size(), limit)));
}

qint64 File::readInt(QStringView section, QStringView key, qint64 defaultValue) const {
    auto value = contents_ ? contents_->rawValue(section, key) : std::nullopt;
    if (!value)
        return defaultValue;
    QByteArrayView v = value->bytes;
    bool negative = false;
    if (!v.isEmpty() && v.front() == '-') {
        negative = true;
        v = v.sliced(1);
    }
    qint64 n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            break;
        if (n > (qint64(1) << 40))
            break; // far outside any value the program stores
        n = n * 10 + (c - '0');
    }
    return negative ? -n : n;
}

QString readString(const QString& path, QStringView section, QStringView key,
                   const QString& defaultValue, int bufferSize) {
    return File(path).readString(section, key, defaultValue, bufferSize);
}

qint64 readInt(const QString& path, QStringView section, QStringView key, qint64 defaultValue) {
    return File(path).readInt(section, key, defaultValue);
}

namespace {

// Whether key=value can be written into section and read back as it was.
bool writableEntry(QStringView section, QStringView key, QStringView value) {
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) || section.isEmpty() ||
        key.isEmpty())
        return false;
    // A key is read up to the first "=", and a line starting with "[" is a
    // section: such a key could never be found again.
    return !key.contains(u'=') && !key.startsWith(u'[');
}

// Puts key=value into section of the file's bytes: replaces the key's line,
// or adds it after the section's last entry, or adds the section at the end.
// False, and the bytes unchanged, when a text cannot be encoded.
bool putEntry(QByteArray& bytes, const Encoding& encoding, QStringView section, QStringView key,
              QStringView value) {
    const auto sectionBytes = encoding.encode(section);
    const auto keyBytes = encoding.encode(key);
    const auto valueBytes = encoding.encode(value);
    if (!sectionBytes || !keyBytes || !valueBytes)
        return false;
    const QByteArray entry = *keyBytes + '=' + *valueBytes + "\r\n";
    auto lines = splitLines(bytes, encoding.start);
    Found f = find(bytes, lines, encoding, section, key);
    QByteArray out;
    if (f.keyLine >= 0) {
        const Line& l = lines[f.keyLine];
        out = bytes.first(l.begin) + entry + bytes.sliced(l.next);
    } else if (f.sectionLine >= 0) {
        const Line& l = lines[f.lastEntry];
        QByteArray head = bytes.first(l.next);
        if (l.next == bytes.size())
            endLastLine(head, encoding.start);
        out = head + entry + bytes.sliced(l.next);
    } else {
        out = bytes;
        endLastLine(out, encoding.start);
        out += '[' + *sectionBytes + "]\r\n" + entry;
    }
    bytes = std::move(out);
    return true;
}

} // namespace

bool writeString(const QString& path, QStringView section, QStringView key, QStringView value) {
    return writeStrings(path, section, {{key.toString(), value.toString()}}) == 1;
}

namespace {

QList<std::pair<QStringView, QStringView>>
writableEntries(QStringView section, const QList<std::pair<QString, QString>>& entries) {
    QList<std::pair<QStringView, QStringView>> wanted;
    for (const auto& [key, value] : entries) {
        const QStringView k = trimmedName(key);
        if (writableEntry(section, k, value))
            wanted.append({k, value});
    }
    return wanted;
}

int putEntries(QByteArray& bytes, QStringView section,
               const QList<std::pair<QStringView, QStringView>>& wanted) {
    const Encoding encoding = Encoding::of(bytes);
    int written = 0;
    for (const auto& [key, value] : wanted)
        written += putEntry(bytes, encoding, section, key, value) ? 1 : 0;
    return written;
}

} // namespace

int putStrings(QByteArray& bytes, QStringView section,
               const QList<std::pair<QString, QString>>& entries) {
    section = trimmedName(section);
    return putEntries(bytes, section, writableEntries(section, entries));
}

int writeStrings(const QString& path, QStringView section,
                 const QList<std::pair<QString, QString>>& entries) {
    section = trimmedName(section);
    const auto wanted = writableEntries(section, entries);
    if (wanted.isEmpty())
        return 0;

    // Reading, changing and replacing the file is one step for every process
    // that writes it. The lock is a file of its own: the file itself is
    // replaced by the write. A lock left by a process that died is taken over.
    // (QLockFile's own waiting doubles its pauses, so a writer among several
    // busy ones may sleep through every moment the lock is free.)
    QLockFile lock(path + QStringLiteral(".lock"));
    const QDeadlineTimer deadline(LockTimeoutMs);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return 0;
        QThread::msleep(LockRetryMs);
    }

    QByteArray bytes;
    if (QFile::exists(path)) {
        auto existing = readFile(path);
        if (!existing)
            return 0;
        bytes = *existing;
    }
    const int written = putEntries(bytes, section, wanted);
    if (written == 0)
        return 0;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return 0;
    }
    return file.commit() ? written : 0;
}

} // namespace morvane::profile

namespace morvane {

int nulTerminatedLength(QStringView text) {
    qsizetype nul = text.indexOf(QChar(u'\0'));
    return int(nul < 0 ? text.size() : nul);
}

} // namespace morvane
