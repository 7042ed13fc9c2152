// Paths between texts and the platform's bytes: every byte string comes back as it was, and
// valid UTF-8 reads as the text it spells.
#include "refhost/core/Utf.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(PathBytes, EveryByteStringComesBack) {
    const std::string cases[] = {
        "/plain/ascii/path.k",
        "/caf\xC3\xA9/\xE2\x82\xAC/\xF0\x9F\x98\x80.k",  // valid UTF-8 of 2, 3 and 4 bytes
        "/w\xFF\xFE-data/results.k",                  // bytes that are never UTF-8
        "/over\xC0\xAF" "long/\xE0\x80\xAF",          // overlong forms
        "/sur\xED\xA0\x80rogate",                     // an encoded surrogate
        "/cut\xE2\x82",                               // a sequence cut short at the end
        "/\x80\xBF lone continuation bytes",
        std::string("/with\0nul", 9),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(kalvex::pathBytes(kalvex::pathText(bytes)), bytes);
    }
}

TEST(PathBytes, ValidUtf8ReadsAsItsText) {
    EXPECT_EQ(kalvex::pathText("/caf\xC3\xA9/\xF0\x9F\x98\x80"), u"/caf\u00E9/\U0001F600");
    EXPECT_EQ(kalvex::pathText("a\xFF" "b"), std::u16string(u"a") + char16_t(0xDCFF) + u"b");
    // A lone surrogate that stands for no byte has no path form but U+FFFD.
    EXPECT_EQ(kalvex::pathBytes(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}
