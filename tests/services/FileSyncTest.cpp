// Syncs that run beside the call, and writeback and flushes started while a file is written: the
// content stays what was written, several syncs can be waited for in any order, and a write that
// fails is reported by the sync as it is by ioSyncFile. A file held across a rename leaves the
// path to the new file, and a stream cut back goes on from the cut.
#include "host/services.hpp"
#include "refhost/core/Utf.hpp"

#include "TestFolder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string u16(const std::string& path) { return kalvex::pathText(path); }

}  // namespace

TEST(FileSync, SyncsBegunTogetherKeepWhatWasWritten) {
    TestFolder folder;
    std::string text;
    // More than the amount after which a flush begins in the background.
    for (int k = 0; text.size() < (9u << 19); ++k) text += "x" + std::to_string(k) + " = [1 2 3];\n";

    std::vector<std::FILE*> files;
    std::vector<ioPendingSync*> syncs;
    for (const char* name : {"a.k", "b.k"}) {
        std::FILE* f = ioCreateExclusive(u16(folder / name), 0644);
        ASSERT_NE(f, nullptr);
        // Writeback started after every piece must leave the stream as it was.
        for (std::size_t at = 0; at < text.size(); at += 1000) {
            ASSERT_EQ(std::fwrite(text.data() + at, 1, std::min<std::size_t>(1000, text.size() - at), f),
                      std::min<std::size_t>(1000, text.size() - at));
            ioStartWriteback(f);
        }
        files.push_back(f);
        syncs.push_back(ioStartSync(f));
    }
    syncs.push_back(ioStartSyncFolder(u16(folder.path())));
    syncs.push_back(ioStartSyncFolder(u16(folder / "no-such-folder")));
    // Waited for in another order than begun.
    for (std::size_t k = syncs.size(); k-- > 0;) EXPECT_TRUE(ioFinishSync(syncs[k])) << k;
    EXPECT_TRUE(ioFinishSync(nullptr));
    for (std::FILE* f : files) EXPECT_EQ(std::fclose(f), 0);
    for (const char* name : {"a.k", "b.k"}) EXPECT_EQ(folder.read(name), text) << name;
}

TEST(FileSync, AWriteThatFailsIsReportedByTheSync) {
    for (bool begun : {false, true}) {
        SCOPED_TRACE(begun ? "ioStartSync" : "ioSyncFile");
        std::FILE* f = std::fopen("/dev/full", "w");
        if (!f) GTEST_SKIP() << "no /dev/full";
        std::fputs("text that finds no room", f);
        EXPECT_FALSE(begun ? ioFinishSync(ioStartSync(f)) : ioSyncFile(f));
        EXPECT_NE(ioLastErrorText(), "unknown error");
        std::fclose(f);
    }
}

TEST(FileSync, AFileHeldAcrossARenameLeavesThePathToTheNewOne) {
    TestFolder folder;
    folder.write("s.k", std::string(1 << 16, 'o'));
    folder.write("new.k", "x = 1;\n");
    ioFileHold* old = ioHoldFile(u16(folder / "s.k"));
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(ioRenameFile(u16(folder / "new.k"), u16(folder / "s.k")));
    ioReleaseInBackground(old);
    EXPECT_EQ(folder.read("s.k"), "x = 1;\n");
    EXPECT_EQ(ioHoldFile(u16(folder / "missing.k")), nullptr);
    ioReleaseInBackground(nullptr);
}

TEST(FileSync, AStreamCutBackGoesOnFromTheCut) {
    TestFolder folder;
    std::FILE* f = ioCreateExclusive(u16(folder / "s.k"), 0644);
    ASSERT_NE(f, nullptr);
    std::fputs("kept; written ahead and dropped", f);
    ASSERT_TRUE(ioTruncateStream(f, 5));
    std::fputs(" again", f);
    EXPECT_TRUE(ioSyncFile(f));
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_EQ(folder.read("s.k"), "kept; again");
}
