// Destinations an export must not destroy, for every export verb: the open
// database and its attribute file (also under a second name), a linked-file
// folder, a device, a FIFO, a directory, a read-only file, a full disk and a
// kill in mid-write. Each refused or failed run exits 1 with one message and
// leaves what was there byte for byte; nothing broken is left under the name.

#include "clirun.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace morvane;

namespace {

const QStringList Verbs = {QStringLiteral("export-text"), QStringLiteral("export-html"),
                           QStringLiteral("export-xlsx"), QStringLiteral("export-sav"),
                           QStringLiteral("export-dta"),  QStringLiteral("export-mdb")};

QStringList exportArgs(const QString& verb, const QString& db, const QString& out) {
    QStringList args{verb, db, QStringLiteral("t"), out};
    if (verb == u"export-mdb")
        args << QStringLiteral("--overwrite");
    return args;
}

// What a path is: its kind and, for a file, its bytes.
QString stateOf(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("dir:") +
               QDir(path)
                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                   .join(u',');
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("char %1,%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("fifo");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link");
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QStringLiteral("file %1 %2")
        .arg(st.st_mode & 07777, 0, 8)
        .arg(QString::fromLatin1(f.readAll().toHex()));
}

class ExportDestinations : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        using namespace engine;
        folder = new test::TempDir;
        test::makeDatabase(folder->file(QStringLiteral("s.mdb")),
                           {{QStringLiteral("t"),
                             {{QStringLiteral("ID"), Text, 10},
                              {QStringLiteral("n"), Double, 8},
                              {QStringLiteral("note"), Text, 60}},
                             {}}});
        // Varied values, so that no format packs them into a few bytes; in
        // one transaction, which is what makes this quick.
        auto made = Workspace().openDatabase(db());
        made->beginTrans();
        for (int i = 0; i < 20000; ++i)
            made->insertRow(QStringLiteral("t"),
                            {QStringLiteral("R%1").arg(i), double(i) * 7.31 / 3,
                             QStringLiteral("文字%1 %2").arg(i * 2654435761u).arg(i * 97)});
        made->commitTrans();
        made->close();
        QFile ini(folder->file(QStringLiteral("s.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[t]\r\nnote=备注,,\r\n");
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static QString db() { return folder->file(QStringLiteral("s.mdb")); }

    // The lines a failed run prints: its one message, after the question the
    // database export asks (answered by --overwrite) when out is a file.
    // Refusals come before the question.
    static qsizetype expectedLines(const QString& verb, const QString& out) {
        return verb == u"export-mdb" && QFileInfo(out).isFile() ? 2 : 1;
    }

    // Runs the verb to out; expects exit 1, one message, and out as it was.
    void expectRefused(const QString& verb, const QString& out, const char* what) {
        const QString before = stateOf(out);
        const QString dbBefore = stateOf(db());
        const test::CliRun r = test::runCli(folder->path(), exportArgs(verb, db(), out));
        EXPECT_EQ(r.exitCode, 1) << what << ' ' << verb.toStdString();
        EXPECT_EQ(r.err.count(u'\n'), 1)
            << what << ' ' << verb.toStdString() << r.err.toStdString();
        EXPECT_EQ(stateOf(out), before) << what << ' ' << verb.toStdString();
        EXPECT_EQ(stateOf(db()), dbBefore) << what << ' ' << verb.toStdString();
    }

    static test::TempDir* folder;
};

test::TempDir* ExportDestinations::folder = nullptr;

TEST_F(ExportDestinations, HostilePlacesAreRefusedAndLeftAsTheyWere) {
    const test::TempDir places;
    const QString link = places.file(QStringLiteral("second-name.mdb"));
    ASSERT_TRUE(QFile::link(db(), link));
    const QString linkedFolder = folder->file(QStringLiteral("s_t"));
    QDir().mkpath(linkedFolder);
    const QString fifo = places.file(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    const QString directory = places.file(QStringLiteral("sub"));
    QDir().mkpath(directory);
    const QString readOnly = places.write(QStringLiteral("ro.txt"), "old");
    ::chmod(QFile::encodeName(readOnly).constData(), 0444);
    // A device of the test's own: the system's /dev/null is never risked.
    const QString device = places.file(QStringLiteral("null"));
    const bool haveDevice =
        ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    const QList<std::pair<QString, const char*>> cases = {
        {db(), "the open database"},
        {folder->file(QStringLiteral("s.ini")), "its attribute file"},
        {link, "the database under a second name"},
        {linkedFolder + QStringLiteral("/x.txt"), "a file in a linked-file folder"},
        {linkedFolder, "the linked-file folder"},
        {fifo, "a FIFO"},
        {directory, "a directory"},
        {readOnly, "a read-only file"},
        {places.file(QStringLiteral("no/such/folder.txt")), "a missing folder"},
    };
    for (const QString& verb : Verbs) {
        for (const auto& [out, what] : cases)
            expectRefused(verb, out, what);
        if (haveDevice)
            expectRefused(verb, device, "a device");
    }
    // A database export whose attribute file would be the open database's.
    expectRefused(QStringLiteral("export-mdb"), folder->file(QStringLiteral("s.db")),
                  "a database beside whose attribute file is the open one's");
    EXPECT_EQ(QDir(linkedFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

// A disk that fills up while the file is written: a small tmpfs where the
// system allows mounting one, else a limit on the size of the process's files.
TEST_F(ExportDestinations, FullDiskFailsAndKeepsTheOldFile) {
    const test::TempDir place;
    const QString mountPoint = place.file(QStringLiteral("disk"));
    QDir().mkpath(mountPoint);
    const bool mounted =
        ::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=32k") == 0;
    for (const QString& verb : Verbs) {
        const QString out = mountPoint + QStringLiteral("/out");
        QFile::remove(out);
        {
            QFile old(out);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old contents");
        }
        const QString before = stateOf(out);
        test::CliRun r;
        if (mounted) {
            r = test::runCli(folder->path(), exportArgs(verb, db(), out));
        } else {
            // The limit counts blocks of 512 bytes; an ignored SIGXFSZ makes
            // writes past it fail instead of ending the process.
            QProcess p;
            p.setWorkingDirectory(folder->path());
            p.start(QStringLiteral("sh"),
                    QStringList{QStringLiteral("-c"),
                                QStringLiteral("trap '' XFSZ; ulimit -f 128; exec \"$0\" \"$@\""),
                                QStringLiteral(MORVANE_CLI), QStringLiteral("--app-dir"),
                                folder->path()} +
                        exportArgs(verb, db(), out));
            p.waitForFinished(60000);
            r = {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                 QString::fromUtf8(p.readAllStandardError())};
        }
        EXPECT_EQ(r.exitCode, 1) << verb.toStdString() << r.err.toStdString();
        EXPECT_EQ(r.err.count(u'\n'), expectedLines(verb, out))
            << verb.toStdString() << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("[ERROR]"))) << verb.toStdString();
        EXPECT_EQ(stateOf(out), before) << verb.toStdString();
        EXPECT_EQ(
            QDir(mountPoint).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("out")})
            << verb.toStdString();
    }
    if (mounted)
        ::umount(QFile::encodeName(mountPoint).constData());
}

// Killed while the new file is being written (its temporary file is there):
// the old file is untouched.
TEST_F(ExportDestinations, KillInMidWriteLeavesTheOldFile) {
    const test::TempDir place;
    for (const QString& verb : Verbs) {
        const QString out = place.write(QStringLiteral("out"), "old contents");
        const QString before = stateOf(out);
        QProcess p;
        p.setWorkingDirectory(folder->path());
        p.start(QStringLiteral(MORVANE_CLI),
                QStringList{QStringLiteral("--app-dir"), folder->path()} +
                    exportArgs(verb, db(), out));
        ASSERT_TRUE(p.waitForStarted());
        bool caught = false;
        while (p.state() == QProcess::Running && !caught) {
            caught = QDir(place.path())
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                         .size() > 1;
            if (caught)
                p.kill();
            else
                QThread::usleep(200);
        }
        p.waitForFinished();
        if (caught) {
            EXPECT_EQ(stateOf(out), before) << verb.toStdString();
        } else {
            // Finished before it could be caught: then it is the whole new file.
            EXPECT_EQ(p.exitCode(), 0) << verb.toStdString();
            ADD_FAILURE() << verb.toStdString() << " was never caught in mid-write";
        }
    }
}

} // namespace
