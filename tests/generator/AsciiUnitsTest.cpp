// The checks and the narrowing of printable ASCII units, which work in blocks of eight or four
// units with an overlapping last block: each length and each position of an odd unit.
#include "generator/AsciiUnits.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tests the block-wise text routines against a plain loop that looks at one unit at a time. For
// each length, odd unit and position, the loop works out the expected answers first and the
// routines must then agree. The two narrowing routines are called only on text that is printable
// throughout.
bool printable(char16_t u) { return u >= 32 && u <= 126; }

}  // namespace

TEST(AsciiUnits, EveryLengthAndPositionAgreesWithTheUnitByUnitRule) {
    // 31 and 127 lie just outside the printable range and 0x80 is the first non-ASCII unit. The
    // low byte of 0x2027 is 0x27, the quote, so a comparison of bytes instead of units would
    // miscount it.
    const char16_t odd[] = {u'\'', 31, 127, 0x80, 0x100, 0x2027, 0xFFFF, 0};
    // Length 21 is two blocks of eight and five units over.
    for (std::size_t n = 0; n <= 21; ++n) {
        std::u16string base;
        for (std::size_t k = 0; k < n; ++k) base += char16_t(u'a' + k % 26);
        for (std::size_t at = 0; at <= n; ++at)
            for (char16_t u : odd) {
                std::u16string text = base;
                if (at < n) text[at] = u;  // at == n: the plain text
                bool expectPrintable = true, expectNonAscii = false;
                // A run of n means that nothing stopped it; for "ab'd" it is 2.
                std::size_t expectQuotes = 0, expectRun = n;
                for (std::size_t k = 0; k < n; ++k) {
                    expectPrintable = expectPrintable && printable(text[k]);
                    expectNonAscii = expectNonAscii || text[k] >= 128;
                    expectQuotes += text[k] == u'\'';
                    if (expectRun == n && (!printable(text[k]) || text[k] == u'\'')) expectRun = k;
                }
                // No text here has 99 quotes, so a count that was not set shows up.
                std::size_t quotes = 99;
                const std::string where = "length " + std::to_string(n) + ", unit " + std::to_string(int(u)) +
                                          " at " + std::to_string(at);
                EXPECT_EQ(SaveVars::isPrintableAsciiText(text.data(), n, quotes), expectPrintable) << where;
                if (expectPrintable) {
                    EXPECT_EQ(quotes, expectQuotes) << where;
                }
                EXPECT_EQ(SaveVars::hasNonAsciiUnit(text.data(), n), expectNonAscii) << where;
                EXPECT_EQ(SaveVars::plainByteRun(text.data(), n), expectRun) << where;
                if (expectPrintable) {
                    // The # on each side reveals a write before or past the n bytes.
                    std::string narrow(n + 2, '#');
                    EXPECT_EQ(SaveVars::narrowAscii(narrow.data() + 1, text.data(), n), narrow.data() + 1 + n);
                    EXPECT_EQ(narrow, "#" + std::string(text.begin(), text.end()) + "#") << where;
                    // Room for the worst case, where each unit is a quote; the returned end tells
                    // how much was used.
                    std::string doubled(2 * n, '#');
                    char* end = SaveVars::narrowAsciiDoublingQuotes(doubled.data(), text.data(), n);
                    std::string expected;
                    for (char16_t c : text) expected += c == u'\'' ? std::string("''") : std::string(1, char(c));
                    EXPECT_EQ(std::string(doubled.data(), end), expected) << where;
                }
            }
    }
}
