/*
 * Turns values, records and history entries into one fixed byte form, and reads values and records
 * back from it. A value becomes a type byte followed by eight bytes for a number, by a length and
 * content for text and binary data, or by nothing for null. Records and entry hashes are built
 * from these pieces, and both decoders go through readCanonical, so writer and reader must change
 * together. The rest names the user and program for entries and compares values by type.
 */
#include "engine/history.h"

#include "engine/historyparts.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QtEndian>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace morvane::engine {

namespace {

// Big-endian on every host, so a value gives the same bytes, and the same hash, on any machine; a
// signed -1 arrives as eight 0xFF bytes.
void appendNumber(QByteArray& out, quint64 v) {
    char bytes[8];
    qToBigEndian(v, bytes);
    out.append(bytes, 8);
}

void appendBytes(QByteArray& out, char tag, QByteArrayView bytes) {
    out.append(tag);
    appendNumber(out, quint64(bytes.size()));
    out.append(bytes.data(), bytes.size());
}

void appendText(QByteArray& out, const QString& text) {
    appendBytes(out, 't', text.toUtf8());
}

// Reads what appendCanonical wrote at pos; false when the bytes are not one.
bool readCanonical(QByteArrayView in, qsizetype& pos, Value& value) {
    if (pos >= in.size())
        return false;
    const char tag = in[pos++];
    if (tag == 'n') {
        value = std::monostate{};
        return true;
    }
    if (pos + 8 > in.size())
        return false;
    const quint64 n = qFromBigEndian<quint64>(in.data() + pos);
    pos += 8;
    switch (tag) {
    case 'i':
        value = qint64(n);
        return true;
    case 'r': {
        double d;
        std::memcpy(&d, &n, sizeof d);
        value = d;
        return true;
    }
    case 't':
    case 'b':
        // Compared unsigned and before the cast, so a length too large for qsizetype fails here
        // instead of turning negative.
        if (n > quint64(in.size() - pos))
            return false;
        if (tag == 't')
            value = QString::fromUtf8(in.sliced(pos, qsizetype(n)));
        else
            value = in.sliced(pos, qsizetype(n)).toByteArray();
        pos += qsizetype(n);
        return true;
    default:
        return false;
    }
}

} // namespace

void appendCanonical(QByteArray& out, const Value& value) {
    if (const auto* i = std::get_if<qint64>(&value)) {
        out.append('i');
        appendNumber(out, quint64(*i));
    } else if (const auto* d = std::get_if<double>(&value)) {
        quint64 bits;
        std::memcpy(&bits, d, sizeof bits);
        out.append('r');
        appendNumber(out, bits);
    } else if (const auto* t = std::get_if<QString>(&value)) {
        appendText(out, *t);
    } else if (const auto* b = std::get_if<QByteArray>(&value)) {
        appendBytes(out, 'b', *b);
    } else {
        out.append('n');
    }
}

// A record with one field "id" holding the integer 7 takes 32 bytes: 4 for the mark, 8 for the
// count, 11 for the name (tag, length, two letters) and 9 for the value.
QByteArray encodeRecord(const RecordValues& record) {
    QByteArray out("MVR1");
    out.reserve(16 + record.size() * 24);
    appendNumber(out, quint64(record.size()));
    for (const auto& [name, value] : record) {
        appendText(out, name);
        appendCanonical(out, value);
    }
    return out;
}

RecordValues decodeRecord(const Value& encoded) {
    const auto* bytes = std::get_if<QByteArray>(&encoded);
    // Mark and count together take 12 bytes, the whole of an empty record, so the read at offset 4
    // stays inside the array.
    if (!bytes || !bytes->startsWith("MVR1") || bytes->size() < 12)
        return {};
    const QByteArrayView in(*bytes);
    const quint64 count = qFromBigEndian<quint64>(in.data() + 4);
    qsizetype pos = 12;
    RecordValues record;
    for (quint64 i = 0; i < count; ++i) {
        Value name, value;
        if (!readCanonical(in, pos, name) || !std::holds_alternative<QString>(name) ||
            !readCanonical(in, pos, value))
            return {};
        record.append({std::get<QString>(name), value});
    }
    return record;
}

// The order of the appends is part of the hash: changing it would make stored entries stop
// matching. The length before each text keeps "ab", "c" apart from "a", "bc".
QByteArray entryHash(const HistoryEntry& e, const QByteArray& previousHash) {
    QByteArray content("morvane-history-1");
    content.reserve(256);
    appendCanonical(content, e.id);
    appendCanonical(content, e.change);
    for (const QString* text : {&e.time, &e.user, &e.program, &e.action, &e.cause, &e.table})
        appendText(content, *text);
    appendCanonical(content, e.key);
    appendCanonical(content, e.row);
    appendText(content, e.field);
    appendCanonical(content, e.oldValue);
    appendCanonical(content, e.newValue);
    appendBytes(content, 'b', previousHash);
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256);
}

std::optional<Value> valueFromCanonical(QByteArrayView bytes) {
    qsizetype pos = 0;
    Value value;
    // The value must use up the input: an integer takes 9 bytes, so a tenth byte gives nothing.
    if (!readCanonical(bytes, pos, value) || pos != bytes.size())
        return std::nullopt;
    return value;
}

QString historyUser() {
    static const QString user = [] {
        // The account of the effective user id comes first, then USER, then the bare number, so an
        // entry has a name even without an account.
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
            return QString::fromLocal8Bit(pw->pw_name);
        const QString fromEnvironment = qEnvironmentVariable("USER");
        return fromEnvironment.isEmpty() ? QStringLiteral("uid %1").arg(::geteuid())
                                         : fromEnvironment;
    }();
    return user;
}

QString historyProgram() {
    // Made once: every entry asks.
    static const QString program = [] {
        // The first call fixes the name for the whole run, so one made before the application
        // object exists keeps the fallback.
        QString name =
            QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
        if (name.isEmpty())
            name = QStringLiteral("morvane");
        return name + QStringLiteral(" " MORVANE_VERSION);
    }();
    return program;
}

bool sameValue(const Value& a, const Value& b) {
    if (a.index() != b.index())
        return false;
    // Comparing bits agrees with appendCanonical: 0.0 and -0.0 differ, while a NaN equals another
    // with the same bits.
    if (const auto* d = std::get_if<double>(&a)) {
        const double e = std::get<double>(b);
        return std::memcmp(d, &e, sizeof e) == 0;
    }
    return a == b;
}

} // namespace morvane::engine
