// Append semantics, the -v4 rules, the per-variable size limit, failed saves, the arguments of
// save and load, and where load looks for a file.
#include "KvdTestSupport.hpp"

#include "refhost/interp/Interpreter.hpp"
#include "refhost/services/Warnings.hpp"
#include "tests/support/ScriptRoundTrip.hpp"
#include "refhost/startup/HostStartup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

using namespace kvdtest;
using kalvex::identical;
using kalvex::kvd::Version;

namespace {

// Checks the rules around saving and loading: what an append keeps, what a version refuses, what a
// failed save leaves behind, and which file load picks. Most tests call writeKvdFile or the host
// functions, then look at the file, the folder or the error's identifier and text. The size limit,
// the replace-step observer and the current folder are settings outside a single call, so guard
// objects change them for one scope and put them back even when an assertion ends the test early.
std::vector<std::string> namesOf(const kalvex::kvd::VariableList& vars) {
    std::vector<std::string> n;
    for (const auto& e : vars) n.push_back(e.first);
    return n;
}

// The setter returns the limit it replaces, and the destructor hands that back, so a lowered limit
// ends with the scope, also when an ASSERT returns early or an exception passes through.
class SizeLimitGuard {
public:
    explicit SizeLimitGuard(std::uint64_t bytes) : previous_(kalvex::kvd::detail::setVariableSizeLimit(bytes)) {}
    ~SizeLimitGuard() { kalvex::kvd::detail::setVariableSizeLimit(previous_); }

private:
    std::uint64_t previous_;
};

// ---- append ----------------------------------------------------------------------------------

TEST(KvdAppend, ReplacesInPlaceAndAddsAtTheEnd) {
    TempFolder tmp;
    const std::string path = tmp.file("a.kvd");
    kalvex::kvd::writeKvdFile(path, {{"a", vxArray::scalar(1)}, {"b", vxArray::scalar(2)}, {"c", vxArray::scalar(3)}},
                              Version::V6);
    // The order of this list does not decide the positions: b takes its old slot, even with a
    // value of another class, and d goes behind c.
    kalvex::kvd::writeKvdFile(path, {{"d", vxArray::charRowUtf8("new")}, {"b", vxArray::cell({1, 1})}}, std::nullopt,
                              true);
    auto back = kalvex::kvd::readKvdFile(path);
    EXPECT_EQ(back.version, Version::V6);  // the file's version is kept when none is given
    EXPECT_EQ(namesOf(back.variables), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(identical(back.variables[0].second, vxArray::scalar(1)));
    EXPECT_TRUE(identical(back.variables[1].second, vxArray::cell({1, 1})));
    EXPECT_TRUE(identical(back.variables[3].second, vxArray::charRowUtf8("new")));

    // A version given with the append rewrites the file in that version.
    kalvex::kvd::writeKvdFile(path, {{"e", vxArray::scalar(5)}}, Version::V7_3, true);
    back = kalvex::kvd::readKvdFile(path);
    EXPECT_EQ(back.version, Version::V7_3);
    EXPECT_EQ(namesOf(back.variables), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(KvdAppend, ToAMissingFileCreatesIt) {
    TempFolder tmp;
    // There is no file whose version could be kept, so the missing version falls back to V7.
    kalvex::kvd::writeKvdFile(tmp.file("new.kvd"), {{"x", vxArray::scalar(1)}}, std::nullopt, true);
    auto back = kalvex::kvd::readKvdFile(tmp.file("new.kvd"));
    EXPECT_EQ(back.version, Version::V7);
    EXPECT_EQ(namesOf(back.variables), (std::vector<std::string>{"x"}));
}

TEST(KvdAppend, ThroughSaveWithOptionsInAnyCase) {
    TempFolder tmp;
    kalvex::Workspace ws;
    ws.set("a", vxArray::scalar(1));
    ws.set("b", vxArray::scalar(2));
    call(ws, "save", {tmp.file("s.kvd"), "a", "-V6"});
    ws.set("a", vxArray::scalar(10));
    // Only b is listed, so the new value 10 of a stays out of the file. The empty argument is
    // ignored rather than taken as a name.
    call(ws, "save", {tmp.file("s.kvd"), "b", "-APPEND", ""});
    auto back = kalvex::kvd::readKvdFile(tmp.file("s.kvd"));
    EXPECT_EQ(back.version, Version::V6);
    ASSERT_EQ(namesOf(back.variables), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(identical(back.variables[0].second, vxArray::scalar(1)));  // not saved again
    // Options may stand before the names. Now a is listed, and its 10 replaces the 1 in the file.
    call(ws, "save", {tmp.file("s.kvd"), "-append", "a"});
    back = kalvex::kvd::readKvdFile(tmp.file("s.kvd"));
    EXPECT_TRUE(identical(back.variables[0].second, vxArray::scalar(10)));
}

// ---- -v4 -------------------------------------------------------------------------------------

TEST(KvdV4, RefusesAllButTwoDimensionalNumericCharAndLogical) {
    TempFolder tmp;
    // cls is text the error must contain: the quoted class where the class itself is refused, or
    // the size and class where only the number of dimensions is.
    struct Case {
        vxArray value;
        std::string cls;
    };
    std::vector<Case> cases = {
        {vxArray::cell({1, 1}), "'cell'"},
        {vxArray::structArray({1, 1}, {"a"}), "'struct'"},
        {vxArray::stringScalar(u"s"), "'string'"},
        {vxArray::functionHandle("@sin"), "'function_handle'"},
        {objectArray("pkg.Thing", {1, 1}, {object("pkg.Thing", false, {})}), "'pkg.Thing'"},
        {patterned(vxDOUBLE_CLASS, {2, 2, 2}), "2x2x2 double"},
        {patterned(vxCHAR_CLASS, {1, 2, 3}), "1x2x3 char"},
    };
    const std::string path = tmp.file("v4.kvd");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls);
        // The first variable could be stored in this version, but one refused variable fails the
        // whole save, and no file with just the good one may appear.
        expectError([&] { kalvex::kvd::writeKvdFile(path, {{"ok", vxArray::scalar(1)}, {"bad", c.value}}, Version::V4); },
                    "KALVEX:save:v4Unsupported", {"'bad'", c.cls, "-v4", path});
        EXPECT_FALSE(fs::exists(path));
    }
    // Through save, with the version typed in upper case.
    kalvex::Workspace ws;
    // An empty cell is refused as well: the class decides, not the contents.
    ws.set("c", vxArray::cell({0, 0}));
    expectError([&] { call(ws, "save", {path, "-V4"}); }, "KALVEX:save:v4Unsupported", {"'c'", "'cell'"});
}

// ---- the 2 GiB rule ------------------------------------------------------------------------

TEST(KvdSizeLimit, V6AndV7RefuseLargeVariablesAndV73HoldsThem) {
    TempFolder tmp;
    // The lowered limit lets small arrays stand in for huge ones: big has 200 * 8 = 1600 bytes of
    // data and is refused, small has 100 * 8 = 800 and fits.
    SizeLimitGuard limit(1000);
    vxArray big = patterned(vxDOUBLE_CLASS, {1, 200});  // 1600 bytes of data
    // The cell shows that the data of nested values counts towards the size of the variable that
    // holds them.
    vxArray nested = vxArray::cell({1, 1});
    nested.setCell(0, big);
    vxArray small = patterned(vxDOUBLE_CLASS, {1, 100});
    const std::string path = tmp.file("limit.kvd");
    for (Version v : {Version::V4, Version::V6, Version::V7}) {
        SCOPED_TRACE(kalvex::kvd::versionOption(v));
        expectError([&] { kalvex::kvd::writeKvdFile(path, {{"small", small}, {"huge", big}}, v); },
                    "KALVEX:save:variableTooLarge", {"'huge'", "-v7.3", kalvex::kvd::versionOption(v) + " file"});
        // V4 is left out here because it refuses a cell for its class, which would give a
        // different error.
        if (v != Version::V4)
            expectError([&] { kalvex::kvd::writeKvdFile(path, {{"inCell", nested}}, v); }, "KALVEX:save:variableTooLarge",
                        {"'inCell'"});
        EXPECT_FALSE(fs::exists(path));
        // The same limit lets the small variable through in each of these versions; an exception
        // here would fail the test.
        kalvex::kvd::writeKvdFile(tmp.file("small.kvd"), {{"small", small}}, v);
    }
    // The limit of 1000 is still in force, so this shows that V7_3 is not bound by it.
    kalvex::kvd::writeKvdFile(path, {{"huge", big}, {"inCell", nested}}, Version::V7_3);
    auto back = kalvex::kvd::readKvdFile(path).variables;
    EXPECT_TRUE(identical(back.at(0).second, big));
    EXPECT_TRUE(identical(back.at(1).second, nested));
}

// ---- failed saves --------------------------------------------------------------------------

TEST(KvdFailedSave, LeavesTheExistingFileAsItWasAndNoTemporaryFile) {
    TempFolder tmp;
    const std::string path = tmp.file("keep.kvd");
    kalvex::kvd::writeKvdFile(path, {{"old", vxArray::scalar(1)}});
    // The bytes are compared once, after three saves that fail for different reasons: size, class
    // and name.
    const auto before = readBytes(path);
    {
        // The third variable fails after the first two have been written to the temporary file.
        SizeLimitGuard limit(1000);
        expectError(
            [&] {
                // c has 500 * 8 = 4000 bytes of data against the limit of 1000.
                kalvex::kvd::writeKvdFile(path, {{"a", vxArray::scalar(2)}, {"b", vxArray::scalar(3)},
                                                 {"c", patterned(vxDOUBLE_CLASS, {1, 500})}});
            },
            "KALVEX:save:variableTooLarge", {"'c'"});
    }
    expectError([&] { kalvex::kvd::writeKvdFile(path, {{"a", vxArray::cell({1, 1})}}, Version::V4, true); },
                "KALVEX:save:v4Unsupported", {"'a'"});
    expectError([&] { kalvex::kvd::writeKvdFile(path, {{"not a name", vxArray::scalar(1)}}); }, "KALVEX:save:invalidName",
                {"'not a name'"});
    EXPECT_EQ(readBytes(path), before);
    // The whole folder is listed, so a temporary file left behind is found whatever its name is.
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(tmp.path())) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"keep.kvd"}));
}

// None of these three failures depends on permissions, so unlike the next test this one also runs
// as root.
TEST(KvdFailedSave, UnwritableLocationsNameTheFileAndTheReason) {
    TempFolder tmp;
    writeBytes(tmp.file("plain.txt"), {'x'});
    fs::create_directory(tmp.file("sub.kvd"));
    const kalvex::kvd::VariableList one = {{"x", vxArray::scalar(1)}};
    // The parent of this path is an ordinary file. That shares its identifier with a missing
    // folder, and only the text tells the two apart.
    const std::string underFile = tmp.file("plain.txt") + "/out.kvd";
    expectError([&] { kalvex::kvd::writeKvdFile(underFile, one); }, "KALVEX:save:folderNotFound",
                {underFile, "is not a folder"});
    const std::string noFolder = tmp.file("missing") + "/out.kvd";
    expectError([&] { kalvex::kvd::writeKvdFile(noFolder, one); }, "KALVEX:save:folderNotFound",
                {noFolder, "does not exist"});
    expectError([&] { kalvex::kvd::writeKvdFile(tmp.file("sub.kvd"), one); }, "KALVEX:save:isFolder", {"sub.kvd"});
}

TEST(KvdFailedSave, PermissionDeniedNamesTheFileAndKeepsIt) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions are not enforced for root";
    TempFolder tmp;
    const kalvex::kvd::VariableList one = {{"x", vxArray::scalar(1)}};
    // A folder without write permission.
    fs::create_directory(tmp.file("locked"));
    const std::string locked = tmp.file("locked") + "/x.kvd";
    // The file is written while the folder still allows it, so there is something to keep when the
    // next save is refused.
    kalvex::kvd::writeKvdFile(locked, one);
    const auto before = readBytes(locked);
    ::chmod(tmp.file("locked").c_str(), 0555);
    // The new content goes to a temporary file that is then renamed, and both steps change the
    // folder, so write permission on the old file alone is not enough.
    expectError([&] { kalvex::kvd::writeKvdFile(locked, {{"y", vxArray::scalar(2)}}); }, "KALVEX:save:permissionDenied",
                {locked, "no permission"});
    ::chmod(tmp.file("locked").c_str(), 0755);
    EXPECT_EQ(readBytes(locked), before);
    ::chmod(locked.c_str(), 0444);  // a read-only file in a writable folder
    // A rename needs write permission on the folder only and would replace a read-only file, so
    // the refusal has to come from looking at the file itself.
    expectError([&] { kalvex::kvd::writeKvdFile(locked, {{"y", vxArray::scalar(2)}}); }, "KALVEX:save:permissionDenied",
                {locked});
    EXPECT_EQ(readBytes(locked), before);
}

TEST(KvdFailedSave, KeepsTheModeOfAnExistingFile) {
    TempFolder tmp;
    const std::string path = tmp.file("m.kvd");
    kalvex::kvd::writeKvdFile(path, {{"x", vxArray::scalar(1)}});
    ::chmod(path.c_str(), 0640);
    // The replacement is a new file with a mode of its own, so 0640 survives only if the save
    // carries it over.
    kalvex::kvd::writeKvdFile(path, {{"x", vxArray::scalar(2)}});
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// ---- putting the file in place ----------------------------------------------------------------

std::vector<std::string> gReplaceSteps;
// Appends each step in the order it is reported, so comparing the list checks the sequence and not
// only which steps took place.
void recordReplaceStep(const char* step) { gReplaceSteps.push_back(step); }

// Installs the observer for one scope and starts from an empty list. The list is global, so two
// recorders alive at once would mix their steps.
class ReplaceStepRecorder {
public:
    ReplaceStepRecorder() : previous_(kalvex::kvd::detail::setReplaceStepObserver(recordReplaceStep)) {
        gReplaceSteps.clear();
    }
    ~ReplaceStepRecorder() { kalvex::kvd::detail::setReplaceStepObserver(previous_); }
    // Hands out the list and leaves it empty, so each call returns only the steps since the one
    // before.
    std::vector<std::string> take() { return std::exchange(gReplaceSteps, {}); }

private:
    kalvex::kvd::detail::ReplaceStepObserver previous_;
};

// A file that replaces one holding data is on the disk before the rename, and the rename after
// it; where nothing could be lost no disk flush is spent.
TEST(KvdReplace, DataThatWouldBeLostIsSyncedBeforeTheRename) {
    TempFolder tmp;
    const std::string path = tmp.file("r.kvd");
    // The data is flushed first so that after a crash the name cannot lead to content that never
    // reached the disk; flushing the folder then makes the rename itself last.
    const std::vector<std::string> durable{"data-synced", "renamed", "folder-synced"};
    const std::vector<std::string> renamedOnly{"renamed"};
    ReplaceStepRecorder steps;
    kalvex::kvd::writeKvdFile(path, {{"x", vxArray::scalar(1)}});
    EXPECT_EQ(steps.take(), renamedOnly) << "a new file";
    kalvex::kvd::writeKvdFile(path, {{"x", vxArray::scalar(2)}});
    EXPECT_EQ(steps.take(), durable) << "replacing a file";
    // An append also builds a complete new file and renames it over the old one, so it puts the
    // same data at risk as a plain replacement.
    kalvex::kvd::writeKvdFile(path, {{"y", vxArray::scalar(3)}}, std::nullopt, true);
    EXPECT_EQ(steps.take(), durable) << "appending";
    // The path exists now but holds no bytes, so what counts is whether there is data to lose, not
    // whether there is a file.
    writeBytes(path, {});
    kalvex::kvd::writeKvdFile(path, {{"z", vxArray::scalar(4)}});
    EXPECT_EQ(steps.take(), renamedOnly) << "an empty file made to be filled";
    EXPECT_TRUE(identical(kalvex::kvd::readKvdFile(path).variables.at(0).second, vxArray::scalar(4)));
}

// The library saves into an empty file of its own and syncs it in its commit: the host's save
// does not sync it as well, also when the call replaces an earlier pair.
TEST(KvdReplace, TheLibrarysKvdFileIsSyncedOnceByItsCommit) {
    testsupport::startHostAndLibrary();
    TempFolder tmp;
    const std::string script = tmp.file("pair.k");
    kalvex::WarningCapture quiet;
    kalvex::Workspace ws;
    ws.set("fh", vxArray::functionHandle("@sin"));  // no code form: to the KVD-file
    ReplaceStepRecorder steps;
    // The first pass creates the pair and the second replaces it; the host's save must report a
    // rename and no flush both times.
    for (int k = 0; k < 2; ++k) {
        kalvex::FrameGuard frame(kalvex::Frame{&ws, "", ""});
        kalvex::interp::runCode("kalvex.io.saveVariablesToScript('" + script + "');", ws);
        EXPECT_EQ(steps.take(), std::vector<std::string>{"renamed"}) << k;
    }
    EXPECT_EQ(kalvex::kvd::readKvdFile(tmp.file("pair.kvd")).variables.at(0).first, "fh");
}

// ---- arguments of save and load ------------------------------------------------------------

TEST(KvdHostFunctions, ArgumentErrors) {
    TempFolder tmp;
    kalvex::Workspace ws;
    ws.set("a", vxArray::scalar(1));
    const std::string f = tmp.file("args.kvd");
    struct Case {
        std::string fn;
        std::vector<std::string> args;
        int nargout;
        std::string id;
        std::vector<std::string> parts;
    };
    std::vector<Case> cases = {
        {"save", {}, 0, "KALVEX:save:noFileName", {}},
        {"save", {f, "a", "nope"}, 0, "KALVEX:save:variableNotFound", {"'nope'", f}},
        {"save", {f, "-v5"}, 0, "KALVEX:save:unknownOption", {"'-v5'"}},
        {"save", {f, "-v6", "-v7"}, 0, "KALVEX:save:conflictingOptions", {"-v6", "-v7"}},
        {"load", {}, 0, "KALVEX:load:noFileName", {}},
        {"load", {tmp.file("absent")}, 0, "KALVEX:load:fileNotFound", {"absent", "absent.kvd"}},
        {"load", {f}, 2, "KALVEX:load:tooManyOutputs", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fn + " -> " + c.id);
        expectError([&] { call(ws, c.fn, c.args, c.nargout); }, c.id, c.parts);
    }
    // f never came into being, so the load with two outputs in the table was refused for its
    // output count and not for the missing file.
    EXPECT_FALSE(fs::exists(f));
    // call takes its arguments as strings, so a numeric argument has to go through callFunction,
    // with the frame set up by hand.
    kalvex::FrameGuard guard(kalvex::Frame{&ws, "", ""});
    expectError([&] { kalvex::callFunction("save", {vxArray::scalar(1)}, 0); }, "KALVEX:save:invalidArgument",
                {"Argument 1"});
}

TEST(KvdHostFunctions, LoadWarnsAboutNamesTheFileDoesNotHold) {
    TempFolder tmp;
    kalvex::Workspace ws;
    ws.set("a", vxArray::scalar(1));
    ws.set("b", vxArray::scalar(2));
    call(ws, "save", {tmp.file("w.kvd")});
    ws.clear();
    // The capture starts after the save, so the count below covers only the warnings of load.
    kalvex::WarningCapture capture;
    // A name the file lacks is only a warning: b is still loaded, and no variable zz is made.
    call(ws, "load", {tmp.file("w.kvd"), "b", "zz"});
    EXPECT_EQ(ws.names(), (std::vector<std::string>{"b"}));
    ASSERT_EQ(capture.warnings().size(), 1u);
    EXPECT_EQ(capture.warnings()[0].identifier, "KALVEX:load:variableNotFound");
    EXPECT_NE(capture.warnings()[0].text.find("'zz'"), std::string::npos);
}

// ---- where load looks ----------------------------------------------------------------------

class CurrentFolderGuard {
public:
    // previous_ is initialised before the body runs, so it holds the folder from before the
    // change.
    explicit CurrentFolderGuard(const fs::path& p) : previous_(fs::current_path()) { fs::current_path(p); }
    ~CurrentFolderGuard() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

TEST(KvdLoadLookup, RelativeNameTriesTheRunningFilesFolderThenTheCurrentFolder) {
    TempFolder tmp;
    fs::create_directory(tmp.file("here"));
    fs::create_directory(tmp.file("scripts"));
    const std::string scriptFolder = tmp.file("scripts");
    const std::string script = scriptFolder + "/make.k";
    kalvex::kvd::writeKvdFile(scriptFolder + "/data.kvd", {{"x", vxArray::scalar(1)}});
    // Declared after tmp and so destroyed before it: the process has left the folder by the time
    // tmp goes away.
    CurrentFolderGuard cwd(tmp.file("here"));

    kalvex::Workspace ws;
    // Found beside the running file, with and without the extension.
    for (const char* name : {"data.kvd", "data"}) {
        // The last argument stands for the running file. make.k is never created, as only its
        // folder matters for the search.
        auto s = call(ws, "load", {name}, 1, script);
        ASSERT_EQ(s.size(), 1u) << name;
        EXPECT_TRUE(identical(s[0].fieldAt(0, 0), vxArray::scalar(1))) << name;
    }
    // Not found at the prompt: the error names both candidates and the current folder.
    expectError([&] { call(ws, "load", {"data"}, 0); }, "KALVEX:load:fileNotFound", {"'data'", "'data.kvd'", "here"});
    // A file of the same name in the current folder does not hide the running file's own; at
    // the prompt it is the one loaded, and a running file without its own finds it too.
    kalvex::kvd::writeKvdFile(tmp.file("here") + "/data.kvd", {{"x", vxArray::scalar(2)}});
    // The value of x tells which file was read: 1 is the one beside the script, 2 the one in the
    // current folder.
    auto s = call(ws, "load", {"data"}, 1, script);
    EXPECT_TRUE(identical(s.at(0).fieldAt(0, 0), vxArray::scalar(1)));
    s = call(ws, "load", {"data"}, 1);
    EXPECT_TRUE(identical(s.at(0).fieldAt(0, 0), vxArray::scalar(2)));
    // other.k would lie in the top folder, which holds no data file, so the search goes on to the
    // current folder.
    s = call(ws, "load", {"data"}, 1, tmp.file("other.k"));
    EXPECT_TRUE(identical(s.at(0).fieldAt(0, 0), vxArray::scalar(2)));
    // The name as given comes before the name with ".kvd".
    kalvex::kvd::writeKvdFile(scriptFolder + "/data", {{"x", vxArray::scalar(3)}});
    s = call(ws, "load", {"data"}, 1, script);
    EXPECT_TRUE(identical(s.at(0).fieldAt(0, 0), vxArray::scalar(3)));
}

// The statement a generated script uses, run by the interpreter from another folder.
TEST(KvdLoadLookup, GeneratedLoadStatementFindsItsFileFromAnotherFolder) {
    kalvex::initializeHost();
    kalvex::Runtime& rt = kalvex::Runtime::instance();
    ASSERT_TRUE(rt.evaluate) << "the host's start-up did not install the interpreter";
    TempFolder tmp;
    fs::create_directory(tmp.file("elsewhere"));
    const vxArray value = allValues().back().value;
    kalvex::kvd::writeKvdFile(tmp.file("results.kvd"), {{"v", value}, {"w", vxArray::cell({1, 0})}});
    // Another save of the same name in the current folder, which the script must not read.
    kalvex::kvd::writeKvdFile(tmp.file("elsewhere") + "/results.kvd", {{"other", vxArray::scalar(9)}});
    {
        // The inner scope closes the stream, so the text is in the file before the interpreter
        // reads it.
        std::ofstream script(tmp.file("results.k"));
        script << "saveVarsKvd = load('results.kvd');\n";
    }
    CurrentFolderGuard cwd(tmp.file("elsewhere"));
    kalvex::Workspace ws;
    // The path is relative to elsewhere, while the load inside the script must start from the
    // script's own folder.
    rt.evaluate("run('../results.k')", ws);
    const vxArray* loaded = ws.find("saveVarsKvd");
    ASSERT_NE(loaded, nullptr);
    // The file in the current folder would give the single field other, so the field names show
    // which one was read.
    ASSERT_EQ(loaded->data().fields(), (std::vector<std::string>{"v", "w"}));
    EXPECT_TRUE(identical(loaded->fieldAt(0, 0), value));
    EXPECT_TRUE(identical(loaded->fieldAt(0, 1), vxArray::cell({1, 0})));
}

}  // namespace
