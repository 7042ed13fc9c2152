// Text units that are printable ASCII: checked and narrowed to bytes eight units at a time,
// the rest one by one. Quoted text doubles each single quote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace SaveVars {

namespace ascii_detail {
using Units8 = std::uint16_t __attribute__((vector_size(16)));
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));

inline Units8 load8(const char16_t* units) {
    Units8 v;
    std::memcpy(&v, units, sizeof v);
    return v;
}

template <class Mask>
bool anyLane(Mask mask) {
    std::uint64_t half[2];
    std::memcpy(half, &mask, sizeof half);
    return (half[0] | half[1]) != 0;
}
}  // namespace ascii_detail

// True when every unit is printable ASCII (32 to 126); quotes is the number of single quotes.
inline bool isPrintableAsciiText(const char16_t* units, std::size_t n, std::size_t& quotes) {
    using namespace ascii_detail;
    std::size_t j = 0;
    quotes = 0;
    for (; j + 8 <= n; j += 8) {
        const Units8 v = load8(units + j);
        if (anyLane((v - 32) > 94)) return false;
        const Units8 q = v == u'\'';
        if (anyLane(q)) {
            for (int k = 0; k < 8; ++k) quotes += q[k] != 0;
        }
    }
    bool outside = false;
    for (; j < n; ++j) {
        outside |= static_cast<char16_t>(units[j] - 32) > 94;
        quotes += units[j] == u'\'';
    }
    return !outside;
}

// True when some unit is 128 or more.
inline bool hasNonAsciiUnit(const char16_t* units, std::size_t n) {
    using namespace ascii_detail;
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8)
        if (anyLane(load8(units + j) > 127)) return true;
    for (; j < n; ++j)
        if (units[j] >= 128) return true;
    return false;
}

// The number of units from the start, at most n, that are printable ASCII other than the
// single quote: each is written as one byte inside a quoted run.
inline std::size_t plainByteRun(const char16_t* units, std::size_t n) {
    using namespace ascii_detail;
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const Units8 v = load8(units + j);
        if (anyLane(((v - 32) > 94) | (v == u'\''))) break;
    }
    while (j < n && static_cast<char16_t>(units[j] - 32) <= 94 && units[j] != u'\'') ++j;
    return j;
}

// Writes the units (each below 128) as bytes; returns the end of what was written.
inline char* narrowAscii(char* out, const char16_t* units, std::size_t n) {
    using namespace ascii_detail;
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const Bytes8 b = __builtin_convertvector(load8(units + j), Bytes8);
        std::memcpy(out + j, &b, sizeof b);
    }
    for (; j < n; ++j) out[j] = static_cast<char>(units[j]);
    return out + n;
}

// As narrowAscii, each single quote written twice.
inline char* narrowAsciiDoublingQuotes(char* out, const char16_t* units, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
        const char c = static_cast<char>(units[j]);
        *out++ = c;
        if (c == '\'') *out++ = '\'';
    }
    return out;
}

}  // namespace SaveVars
