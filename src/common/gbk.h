#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace morvane::gbk {

// The program's legacy code page (GBK, code page 936). Every text file that the
// program shares with the outside world in that code page goes through here.
//
// A character that GBK lacks (², µ, ß, an emoji) is written in its GB18030 form
// (four bytes, or two in the few places where GB18030 fills a gap of GBK); GBK
// characters keep their GBK bytes, the euro sign its single byte 0x80. Reading
// takes those GB18030 forms back, so no text is changed on its way through a
// file. Only what has no form in either (a lone surrogate, a few private-use
// characters that GB18030 gave away to standard ones) cannot be written.

// Encodes text as GBK, with the GB18030 form of characters GBK lacks. Returns
// the bytes and sets *ok to false when a character has no form at all (those
// characters are left out of the result, so a caller must refuse the text).
QByteArray encode(QStringView text, bool* ok = nullptr);

// Appends the encoding of UTF-8 text to out, byte for byte what encode()
// gives for the same text, for writers that stream large files from UTF-8
// cells. Returns false when a character has no form (it is left out) or the
// text is no valid UTF-8.
bool appendEncoded(std::string& out, std::string_view utf8);

// Appends UTF-8 text in GB18030 alone (GBK's bytes for GBK's characters, the
// euro sign as GB18030 writes it, 0xA2E3), for files that declare GB18030 and
// must read back through any GB18030 decoder. Returns false when a
// character has no form there (it is left out) or the text is no valid UTF-8.
bool appendGb18030(std::string& out, std::string_view utf8);

// Decodes GBK bytes and the GB18030 forms of characters GBK lacks. An invalid
// byte becomes U+FFFD and decoding goes on; a character cut off at the very end
// (a value cut inside a two- or four-byte form) is dropped. Sets *ok to false
// when anything was replaced or dropped.
QString decode(QByteArrayView bytes, bool* ok = nullptr);

// True when every character of the text can be written (see encode).
bool canEncode(QStringView text);

// Number of bytes the text takes in the file (GBK, GB18030 forms included).
qsizetype byteLength(QStringView text);

} // namespace morvane::gbk
