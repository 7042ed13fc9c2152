// The statement list: entries kept in one text, and the lines drained from it into a file.
#include "driver/LineBuffer.hpp"
#include "generator/StatementList.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

using SaveVars::StatementList;

namespace {

std::string drained(StatementList& lines) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    SaveVars::writeLines(f, lines);
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

}  // namespace

TEST(StatementList, EntriesWithLineBreaksAndEmptyEntriesKeepTheirBounds) {
    StatementList list;
    list.push_back("m = ...\n  [1 2];");
    list.push_back("");
    list.push_back("a\n");
    std::memcpy(list.addStatement(3), "b=1", 3);
    list.push_back("\n");
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], "m = ...\n  [1 2];");
    EXPECT_EQ(list[1], "");
    EXPECT_EQ(list[2], "a\n");
    EXPECT_EQ(list[3], "b=1");
    EXPECT_EQ(list.back(), "\n");
    EXPECT_EQ(list.text(), "m = ...\n  [1 2];\n\na\n\nb=1\n\n\n");
    EXPECT_EQ(drained(list), "m = ...\n  [1 2];\n\na\n\nb=1\n\n\n");
    EXPECT_TRUE(list.empty()) << "draining empties the list";
}

TEST(StatementList, ClearedListIsReusedAndCopiesAreIndependent) {
    StatementList list;
    std::string longText(1000, 'x');
    for (int k = 0; k < 50; ++k) list.push_back(longText);
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.text(), "");
    list.push_back("y = 2;");
    EXPECT_EQ(list, (std::vector<std::string>{"y = 2;"}));

    StatementList copy = list;
    copy.push_back("z = 3;");
    StatementList moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from list is empty
    copy.push_back("w = 4;");
    EXPECT_EQ(list, (std::vector<std::string>{"y = 2;"}));
    EXPECT_EQ(moved, (std::vector<std::string>{"y = 2;", "z = 3;"}));
    EXPECT_EQ(copy, (std::vector<std::string>{"w = 4;"}));
    moved.append(copy);
    EXPECT_EQ(moved.text(), "y = 2;\nz = 3;\nw = 4;\n");
    EXPECT_EQ(moved[2], "w = 4;");
}

// A line has always ended at a NUL byte in the file; the single write of the whole text must
// not change that.
TEST(StatementList, DrainingCutsALineAtANulByteAsBefore) {
    StatementList list;
    list.push_back("a = 1;");
    list.push_back(std::string("b = 'x", 6) + std::string(1, '\0') + "y';");
    list.push_back("c = 3;");
    EXPECT_EQ(drained(list), "a = 1;\nb = 'x\nc = 3;\n");
}
