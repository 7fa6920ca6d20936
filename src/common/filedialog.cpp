/*
 * Runs the dialog through choose and settles the caller's fields afterwards, and turns filter
 * strings into patterns that match without regard to case.
 */
#include "common/filedialog.h"

namespace morvane {

bool FileDialog::show(Mode mode) {
    const QString chosen = choose(mode);
    // Cleared only after choose, which may still need the list, and before the cancel check, so
    // that a cancel clears it too.
    hiddenFiles.clear();
    if (chosen.isEmpty()) {
        if (cancelError)
            return false;
        fileName.clear();
        return true;
    }
    fileName = chosen;
    return true;
}

QList<FileFilter> parseFileFilter(const QString& filter) {
    QList<FileFilter> result;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        // A trailing "|" leaves an empty last part, which is no entry; an empty filter gives an
        // empty list the same way.
        if (parts[i].isEmpty() && i + 1 >= parts.size())
            break;
        FileFilter f;
        f.description = parts[i];
        const QString patterns = i + 1 < parts.size() ? parts[i + 1] : QStringLiteral("*");
        for (const QString& p : patterns.split(u';', Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            if (!t.isEmpty())
                f.patterns << t;
        }
        if (f.patterns.isEmpty())
            f.patterns << QStringLiteral("*");
        result << f;
    }
    return result;
}

QString caseInsensitivePattern(const QString& pattern) {
    if (pattern == u"*.*")
        return QStringLiteral("*");
    QString out;
    for (QChar ch : pattern) {
        // Letters without case stay as they are, since the brackets would hold the same character
        // twice.
        if (ch.isLetter() && ch.toLower() != ch.toUpper()) {
            out += u'[';
            out += ch.toLower();
            out += ch.toUpper();
            out += u']';
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace morvane
