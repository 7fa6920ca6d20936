/*
 * Turns field names into variable names the target format takes, and cuts names and labels to its
 * limits. labelledVariableNames gives one name per field in the same order, which
 * planLabelledVariables relies on to index them by column. Each field is first mended on its own
 * by validName, then numbered if an earlier field took the name. Every cut ends in cutText, which
 * counts characters and UTF-8 bytes together.
 */
#include "exchange/labelledparts.h"

#include <QSet>

namespace morvane {

namespace labelled {

namespace {

const char16_t* const SpssReserved[] = {u"ALL", u"AND", u"BY",  u"EQ", u"GE", u"GT",  u"LE",
                                        u"LT",  u"NE",  u"NOT", u"OR", u"TO", u"WITH"};
const char16_t* const StataReserved[] = {
    u"_all", u"_b", u"byte", u"_coef", u"_cons", u"double", u"float", u"if",   u"in",    u"int",
    u"long", u"_n", u"_N",   u"_pi",   u"_pred", u"_rc",    u"_skip", u"strL", u"using", u"with"};

// SPSS words match in any case, Stata's only as spelt: "If" is free in Stata, "by" is taken in
// SPSS.
bool isReserved(const QString& name, LabelledFormat format) {
    if (format == LabelledFormat::Spss) {
        for (const char16_t* word : SpssReserved)
            if (name.compare(QStringView(word), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    for (const char16_t* word : StataReserved)
        if (name == QStringView(word))
            return true;
    // str1 to str2045 name Stata's string types.
    if (name.startsWith(u"str") && name.size() > 3) {
        bool digits = false;
        const int n = name.mid(3).toInt(&digits);
        return digits && n >= 1 && n <= StataStringBytes && name.at(3) != u'0';
    }
    return false;
}

int utf8Bytes(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

bool isLetter(char32_t c) {
    return c < 0x80 ? (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') : QChar::isLetter(c);
}

// The cut comes last because both prefixes lengthen the name. "1st name" becomes "v1st_name"; "by"
// becomes "v_by" for SPSS.
QString validName(const QString& field, LabelledFormat format) {
    QString name;
    for (char32_t c : field.toUcs4()) {
        const bool kept = c < 0x80 ? isLetter(c) || (c >= '0' && c <= '9') || c == '_'
                                   : QChar::isLetterOrNumber(c);
        name += kept ? QString::fromUcs4(&c, 1) : QStringLiteral("_");
    }
    if (name.isEmpty() || !isLetter(name.toUcs4().first()))
        name.prepend(u'v');
    if (isReserved(name, format))
        name.prepend(QStringLiteral("v_"));
    return cutName(name, format);
}

} // namespace

// The text cut to at most maxChars characters and maxBytes UTF-8 bytes,
// never inside a character.
QString cutText(const QString& text, int maxChars, int maxBytes) {
    QString out;
    int chars = 0, bytes = 0;
    for (char32_t c : text.toUcs4()) {
        // Stops at the first character that does not fit: 64 bytes hold 21 characters of 3 bytes,
        // 63 in all.
        if (chars + 1 > maxChars || bytes + utf8Bytes(c) > maxBytes)
            break;
        out += QString::fromUcs4(&c, 1);
        ++chars;
        bytes += utf8Bytes(c);
    }
    return out;
}

QString cutName(const QString& name, LabelledFormat format) {
    if (format == LabelledFormat::Stata)
        return cutText(name, StataNameChars, StataNameBytes);
    // The file's short names are made apart (see mendSavNames).
    return cutText(name, SpssNameBytes, SpssNameBytes);
}

QString cutLabel(const QString& label, LabelledFormat format) {
    return format == LabelledFormat::Spss ? cutText(label, SpssLabelBytes, SpssLabelBytes)
                                          : cutText(label, StataLabelChars, StataLabelBytes);
}

} // namespace labelled

using namespace labelled;

QStringList labelledVariableNames(const QStringList& fieldNames, LabelledFormat format) {
    QStringList names;
    QSet<QString> taken;
    for (const QString& field : fieldNames) {
        const QString base = validName(field, format);
        QString name = base;
        // Names differing only in case clash for both formats: "Age", "age", "AGE" give "Age",
        // "age_2", "AGE_3".
        for (int k = 2; taken.contains(name.toLower()); ++k) {
            const QString suffix = QStringLiteral("_%1").arg(k);
            // Starts from base again, so suffixes don't pile up. A 32-letter Stata name keeps 30
            // letters before "_2". Half a surrogate pair left by chop fails the comparison and is
            // chopped too.
            name = cutName(base, format);
            // Room for the suffix within the target's length.
            while (!name.isEmpty() && cutName(name + suffix, format) != name + suffix)
                name.chop(1);
            name += suffix;
        }
        taken.insert(name.toLower());
        names << name;
    }
    return names;
}

} // namespace morvane
