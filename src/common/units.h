/*
 * Converts lengths between millimetres, twips and pixels in whole numbers, rounding halves away
 * from zero.
 */
#pragma once

#include <cmath>

namespace morvane::units {

// 1440 twips = 1 inch = 96 logical pixels; 25.4 mm = 1 inch.
constexpr int TwipsPerInch = 1440;
constexpr int PixelsPerInch = 96;
constexpr int TwipsPerPixel = TwipsPerInch / PixelsPerInch;

inline int mmToTwips(double mm) {
    return int(std::lround(mm * TwipsPerInch / 25.4));
}
// At 15 twips a pixel, 22 twips give 1 and 23 give 2.
inline int twipsToPixels(int twips) {
    return int(std::lround(double(twips) / TwipsPerPixel));
}
inline int pixelsToTwips(int pixels) {
    return pixels * TwipsPerPixel;
}

} // namespace morvane::units
