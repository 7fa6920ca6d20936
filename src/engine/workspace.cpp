/*
 * Chooses the storage engine for a path and holds what the engines have in common. A path is first
 * tested as server connection text, and only then is the file it names judged by its first bytes,
 * whatever its extension. A study file leads on to the server named in its second line. Recordset
 * and Database build their shared helpers on cell, moveNext, tableDefPosition and similar calls,
 * while several Database methods here do nothing but throw ReadOnly. The name rules at the end
 * come as a test that returns a bool and a check that throws.
 */
#include "common/regularfile.h"
#include "engine/access/accessdatabase.h"
#include "engine/engine.h"
#include "engine/postgres/postgresdatabase.h"
#include "engine/sqlite/sqlitedatabase.h"

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace morvane::engine {

namespace {

enum class FileKind { Sqlite, Access, ServerStudy, Other };

// A study file names a study on a server: its first line marks it, its
// second is the connection text (without a password).
const QByteArray StudyFileMark = "morvane-study 1";

// What kind of database the file is, by its first bytes; why it is none in
// *why. Only a regular file is opened, without waiting: a FIFO would wait for
// a writer for ever.
FileKind sniff(const QString& path, QString& why) {
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is gone counts as missing; the second test
    // lets it through and leaves the outcome to openRegularFile.
    if (!info.exists() && !info.isSymLink()) {
        why = QStringLiteral("文件不存在");
        return FileKind::Other;
    }
    const Result<int> opened = openRegularFile(path);
    if (!opened) {
        why = opened.error();
        return FileKind::Other;
    }
    const int fd = *opened;
    QFile file;
    // Once this open succeeds, QFile owns the descriptor and closes it on every return below;
    // after a failed one it is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        why = QStringLiteral("无法读取");
        return FileKind::Other;
    }
    // Enough for the longest test below, which needs 19 bytes.
    const QByteArray head = file.read(32);
    if (head.startsWith(StudyFileMark))
        return FileKind::ServerStudy;
    // The explicit length of 16 keeps the closing zero byte in the comparison.
    if (head.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return FileKind::Sqlite;
    // The 15-byte name follows 4 other bytes, so it ends at byte 19.
    if (head.size() >= 19 &&
        (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB"))
        return FileKind::Access;
    why = head.isEmpty() ? QStringLiteral("文件是空的") : QStringLiteral("不是数据库文件");
    return FileKind::Other;
}

} // namespace

// Gives an empty text when path is itself connection text or no study file, and throws only for a
// study file that cannot be read or whose second line is unfit.
QString studyFileText(const QString& path) {
    QString why;
    if (isServerStudyText(path) || sniff(path, why) != FileKind::ServerStudy)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(Error::NotADatabase, QStringLiteral("无法读取：%1").arg(path));
    // The read is bounded, so a huge file is not loaded whole. Trimming the second line also drops
    // the \r that Windows line ends leave.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    const QString text = lines.size() > 1 ? QString::fromUtf8(lines[1]).trimmed() : QString();
    if (!isServerStudyText(text))
        throw Error(Error::NotADatabase,
                    QStringLiteral("研究文件 %1 的第二行不是服务器研究的连接文字").arg(path));
    return text;
}

std::unique_ptr<Database> Workspace::openDatabase(const QString& path) {
    if (isServerStudyText(path))
        return openPostgresDatabase(path);
    QString why;
    switch (sniff(path, why)) {
    case FileKind::Sqlite:
        return openSqliteDatabase(path);
    case FileKind::Access:
        return openAccessDatabase(path);
    case FileKind::ServerStudy:
        // The study file's absolute path goes along, so it does not depend on the working
        // directory.
        return openPostgresDatabase(studyFileText(path), QFileInfo(path).absoluteFilePath());
    case FileKind::Other:
        break;
    }
    throw Error(Error::NotADatabase, QStringLiteral("%1：%2").arg(why, path));
}

std::unique_ptr<Database> Workspace::createDatabase(const QString& path) {
    if (isServerStudyText(path))
        return createPostgresDatabase(path);
    return createSqliteDatabase(path);
}

QString Recordset::text(int field) const {
    std::string utf8;
    appendText(field, utf8);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Starts at the current record and stops on the first one not taken, so a further call carries on
// from there. A negative limit means up to the end; a result below a positive limit means the end
// was reached.
qint64 Recordset::appendRecords(CellColumns& out, qint64 limit) {
    qint64 appended = 0;
    while (!eof() && (limit < 0 || appended < limit)) {
        // With fields {4, 0}, column 0 takes field 4 and column 1 field 0; with no fields, column
        // i takes field i.
        for (std::size_t i = 0; i < out.columns.size(); ++i)
            out.columns[i].push(cell(out.fields.empty() ? int(i) : out.fields[i]), *out.arena);
        out.rowIds.push_back(rowId());
        ++out.rows;
        ++appended;
        moveNext();
    }
    return appended;
}

TableDef Database::tableDef(QStringView name) {
    int position = tableDefPosition(name);
    if (position < 0)
        throw Error(Error::NoSuchTable, QStringLiteral("找不到数据表 %1。").arg(name));
    return tableDef(position);
}

qint64 Database::insertRowAt(const QString&, const QList<Value>&, qint64) {
    throw Error(Error::ReadOnly, QStringLiteral("数据库 %1 不能修改。").arg(name()));
}

void Database::changeKeptAttributes(const std::function<QByteArray(QByteArray)>&) {
    throw Error(
        Error::ReadOnly,
        QStringLiteral("数据库 %1 自身不保存字段属性，它们在旁边的字段属性文件中。").arg(name()));
}

void Database::backupTo(const QString&) {
    throw Error(Error::ReadOnly, QStringLiteral("数据库 %1 不能备份。").arg(name()));
}

void Database::copyInTable(const TableDef&) {
    throw Error(Error::ReadOnly, QStringLiteral("数据库 %1 不能修改。").arg(name()));
}

void Database::copyInRecords(const QString&, const QList<qint64>&, const QList<QList<Value>>&) {
    throw Error(Error::ReadOnly, QStringLiteral("数据库 %1 不能修改。").arg(name()));
}

void Database::copyInNote(const TableNote&) {
    throw Error(Error::ReadOnly, QStringLiteral("数据库 %1 不能修改。").arg(name()));
}

void Database::clearForCopy() {
    throw Error(Error::ReadOnly, QStringLiteral("数据库 %1 不能修改。").arg(name()));
}

void Database::copyInHistory(const QList<HistoryEntry>&) {
    throw Error(Error::ReadOnly, QStringLiteral("数据库 %1 不能修改。").arg(name()));
}

// One unreadable table does not cost the list: it keeps its place, so entry i is still table i.
QList<TableDef> Database::tableDefs() {
    QList<TableDef> defs;
    const int n = tableDefCount();
    for (int i = 0; i < n; ++i) {
        try {
            defs << tableDef(i);
        } catch (const Error& e) {
            // Listed by its name, with why it cannot be read.
            TableDef def;
            def.name = tableName(i);
            def.updatable = false;
            def.problem = e.message();
            defs << def;
        }
    }
    return defs;
}

// Date and Time are not numbers here, so exportedValue tests for them separately.
bool isNumericType(int type) {
    switch (type) {
    case Boolean:
    case Byte:
    case Integer:
    case Long:
    case Currency:
    case Single:
    case Double:
        return true;
    default:
        return false;
    }
}

// The limit of 64 counts UTF-16 units, so a character beyond the first plane uses two. Format
// characters such as the zero-width space are refused like control characters.
bool isValidName(const QString& name) {
    if (name.isEmpty() || name.size() > 64 || name.front().isSpace() || name.contains(u"..") ||
        name.contains(u'/') || name.contains(u'\\') || name.contains(u'[') || name.contains(u']'))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i; // a character beyond the first plane: a pair is whole
            continue;
        }
        // A half of a pair stands for no character and has no form in any file.
        if (c.isSurrogate() || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            return false;
    }
    return true;
}

void checkName(const QString& name, const QString& what) {
    if (!isValidName(name))
        throw Error(
            Error::InvalidName,
            QStringLiteral("%1名称“%2”不合法：名称不能为空、不能以空格开头、不能超过64个字符，"
                           "也不能含有 / \\ [ ] .. 或控制字符。")
                .arg(what, name));
}

bool isValidFieldName(const QString& name) {
    return isValidName(name) && !name.contains(u'=');
}

// The general rules come first, so the message about = appears only for a name that is otherwise
// valid.
void checkFieldName(const QString& name) {
    checkName(name, QStringLiteral("字段"));
    if (name.contains(u'='))
        throw Error(Error::InvalidName,
                    QStringLiteral("字段名称“%1”不合法：字段名称不能含有 =。").arg(name));
}

} // namespace morvane::engine
