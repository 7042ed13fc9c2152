// The host's number formatter: its texts are exactly those of std::to_chars (shortest round
// trip, fixed or scientific, whichever is shorter), for doubles and singles of every scale.
#include "host/numberformat.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

template <class T>
std::string standardText(T v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char buf[80];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string hostText(double v) {
    char buf[kNumberTextBufferSize];
    const std::size_t n = getDoubleValueStr(v, buf);
    EXPECT_EQ(n, std::strlen(buf));
    return std::string(buf, n);
}

std::string hostText(float v) {
    char buf[kNumberTextBufferSize];
    const std::size_t n = getFloatValueStr(v, buf);
    EXPECT_EQ(n, std::strlen(buf));
    return std::string(buf, n);
}

TEST(NumberFormat, TextsOfNotableValues) {
    const struct { double value; const char* text; } cases[] = {
        {0.1, "0.1"}, {-0.0, "-0"}, {0.0, "0"}, {1e6, "1e+06"}, {123456, "123456"}, {2.5e9, "2.5e+09"},
        {1e-5, "1e-05"}, {0.001234, "0.001234"}, {12.34, "12.34"}, {-1000.5, "-1000.5"},
        {1e100, "1e+100"}, {1.5e-300, "1.5e-300"}, {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
        {123456789012345680000.0, "123456789012345683968"}, {0.30000000000000004, "0.30000000000000004"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {std::numeric_limits<double>::infinity(), "Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(hostText(c.value), c.text) << c.text;
    EXPECT_EQ(hostText(0.1f), "0.1");
    EXPECT_EQ(hostText(3.4028235e38f), "3.4028235e+38");
    EXPECT_EQ(hostText(1e-45f), "1e-45");
    EXPECT_EQ(hostText(-16777216.0f), "-16777216");
}

// Random bit patterns cover every exponent; short decimals and integers of every length cover
// the choice between fixed and scientific notation and the zeros it adds.
TEST(NumberFormat, SameTextsAsTheStandardFormatter) {
    std::mt19937_64 rng(99);
    int mismatches = 0;
    auto check = [&](auto v) {
        if (hostText(v) != standardText(v) && ++mismatches <= 5)
            ADD_FAILURE() << standardText(v) << " written as " << hostText(v);
    };
    for (int k = 0; k < 1000000; ++k) {
        const std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        float f;
        const auto low = static_cast<std::uint32_t>(bits);
        std::memcpy(&f, &low, sizeof f);
        check(d);
        check(f);
        const int digits = static_cast<int>(bits % 17) + 1;
        const double scale = std::pow(10.0, static_cast<int>((bits >> 8) % 44) - 22);
        const double shortDecimal = std::round(std::ldexp(static_cast<double>(bits >> 11), -53) * std::pow(10.0, digits)) /
                                    std::pow(10.0, digits) * scale;
        check(shortDecimal);
        check(static_cast<float>(shortDecimal));
        check(static_cast<double>(static_cast<std::int64_t>(bits) >> (bits % 63)));
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
