#pragma once

#include <QByteArray>
#include <QString>

namespace morvane::gbk {

// The program's legacy code page (GBK, code page 936). Every text file that the
// program shares with the outside world in that code page goes through here.

// Encodes text as GBK. Returns the bytes and sets *ok to false when a character
// has no GBK form (those characters are left out of the result).
QByteArray encode(QStringView text, bool* ok = nullptr);

// Decodes GBK bytes. An invalid byte becomes U+FFFD and decoding goes on; a lead
// byte cut off at the very end (a value cut inside a two-byte character) is
// dropped. Sets *ok to false when anything was replaced or dropped.
QString decode(QByteArrayView bytes, bool* ok = nullptr);

// True when every character of the text has a GBK form.
bool canEncode(QStringView text);

// Number of bytes the text takes in GBK.
qsizetype byteLength(QStringView text);

} // namespace morvane::gbk
