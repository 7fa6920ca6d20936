/*
 * Has outside programs read a database file and turns what they print into Qt containers. Each
 * function builds a command line, runs it through runReader(), lets failed() judge the exit code
 * and then splits the output at its separators. A failure gives an empty result and a message in
 * the optional failure string. That string is left alone on success, so a caller who tests it must
 * pass it in empty. No state is kept between calls, and each call blocks while its program runs.
 */
#include "support/accessreaders.h"

#include "support/tempdir.h"

#include <QFileInfo>
#include <QProcess>

namespace morvane::test {

// Runs one program to its end and collects its exit code and both output streams, decoded as
// UTF-8.
ReaderOutput runReader(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ReaderOutput r;
    // Only the error text is set here. The exit code keeps the value ReaderOutput starts with,
    // which must not be 0 for failed() to notice.
    if (!process.waitForStarted(20000)) {
        r.err = program + QStringLiteral(" did not start");
        return r;
    }
    // A program that reads its standard input then sees the end of it at once and does not wait
    // for more.
    process.closeWriteChannel();
    process.waitForFinished(280000);
    // After a crash the exit code means nothing, so -1 stands in for it and failed() reports it
    // like any other nonzero code.
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

namespace {

// Returns true for a nonzero exit code and describes it for the caller, who may pass a null
// pointer to do without the message.
bool failed(const ReaderOutput& r, const QString& what, QString* failure) {
    if (r.exitCode == 0)
        return false;
    // The output is cut to 2000 characters, as a dump can be very long. The last two texts are
    // filled in by one arg() call, so a %4 inside the error text is not taken for a place marker.
    if (failure)
        *failure = QStringLiteral("%1 exit %2: %3 %4")
                       .arg(what)
                       .arg(r.exitCode)
                       .arg(r.err, r.out.left(2000));
    return true;
}

} // namespace

// Asks for no heading line (-H), so every record is data, and for binary values in hex and dates
// in a fixed form, so that they can be compared as text.
QList<QStringList> mdbExportRows(const QString& file, const QString& table, QString* failure) {
    // Unit and record separators, no quoting: texts come out as they are.
    const ReaderOutput r = runReader(
        QStringLiteral("mdb-export"),
        {QStringLiteral("-b"), QStringLiteral("hex"), QStringLiteral("-H"), QStringLiteral("-d"),
         QStringLiteral("\x1f"), QStringLiteral("-R"), QStringLiteral("\x1e"), QStringLiteral("-q"),
         QString(), QStringLiteral("-D"), QStringLiteral("%Y-%m-%d %H:%M:%S"), QStringLiteral("-T"),
         QStringLiteral("%Y-%m-%d %H:%M:%S"), file, table});
    // A table without rows gives the same empty list as a failure; only the failure string tells
    // them apart.
    QList<QStringList> rows;
    if (failed(r, QStringLiteral("mdb-export"), failure))
        return rows;
    // Skipping empty parts drops the piece after the last record separator. The fields are split
    // without skipping, so an empty field keeps its place in the row.
    for (const QString& line : r.out.split(QChar(0x1e), Qt::SkipEmptyParts))
        rows << line.split(QChar(0x1f));
    return rows;
}

QMap<QString, MdbReaderTable> mdbReaderTables(const QString& file, QString* failure) {
    QMap<QString, MdbReaderTable> tables;
    const QString readers = QStringLiteral(MORVANE_READERS_DIR);
    // Looks for the installed package first, so that a missing one gives a hint on setup and not
    // an error from node.
    if (!QFileInfo::exists(readers + QStringLiteral("/node_modules/mdb-reader/package.json"))) {
        if (failure)
            *failure =
                QStringLiteral("mdb-reader is not installed in %1 (scripts/setup installs it)")
                    .arg(readers);
        return tables;
    }
    const ReaderOutput r =
        runReader(QStringLiteral("node"),
                  {QStringLiteral(MORVANE_READER_SCRIPTS) + QStringLiteral("/mdbreader-dump.mjs"),
                   readers, file});
    if (failed(r, QStringLiteral("mdb-reader"), failure))
        return tables;
    // Points at the entry of the latest table line; the lines that follow belong to it until the
    // next such line. Lines before the first table are ignored.
    MdbReaderTable* current = nullptr;
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(u'\t');
        // value() gives an empty string for a field that is not there, so a short line cannot
        // index out of range.
        if (parts.value(0) == QStringLiteral("table")) {
            current = &tables[parts.value(1)];
            current->rows = parts.value(2).toLongLong();
            current->columns = parts.mid(3);
        } else if (current && parts.size() >= 4) {
            // The second and third fields form the key and the rest is joined again, because a
            // value may itself contain tabs: fields 3, Name, a, b are stored as a, tab, b under
            // the key 3, tab, Name.
            current->cells.insert(parts[1] + u'\t' + parts[2], parts.mid(3).join(u'\t'));
        }
    }
    return tables;
}

QMap<QString, StrictTable> strictReaderTables(const QString& file, QString* failure) {
    QMap<QString, StrictTable> tables;
    const QString jar = sharedTestData(QStringLiteral("testdata/jet-oracle/jetdump.jar"));
    if (jar.isEmpty()) {
        if (failure)
            *failure =
                QStringLiteral("the strict reader (../shared/testdata/jet-oracle) is missing");
        return tables;
    }
    const ReaderOutput r = runReader(
        QStringLiteral("java"),
        {QStringLiteral("-cp"),
         jar + QStringLiteral(
                   ":/usr/share/java/commons-lang3.jar:/usr/share/java/commons-logging.jar"),
         QStringLiteral("JetDump"), file});
    if (failed(r, QStringLiteral("JetDump"), failure))
        return tables;
    StrictTable* current = nullptr;
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(u'\t');
        if (parts.value(0) == QStringLiteral("table")) {
            current = &tables[parts.value(1)];
            // Five characters stand before the number in this field and are cut off; toLongLong()
            // gives 0 when the rest is not a number.
            current->rows = parts.value(2).mid(5).toLongLong();
            current->columns = parts.mid(3);
        } else if (current && parts.value(0) == QStringLiteral("row")) {
            // Records are appended, so they stay in the order in which the program printed them.
            current->records << parts.mid(1);
        }
    }
    return tables;
}

// Passes the entries of sought on to the lookup program, then gathers per table the order of its
// keys and the answer to each lookup.
QMap<QString, PrimaryKeyWalk> strictReaderPrimaryKeys(const QString& file,
                                                      const QMap<QString, QStringList>& sought,
                                                      QString* failure) {
    QMap<QString, PrimaryKeyWalk> walks;
    const QString jar = sharedTestData(QStringLiteral("testdata/jet-oracle/jetdump.jar"));
    if (jar.isEmpty()) {
        if (failure)
            *failure =
                QStringLiteral("the strict reader (../shared/testdata/jet-oracle) is missing");
        return walks;
    }
    QStringList arguments{
        QStringLiteral("-cp"),
        jar + QStringLiteral(":/usr/share/java/commons-lang3.jar:/usr/share/"
                             "java/commons-logging.jar"),
        QStringLiteral(MORVANE_READER_SCRIPTS) + QStringLiteral("/PrimaryKeyLookup.java"), file};
    for (auto it = sought.begin(); it != sought.end(); ++it) {
        // The first four arguments are fixed, so more than four means a group is already there and
        // needs a divider. A with x and y, then B with z, becomes A x y -- B z.
        if (arguments.size() > 4)
            arguments << QStringLiteral("--");
        arguments << it.key() << it.value();
    }
    const ReaderOutput r = runReader(QStringLiteral("java"), arguments);
    if (failed(r, QStringLiteral("PrimaryKeyLookup"), failure))
        return walks;
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(u'\t');
        // The entry is created for whatever name the line carries, before its kind is known. Only
        // an order line sets hasKey, so a key without any rows still shows as a key with an empty
        // order.
        PrimaryKeyWalk& walk = walks[parts.value(1)];
        if (parts.value(0) == QStringLiteral("order")) {
            walk.hasKey = true;
            walk.order = parts.mid(2);
        } else if (parts.value(0) == QStringLiteral("find")) {
            walk.found.insert(parts.value(2), parts.value(3));
        }
    }
    return walks;
}

// Builds a list with one entry for each 16-bit code unit, so that the index into it is the code
// unit itself.
QStringList strictReaderKeyCodes(QString* failure) {
    QStringList codes;
    const QString jar = sharedTestData(QStringLiteral("testdata/jet-oracle/jetdump.jar"));
    if (jar.isEmpty()) {
        if (failure)
            *failure =
                QStringLiteral("the strict reader (../shared/testdata/jet-oracle) is missing");
        return codes;
    }
    for (const char* part : {"index_codes_genleg.txt", "index_codes_ext_genleg.txt"}) {
        // Python serves only to unpack a text file from the jar, which is a zip archive, and print
        // it.
        const ReaderOutput r = runReader(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1])"
                            ".read(sys.argv[2]).decode('ascii'))"),
             jar, QStringLiteral("com/healthmarketscience/jackcess/") + QLatin1StringView(part)});
        // Returns a new empty list, so the codes of the first file are not handed out as if they
        // were complete.
        if (failed(r, QStringLiteral("python3"), failure))
            return {};
        QStringList lines = r.out.split(u'\n');
        // The first file covers 0 to 0xff and the second the rest without the surrogates, 63232
        // entries. Resizing cuts the empty piece after a final line break, or fills up with empty
        // strings, so the positions stay exact.
        lines.resize(codes.isEmpty() ? 0x100 : 0x10000 - 0x100 - 0x800);
        codes += lines;
    }
    // The surrogates have no line of their own.
    for (int i = 0; i < 0x800; ++i)
        codes.insert(0xd800, QString());
    // With the 0x800 gaps filled there are 65536 entries: the code for U+E000, which stood at
    // 0xd800 before, is now at 0xe000.
    return codes;
}

} // namespace morvane::test
