#include "common/gbk.h"

#include <cerrno>
#include <iconv.h>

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
    iconv_t get() {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr); // reset shift state
        return cd_;
    }

private:
    iconv_t cd_;
};

iconv_t toGbk() {
    thread_local Converter c("GBK", "UTF-16LE");
    return c.get();
}

iconv_t fromGbk() {
    thread_local Converter c("UTF-16LE", "GBK");
    return c.get();
}

} // namespace

QByteArray encode(QStringView text, bool* ok) {
    bool good = true;
    QByteArray out;
    out.reserve(text.size() * 2);
    const char16_t* chars = text.utf16();
    qsizetype i = 0;
    iconv_t cd = toGbk();
    while (i < text.size()) {
        // Plain ASCII needs no conversion; most settings and names are mostly ASCII.
        if (chars[i] < 0x80) {
            out.append(char(chars[i]));
            ++i;
            continue;
        }
        qsizetype units = QChar::isHighSurrogate(chars[i]) && i + 1 < text.size() ? 2 : 1;
        char buf[8];
        char* in = const_cast<char*>(reinterpret_cast<const char*>(chars + i));
        size_t inLeft = size_t(units) * 2;
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == size_t(-1)) {
            good = false;
            cd = toGbk();
        } else {
            out.append(buf, outPtr - buf);
        }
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
    qsizetype i = 0;
    iconv_t cd = fromGbk();
    while (i < bytes.size()) {
        unsigned char b = data[i];
        if (b < 0x80) {
            out.append(QChar(b));
            ++i;
            continue;
        }
        // The last byte is converted alone: 0x80 (the euro sign) is a character
        // of its own, a lead byte there has lost its partner.
        const size_t avail = i + 1 < bytes.size() ? 2 : 1;
        char16_t buf[4];
        char* in = const_cast<char*>(reinterpret_cast<const char*>(data + i));
        size_t inLeft = avail;
        char* outPtr = reinterpret_cast<char*>(buf);
        size_t outLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        if (r == size_t(-1) && inLeft == avail) {
            const bool cutOff = avail == 1 && errno == EINVAL;
            good = false;
            cd = fromGbk();
            if (cutOff)
                break; // a lead byte whose partner was cut off
            // Neither a valid pair nor a valid single byte.
            out.append(QChar(QChar::ReplacementCharacter));
            ++i;
            continue;
        }
        // A single-byte GBK character (0x80) consumes one byte only.
        qsizetype used = qsizetype(avail - inLeft);
        out.append(QStringView(buf, (outPtr - reinterpret_cast<char*>(buf)) / 2));
        if (r == size_t(-1))
            cd = fromGbk();
        i += used;
    }
    if (ok)
        *ok = good;
    return out;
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
