#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <string>

namespace morvane {

// How stored values read as text in grids and exports.

// Double: at most 15 significant digits, trailing zeros dropped, exponent form
// only for very large or very small magnitudes ("1.5E+20").
void appendDoubleText(std::string& out, double value);
// Single: the same with 7 significant digits, so 0.15f reads "0.15".
void appendSingleText(std::string& out, float value);
// Currency kept as a count of ten-thousandths: exact, trailing zeros dropped.
void appendCurrencyText(std::string& out, qint64 tenThousandths);

QString doubleText(double value);
QString singleText(float value);
QString currencyText(qint64 tenThousandths);

// "yyyy-MM-dd", with " hh:mm:ss" when the value has a time of day.
QString dateText(const QDateTime& value);

// Reads a date typed by a user or stored as text: year-month-day with "-", "/"
// or "." between the parts, or month/day/year, each optionally followed by a
// time h:mm or h:mm:ss; or a time alone (on 1899-12-30, the zero day of the
// Access engine). Returns nothing when the text is no valid date.
std::optional<QDateTime> parseDateText(QStringView text);

// The Access engine's day count (days since 1899-12-30, fraction = time of day)
// and back. A count outside the years 100 to 9999 gives an invalid date.
QDateTime dateFromSerial(double serial);
double serialFromDate(const QDateTime& value);

} // namespace morvane
