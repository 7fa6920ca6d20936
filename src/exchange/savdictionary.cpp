// The names in an SPSS file's dictionary as ReadStat wrote it, made right.
//
// ReadStat takes each variable's 8-byte short name from the first bytes of
// its name, so two Chinese names that begin alike share a short name, a
// short name may end inside a character, and the segments of a long string
// get names readers refuse. Each named variable record here gets a short
// name of its own ("V1", "V2", ...), and the long-name and very-long-string
// records are written again to match: the full names (up to 64 bytes) and
// the widths, keyed by the new short names.

#include "exchange/labelledparts.h"

#include <QSet>
#include <cstdint>
#include <cstring>
#include <string>

namespace morvane::labelled {

namespace {

constexpr size_t HeaderBytes = 176;
constexpr int32_t VariableRecord = 2, ValueLabelRecord = 3, LabelVariablesRecord = 4,
                  DocumentRecord = 6, ExtensionRecord = 7, DictionaryEnd = 999;
constexpr int32_t LongNames = 13, VeryLongStrings = 14;
constexpr int VariableFixedBytes = 32; // six int32 and the 8-byte name
constexpr size_t NameAt = 24;

// The segments ReadStat gives a string of this width: one up to 255 bytes,
// else one for each 252 bytes.
int segmentsOf(int width) {
    return width > 255 ? (width + 251) / 252 : 1;
}

class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool has(size_t n) const { return offset + n <= bytes_.size(); }
    int32_t int32At(size_t offset) const {
        int32_t v;
        std::memcpy(&v, bytes_.data() + offset, 4);
        return v;
    }
    int32_t next() {
        const int32_t v = int32At(offset);
        offset += 4;
        return v;
    }
    size_t offset = HeaderBytes;

private:
    const std::string& bytes_;
};

void appendInt32(std::string& out, int32_t v) {
    out.append(reinterpret_cast<const char*>(&v), 4);
}

void appendExtension(std::string& out, int32_t subtype, const std::string& text) {
    appendInt32(out, ExtensionRecord);
    appendInt32(out, subtype);
    appendInt32(out, 1);
    appendInt32(out, int32_t(text.size()));
    out += text;
}

} // namespace

bool mendSavNames(std::string& dictionary, const QList<SavVariable>& variables) {
    if (dictionary.size() < HeaderBytes)
        return false;
    // Short names that no long name of the file takes, ignoring case.
    QSet<QString> longNames;
    for (const SavVariable& v : variables)
        longNames.insert(v.name.toUpper());
    int counter = 0;
    auto nextShortName = [&] {
        QString name;
        do
            name = QStringLiteral("V%1").arg(++counter);
        while (longNames.contains(name));
        return name.toLatin1();
    };

    std::string out(dictionary, 0, HeaderBytes);
    std::string longNamesText, widthsText;
    Reader in(dictionary);
    qsizetype variable = 0;
    int segmentsLeft = 0;
    bool ended = false;
    while (!ended) {
        if (!in.has(4))
            return false;
        const size_t start = in.offset;
        const int32_t type = in.next();
        switch (type) {
        case VariableRecord: {
            if (!in.has(VariableFixedBytes - 4))
                return false;
            const int32_t width = in.int32At(start + 4);
            const int32_t hasLabel = in.int32At(start + 8);
            const int32_t missing = in.int32At(start + 12);
            in.offset = start + VariableFixedBytes;
            if (hasLabel) {
                if (!in.has(4))
                    return false;
                const int32_t len = in.next();
                in.offset += size_t((len + 3) / 4 * 4);
            }
            in.offset += size_t(missing < 0 ? -missing : missing) * 8;
            if (!in.has(0))
                return false;
            std::string record(dictionary, start, in.offset - start);
            // Continuations (width -1) of a variable's 8-byte units keep their blank names.
            if (width != -1) {
                const QByteArray shortName = nextShortName();
                std::memset(record.data() + NameAt, ' ', 8);
                std::memcpy(record.data() + NameAt, shortName.constData(),
                            size_t(shortName.size()));
                if (segmentsLeft == 0) {
                    if (variable >= variables.size())
                        return false;
                    const SavVariable& v = variables[variable++];
                    segmentsLeft = segmentsOf(v.textWidth);
                    if (!longNamesText.empty())
                        longNamesText += '\t';
                    longNamesText += shortName.toStdString() + '=' + v.name.toStdString();
                    if (v.textWidth > 255) {
                        char entry[16];
                        std::snprintf(entry, sizeof entry, "=%05d", v.textWidth);
                        widthsText += shortName.toStdString() + entry;
                        widthsText += '\0';
                        widthsText += '\t';
                    }
                }
                --segmentsLeft;
            }
            out += record;
            break;
        }
        case ValueLabelRecord: {
            if (!in.has(4))
                return false;
            const int32_t count = in.next();
            for (int32_t k = 0; k < count; ++k) {
                if (!in.has(9))
                    return false;
                const auto len = size_t(static_cast<unsigned char>(dictionary[in.offset + 8]));
                in.offset += 8 + (len + 1 + 7) / 8 * 8;
            }
            if (!in.has(0))
                return false;
            out.append(dictionary, start, in.offset - start);
            break;
        }
        case LabelVariablesRecord: {
            if (!in.has(4))
                return false;
            in.offset += size_t(in.next()) * 4;
            if (!in.has(0))
                return false;
            out.append(dictionary, start, in.offset - start);
            break;
        }
        case DocumentRecord: {
            if (!in.has(4))
                return false;
            in.offset += size_t(in.next()) * 80;
            if (!in.has(0))
                return false;
            out.append(dictionary, start, in.offset - start);
            break;
        }
        case ExtensionRecord: {
            if (!in.has(12))
                return false;
            const int32_t subtype = in.next();
            const int32_t size = in.next();
            const int32_t count = in.next();
            in.offset += size_t(size) * size_t(count);
            if (!in.has(0))
                return false;
            // Written anew below, before the dictionary's end.
            if (subtype != LongNames && subtype != VeryLongStrings)
                out.append(dictionary, start, in.offset - start);
            break;
        }
        case DictionaryEnd:
            if (!in.has(4) || variable != variables.size() || segmentsLeft != 0)
                return false;
            in.next();
            appendExtension(out, LongNames, longNamesText);
            if (!widthsText.empty())
                appendExtension(out, VeryLongStrings, widthsText);
            out.append(dictionary, start, in.offset - start);
            ended = true;
            break;
        default:
            return false;
        }
    }
    out.append(dictionary, in.offset, std::string::npos);
    dictionary.swap(out);
    return true;
}

} // namespace morvane::labelled
