#pragma once

// The parts of the labelled export shared by its files: the targets' limits,
// names and labels cut to them, and cells read as numbers and dates.

#include "common/cellvalue.h"
#include "exchange/exportlabelled.h"

#include <QList>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::labelled {

// What the targets take.
constexpr int SpssNameBytes = 64;
constexpr int SpssShortNameBytes = 8;
constexpr int StataNameChars = 32;
constexpr int StataNameBytes = 128;
constexpr int SpssLabelBytes = 255;
constexpr int StataLabelChars = 80;
constexpr int StataLabelBytes = 320;
constexpr int ValueLabelBytes = 120;
constexpr int StataStringBytes = 2045;
constexpr int SpssStringBytes = 32767;
constexpr int MostDecimals = 16;
constexpr int WidestNumber = 40;
constexpr qint32 StataLargestLong = 2147483620; // larger longs are Stata's missing values
constexpr double StataLargestDouble = 0x1.fffffffffffffp+1022; // so are larger doubles
// An SPSS file's system-missing value is -DBL_MAX, and readers take the file's
// "lowest" and "highest" (the next double and DBL_MAX) as missing too.
constexpr double SpssLowest = -0x1.ffffffffffffep+1023;

// The text cut to at most maxChars characters and maxBytes UTF-8 bytes,
// never inside a character.
QString cutText(const QString& text, int maxChars, int maxBytes);
QString cutName(const QString& name, LabelledFormat format);
QString cutLabel(const QString& label, LabelledFormat format);

// A cell's date: its day and seconds into the day. The grid shows dates as
// "yyyy-MM-dd" with " hh:mm:ss" when there is a time of day; anything else
// goes through the general date reading.
struct CellDate {
    qint64 julianDay = 0;
    int seconds = 0;
};

// False when the text is no date. A stored date is taken as it is.
bool cellDate(std::string_view s, const std::optional<CellValue>& stored, CellDate& date);
// A short decimal text read exactly; false for any other text.
bool shortDecimal(std::string_view s, double& value);
// The value of a Yes/No text as the grid shows it. False for other texts.
bool yesNoValue(std::string_view s, double& value);
std::optional<double> cellNumber(std::string_view s, int type);
// Digits after the decimal point that a number's text shows.
int shownDecimals(std::string_view s);
// A plain decimal's characters before the point and digits after it.
bool plainDecimal(std::string_view s, int& digits, int& decimals);
int integerDigits(double v);

// A variable of an SPSS file as its dictionary's names need it.
struct SavVariable {
    QString name;      // the full name, up to SpssNameBytes
    int textWidth = 0; // a string's bytes; 0 for a number
};

// Gives every named variable record of an SPSS dictionary (header to the
// end-of-dictionary record, as ReadStat wrote it for these variables in this
// order) a short name of its own, and writes the long-name and
// very-long-string records for them. Bytes after the dictionary are kept.
// False, leaving dictionary as it was, when it is not laid out as expected.
bool mendSavNames(std::string& dictionary, const QList<SavVariable>& variables);

// Mends the map of a complete Stata 118 file that ReadStat wrote with long
// strings, open as fd for reading and writing: the offsets after the long
// strings are moved to where that section really ends. False when the file
// is not laid out as expected.
bool mendDtaMap(int fd);

} // namespace morvane::labelled
