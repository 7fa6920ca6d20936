/*
 * Turns administrator words into salted hash records and checks typed words against such records.
 * Making and checking both go through adminWordForm and pbkdf2Sha256, so a change to either one
 * stops existing records from matching. A check takes the salt and the iteration count from the
 * record itself, so records made with another count still work. Saving writes fresh records to the
 * settings file only; a Settings already loaded keeps its old ones.
 */
#include "settings/adminwords.h"

#include "common/profile.h"
#include "settings/settings.h"

#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace morvane {

namespace adminwords {

// Made once from the two default words with the scheme above; the words
// themselves are not part of the program.
const QString Default1 =
    QStringLiteral("pbkdf2-sha256$50000$4bff579a1dadd2d25206801baa736933$"
                   "8f293e6f77864417fda9675b0e4d0ca53808657ba2332994d1b3e2b3c4ed0bc2");
const QString Default2 =
    QStringLiteral("pbkdf2-sha256$50000$7b759ddcf1f584e8859f6fde573ed9bb$"
                   "54920613150897ea2a47db729b0cc620af624ddbd71fe056746d9d5fb0d9a52e");

} // namespace adminwords

namespace {

const QString Scheme = QStringLiteral("pbkdf2-sha256");
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;
// The count is read from the record's text and the hashing time grows with it, so a larger count
// is refused before any hashing starts.
constexpr int MostIterations = 1000000;

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    // The loop indexes b by a's length, so unequal lengths have to leave here.
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of all byte pairs; it stays 0 only when every pair is equal.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    mac.addData(salt);
    // The length is given because the text starts with a zero byte, which would end a C string at
    // once.
    mac.addData("\0\0\0\1", 4); // block number 1
    QByteArray u = mac.result();
    QByteArray t = u;
    // Starts at 1 because the round above was the first: with iterations 1 the loop is skipped and
    // t is that first result. reset() drops the message but keeps the key.
    for (int i = 1; i < iterations; ++i) {
        mac.reset();
        mac.addData(u);
        u = mac.result();
        for (qsizetype k = 0; k < t.size(); ++k)
            t[k] = char(t[k] ^ u[k]);
    }
    return t;
}

QString adminWordForm(const QString& word) {
    return word.trimmed().toLower();
}

QString adminWordRecord(const QString& word, int iterations) {
    QByteArray salt(SaltBytes, Qt::Uninitialized);
    // fillRange counts 32-bit words: 16 / 4 = 4 words fill the salt. SaltBytes must stay a
    // multiple of 4, or its last bytes remain uninitialised.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()),
                                          SaltBytes / int(sizeof(quint32)));
    const QByteArray hash = pbkdf2Sha256(adminWordForm(word).toUtf8(), salt, iterations);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(Scheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(hash.toHex()));
}

bool adminWordMatches(const QString& record, const QString& word) {
    // The parts are views into record, not copies.
    const QList<QStringView> parts = QStringView(record).split(u'$');
    if (parts.size() != 4 || parts[0] != Scheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > MostIterations)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray hash = QByteArray::fromHex(parts[3].toLatin1());
    // fromHex skips what is not a digit, so a damaged text shows in the lengths.
    if (salt.isEmpty() || salt.size() * 2 != parts[2].size() || hash.size() != HashBytes ||
        parts[3].size() != HashBytes * 2)
        return false;
    return sameBytes(pbkdf2Sha256(adminWordForm(word).toUtf8(), salt, iterations), hash);
}

bool adminWordAccepted(const Settings& settings, const QString& typed) {
    return adminWordMatches(settings.adminWordHash1, typed) ||
           adminWordMatches(settings.adminWordHash2, typed);
}

AdminWordsSaved saveAdminWords(const QString& appDir, const QString& word1, const QString& word2) {
    if (adminWordForm(word1).isEmpty() || adminWordForm(word2).isEmpty())
        return AdminWordsSaved::EmptyWord;
    const QString file = settingsFilePath(appDir);
    // Each call draws its own salt, so the two records differ even for equal words. A failed first
    // write skips the second.
    if (!profile::writeString(file, SettingsSection, adminwords::Key1, adminWordRecord(word1)) ||
        !profile::writeString(file, SettingsSection, adminwords::Key2, adminWordRecord(word2)))
        return AdminWordsSaved::WriteFailed;
    return AdminWordsSaved::Saved;
}

} // namespace morvane
