// The reference host's number formatter: the shortest text that reads back to the same double
// or single, written exactly as std::to_chars writes it (fixed or scientific notation, whichever
// is shorter, fixed on a tie; an exponent of at least two digits), but with the digits from the
// Dragonbox shortest conversion, which is considerably faster. Large batches of numbers are
// shared out to the worker pool. And reading such a text back.
//
// The batch calls are an optional capability of a host (host/optional.hpp): the library refers
// to them weakly, and a weak reference does not pull a member out of a static library. They
// stay in this file beside getDoubleValueStr, which every program that saves numbers links, so
// that a program linking libkalvexhost.a gets them too.
#include "host/numberformat.hpp"

#include "refhost/core/WorkerPool.hpp"

#include <dragonbox/dragonbox.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::uint64_t kPowersOfTen[] = {1ull,
                                          10ull,
                                          100ull,
                                          1000ull,
                                          10000ull,
                                          100000ull,
                                          1000000ull,
                                          10000000ull,
                                          100000000ull,
                                          1000000000ull,
                                          10000000000ull,
                                          100000000000ull,
                                          1000000000000ull,
                                          10000000000000ull,
                                          100000000000000ull,
                                          1000000000000000ull,
                                          10000000000000000ull,
                                          100000000000000000ull,
                                          1000000000000000000ull,
                                          10000000000000000000ull};

int decimalDigitCount(std::uint64_t v) {
    const int guess = ((64 - std::countl_zero(v | 1)) * 1233) >> 12;
    return guess + 1 - (v < kPowersOfTen[guess] ? 1 : 0);
}

void writeTwoDigits(char* out, std::uint32_t v) { std::memcpy(out, kDigitPairs + 2 * v, 2); }

void writeEightDigits(char* out, std::uint32_t v) {
    const std::uint32_t high = v / 10000, low = v % 10000;
    writeTwoDigits(out, high / 100);
    writeTwoDigits(out + 2, high % 100);
    writeTwoDigits(out + 4, low / 100);
    writeTwoDigits(out + 6, low % 100);
}

// The twenty digits of v, leading zeros included, in out[0..20). Straight-line code: the
// number of digits varies from value to value and a loop over them mispredicts.
void writeTwentyDigits(char* out, std::uint64_t v) {
    const std::uint64_t high = v / 100000000u;
    const auto low = static_cast<std::uint32_t>(v - high * 100000000u);
    const std::uint64_t top = high / 100000000u;
    const auto middle = static_cast<std::uint32_t>(high - top * 100000000u);
    const auto t = static_cast<std::uint32_t>(top);  // below 10000
    writeTwoDigits(out, t / 100);
    writeTwoDigits(out + 2, t % 100);
    writeEightDigits(out + 4, middle);
    writeEightDigits(out + 12, low);
}

std::size_t copyText(char* buf, const char* text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(buf, text, n + 1);
    return n;
}

// A finite, nonzero value. The text needs at most 1 + 17 + 1 + 5 characters; the copies below
// move 20 bytes at a time and may write past the end of the text, within the 80 of the buffer.
template <class T>
std::size_t formatFinite(T value, char* buf) {
    const auto decimal = jkj::dragonbox::to_decimal(value);
    const std::uint64_t significand = decimal.significand;
    const int n = decimalDigitCount(significand);
    const int e = decimal.exponent;  // value = significand * 10^e
    const int sciExponent = e + n - 1;
    const int absExponent = sciExponent < 0 ? -sciExponent : sciExponent;
    const int sciLength = n + (n > 1 ? 1 : 0) + 2 + (absExponent >= 100 ? 3 : 2);
    const int fixedLength = e >= 0 ? n + e : (n + e > 0 ? n + 1 : 2 - e);

    char digitsStore[48];  // room for the 20-byte copies from any digit on
    writeTwentyDigits(digitsStore, significand);
    const char* digits = digitsStore + 20 - n;
    char* p = buf;
    if (decimal.is_negative) *p++ = '-';
    if (fixedLength <= sciLength) {
        if (e > 0) {
            // An integral value written with trailing zeros: rare, and the standard formatter
            // decides those digits.
            auto r = std::to_chars(buf, buf + kNumberTextBufferSize - 1, value);
            *r.ptr = '\0';
            return static_cast<std::size_t>(r.ptr - buf);
        }
        if (e == 0) {
            std::memcpy(p, digits, 20);
            p += n;
        } else if (n + e > 0) {
            const int whole = n + e;
            std::memcpy(p, digits, 20);
            std::memcpy(p + whole + 1, digits + whole, 20);
            p[whole] = '.';
            p += n + 1;
        } else {
            *p++ = '0';
            *p++ = '.';
            for (int k = 0; k < -e - n; ++k) *p++ = '0';
            std::memcpy(p, digits, 20);
            p += n;
        }
    } else {
        p[0] = digits[0];
        p[1] = '.';
        std::memcpy(p + 2, digits + 1, 20);
        p += n + (n > 1 ? 1 : 0);
        *p++ = 'e';
        *p++ = sciExponent < 0 ? '-' : '+';
        if (absExponent >= 100) *p++ = static_cast<char>('0' + absExponent / 100);
        *p++ = static_cast<char>('0' + absExponent / 10 % 10);
        *p++ = static_cast<char>('0' + absExponent % 10);
    }
    *p = '\0';
    return static_cast<std::size_t>(p - buf);
}

template <class T>
std::size_t formatShortest(T value, char* buf) {
    if (std::isnan(value)) return copyText(buf, "NaN");
    if (std::isinf(value)) return copyText(buf, value > 0 ? "Inf" : "-Inf");
    if (value == 0) return copyText(buf, std::signbit(value) ? "-0" : "0");
    return formatFinite(value, buf);
}

// Batches below this size are formatted on the calling thread; larger ones in pieces of
// kBatchPiece numbers by the worker pool (a piece takes some tens of microseconds).
constexpr std::size_t kPooledBatch = 2048;
constexpr std::size_t kBatchPiece = 256;

template <class T>
void formatRun(const T* values, std::size_t n, char* slots, std::uint8_t* lengths) {
    char buf[kNumberTextBufferSize];
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t len = formatShortest(values[k], buf);
        std::memcpy(slots + k * kNumberTextSlotSize, buf, kNumberTextSlotSize);
        lengths[k] = static_cast<std::uint8_t>(len);
    }
}

}  // namespace

// A batch handed to the worker pool: its pieces, each kBatchPiece numbers.
struct NumberTextBatch {
    const double* doubles = nullptr;
    const float* floats = nullptr;
    std::size_t n = 0;
    char* slots = nullptr;
    std::uint8_t* lengths = nullptr;
    std::function<void(std::size_t)> piece = [this](std::size_t k) {
        const std::size_t first = k * kBatchPiece;
        const std::size_t count = std::min(kBatchPiece, n - first);
        char* out = slots + first * kNumberTextSlotSize;
        if (doubles) formatRun(doubles + first, count, out, lengths + first);
        else formatRun(floats + first, count, out, lengths + first);
    };
    NumberTextBatch() = default;
    NumberTextBatch(const NumberTextBatch&) = delete;
    NumberTextBatch& operator=(const NumberTextBatch&) = delete;
};

namespace {

// The one batch a thread can have begun.
thread_local NumberTextBatch threadBatch;
thread_local bool threadBatchBegun = false;

template <class T>
NumberTextBatch* beginBatch(const T* values, std::size_t n, char* slots, std::uint8_t* lengths) {
    if (n >= kPooledBatch && !threadBatchBegun) {
        NumberTextBatch& b = threadBatch;
        if constexpr (sizeof(T) == sizeof(double)) {
            b.doubles = values;
            b.floats = nullptr;
        } else {
            b.doubles = nullptr;
            b.floats = values;
        }
        b.n = n;
        b.slots = slots;
        b.lengths = lengths;
        if (kalvex::beginPooledJobs((n + kBatchPiece - 1) / kBatchPiece, b.piece)) {
            threadBatchBegun = true;
            return &b;
        }
    }
    formatRun(values, n, slots, lengths);
    return nullptr;
}

}  // namespace

NumberTextBatch* beginDoubleValueStrs(const double* values, std::size_t n, char* slots, std::uint8_t* lengths) {
    return beginBatch(values, n, slots, lengths);
}

NumberTextBatch* beginFloatValueStrs(const float* values, std::size_t n, char* slots, std::uint8_t* lengths) {
    return beginBatch(values, n, slots, lengths);
}

void finishValueStrs(NumberTextBatch* batch) {
    if (!batch) return;
    kalvex::finishPooledJobs();
    threadBatchBegun = false;
}

std::size_t getDoubleValueStr(double value, char* buf) { return formatShortest(value, buf); }

std::size_t getFloatValueStr(float value, char* buf) { return formatShortest(value, buf); }

double convertStrToDouble(const char* text) {
    if (!text) return 0.0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    return end == text ? 0.0 : v;
}
