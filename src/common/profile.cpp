#include "common/profile.h"

#include "common/gbk.h"

#include <QFile>
#include <QSaveFile>
#include <optional>
#include <vector>

namespace morvane::profile {

namespace {

struct Line {
    qsizetype begin; // offset of the first byte
    qsizetype end;   // offset after the last byte, line break excluded
    qsizetype next;  // offset of the next line
};

std::vector<Line> splitLines(const QByteArray& bytes) {
    std::vector<Line> lines;
    qsizetype pos = 0;
    const qsizetype n = bytes.size();
    while (pos < n) {
        qsizetype eol = bytes.indexOf('\n', pos);
        qsizetype next = eol < 0 ? n : eol + 1;
        qsizetype end = eol < 0 ? n : eol;
        if (end > pos && bytes[end - 1] == '\r')
            --end;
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

bool sameName(QByteArrayView onDisk, QStringView wanted) {
    return gbk::decode(onDisk).compare(wanted, Qt::CaseInsensitive) == 0;
}

// The section name of a header line, or nothing for other lines.
std::optional<QByteArrayView> sectionName(QByteArrayView line) {
    line = trimmed(line);
    if (line.isEmpty() || line.front() != '[')
        return std::nullopt;
    line = line.sliced(1);
    qsizetype close = line.indexOf(']');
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

Found find(const QByteArray& bytes, const std::vector<Line>& lines, QStringView section,
           QStringView key) {
    Found f;
    bool inSection = false;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        QByteArrayView line(bytes.constData() + lines[i].begin, lines[i].end - lines[i].begin);
        if (auto name = sectionName(line)) {
            if (inSection)
                break;
            inSection = sameName(*name, section);
            if (inSection) {
                f.sectionLine = i;
                f.lastEntry = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!trimmed(line).isEmpty())
            f.lastEntry = i;
        if (auto kv = keyLine(line); kv && sameName(kv->key, key)) {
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

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::optional<QByteArray> readRawValue(const QString& path, QStringView section, QStringView key) {
    auto bytes = readFile(path);
    if (!bytes)
        return std::nullopt;
    auto lines = splitLines(*bytes);
    Found f = find(*bytes, lines, trimmedName(section), trimmedName(key));
    if (f.keyLine < 0)
        return std::nullopt;
    return unquoted(f.value).toByteArray();
}

// Ends the last line of a file that lacks a line break, so that a line can
// follow; a lone carriage return at the end only gets its line feed.
void endLastLine(QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.endsWith('\n'))
        return;
    bytes += bytes.endsWith('\r') ? "\n" : "\r\n";
}

bool hasLineBreak(QStringView s) {
    return s.contains(u'\n') || s.contains(u'\r');
}

} // namespace

QString readString(const QString& path, QStringView section, QStringView key,
                   const QString& defaultValue, int bufferSize) {
    if (bufferSize <= 0)
        return {};
    QByteArray raw;
    if (auto value = readRawValue(path, section, key))
        raw = *value;
    else
        raw = gbk::encode(defaultValue);
    if (raw.size() > bufferSize - 1)
        raw.truncate(bufferSize - 1);
    return gbk::decode(raw);
}

qint64 readInt(const QString& path, QStringView section, QStringView key, qint64 defaultValue) {
    auto value = readRawValue(path, section, key);
    if (!value)
        return defaultValue;
    QByteArrayView v = *value;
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

bool writeString(const QString& path, QStringView section, QStringView key, QStringView value) {
    section = trimmedName(section);
    key = trimmedName(key);
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) || section.isEmpty() ||
        key.isEmpty())
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    const QByteArray sectionBytes = gbk::encode(section, &ok1);
    const QByteArray keyBytes = gbk::encode(key, &ok2);
    const QByteArray valueBytes = gbk::encode(value, &ok3);
    if (!ok1 || !ok2 || !ok3)
        return false;

    QByteArray bytes;
    if (QFile::exists(path)) {
        auto existing = readFile(path);
        if (!existing)
            return false;
        bytes = *existing;
    }
    const QByteArray entry = keyBytes + '=' + valueBytes + "\r\n";
    auto lines = splitLines(bytes);
    Found f = find(bytes, lines, section, key);
    QByteArray out;
    if (f.keyLine >= 0) {
        const Line& l = lines[f.keyLine];
        out = bytes.first(l.begin) + entry + bytes.sliced(l.next);
    } else if (f.sectionLine >= 0) {
        const Line& l = lines[f.lastEntry];
        QByteArray head = bytes.first(l.next);
        endLastLine(head);
        out = head + entry + bytes.sliced(l.next);
    } else {
        out = bytes;
        endLastLine(out);
        out += '[' + sectionBytes + "]\r\n" + entry;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(out) != out.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace morvane::profile
