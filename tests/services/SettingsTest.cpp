// The settings tree: defaults, stored values, unreadable files and wrong types.
#include "host/settings.hpp"
#include "host/vxarray.hpp"
#include "refhost/services/SettingsStore.hpp"

#include "TestFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace {

// Checks how stored settings reach their readers: a test chooses a JSON file, in the process or
// through the environment variable, walks from the root to one node and reads typed values. The
// file choice is shared by the whole process, so the fixture resets it after each test. A bad file
// shows up as a SettingsReadException from the first getNode on a root; later lookups on that root
// give built-in values. The error tests therefore hold on to one root, while the value tests
// mostly fetch a new one for each look.
const char* kNode = "desktop.workspace.savevariablestoscript";

// Starts from a new root on each call, so a file rewritten between two calls is seen by the
// second. With a bad file the exception comes out of the first getNode here.
std::shared_ptr<SettingsNode> saveVarsNode() { return getSettingsRoot()->getNode("kalvex")->getNode(kNode); }

std::string detailOf(const SettingsReadException& e) { return ustring_to_utf8(e.detailedMessage()); }

class Settings : public ::testing::Test {
protected:
    // Runs before the folder member is destroyed, so the file choice is dropped while the folder
    // it may point into still exists.
    void TearDown() override { kalvex::resetSettingsFile(); }
    TestFolder folder;
};

TEST_F(Settings, WithoutAFileTheDefaultsApply) {
    {
        // An empty path selects no file, which leaves the built-in values.
        kalvex::setSettingsFile(std::string());
        auto node = saveVarsNode();
        EXPECT_EQ(node->getDouble("MaximumArraySize", ""), 1000);
        EXPECT_EQ(node->getDouble("MaximumNestingLevel", ""), 20);
        EXPECT_FALSE(node->getBool("Using2Dslice", ""));
        EXPECT_EQ(node->getDoubleList("ArrayDimensionsFor2Dslice", ""), (std::vector<double>{1, 2}));
        EXPECT_EQ(node->getDouble("MaximumTextWidth", ""), 76);
    }
}

TEST_F(Settings, StoredValuesOverrideDefaultsAsTheyAreAndOthersKeepTheirDefaults) {
    // Each part of the dotted kNode is one nested object in the file. "other" sits beside "kalvex"
    // and matches no built-in setting, yet it must not raise.
    folder.write("s.json", R"({"kalvex":{"desktop":{"workspace":{"savevariablestoscript":
        {"MaximumArraySize": 2.5, "Using2Dslice": true, "ArrayDimensionsFor2Dslice": [3, 1, 7]}}}},
        "other": {"x": 1}})");
    kalvex::setSettingsFile(folder / "s.json");
    auto node = saveVarsNode();
    EXPECT_EQ(node->getDouble("MaximumArraySize", ""), 2.5);  // out of bounds, but stored as is
    EXPECT_TRUE(node->getBool("Using2Dslice", ""));
    // The stored list replaces the default {1, 2} as a whole: its three elements are neither
    // merged with the default nor cut to two.
    EXPECT_EQ(node->getDoubleList("ArrayDimensionsFor2Dslice", ""), (std::vector<double>{3, 1, 7}));
    EXPECT_EQ(node->getDouble("MaximumNestingLevel", ""), 20);
    EXPECT_EQ(node->getDouble("MaximumTextWidth", ""), 76);
    // A dotted path reaches the same node in one step.
    EXPECT_EQ(getSettingsRoot()->getNode(std::string("kalvex.") + kNode)->getDouble("MaximumArraySize", ""), 2.5);
}

TEST_F(Settings, TheFileIsReadAgainForEveryRootAndTheEnvironmentVariableNamesIt) {
    folder.write("env.json", R"({"kalvex":{"desktop":{"workspace":{"savevariablestoscript":{"MaximumArraySize":500}}}}})");
    // This test makes no setSettingsFile call first, because a choice made in the process would
    // hide the variable.
    ScopedEnv env("KALVEX_SETTINGS_FILE", (folder / "env.json").c_str());
    EXPECT_EQ(kalvex::settingsFilePath(), folder / "env.json");
    EXPECT_EQ(saveVarsNode()->getDouble("MaximumArraySize", ""), 500);
    // Same path, new content: the next lookup must give 600, so neither the old root nor the value
    // 500 may be kept for it.
    folder.write("env.json", R"({"kalvex":{"desktop":{"workspace":{"savevariablestoscript":{"MaximumArraySize":600}}}}})");
    EXPECT_EQ(saveVarsNode()->getDouble("MaximumArraySize", ""), 600);
    {
        // The in-process choice overrides the environment variable while it lasts.
        kalvex::ScopedSettingsFile none("");
        EXPECT_EQ(saveVarsNode()->getDouble("MaximumArraySize", ""), 1000);
    }
    EXPECT_EQ(saveVarsNode()->getDouble("MaximumArraySize", ""), 600);
    // An empty variable counts as no file, hence 1000 again. This guard is destroyed before env,
    // so the variable first returns to env.json and then to what it was before the test.
    ScopedEnv empty("KALVEX_SETTINGS_FILE", "");
    EXPECT_EQ(saveVarsNode()->getDouble("MaximumArraySize", ""), 1000);
}

TEST_F(Settings, AnUnreadableFileRaisesOnceNamingTheFileThenTheDefaultsApply) {
    // A file nested far deeper than any settings tree, one just over the limit, one too large,
    // and paths that are not regular files (a device that never ends, a FIFO nobody writes to).
    std::string deep;
    // The text takes 5 * 150000 + 1 + 150000 = 900001 bytes, which is below the size limit of
    // 1048576, so the depth is what gets reported.
    for (int i = 0; i < 150000; ++i) deep += "{\"a\":";
    deep += "1" + std::string(150000, '}');
    // The object is one level and the 64 lists are the rest: 65, one more than allowed.
    const std::string justTooDeep = "{\"a\":" + std::string(64, '[') + std::string(64, ']') + "}";
    // The string alone has 1048576 characters and the text around it adds 9, so the file is over
    // the size limit while it is nested only one level deep.
    const std::string large = "{\"a\": \"" + std::string(std::size_t{1} << 20, 'x') + "\"}";
    // Opening a FIFO for reading normally blocks until a writer comes, so the kind of file has to
    // be found out without such an open, or the test would hang.
    ASSERT_EQ(::mkfifo((folder / "fifo.json").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder.json");
    struct Case {
        std::string label;
        std::string content;  // written to bad.json unless a path is given
        std::string path;
        const char* why;
    } cases[] = {
        {"not JSON", "{\"kalvex\": {", "", "not valid JSON"},
        {"a list", "[1, 2]", "", "must hold a JSON object"},
        {"nested 150000 deep", deep, "", "nested more than 64 levels"},
        {"nested 65 deep", justTooDeep, "", "nested more than 64 levels"},
        {"larger than 1 MiB", large, "", "larger than 1048576 bytes"},
        {"a device", "", "/dev/zero", "not a regular file"},
        {"a FIFO", "", folder / "fifo.json", "not a regular file"},
        {"a folder", "", folder / "folder.json", "is a folder"},
        {"a named file that does not exist", "", folder / "does-not-exist.json", "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Cases without a path share bad.json, which is rewritten in each round before a root is
        // made.
        const std::string file = c.path.empty() ? folder / "bad.json" : c.path;
        if (c.path.empty()) folder.write("bad.json", c.content);
        kalvex::setSettingsFile(file);
        // Made outside the try block because the error is expected from getNode, and kept because
        // the same root is asked again below.
        auto root = getSettingsRoot();
        try {
            root->getNode("kalvex");
            FAIL() << "no exception";
        } catch (const SettingsReadException& e) {
            // The message must hold the full path as well as the reason, so that a user can tell
            // which file to mend.
            EXPECT_NE(detailOf(e).find(file), std::string::npos) << detailOf(e);
            EXPECT_NE(detailOf(e).find(c.why), std::string::npos) << detailOf(e);
        }
        // Asking the same root again gives the defaults.
        EXPECT_EQ(root->getNode("kalvex")->getNode(kNode)->getDouble("MaximumArraySize", ""), 1000);
        // A new root reads the file again and raises again.
        EXPECT_THROW(getSettingsRoot()->getNode("kalvex"), SettingsReadException);
    }
    // At the limits the file is read.
    folder.write("ok.json", "{\"a\":" + std::string(63, '[') + std::string(63, ']') + ", \"s\": \"[[[[\\\"\"}");
    // The object and 63 lists make exactly 64 levels. The brackets and the escaped quote inside
    // the string are text and must not upset the count.
    kalvex::setSettingsFile(folder / "ok.json");
    // The file has no "kalvex" key, so 1000 is the default; what counts is that the lookup does
    // not throw.
    EXPECT_EQ(saveVarsNode()->getDouble("MaximumArraySize", ""), 1000);
}

TEST_F(Settings, AValueOfTheWrongKindRaisesOnceNamingTheFileAndTheKeyThenItsBuiltInValueApplies) {
    // Four values have the wrong kind: a string for a number, a number for a switch, a list with a
    // string in it and a list for a number. Only MaximumTextWidth is right.
    folder.write("t.json", R"({"kalvex":{"desktop":{"workspace":{"savevariablestoscript":
        {"MaximumArraySize": "500", "Using2Dslice": 1, "ArrayDimensionsFor2Dslice": [1, "2"],
         "MaximumTextWidth": 80, "MaximumNestingLevel": [3]}}}}})");
    kalvex::setSettingsFile(folder / "t.json");
    auto root = getSettingsRoot();
    try {
        // The kinds are checked here, before the node that holds the keys is asked for.
        root->getNode("kalvex");
        FAIL() << "no exception";
    } catch (const SettingsReadException& e) {
        // The first key of the wrong kind is named, with the file.
        EXPECT_NE(detailOf(e).find(folder / "t.json"), std::string::npos) << detailOf(e);
        // A check in alphabetical order would name ArrayDimensionsFor2Dslice instead, so this also
        // pins which key is reported.
        EXPECT_NE(detailOf(e).find(std::string(kNode) + ".MaximumArraySize' must be a number, but it is a string"),
                  std::string::npos)
            << detailOf(e);
    }
    // The same root no longer raises, and the other three wrong values fall back silently too.
    auto node = root->getNode("kalvex")->getNode(kNode);
    EXPECT_EQ(node->getDouble("MaximumArraySize", ""), 1000);
    EXPECT_FALSE(node->getBool("Using2Dslice", ""));
    // One wrong element rejects the whole list; it is not shortened to {1}.
    EXPECT_EQ(node->getDoubleList("ArrayDimensionsFor2Dslice", ""), (std::vector<double>{1, 2}));
    EXPECT_EQ(node->getDouble("MaximumNestingLevel", ""), 20);
    EXPECT_EQ(node->getDouble("MaximumTextWidth", ""), 80) << "a value of the right kind is kept";
    // A key the settings do not have raises when it is read, naming it.
    try {
        // Unlike a value of the wrong kind, an unknown key goes unnoticed until it is read, so the
        // exception comes from getDouble.
        node->getDouble("NoSuchKey", "");
        ADD_FAILURE() << "no exception";
    } catch (const SettingsReadException& e) {
        EXPECT_NE(detailOf(e).find(std::string(kNode) + ".NoSuchKey"), std::string::npos) << detailOf(e);
    }
}

TEST_F(Settings, ANodeReplacedByAValueRaisesNamingThePath) {
    // The number 5 stands where the tree needs a node, one level above the node that the tests
    // read.
    folder.write("n.json", R"({"kalvex":{"desktop":{"workspace": 5}}})");
    kalvex::setSettingsFile(folder / "n.json");
    auto root = getSettingsRoot();
    try {
        root->getNode("kalvex");
        FAIL() << "no exception";
    } catch (const SettingsReadException& e) {
        EXPECT_NE(detailOf(e).find("'kalvex.desktop.workspace' must be a settings node"), std::string::npos) << detailOf(e);
    }
    // The built-in subtree takes the place of the 5, so the path below "workspace" can still be
    // walked.
    EXPECT_EQ(root->getNode("kalvex")->getNode(kNode)->getDouble("MaximumArraySize", ""), 1000);
}

}  // namespace
