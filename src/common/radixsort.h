#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace morvane {

// A least-significant-digit radix sort: passes from the lowest digit to the
// highest each order the keys by one digit, keeping the order of keys with
// equal digits, so that in the end the keys are sorted by their whole value
// with equal keys in their rows' order. Digits of 11 bits keep the buckets
// being written in the cache. The counts of every digit are taken in one read
// of the keys, and a digit that all keys share is skipped. The sorted keys end
// in keys or in spare; the one they are in is returned.
constexpr int DigitBits = 11;
constexpr std::size_t DigitValues = std::size_t(1) << DigitBits;
constexpr std::uint64_t DigitMask = DigitValues - 1;

template <typename Key, std::size_t Digits, typename DigitOf>
Key* radixSort(Key* keys, Key* spare, std::size_t n, DigitOf digitOf) {
    std::vector<std::array<std::uint32_t, DigitValues>> counts(Digits);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t d = 0; d < Digits; ++d)
            ++counts[d][digitOf(keys[i], d)];
    for (std::size_t d = 0; d < Digits; ++d) {
        std::array<std::uint32_t, DigitValues>& c = counts[d];
        if (c[digitOf(keys[0], d)] == n)
            continue;
        std::uint32_t sum = 0;
        for (std::uint32_t& count : c) {
            const std::uint32_t here = count;
            count = sum;
            sum += here;
        }
        for (std::size_t i = 0; i < n; ++i)
            spare[c[digitOf(keys[i], d)]++] = keys[i];
        std::swap(keys, spare);
    }
    return keys;
}

constexpr std::size_t DigitsOf64 = (64 + DigitBits - 1) / DigitBits;

} // namespace morvane
