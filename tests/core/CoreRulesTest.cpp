// The rules the reference host keeps in one place: UTF conversion, keywords and valid names,
// the parts of a path, the search path and wildcard patterns.
#include "refhost/core/Names.hpp"
#include "refhost/core/PathNames.hpp"
#include "refhost/core/SearchPath.hpp"
#include "refhost/core/Utf.hpp"
#include "refhost/core/Wildcards.hpp"
#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// One matcher for who, clear, dir and delete: '*' any run, '?' one character, the whole name.
TEST(Wildcards, StarIsAnyRunAndQuestionMarkOneCharacter) {
    // The failure message prints the pattern and the name, so a row needs no label of its own.
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // The rows hold each symbol to its length. A star may stand for nothing, so "a*c" takes "ac",
    // but a question mark needs its one character, so "*?" refuses the empty name. The pieces
    // between stars must come in order: "a*b*c" fails on "axcyb" because no c follows the b. "abc"
    // against "abcd" shows that a matched beginning is not enough.
    const Case cases[] = {
        {"*", "", true},          {"*", "abc", true},       {"a*", "abc", true},     {"a*", "ba", false},
        {"*c", "abc", true},      {"a*c", "ac", true},      {"a*b*c", "axbyc", true}, {"a*b*c", "axcyb", false},
        {"?", "a", true},         {"?", "", false},         {"?", "ab", false},       {"a?c", "abc", true},
        {"a?c", "ac", false},     {"*?", "", false},        {"*?", "x", true},        {"x?*y", "xay", true},
        {"abc", "abc", true},     {"abc", "abcd", false},   {"", "", true},           {"", "a", false},
        {"**a", "ba", true},      {"data*.kvd", "data1.kvd", true}, {"data?.k", "data12.k", false},
    };
    for (const Case& c : cases) EXPECT_EQ(kalvex::wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
    // Either symbol alone makes a text a pattern; the dot of a file name does not.
    EXPECT_TRUE(kalvex::hasWildcard("a?"));
    EXPECT_TRUE(kalvex::hasWildcard("*"));
    EXPECT_FALSE(kalvex::hasWildcard("plain.k"));
}

TEST(Utf, LoneSurrogatesAndBadBytesBecomeTheReplacementCharacter) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    // The pair D83D DE00 is one character, 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and so gives
    // four bytes. The same two units in reverse order form no pair, and each becomes a U+FFFD of
    // its own.
    const Case toUtf8[] = {
        {u"abc", "abc"},
        {u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
        {std::u16string{char16_t(0xD83D), char16_t(0xDE00)}, "\xF0\x9F\x98\x80"},  // a pair
        {std::u16string{char16_t(0xD800)}, kReplacement},                          // lone high
        {std::u16string{u'a', char16_t(0xDC00), u'b'}, "a" + kReplacement + "b"},  // lone low
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, kReplacement + kReplacement},  // reversed
    };
    for (const auto& c : toUtf8) EXPECT_EQ(kalvex::utf8Of(c.utf16), c.utf8);

    EXPECT_EQ(kalvex::utf16Of("\xF0\x9F\x98\x80"), (std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
    // The literal is split because a hex escape takes every hex digit that follows; written as one
    // piece, the b would become part of the number.
    EXPECT_EQ(kalvex::utf16Of("a\xFF" "b"), (std::u16string{u'a', char16_t(0xFFFD), u'b'}));
    // E2 82 is the start of a three-byte sequence. The two bytes together give one U+FFFD, not one
    // each.
    EXPECT_EQ(kalvex::utf16Of("\xE2\x82"), std::u16string(1, char16_t(0xFFFD)));  // cut short
}

TEST(Names, KeywordsAndValidNames) {
    for (const char* k : {"break", "case", "catch", "classdef", "continue", "else", "elseif", "end", "for",
                          "function", "global", "if", "otherwise", "parfor", "persistent", "return", "spmd",
                          "switch", "try", "while"}) {
        EXPECT_TRUE(kalvex::isKeyword(k)) << k;
        EXPECT_FALSE(kalvex::isValidName(k)) << k;
        EXPECT_FALSE(kalvex::isValidFieldName(k)) << k;  // s.end = 1 would not parse
    }
    // A C++ keyword is an ordinary name here, and the search path test relies on that for its file
    // do.k.
    EXPECT_FALSE(kalvex::isKeyword("do"));
    EXPECT_TRUE(kalvex::isValidName("do"));

    struct Case {
        std::string name;
        bool valid;
    };
    // A name starts with an ASCII letter and goes on with letters, digits or underscores, up to 63
    // characters: 63 times a passes, 64 does not. The last row is an accented letter in UTF-8,
    // which does not count as a letter.
    const Case cases[] = {{"x", true},          {"a_1", true},  {"A9_", true}, {"", false},
                          {"1a", false},        {"_a", false},  {"a-b", false}, {"a b", false},
                          {std::string(63, 'a'), true}, {std::string(64, 'a'), false}, {"\xC3\xA9", false}};
    // The quotes make the empty name and the one with a space visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(kalvex::isValidName(c.name), c.valid) << "'" << c.name << "'";
}

TEST(PathNames, FileNameAndFolder) {
    struct Case {
        std::string path, file, folder;
    };
    // The split is at the last slash. A path that ends in one has an empty file name, a path
    // without one lies in ".", and a file directly under the root keeps "/" as its folder instead
    // of an empty text.
    const Case cases[] = {
        {"/a/b/c.k", "c.k", "/a/b"}, {"/c.k", "c.k", "/"}, {"c.k", "c.k", "."},
        {"a/b", "b", "a"},           {"/a/b/", "", "/a/b"}, {"/", "", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kalvex::fileNameOf(c.path), c.file) << c.path;
        EXPECT_EQ(kalvex::folderOf(c.path), c.folder) << c.path;
    }
    // The doubled slash shrinks to one, "." drops out, ".." takes b with it and the closing slash
    // goes. At the root, ".." has nothing to take away and the result stays "/".
    EXPECT_EQ(kalvex::normalizeAbsolute("//a/./b/../c/"), "/a/c");
    EXPECT_EQ(kalvex::normalizeAbsolute("/.."), "/");
}

TEST(SearchPath, FindsFilesOfValidNamesInAddedFolders) {
    const std::string folder = testsupport::makeScratchFolder("kalvex-core");
    // Each stream is a temporary that ends with its statement, so the file is written and closed
    // before any lookup.
    for (const char* name : {"helperScript", "end", "do"}) std::ofstream(folder + "/" + name + ".k") << "x = 1;\n";
    kalvex::addSearchFolder(folder);
    kalvex::addSearchFolder(folder);  // not added twice
    // Counts this folder alone, as the list may hold others; a true comparison adds 1.
    std::size_t times = 0;
    for (const auto& f : kalvex::searchFolders()) times += f == folder;
    EXPECT_EQ(times, 1u);

    EXPECT_EQ(kalvex::findFile("helperScript"), folder + "/helperScript.k");
    EXPECT_EQ(kalvex::findFile("do"), folder + "/do.k");
    // end.k does exist in the folder, so the empty result comes from the name and not from a
    // missing file. The next two lines cover a text that is no valid name and a valid name without
    // a file.
    EXPECT_EQ(kalvex::findFile("end"), "");  // a keyword never names a file
    EXPECT_EQ(kalvex::findFile("../helperScript"), "");
    EXPECT_EQ(kalvex::findFile("missing"), "");
    testsupport::removeScratchFolder(folder);
}

}  // namespace
