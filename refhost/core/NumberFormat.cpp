// The reference host's number formatter, built on the shortest round-trip conversion of the
// standard library.
#include "host/numberformat.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

template <class T>
std::size_t formatShortest(T value, char* buf) {
    const char* special = nullptr;
    if (std::isnan(value)) special = "NaN";
    else if (std::isinf(value)) special = value > 0 ? "Inf" : "-Inf";
    if (special) {
        std::size_t n = std::strlen(special);
        std::memcpy(buf, special, n + 1);
        return n;
    }
    auto r = std::to_chars(buf, buf + kNumberTextBufferSize - 1, value);
    *r.ptr = '\0';
    return static_cast<std::size_t>(r.ptr - buf);
}

}  // namespace

std::size_t getDoubleValueStr(double value, char* buf) { return formatShortest(value, buf); }

std::size_t getFloatValueStr(float value, char* buf) { return formatShortest(value, buf); }

double convertStrToDouble(const char* text) {
    if (!text) return 0.0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    return end == text ? 0.0 : v;
}
