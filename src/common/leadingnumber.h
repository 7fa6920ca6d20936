#pragma once

#include <QStringView>
#include <string_view>

namespace morvane {

// The numeric value of a text, as the program reads numbers everywhere (sorting,
// record values, queries, statistics, file counts): spaces, tabs and line feeds
// are skipped wherever they stand; then an optional sign, digits with at most one
// decimal point and an optional exponent (E or D, either case, optional sign,
// digits) are read up to the first character that does not fit. "&H" and "&O"
// start a hexadecimal or octal integer. A text without a leading number is 0.
// "12.5kg" is 12.5 and "2005-03-04" is 2005.
double leadingNumber(QStringView text);
double leadingNumber(std::string_view utf8);

} // namespace morvane
