#pragma once

#include <QByteArray>
#include <QString>

namespace morvane {

struct Settings;

// The two administrator words that unlock table changes in the system settings
// dialog. The program never holds them in its text and the settings file never
// holds them in the clear: each is kept as a hash record in section "Morvane"
// of the settings file, under adminWordHash1 and adminWordHash2:
//
//     pbkdf2-sha256$ITERATIONS$SALT$HASH
//
// SALT (16 random bytes) and HASH (32 bytes) in hexadecimal; HASH is
// PBKDF2-HMAC-SHA256 of the word as compared (see adminWordForm) in UTF-8.
// While the file has no key of its own the records of the default words apply.
namespace adminwords {

inline const QString Key1 = QStringLiteral("AdminWordHash1");
inline const QString Key2 = QStringLiteral("AdminWordHash2");

// The records of the two default words.
extern const QString Default1;
extern const QString Default2;

// Iterations of the records the program writes: slow enough to make guessing
// from a copied settings file costly, fast enough for a word typed in the
// dialog (a tenth of a second per record).
constexpr int Iterations = 50000;

} // namespace adminwords

// PBKDF2 with HMAC-SHA256, one 32-byte block.
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations);

// A word as it is compared: blanks at both ends removed, in lower case.
QString adminWordForm(const QString& word);

// A new record of word with a fresh random salt.
QString adminWordRecord(const QString& word, int iterations = adminwords::Iterations);

// True when word, in its compared form, is the word the record was made from.
// An empty or malformed record, or one asking for more than a million
// iterations, matches no word.
bool adminWordMatches(const QString& record, const QString& word);

// True when the typed word is either administrator word of the settings.
bool adminWordAccepted(const Settings& settings, const QString& typed);

enum class AdminWordsSaved { Saved, EmptyWord, WriteFailed };

// Writes fresh records of both words to the settings file of appDir (keeping
// its other lines). A word that is empty in its compared form writes nothing.
// WriteFailed: the file could not be written; it may then hold the first new
// record and the old second one.
AdminWordsSaved saveAdminWords(const QString& appDir, const QString& word1, const QString& word2);

} // namespace morvane
