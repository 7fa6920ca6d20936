/*
 * Finds the files of a folder that belong to a record by their names, and converts between a
 * number of files and the text a cell shows for it. matchingFiles reads the folder, filters by
 * pattern and sorts ignoring case; linkedFiles then cuts one record's run out of that listing by
 * binary search, so a listing passed in must keep that order. A caller with many records can list
 * once and reuse the result.
 */
#include "files/linkedfiles.h"

#include "common/leadingnumber.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Matches name[n..] against pattern[p..] with "*" and "?", case folded.
bool wildcardMatch(QStringView name, QStringView pattern) {
    // starP is the last "*" met and starN the place in the name where the text after it is being
    // tried. "aab" against "*ab" first matches "a", fails on the second "a", then retries from
    // index 1 and succeeds.
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || QStringView(name).mid(n, 1).compare(
                                              pattern.mid(p, 1), Qt::CaseInsensitive) == 0)) {
            ++n;
            ++p;
        } else if (starP >= 0) {
            // Lets the last "*" swallow one more character. Earlier stars need no second try,
            // since the last one can take up whatever they would.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, which match nothing.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

} // namespace

const QStringList& linkedFileExtensions() {
    static const QStringList kinds = {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("doc"), QStringLiteral("txt"),
                                      QStringLiteral("dmx"), QStringLiteral("y01"),
                                      QStringLiteral("y03"), QStringLiteral("y12"),
                                      QStringLiteral("yh"),  QStringLiteral("hltpsg")};
    return kinds;
}

QString recordFilePattern(const QString& identifier, const QString& field) {
    QStringList pieces;
    for (const QString& kind : linkedFileExtensions())
        pieces << identifier + u'_' + field + QStringLiteral("*.") + kind;
    return pieces.join(u';');
}

bool matchesFilePattern(const QString& name, const QString& patterns) {
    for (QStringView p : QStringView(patterns).split(u';', Qt::SkipEmptyParts)) {
        p = p.trimmed();
        // "*.*" takes every name, even one without a dot, which wildcardMatch would refuse.
        if (p == u"*.*" || wildcardMatch(name, p))
            return true;
    }
    return false;
}

QStringList matchingFiles(const QString& folder, const QString& patterns, bool* folderFound) {
    const QDir dir(folder);
    const bool found = !folder.isEmpty() && dir.exists();
    if (folderFound)
        *folderFound = found;
    QStringList names;
    if (!found)
        return names;
    // On Unix, System also lists FIFOs, sockets and broken links, so a name found here need not be
    // a readable file.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (matchesFilePattern(name, patterns))
            names << name;
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names equal but for case are ordered by exact comparison, which keeps the result the
        // same from run to run.
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

QStringList linkedFiles(const QString& folder, const QString& identifier, const QString& patterns) {
    return linkedFiles(matchingFiles(folder, patterns), identifier);
}

QStringList linkedFiles(const QStringList& listing, const QString& identifier) {
    // The listing is sorted ignoring case, so the names that begin with the
    // prefix (ignoring case) stand together, from the first not below it.
    const QString prefix = identifier + u'_';
    auto it = std::lower_bound(listing.begin(), listing.end(), prefix,
                               [](const QString& name, const QString& p) {
                                   return name.compare(p, Qt::CaseInsensitive) < 0;
                               });
    QStringList names;
    for (; it != listing.end() && it->startsWith(prefix, Qt::CaseInsensitive); ++it)
        names << *it;
    return names;
}

QString fileCountText(qsizetype n) {
    return n > 0 ? QString::number(n) + QStringLiteral(" 个文件") : QStringLiteral(" ");
}

int fileCountFromText(const QString& text) {
    const double v = leadingNumber(QStringView(text.trimmed()).left(2));
    // lround has no usable result for NaN or infinity, so those count as 0 files.
    return std::isfinite(v) ? int(std::lround(v)) : 0;
}

} // namespace morvane
