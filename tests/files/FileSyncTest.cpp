// The library's syncs: syncs begun together and writeback started while a file is written keep
// the content as it was written, several syncs can be waited for in any order, and a write that
// fails is reported by the sync as it is by syncFile. A file held across a rename leaves the
// path to the new file, and a stream cut back goes on from the cut.
#include "files/FileFailure.hpp"
#include "files/FileOperations.hpp"
#include "files/FileSync.hpp"

#include "tests/services/TestFolder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace SaveVars::files;

TEST(FileSync, SyncsBegunTogetherKeepWhatWasWritten) {
    TestFolder folder;
    std::string text;
    // More than the amount after which writeback begins.
    for (int k = 0; text.size() < (9u << 19); ++k) text += "x" + std::to_string(k) + " = [1 2 3];\n";

    std::vector<std::FILE*> files;
    std::vector<PendingSync*> syncs;
    for (const char* name : {"a.k", "b.k"}) {
        std::FILE* f = createExclusive(folder / name, 0644);
        ASSERT_NE(f, nullptr);
        // Writeback started after every piece must leave the stream as it was.
        for (std::size_t at = 0; at < text.size(); at += 1000) {
            ASSERT_EQ(std::fwrite(text.data() + at, 1, std::min<std::size_t>(1000, text.size() - at), f),
                      std::min<std::size_t>(1000, text.size() - at));
            startWriteback(f);
        }
        files.push_back(f);
        syncs.push_back(startSync(f));
    }
    syncs.push_back(startSyncFolder(folder.path()));
    syncs.push_back(startSyncFolder(folder / "no-such-folder"));
    // Waited for in another order than begun.
    for (std::size_t k = syncs.size(); k-- > 0;) EXPECT_TRUE(finishSync(syncs[k])) << k;
    EXPECT_TRUE(finishSync(nullptr));
    for (std::FILE* f : files) EXPECT_EQ(std::fclose(f), 0);
    for (const char* name : {"a.k", "b.k"}) EXPECT_EQ(folder.read(name), text) << name;
}

TEST(FileSync, AWriteThatFailsIsReportedByTheSync) {
    for (bool begun : {false, true}) {
        SCOPED_TRACE(begun ? "startSync" : "syncFile");
        std::FILE* f = std::fopen("/dev/full", "w");
        if (!f) GTEST_SKIP() << "no /dev/full";
        std::fputs("text that finds no room", f);
        EXPECT_FALSE(begun ? finishSync(startSync(f)) : syncFile(f));
        EXPECT_NE(lastFailureText(), "unknown error");
        std::fclose(f);
    }
}

TEST(FileSync, AFileHeldAcrossARenameLeavesThePathToTheNewOne) {
    TestFolder folder;
    folder.write("s.k", std::string(1 << 16, 'o'));
    folder.write("new.k", "x = 1;\n");
    FileHold* old = holdFile(folder / "s.k");
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(renameFile(folder / "new.k", folder / "s.k"));
    release(old);
    EXPECT_EQ(folder.read("s.k"), "x = 1;\n");
    EXPECT_EQ(holdFile(folder / "missing.k"), nullptr);
    release(nullptr);
}

TEST(FileSync, AStreamCutBackGoesOnFromTheCut) {
    TestFolder folder;
    std::FILE* f = createExclusive(folder / "s.k", 0644);
    ASSERT_NE(f, nullptr);
    std::fputs("kept; written ahead and dropped", f);
    ASSERT_TRUE(truncateStream(f, 5));
    std::fputs(" again", f);
    EXPECT_TRUE(syncFile(f));
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_EQ(folder.read("s.k"), "kept; again");
}
