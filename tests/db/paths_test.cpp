/*
 * Checks how a database path is split, how the paths beside it are derived, which linked-file
 * folders are accepted, and the test for a file above a given size. The first two tests work on
 * paths that need not exist, in both slash and backslash form. The last two build files, folders
 * and links in a temporary directory, because their answers depend on what is on disk.
 */
#include "db/paths.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace morvane;
using morvane::test::TempDir;

// The folder runs up to and including the last separator, and the extension starts at the last dot
// of the file name: "/data/study.db.mdb" gives "/data/", "study.db" and ".mdb". Folder, base name
// and extension joined give the path back.
TEST(Paths, SplitSideAndAttributePaths) {
    struct Case {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* fileName;
        const char16_t* baseName;
        const char16_t* extension;
        const char16_t* side0; // databaseSidePath mode 0
        const char16_t* side1; // mode 1
        const char16_t* attributes;
    } cases[] = {
        {u"C:\\data\\study.mdb", u"C:\\data\\", u"study.mdb", u"study", u".mdb", u"C:\\data\\study",
         u"C:\\data\\study.ini", u"C:\\data\\study.ini"},
        {u"/data/study.mdb", u"/data/", u"study.mdb", u"study", u".mdb", u"/data/study",
         u"/data/study.ini", u"/data/study.ini"},
        {u"C:\\data\\archive.2004.mdb", u"C:\\data\\", u"archive.2004.mdb", u"archive.2004",
         u".mdb", u"C:\\data\\archive.2004", u"C:\\data\\archive.2004.ini",
         u"C:\\data\\archive.2004.ini"},
        {u"/data/study.db.mdb", u"/data/", u"study.db.mdb", u"study.db", u".mdb", u"/data/study.db",
         u"/data/study.db.ini", u"/data/study.db.ini"},
        // No folder: mode 0 and 1 put a separator in front, the attribute file
        // stays relative.
        {u"study", u"", u"study", u"study", u"", u"/study", u"/study.ini", u"study.ini"},
        {u"study.mdb", u"", u"study.mdb", u"study", u".mdb", u"/study", u"/study.ini",
         u"study.ini"},
        // A path ending in a separator has an empty file name.
        {u"C:\\data\\", u"C:\\data\\", u"", u"", u"", u"C:\\data\\", u"C:\\data\\.ini",
         u"C:\\data\\.ini"},
        {u"/", u"/", u"", u"", u"", u"/", u"/.ini", u"/.ini"},
        // A dot in a folder name is no extension; a leading dot is.
        {u"/data.v2/study", u"/data.v2/", u"study", u"study", u"", u"/data.v2/study",
         u"/data.v2/study.ini", u"/data.v2/study.ini"},
        {u"/data/.mdb", u"/data/", u".mdb", u"", u".mdb", u"/data/", u"/data/.ini", u"/data/.ini"},
        // Both separators count, the last one wins.
        {u"/mnt/c\\data\\病例.mdb", u"/mnt/c\\data\\", u"病例.mdb", u"病例", u".mdb",
         u"/mnt/c\\data\\病例", u"/mnt/c\\data\\病例.ini", u"/mnt/c\\data\\病例.ini"},
        {u"", u"", u"", u"", u"", u"/", u"/.ini", u".ini"},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf16(c.path);
        SCOPED_TRACE(path.toStdString());
        const SplitPath parts = splitFilePath(path);
        EXPECT_EQ(parts.folder, QString::fromUtf16(c.folder));
        EXPECT_EQ(parts.fileName, QString::fromUtf16(c.fileName));
        EXPECT_EQ(parts.baseName, QString::fromUtf16(c.baseName));
        EXPECT_EQ(parts.extension, QString::fromUtf16(c.extension));
        EXPECT_EQ(databaseSidePath(path, 0), QString::fromUtf16(c.side0));
        EXPECT_EQ(databaseSidePath(path, 1), QString::fromUtf16(c.side1));
        // Mode 2 gives the extension with its dot, while 3 and -1 both give the folder, so an
        // unknown mode is no error.
        EXPECT_EQ(databaseSidePath(path, 2), QString::fromUtf16(c.extension));
        EXPECT_EQ(databaseSidePath(path, 3), QString::fromUtf16(c.folder));
        EXPECT_EQ(databaseSidePath(path, -1), QString::fromUtf16(c.folder));
        EXPECT_EQ(attributeFilePath(path), QString::fromUtf16(c.attributes));
    }
}

// A refusal would turn into an empty string through valueOr and fail the comparison, so no
// separate check of ok() is needed.
TEST(Paths, LinkedFileFolderIsBesideTheDatabase) {
    EXPECT_EQ(
        linkedFileFolder(QStringLiteral("C:\\data\\study.mdb"), QStringLiteral("病例")).valueOr({}),
        QStringLiteral("C:\\data\\study_病例"));
    EXPECT_EQ(linkedFileFolder(QStringLiteral("/data/study.mdb"), QStringLiteral("T")).valueOr({}),
              QStringLiteral("/data/study_T"));
}

// Table names come from database files too; a folder that is not directly in
// the database's folder is refused, links resolved.
TEST(Paths, LinkedFileFolderStaysInTheDatabaseFolder) {
    TempDir t;
    // The link targets come first. "nowhere" is never made, which leaves study_dangling pointing
    // at nothing.
    QDir(t.path()).mkpath(QStringLiteral("db/other"));
    QDir(t.path()).mkpath(QStringLiteral("elsewhere"));
    // The links are named study_ plus a table name, so the tables "out", "in" and "dangling" lead
    // to them.
    QFile::link(t.file(QStringLiteral("elsewhere")), t.file(QStringLiteral("db/study_out")));
    QFile::link(t.file(QStringLiteral("db/other")), t.file(QStringLiteral("db/study_in")));
    QFile::link(t.file(QStringLiteral("nowhere")), t.file(QStringLiteral("db/study_dangling")));
    const QString database = t.file(QStringLiteral("db/study.mdb"));
    // Joined to the prefix, "u/../../victim" would climb from db/study_u to a folder beside db.
    // The name ".." would only give the harmless-looking "study_..", yet it is refused too: the
    // name itself is judged as well as the place it leads to.
    const struct {
        const char16_t* table;
        bool accepted;
    } cases[] = {
        {u"病例", true},
        {u"a.b", true},
        {u"in", true}, // a link to a folder beside the database
        {u"u/../../victim", false},
        {u"../x", false},
        {u"..", false},
        {u"a\\b", false},
        {u"a]", false},
        {u"", false},
        {u" lead", false},
        {u"tab\there", false},
        {u"out", false}, // a link to a folder elsewhere
        {u"dangling", false},
    };
    for (const auto& c : cases) {
        const QString table = QString::fromUtf16(c.table);
        const Result<QString> folder = linkedFileFolder(database, table);
        if (c.accepted) {
            // The path comes back with its link unresolved: table "in" gives db/study_in, not
            // db/other.
            EXPECT_EQ(folder.valueOr({}), t.file(QStringLiteral("db/study_") + table));
            EXPECT_EQ(folder.error(), QString());
        } else {
            EXPECT_FALSE(folder.ok()) << table.toStdString();
            // A refusal must carry a text for the caller to show, and a success must carry none.
            EXPECT_FALSE(folder.error().isEmpty()) << table.toStdString();
        }
    }
}

// The comparison is strict: six bytes pass a minimum of 5 but not of 6, so a minimum of 0 asks for
// a file that is not empty. A folder, a missing file, an empty path and a path below a plain file
// all give false.
TEST(Paths, fileExistsLongerThan) {
    TempDir t;
    t.write("empty", "");
    t.write("six", "123456");
    t.write("afile", "x");
    QDir(t.path()).mkdir(QStringLiteral("folder"));
    struct Case {
        QString path;
        qint64 minimum;
        bool result;
    } cases[] = {
        {t.file("empty"), 0, false},   {t.file("six"), 5, true},     {t.file("six"), 6, false},
        {t.file("six"), 0, true},      {t.file("afile"), 0, true},   {t.file("missing"), 0, false},
        {t.file("afile/x"), 0, false}, {t.file("folder"), 0, false}, {QString(), 0, false},
        {t.file("six"), -1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileExistsLongerThan(c.path, c.minimum), c.result)
            << c.path.toStdString() << ' ' << c.minimum;
}
