/*
 * Finds the files whose names begin with a record's identifier and one of its file fields, and
 * renames, copies, sets aside or brings them back as the record's key changes. The lookups go
 * through recordFiles, and each move operation checks for trouble before it touches the first
 * file. Steps that succeed are appended to done_, which undo() works off from the end. Nothing but
 * undo() empties done_, so a failure in a later call on the same object also reverses the moves of
 * earlier calls.
 */
#include "files/recordfiles.h"

#include "files/linkedfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace morvane {

namespace {

bool containsNoCase(const QStringList& names, const QString& name) {
    return names.contains(name, Qt::CaseInsensitive);
}

// name.ext as name(n).ext for the first n from 1 that no name takes.
QString freeName(const QString& name, const QStringList& taken) {
    if (!containsNoCase(taken, name))
        return name;
    // Only a dot after the first character starts an extension: 12_ECG_0.jpg becomes
    // 12_ECG_0(1).jpg, while .doc becomes .doc(1).
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1(%2)%3").arg(base).arg(n).arg(extension);
        if (!containsNoCase(taken, candidate))
            return candidate;
    }
}

} // namespace

QString deletedFilesFolder(const QString& linkedFolder) {
    QString folder = linkedFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("已删除");
}

QStringList recordFiles(const QString& folder, const QString& identifier,
                        const QStringList& fileFields) {
    if (folder.isEmpty() || identifier.isEmpty() || fileFields.isEmpty())
        return {};
    return recordFiles(matchingFiles(folder, QStringLiteral("*.*")), identifier, fileFields);
}

QStringList recordFiles(const QStringList& listing, const QString& identifier,
                        const QStringList& fileFields) {
    if (identifier.isEmpty())
        return {};
    QStringList names;
    // The break keeps a name from being listed twice when one field's name begins another's: with
    // the fields ECG and ECG2, 12_ECG2_0.jpg matches both prefixes.
    for (const QString& name : linkedFiles(listing, identifier))
        for (const QString& field : fileFields)
            if (name.startsWith(identifier + u'_' + field, Qt::CaseInsensitive)) {
                names << name;
                break;
            }
    return names;
}

QString RecordFileMoves::rekey(const QString& folder, const QString& oldId, const QString& newId,
                               const QStringList& fileFields, bool copy) {
    // The listing ignores case, so a key that changes only its case keeps
    // its files as they are.
    if (oldId.compare(newId, Qt::CaseInsensitive) == 0)
        return {};
    const QStringList names = recordFiles(folder, oldId, fileFields);
    if (names.isEmpty())
        return {};
    // An empty key is refused only here, after the lookup, so a record without files passes.
    if (newId.isEmpty())
        return QStringLiteral("新的关键字为空，记录的 %1 个关联文件不能随之改名。")
            .arg(names.size());
    const QDir dir(folder);
    // Folders, hidden and system entries are read too, because any of them would occupy a target
    // name.
    const QStringList present = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    QStringList targets;
    for (const QString& name : names) {
        // The old prefix is cut by length, since its letter case on disk may differ from oldId:
        // 12_ECG_0.jpg with the new key 15 gives 15_ECG_0.jpg.
        targets << newId + name.mid(oldId.size());
        if (containsNoCase(present, targets.last()))
            return QStringLiteral("关联文件 %1 已经存在，关键字不能从 %2 改为 %3。")
                .arg(targets.last(), oldId, newId);
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString from = dir.filePath(names[i]);
        const QString to = dir.filePath(targets[i]);
        // Neither QFile::copy nor QFile::rename replaces an existing file, so a target that
        // appeared after the check makes this step fail.
        if (copy ? QFile::copy(from, to) : QFile::rename(from, to)) {
            done_ << Move{from, to, copy};
            continue;
        }
        const QString why = copy ? QStringLiteral("关联文件 %1 不能复制为 %2，关键字没有修改。")
                                 : QStringLiteral("关联文件 %1 不能改名为 %2，关键字没有修改。");
        undo();
        return why.arg(names[i], targets[i]);
    }
    return {};
}

QString RecordFileMoves::setAside(const QString& folder, const QString& identifier,
                                  const QStringList& fileFields) {
    const QStringList names = recordFiles(folder, identifier, fileFields);
    if (names.isEmpty())
        return {};
    const QString aside = deletedFilesFolder(folder);
    if (!QDir().mkpath(aside) || !QFileInfo(aside).isDir())
        return QStringLiteral("不能建立文件夹“%1”，记录没有删除。").arg(aside);
    QStringList taken = QDir(aside).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    const QDir dir(folder);
    for (const QString& name : names) {
        const QString target = freeName(name, taken);
        const QString from = dir.filePath(name);
        const QString to = aside + u'/' + target;
        if (!QFile::rename(from, to)) {
            undo();
            return QStringLiteral("关联文件 %1 不能移入“%2”，记录没有删除。").arg(name, aside);
        }
        // The folder was listed once before the loop, so each name used must be added for freeName
        // to avoid it.
        taken << target;
        done_ << Move{from, to, false};
    }
    return {};
}

QString RecordFileMoves::bringBack(const QString& folder, const QString& identifier,
                                   const QStringList& fileFields) {
    const QString aside = deletedFilesFolder(folder);
    // Matches a number in brackets at the end or before the last extension: 12_ECG_0(1).jpg and
    // 12_ECG_0(2), but not 12_ECG_0.jpg.
    static const QRegularExpression numbered(QStringLiteral("\\(\\d+\\)(\\.[^.]*)?$"));
    QStringList names = recordFiles(aside, identifier, fileFields);
    names.removeIf([](const QString& n) { return numbered.match(n).hasMatch(); });
    const QDir dir(folder);
    for (const QString& name : names)
        if (QFileInfo::exists(dir.filePath(name)))
            return QStringLiteral("关联文件 %1 已经在“%2”中，删除的记录的文件不能放回。")
                .arg(name, folder);
    for (const QString& name : names) {
        const QString from = aside + u'/' + name;
        const QString to = dir.filePath(name);
        if (!QFile::rename(from, to)) {
            undo();
            return QStringLiteral("关联文件 %1 不能从“%2”放回。").arg(name, aside);
        }
        done_ << Move{from, to, false};
    }
    return {};
}

QStringList RecordFileMoves::undo() {
    QStringList lost;
    while (!done_.isEmpty()) {
        const Move m = done_.takeLast();
        // A copy is undone by deleting it, as its source never moved. The entry has already left
        // done_, so a step that fails is reported once and not tried again.
        const bool back = m.copied ? QFile::remove(m.to) : QFile::rename(m.to, m.from);
        if (!back)
            lost << QFileInfo(m.copied ? m.to : m.from).fileName();
    }
    return lost;
}

} // namespace morvane
