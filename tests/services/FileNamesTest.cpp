// File-name expansion and opening.
#include "host/services.hpp"
#include "host/vxarray.hpp"

#include "TestFolder.hpp"

#include <gtest/gtest.h>

namespace {

// Wraps the UTF-16 interface so that cases can be written and compared in UTF-8.
std::string expand(const std::string& name) { return ustring_to_utf8(ioExpandFileName(utf8_to_ustring(name))); }

TEST(ExpandFileName, ResolvesRelativeNamesDotsSlashesAndHome) {
    TestFolder folder;
    // A fixed home folder keeps the ~ cases independent of the user running the test.
    ScopedEnv home("HOME", "/home/someone");
    const std::string cwd = folder.path();
    // The path has no trailing slash, so cutting at the last one gives the parent.
    const std::string parent = cwd.substr(0, cwd.find_last_of('/'));
    // Names need not exist: sub/../s.k resolves though there is no sub. Going above the root stays
    // at the root.
    struct Case {
        std::string name, expected;
    } cases[] = {
        {"s.k", cwd + "/s.k"},
        {"./s", cwd + "/s"},
        {"sub/../s.k", cwd + "/s.k"},
        {"../s.k", parent + "/s.k"},
        {"a//b///c.k", cwd + "/a/b/c.k"},
        {"/abs/./x/../y.k", "/abs/y.k"},
        {"/abs/dir/", "/abs/dir"},
        {"/../..", "/"},
        {"~/data/s.k", "/home/someone/data/s.k"},
        {"~", "/home/someone"},
        {"~x/s.k", cwd + "/~x/s.k"},  // only "~" and "~/" mean the home folder
        {"", cwd},
        {"d\xc3\xa9j\xc3\xa0.k", cwd + "/d\xc3\xa9j\xc3\xa0.k"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand(c.name), c.expected) << "name: '" << c.name << "'";
}

TEST(OpenFile, OpensWithTheModeTextAndGivesNullOnFailure) {
    TestFolder folder;
    std::FILE* f = ioFopenErrorChk(utf8_to_ustring(folder / "s.k"), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("x = 1;\n", f);
    std::fclose(f);
    // r+ opens the file without emptying it, which the read below confirms.
    f = ioFopenErrorChk(utf8_to_ustring(folder / "s.k"), "r+");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(folder.read("s.k"), "x = 1;\n");
    // r+ does not create a missing file, and w creates a file but not the folders above it.
    EXPECT_EQ(ioFopenErrorChk(utf8_to_ustring(folder / "missing.k"), "r+"), nullptr);
    EXPECT_EQ(ioFopenErrorChk(utf8_to_ustring(folder / "no/such/folder/s.k"), "w"), nullptr);
}

}  // namespace
