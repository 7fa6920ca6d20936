#include "common/gbk.h"

#include <array>
#include <iconv.h>
#include <memory>

namespace morvane::gbk {

namespace {

// iconv descriptors are costly to open; each thread keeps one per direction.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of the input as one piece. Returns the number of bytes
    // written, or -1 when any of it has no form in the target.
    qsizetype convert(const void* input, size_t inBytes, void* output, size_t outSize) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            return -1;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr); // reset shift state
        char* in = const_cast<char*>(static_cast<const char*>(input));
        char* out = static_cast<char*>(output);
        size_t outLeft = outSize;
        if (iconv(cd_, &in, &inBytes, &out, &outLeft) == size_t(-1) || inBytes != 0)
            return -1;
        return qsizetype(outSize - outLeft);
    }

private:
    iconv_t cd_;
};

Converter& toGbk() {
    thread_local Converter c("GBK", "UTF-16LE");
    return c;
}

Converter& toGb18030() {
    thread_local Converter c("GB18030", "UTF-16LE");
    return c;
}

Converter& fromGbk() {
    thread_local Converter c("UTF-16LE", "GBK");
    return c;
}

Converter& fromGb18030() {
    thread_local Converter c("UTF-16LE", "GB18030");
    return c;
}

bool isLeadByte(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}

// The second and fourth bytes of a GB18030 four-byte form; never a GBK trail byte.
bool isFormDigit(unsigned char b) {
    return b >= 0x30 && b <= 0x39;
}

} // namespace

QByteArray encode(QStringView text, bool* ok) {
    bool good = true;
    QByteArray out;
    out.reserve(text.size() * 2);
    const char16_t* chars = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = chars[i];
        // Plain ASCII needs no conversion; most settings and names are mostly ASCII.
        if (c < 0x80) {
            out.append(char(c));
            ++i;
            continue;
        }
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(chars[i + 1])) {
            units = 2;
        } else if (QChar::isSurrogate(c)) {
            // Half of a pair without its other half is no character at all.
            good = false;
            ++i;
            continue;
        }
        char buf[8];
        const size_t inBytes = size_t(units) * sizeof(char16_t);
        qsizetype len = toGbk().convert(chars + i, inBytes, buf, sizeof buf);
        if (len < 0)
            len = toGb18030().convert(chars + i, inBytes, buf, sizeof buf);
        if (len < 0)
            good = false;
        else
            out.append(buf, len);
        i += units;
    }
    if (ok)
        *ok = good;
    return out;
}

QString decode(QByteArrayView bytes, bool* ok) {
    bool good = true;
    QString out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = data[i];
        if (b < 0x80) {
            out.append(QChar(b));
            ++i;
            continue;
        }
        // How many bytes the character starting here takes: 0x80 (the euro
        // sign) and 0xFF one, a lead byte two, or four when a digit follows it
        // (GB18030's form of a character GBK lacks).
        const qsizetype left = n - i;
        qsizetype len = 1;
        bool cutOff = false;
        if (isLeadByte(b)) {
            if (left == 1) {
                cutOff = true;
            } else if (isFormDigit(data[i + 1])) {
                len = 4;
                cutOff = left == 2 || (left == 3 && isLeadByte(data[i + 2]));
            } else {
                len = 2;
            }
        }
        if (cutOff) {
            good = false;
            break; // a character whose last bytes were cut off
        }
        char16_t buf[4];
        qsizetype written = -1;
        if (len <= left) {
            if (len < 4)
                written = fromGbk().convert(data + i, size_t(len), buf, sizeof buf);
            if (written < 0 && len > 1)
                written = fromGb18030().convert(data + i, size_t(len), buf, sizeof buf);
        }
        if (written < 0) {
            // Not a character: replace the first byte and read on from the next.
            good = false;
            out.append(QChar(QChar::ReplacementCharacter));
            ++i;
            continue;
        }
        out.append(QStringView(buf, written / qsizetype(sizeof(char16_t))));
        i += len;
    }
    if (ok)
        *ok = good;
    return out;
}

namespace {

// The encoded form of each character of the Basic Multilingual Plane, looked
// up once: a large export holds the same few thousand characters many times.
struct EncodedChar {
    unsigned char length = 0; // 0: not looked up yet
    bool ok = false;
    char bytes[4] = {};
};

// A character in GB18030 alone; false when it has no form there.
QByteArray encodeGb18030Char(QStringView c, bool* ok) {
    char buf[8];
    const qsizetype len =
        toGb18030().convert(c.utf16(), size_t(c.size()) * sizeof(char16_t), buf, sizeof buf);
    *ok = len >= 0;
    return len >= 0 ? QByteArray(buf, len) : QByteArray();
}

QByteArray encodeChar(QStringView c, bool strict, bool* ok) {
    return strict ? encodeGb18030Char(c, ok) : encode(c, ok);
}

EncodedChar& encodedBmpChar(char16_t c, bool strict) {
    thread_local std::unique_ptr<std::array<EncodedChar, 0x10000>> tables[2];
    auto& table = tables[strict ? 1 : 0];
    if (!table)
        table = std::make_unique<std::array<EncodedChar, 0x10000>>();
    EncodedChar& e = table->at(c);
    if (e.length == 0) {
        const QByteArray bytes = encodeChar(QStringView(&c, 1), strict, &e.ok);
        e.length = (unsigned char)(bytes.size() + 1);
        std::copy(bytes.begin(), bytes.begin() + std::min<qsizetype>(bytes.size(), 4), e.bytes);
    }
    return e;
}

bool appendChars(std::string& out, std::string_view utf8, bool strict) {
    bool good = true;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        size_t ascii = i;
        while (ascii < n && s[ascii] < 0x80)
            ++ascii;
        out.append(utf8.data() + i, ascii - i);
        i = ascii;
        if (i >= n)
            break;
        // One multi-byte UTF-8 sequence.
        const unsigned char b = s[i];
        const int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (len == 0 || i + size_t(len) > n) {
            good = false;
            ++i;
            continue;
        }
        char32_t cp = b & (0x7F >> len);
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | (s[i + size_t(k)] & 0x3F);
        i += size_t(len);
        if (cp < 0x10000) {
            const EncodedChar& e = encodedBmpChar(char16_t(cp), strict);
            out.append(e.bytes, e.length - 1u);
            good = good && e.ok;
        } else {
            const char16_t pair[2] = {QChar::highSurrogate(cp), QChar::lowSurrogate(cp)};
            bool ok = true;
            const QByteArray bytes = encodeChar(QStringView(pair, 2), strict, &ok);
            out.append(bytes.constData(), size_t(bytes.size()));
            good = good && ok;
        }
    }
    return good;
}

} // namespace

bool appendEncoded(std::string& out, std::string_view utf8) {
    return appendChars(out, utf8, false);
}

bool appendGb18030(std::string& out, std::string_view utf8) {
    return appendChars(out, utf8, true);
}

bool canEncode(QStringView text) {
    bool ok = true;
    encode(text, &ok);
    return ok;
}

qsizetype byteLength(QStringView text) {
    return encode(text).size();
}

} // namespace morvane::gbk
