#include "settings/adminwords.h"
#include "settings/settings.h"
#include "support/tempdir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace morvane;
using morvane::test::TempDir;

namespace {

Settings load(const QString& appDir) {
    Settings s;
    loadSettings(s, appDir);
    return s;
}

// Published PBKDF2-HMAC-SHA256 values (the first 32 bytes of each).
TEST(AdminWords, Pbkdf2Sha256KnownValues) {
    const struct {
        QByteArray password, salt;
        int iterations;
        const char* hex;
    } cases[] = {
        {"password", "salt", 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"password", "salt", 4096,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {"passwd", "salt", 1, "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pbkdf2Sha256(c.password, c.salt, c.iterations).toHex(), QByteArray(c.hex))
            << c.password.constData() << " " << c.iterations;
}

// Without keys of their own in the settings file the two default words
// unlock, typed in any letter case with blanks around them; nothing else does.
TEST(AdminWords, DefaultWords) {
    TempDir t;
    const Settings s = load(t.path());
    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {
        {"tolvam", true}, {"  TOLVAM\t", true},      {"Brizent", true},  {" brizent ", true},
        {"tolva", false}, {"tolvamm", false},        {"tol vam", false}, {"", false},
        {"   ", false},   {"brizent tolvam", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(adminWordAccepted(s, QString::fromUtf8(c.typed)), c.accepted) << c.typed;
    // Settings that were never loaded hold no word at all.
    EXPECT_FALSE(adminWordAccepted(Settings{}, "tolvam"));
}

TEST(AdminWords, RecordsAreSaltedAndMatchTheComparedForm) {
    const QString a = adminWordRecord(" Kestrel ", 1000);
    const QString b = adminWordRecord("kestrel", 1000);
    EXPECT_NE(a, b); // a fresh salt each time
    for (const QString& record : {a, b}) {
        EXPECT_FALSE(record.contains("kestrel", Qt::CaseInsensitive)) << record.toStdString();
        EXPECT_TRUE(record.startsWith("pbkdf2-sha256$1000$")) << record.toStdString();
        EXPECT_TRUE(adminWordMatches(record, "KESTREL"));
        EXPECT_TRUE(adminWordMatches(record, "\tkestrel  "));
        EXPECT_FALSE(adminWordMatches(record, "kestre"));
    }
    const QString chinese = adminWordRecord("口令Ä", 1000);
    EXPECT_TRUE(adminWordMatches(chinese, " 口令ä "));
    EXPECT_FALSE(adminWordMatches(chinese, "口令"));
}

// A damaged or unknown record matches no word, not even an empty one, and
// never makes the check run without end.
TEST(AdminWords, MalformedRecordsMatchNothing) {
    const QString good = adminWordRecord("kestrel", 1000);
    const QStringList parts = good.split('$');
    ASSERT_EQ(parts.size(), 4);
    const auto with = [&parts](int i, const QString& value) {
        QStringList p = parts;
        p[i] = value;
        return p.join('$');
    };
    const QString cases[] = {
        QString(),
        "kestrel",
        with(0, "sha256"),
        with(1, "0"),
        with(1, "-5"),
        with(1, "1000001"),
        with(1, "many"),
        with(2, QString()),
        with(2, parts[2].chopped(1)),
        with(2, parts[2].chopped(2) + "zz"),
        with(3, parts[3].chopped(2)),
        with(3, parts[3] + "00"),
        good + "$extra",
    };
    for (const QString& record : cases) {
        EXPECT_FALSE(adminWordMatches(record, "kestrel")) << record.toStdString();
        EXPECT_FALSE(adminWordMatches(record, QString())) << record.toStdString();
    }
    EXPECT_TRUE(adminWordMatches(good, "kestrel"));
}

// What set-admin-words does: fresh records under their keys, the words never
// in the clear, the other lines kept; the records then decide which words
// unlock.
TEST(AdminWords, SaveReplacesTheWords) {
    TempDir t;
    const QByteArray other = "[Morvane]\r\nTableCanModify=1\r\n[Other]\r\nKey=x\r\n";
    t.write("Morvane.ini", other);
    ASSERT_EQ(saveAdminWords(t.path(), " Kestrel ", "Ombra 7"), AdminWordsSaved::Saved);
    const QByteArray saved = t.read("Morvane.ini");
    for (const char* word : {"kestrel", "ombra", "tolvam", "brizent"})
        EXPECT_FALSE(saved.toLower().contains(word)) << word;
    EXPECT_TRUE(saved.contains("\r\nAdminWordHash1=pbkdf2-sha256$")) << saved.constData();
    EXPECT_TRUE(saved.contains("\r\nAdminWordHash2=pbkdf2-sha256$")) << saved.constData();
    EXPECT_TRUE(saved.endsWith("[Other]\r\nKey=x\r\n")) << saved.constData();

    const Settings s = load(t.path());
    EXPECT_EQ(s.tableCanModify, 1);
    for (const auto& [typed, accepted] :
         {std::pair{"KESTREL", true}, std::pair{"ombra 7", true}, std::pair{"tolvam", false},
          std::pair{"brizent", false}, std::pair{"ombra", false}})
        EXPECT_EQ(adminWordAccepted(s, typed), accepted) << typed;
}

TEST(AdminWords, SaveRefusesEmptyWordsAndReportsAFailedWrite) {
    TempDir t;
    EXPECT_EQ(saveAdminWords(t.path(), "kestrel", "  "), AdminWordsSaved::EmptyWord);
    EXPECT_EQ(saveAdminWords(t.path(), "", "kestrel"), AdminWordsSaved::EmptyWord);
    EXPECT_TRUE(QDir(t.path()).isEmpty());

    const QString notAFolder = t.write("afile", "plain");
    EXPECT_EQ(saveAdminWords(notAFolder, "a", "b"), AdminWordsSaved::WriteFailed);
    EXPECT_EQ(t.read("afile"), QByteArray("plain"));
}

// The quit writes the other settings only: the default words never reach the
// file, and a program that ran while an administrator changed the words does
// not put the old ones back.
TEST(AdminWords, QuitNeverWritesTheWords) {
    TempDir t;
    Settings running = load(t.path());
    ASSERT_TRUE(saveSettings(running, t.path()));
    EXPECT_FALSE(t.read("Morvane.ini").contains("AdminWord"));

    ASSERT_EQ(saveAdminWords(t.path(), "kestrel", "ombra"), AdminWordsSaved::Saved);
    running.tableCanModify = 1;
    ASSERT_TRUE(saveSettings(running, t.path()));
    const Settings next = load(t.path());
    EXPECT_EQ(next.tableCanModify, 1);
    EXPECT_TRUE(adminWordAccepted(next, "kestrel"));
    EXPECT_FALSE(adminWordAccepted(next, "tolvam"));
}

} // namespace
