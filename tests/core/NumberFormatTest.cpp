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
#include <thread>
#include <vector>

namespace {

// The reference text. std::to_chars spells the values that are not finite "nan" and "inf", so they
// are handled first. Without a format argument it picks the shortest text that reads back as the
// same T, which is why T must stay float for singles.
template <class T>
std::string standardText(T v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char buf[80];
    // std::to_chars writes no terminator; the returned pointer marks the end of the text.
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The two overloads let templates and generic lambdas reach the formatter that fits the type of
// the value.
std::string hostText(double v) {
    char buf[kNumberTextBufferSize];
    const std::size_t n = getDoubleValueStr(v, buf);
    // The returned length must leave out the terminator, and strlen proves that one is written
    // right after the text.
    EXPECT_EQ(n, std::strlen(buf));
    return std::string(buf, n);
}

// Passing a single to the double formatter would give the digits of the widened value: 0.1f would
// read 0.10000000149011612 instead of 0.1.
std::string hostText(float v) {
    char buf[kNumberTextBufferSize];
    const std::size_t n = getFloatValueStr(v, buf);
    EXPECT_EQ(n, std::strlen(buf));
    return std::string(buf, n);
}

TEST(NumberFormat, TextsOfNotableValues) {
    // The shorter notation wins: 1e6 has 7 characters in fixed form and 5 as "1e+06", while
    // 0.001234 has 8 against 9 for "1.234e-03". The 21-digit integer stays fixed because its
    // scientific form takes 22 characters, and its last digits are those of the exact value, not
    // zeros.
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
    // A fixed seed gives the same values on each run, so a mismatch can be reproduced.
    std::mt19937_64 rng(99);
    int mismatches = 0;
    auto check = [&](auto v) {
        // The counter goes up only on a mismatch, and the first five are printed. The check after
        // the loop still sees the full count.
        if (hostText(v) != standardText(v) && ++mismatches <= 5)
            ADD_FAILURE() << standardText(v) << " written as " << hostText(v);
    };
    for (int k = 0; k < 1000000; ++k) {
        const std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        float f;
        // The single takes the low 32 bits of the same random number.
        const auto low = static_cast<std::uint32_t>(bits);
        std::memcpy(&f, &low, sizeof f);
        check(d);
        check(f);
        // From 1 to 17 decimals, and a power of ten from -22 to 21, taken from different bits of
        // the number.
        const int digits = static_cast<int>(bits % 17) + 1;
        const double scale = std::pow(10.0, static_cast<int>((bits >> 8) % 44) - 22);
        // The top 53 bits become a fraction in [0, 1), which is rounded to the chosen number of
        // decimals and then scaled. With 3 digits, 0.12345 becomes 0.123 before scaling.
        const double shortDecimal = std::round(std::ldexp(static_cast<double>(bits >> 11), -53) * std::pow(10.0, digits)) /
                                    std::pow(10.0, digits) * scale;
        check(shortDecimal);
        check(static_cast<float>(shortDecimal));
        // Shifting by 0 to 62 places gives integers of many lengths and both signs.
        check(static_cast<double>(static_cast<std::int64_t>(bits) >> (bits % 63)));
    }
    EXPECT_EQ(mismatches, 0);
}

// A batch gives every number the text the one-at-a-time formatter gives it, in its own slot: small
// batches on the calling thread, large ones shared out to the worker pool (also while another
// thread formats a batch of its own).
template <class T>
std::vector<T> batchValues(std::size_t n, std::uint64_t seed) {
    // The same count and seed give the same values again.
    std::mt19937_64 rng(seed);
    const T specials[] = {T(0), -T(0), T(1), T(-7), T(1e5), T(1e6), T(0.1), std::numeric_limits<T>::quiet_NaN(),
                          std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity(),
                          std::numeric_limits<T>::denorm_min(), std::numeric_limits<T>::max(),
                          std::numeric_limits<T>::lowest(), std::numeric_limits<T>::min()};
    std::vector<T> v(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t bits = rng();
        // One number in eight is a special value and one in eight a decimal with at most three
        // places below 256; the rest are raw bit patterns.
        if (bits % 8 == 0) {
            // The index skips the low byte, because this branch has fixed its last three bits at
            // zero. A multiple of 8 modulo the 14 specials would reach only the even places.
            v[k] = specials[(bits >> 8) % (sizeof specials / sizeof specials[0])];
        } else if (bits % 8 == 1) {
            v[k] = static_cast<T>(std::round(std::ldexp(static_cast<double>(bits >> 16), -40) * 1000) / 1000);
        } else if constexpr (sizeof(T) == 8) {
            std::memcpy(&v[k], &bits, sizeof(T));
        } else {
            // The shift drops the low bits that the branches above have already tested, so they do
            // not skew the pattern.
            const auto low = static_cast<std::uint32_t>(bits >> 7);
            std::memcpy(&v[k], &low, sizeof(T));
        }
    }
    return v;
}

// Formats v as one batch and compares each slot with hostText, which the test above holds to the
// standard formatter. Returns the number of slots that differ.
template <class T>
int batchMismatches(const std::vector<T>& v) {
    // Number k owns the slot that starts at k * kNumberTextSlotSize, and its length stands apart
    // in one byte, so the comparison needs no terminator.
    std::vector<char> slots(v.size() * kNumberTextSlotSize);
    std::vector<std::uint8_t> lengths(v.size());
    // The slots and lengths are read only after finishValueStrs has returned; until then the batch
    // may still be at work on them.
    if constexpr (sizeof(T) == 8) finishValueStrs(beginDoubleValueStrs(v.data(), v.size(), slots.data(), lengths.data()));
    else finishValueStrs(beginFloatValueStrs(v.data(), v.size(), slots.data(), lengths.data()));
    int mismatches = 0;
    for (std::size_t k = 0; k < v.size(); ++k) {
        const std::string got(slots.data() + k * kNumberTextSlotSize, lengths[k]);
        if (got != hostText(v[k]) && ++mismatches <= 5)
            ADD_FAILURE() << "number " << k << " of " << v.size() << ": " << hostText(v[k]) << " batched as " << got;
    }
    return mismatches;
}

TEST(NumberFormat, BatchesGiveTheTextsOfTheOneAtATimeFormatter) {
    // Size 0 checks that an empty batch, with empty buffers, is accepted.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{37}, std::size_t{4095}, std::size_t{4096},
                          std::size_t{100001}}) {
        EXPECT_EQ(batchMismatches(batchValues<double>(n, n)), 0) << n << " doubles";
        EXPECT_EQ(batchMismatches(batchValues<float>(n, n + 1)), 0) << n << " singles";
    }
    // Starts at -1, so a thread that never stores its count fails the check. The two batches use
    // different seeds, so texts that land in the other batch show up as mismatches.
    int otherThread = -1;
    std::thread other([&] { otherThread = batchMismatches(batchValues<double>(300000, 5)); });
    const int here = batchMismatches(batchValues<double>(300000, 6));
    // The join must come before otherThread is read, since the other thread writes it.
    other.join();
    EXPECT_EQ(here, 0);
    EXPECT_EQ(otherThread, 0);
}

}  // namespace
