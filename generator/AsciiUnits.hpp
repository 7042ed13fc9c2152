// Text units that are printable ASCII: checked and narrowed to bytes eight (or four) units at a
// time. Quoted text doubles each single quote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace SaveVars {

namespace ascii_detail {
using Units8 = std::uint16_t __attribute__((vector_size(16)));
using Units4 = std::uint16_t __attribute__((vector_size(8)));
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));
using Bytes4 = std::uint8_t __attribute__((vector_size(4)));

template <class V>
V load(const char16_t* units) {
    V v;
    std::memcpy(&v, units, sizeof v);
    return v;
}

template <class Mask>
bool anyLane(Mask mask) {
    static_assert(sizeof mask == 16 || sizeof mask == 8);
    std::uint64_t half[sizeof mask / 8];
    std::memcpy(half, &mask, sizeof half);
    if constexpr (sizeof mask == 16) return (half[0] | half[1]) != 0;
    else return half[0] != 0;
}

using Mask8 = std::int16_t __attribute__((vector_size(16)));
using Mask4 = std::int16_t __attribute__((vector_size(8)));

// Lanes outside 32 to 126, and lanes holding a single quote (all bits set where true).
inline Mask8 outsideLanes(Units8 v) { return (v - 32) > 94; }
inline Mask4 outsideLanes(Units4 v) { return (v - 32) > 94; }
inline Mask8 quoteLanes(Units8 v) { return v == 39; }
inline Mask4 quoteLanes(Units4 v) { return v == 39; }

// Whether some unit of units[0, n) is outside 32 to 126 (outside) or a single quote (quote),
// in blocks of N units; n is at least N, and the last block may overlap the one before.
template <class V, std::size_t N>
void scanBlocks(const char16_t* units, std::size_t n, bool& outside, bool& quote) {
    using Mask = decltype(outsideLanes(V{}));
    Mask out{}, quo{};
    std::size_t j = 0;
    for (; j + N <= n; j += N) {
        const V v = load<V>(units + j);
        out |= outsideLanes(v);
        quo |= quoteLanes(v);
    }
    if (j != n) {
        const V v = load<V>(units + n - N);
        out |= outsideLanes(v);
        quo |= quoteLanes(v);
    }
    outside = anyLane(out);
    quote = anyLane(quo);
}
}  // namespace ascii_detail

// True when every unit is printable ASCII (32 to 126); quotes is the number of single quotes.
inline bool isPrintableAsciiText(const char16_t* units, std::size_t n, std::size_t& quotes) {
    using namespace ascii_detail;
    quotes = 0;
    bool hasQuote = false;
    bool outside = false;
    if (n >= 8) {
        scanBlocks<Units8, 8>(units, n, outside, hasQuote);
    } else if (n >= 4) {
        scanBlocks<Units4, 4>(units, n, outside, hasQuote);
    } else {
        for (std::size_t j = 0; j < n; ++j) {
            outside |= static_cast<char16_t>(units[j] - 32) > 94;
            hasQuote |= units[j] == u'\'';
        }
    }
    if (outside) return false;
    if (hasQuote)
        for (std::size_t j = 0; j < n; ++j) quotes += units[j] == u'\'';
    return true;
}

// True when some unit is 128 or more.
inline bool hasNonAsciiUnit(const char16_t* units, std::size_t n) {
    using namespace ascii_detail;
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8)
        if (anyLane(Mask8(load<Units8>(units + j) > 127))) return true;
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
        const Units8 v = load<Units8>(units + j);
        if (anyLane(outsideLanes(v) | quoteLanes(v))) break;
    }
    while (j < n && static_cast<char16_t>(units[j] - 32) <= 94 && units[j] != u'\'') ++j;
    return j;
}

// Writes the units (each below 128) as bytes; returns the end of what was written.
inline char* narrowAscii(char* out, const char16_t* units, std::size_t n) {
    using namespace ascii_detail;
    if (n >= 8) {
        // The last block overlaps the one before: it writes the same bytes again.
        std::size_t j = 0;
        for (; j + 8 <= n; j += 8) {
            const Bytes8 b = __builtin_convertvector(load<Units8>(units + j), Bytes8);
            std::memcpy(out + j, &b, sizeof b);
        }
        if (j != n) {
            const Bytes8 b = __builtin_convertvector(load<Units8>(units + n - 8), Bytes8);
            std::memcpy(out + n - 8, &b, sizeof b);
        }
    } else if (n >= 4) {
        const Bytes4 first = __builtin_convertvector(load<Units4>(units), Bytes4);
        const Bytes4 last = __builtin_convertvector(load<Units4>(units + n - 4), Bytes4);
        std::memcpy(out, &first, sizeof first);
        std::memcpy(out + n - 4, &last, sizeof last);
    } else {
        for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<char>(units[j]);
    }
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
