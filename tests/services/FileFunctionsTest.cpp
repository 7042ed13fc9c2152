// The host functions of the file and session services, called as the interpreter and the
// library call them.
#include "host/interpreter.hpp"
#include "host/messages.hpp"
#include "refhost/services/Registration.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/interp/Interpreter.hpp"
#include "refhost/services/Warnings.hpp"

#include "refhost/core/SearchPath.hpp"
#include "refhost/startup/HostStartup.hpp"
#include "TestFolder.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

namespace {

using kalvex::Runtime;
using kalvex::Workspace;
using Args = std::vector<vxArray>;

// Builds the char row that a quoted text in host code would pass.
vxArray chr(const std::string& s) { return vxArray::charRowUtf8(s); }

// Reads a text result as UTF-8 whether the function answered with a char array or a string. Of a
// string array only the first element is read.
std::string text(const vxArray& a) {
    if (a.classID() == vxSTRING_CLASS) return ustring_to_utf8(*a.data().strings()[0]);
    EXPECT_EQ(a.classID(), vxCHAR_CLASS);
    return ustring_to_utf8(std::u16string_view(a.elements<char16_t>(), a.numel()));
}

// The class is checked along with the value, so a logical or integer 1 does not pass for a double
// 1.
double num(const vxArray& a) {
    EXPECT_EQ(a.classID(), vxDOUBLE_CLASS);
    return a.elements<double>()[0];
}

// Element k counts from zero. The result is a reference, so callers keep the struct in a named
// variable while they read the field.
const vxArray& field(const vxArray& s, vxSize k, const char* name) {
    int f = s.fieldIndex(name);
    EXPECT_GE(f, 0) << name;
    return s.fieldAt(k, f);
}

// Calls host functions straight through the runtime's function table, without the interpreter.
// call is the base of the other two helpers: call1 takes a single output, and failure expects an
// error and returns its text for further checks.
class HostFunctions : public ::testing::Test {
protected:
    // Registration repeats for each test on the shared runtime; call depends on it to find
    // functions by name.
    HostFunctions() { kalvex::registerServices(Runtime::instance()); }

    // The context carries the test's workspace as the caller's. calledByName tells a call made by
    // the library from one written in host code, and clear behaves differently for the two.
    std::vector<vxArray> call(const std::string& name, Args args, int nargout = 1, bool calledByName = false) {
        const kalvex::NativeFunction* fn = Runtime::instance().findFunction(name);
        EXPECT_NE(fn, nullptr) << name;
        kalvex::CallContext ctx{Runtime::instance(), ws_, nargout, calledByName};
        return (*fn)(ctx, args);
    }
    vxArray call1(const std::string& name, Args args) {
        auto out = call(name, std::move(args), 1);
        EXPECT_EQ(out.size(), 1u);
        // With no output the size check has already recorded the failure, and a null array is
        // returned instead of reading past the end.
        return out.empty() ? vxArray() : out[0];
    }
    // Each error must follow one pattern: the identifier starts with KALVEX, the function name and
    // a colon, and the text mentions the function. For cd an identifier such as
    // KALVEX:cd:folderNotFound fits.
    std::string failure(const std::string& name, Args args, int nargout = 0) {
        try {
            call(name, std::move(args), nargout);
        } catch (const HostUserError& e) {
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(e.identifier().rfind("KALVEX:" + name + ":", 0), 0u) << e.identifier();
            EXPECT_NE(e.text().find(name), std::string::npos) << e.text();
            return e.text();
        }
        // Reached only when the call returned normally. The empty text then lets the caller's own
        // search fail as well.
        ADD_FAILURE() << name << ": no error";
        return "";
    }

    // Tests rely on this being the current folder while it exists: pwd reports its path, and
    // relative names are looked up in it.
    TestFolder folder;
    // The workspace that exist and clear act on, new for each test.
    Workspace ws_;
};

TEST_F(HostFunctions, FilepartsSplitsFolderNameAndExtension) {
    // The extension starts at the last dot of the last part: a.b.c splits into a.b and .c, while
    // the dot in /w/d.x/s belongs to the folder. A leading dot makes the whole name an extension,
    // and a trailing slash leaves name and extension empty.
    struct Case {
        std::string input, folder, name, ext;
    } cases[] = {
        {"/w/data/s.k", "/w/data", "s", ".k"},
        {"/w/data/s", "/w/data", "s", ""},
        {"s.K", "", "s", ".K"},
        {"/s.k", "/", "s", ".k"},
        {"/w/a.b.c", "/w", "a.b", ".c"},
        {"/w/d.x/s", "/w/d.x", "s", ""},
        {"/w/.profile", "/w", "", ".profile"},
        {"/w/dir/", "/w/dir", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto out = call("fileparts", {chr(c.input)}, 3);
        // A fatal check, because the three outputs are indexed right after it.
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(text(out[0]), c.folder);
        EXPECT_EQ(text(out[1]), c.name);
        EXPECT_EQ(text(out[2]), c.ext);
        // An empty part is the empty char array ''.
        for (const auto& o : out) {
            if (o.numel() == 0) {
                EXPECT_EQ(o.dims(), (std::vector<vxSize>{0, 0}));
            }
        }
    }
    // The number of outputs follows the number requested, even though three parts are known.
    EXPECT_EQ(call("fileparts", {chr("/w/s.k")}, 1).size(), 1u);
    // Outputs take the class of the input: a string gives strings, a char array gives char arrays.
    auto strings = call("fileparts", {vxArray::stringScalar(u"/w/s.k")}, 3);
    EXPECT_EQ(strings[1].classID(), vxSTRING_CLASS);
    EXPECT_EQ(text(strings[1]), "s");
}

TEST_F(HostFunctions, FullfileJoinsPartsWithOneSeparator) {
    // Joining also tidies the text: /w/ and /s.k share one slash, an empty part leaves no trace,
    // and a//b with ./c becomes a/b/c. A slash at the very end is kept.
    struct Case {
        std::vector<std::string> parts;
        std::string expected;
    } cases[] = {
        {{"a", "b", "c.k"}, "a/b/c.k"},
        {{"/w/", "/s.k"}, "/w/s.k"},
        {{"/", "w"}, "/w"},
        {{"a", "", "b"}, "a/b"},
        {{"a//b", "./c"}, "a/b/c"},
        {{"a", "b/"}, "a/b/"},
        {{"only"}, "only"},
    };
    for (const auto& c : cases) {
        Args args;
        for (const auto& p : c.parts) args.push_back(chr(p));
        EXPECT_EQ(text(call1("fullfile", args)), c.expected) << ::testing::PrintToString(c.parts);
    }
}

TEST_F(HostFunctions, TempdirEndsWithASeparator) {
    // A separator is added only when missing, so both spellings of /var/tmpx give the same result.
    // An empty and a null value both fall back to /tmp/.
    struct Case {
        const char* env;
        std::string expected;
    } cases[] = {{"/var/tmpx", "/var/tmpx/"}, {"/var/tmpx/", "/var/tmpx/"}, {"", "/tmp/"}, {nullptr, "/tmp/"}};
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each case sets the variable afresh.
        ScopedEnv env("TMPDIR", c.env);
        EXPECT_EQ(text(call1("tempdir", {})), c.expected);
    }
}

TEST_F(HostFunctions, CdChangesTheCurrentFolderAndPwdReportsIt) {
    std::filesystem::create_directory(folder / "sub");
    EXPECT_EQ(text(call1("pwd", {})), folder.path());
    // Without an argument cd only reports the folder, as pwd does.
    EXPECT_EQ(text(call1("cd", {})), folder.path());
    EXPECT_EQ(text(call1("cd", {chr("sub")})), folder.path());  // the previous folder
    EXPECT_EQ(text(call1("pwd", {})), folder / "sub");
    // With no output requested the previous folder is not returned.
    EXPECT_TRUE(call("cd", {chr("..")}, 0).empty());
    EXPECT_EQ(text(call1("pwd", {})), folder.path());
    // The error names the full path although the argument was relative, and the current folder
    // must be unchanged afterwards.
    std::string err = failure("cd", {chr("nothere")});
    EXPECT_NE(err.find(folder / "nothere"), std::string::npos) << err;
    EXPECT_EQ(text(call1("pwd", {})), folder.path());
}

TEST_F(HostFunctions, DirListsFoldersFilesAndPatterns) {
    folder.write("b.k", "12345");
    folder.write("a.k", "");
    folder.write("c.kvd", "x");
    std::filesystem::create_directory(folder / "sub");

    vxArray all = call1("dir", {chr(folder.path())});
    ASSERT_EQ(all.classID(), vxSTRUCT_CLASS);
    // Six entries in a column: the two dot entries, three files and one folder.
    ASSERT_EQ(all.dims(), (std::vector<vxSize>{6, 1}));
    std::vector<std::string> names;
    for (vxSize k = 0; k < all.numel(); ++k) names.push_back(text(field(all, k, "name")));
    // Entries come sorted by name, which the indices below rely on: 3 is b.k with its 5 bytes, 5
    // is the folder sub.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.k", "b.k", "c.kvd", "sub"}));
    EXPECT_EQ(text(field(all, 3, "folder")), folder.path());
    EXPECT_EQ(num(field(all, 3, "bytes")), 5);
    EXPECT_EQ(field(all, 3, "isdir").classID(), vxLOGICAL_CLASS);
    EXPECT_EQ(field(all, 3, "isdir").elements<std::uint8_t>()[0], 0);
    EXPECT_EQ(field(all, 5, "isdir").elements<std::uint8_t>()[0], 1);
    EXPECT_EQ(num(field(all, 5, "bytes")), 0);

    // The date text and the serial date number agree with each other and with now.
    std::string date = text(field(all, 3, "date"));
    EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d\d-[A-Z][a-z][a-z]-\d{4} \d\d:\d\d:\d\d)"))) << date;
    double datenum = num(field(all, 3, "datenum"));
    // Seconds become days through 86400 and are shifted to the serial count that datenum uses. The
    // tolerance of one day leaves room for the local time offset, since time() counts in UTC.
    double now = 719529.0 + static_cast<double>(std::time(nullptr)) / 86400.0;
    EXPECT_NEAR(datenum, now, 1.0);
    // The first two characters are the day of the month, compared in local time.
    EXPECT_EQ(std::stoi(date.substr(0, 2)), [&] {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm.tm_mday;
    }());

    vxArray one = call1("dir", {chr("b.k")});  // relative to the current folder
    ASSERT_EQ(one.numel(), 1u);
    EXPECT_EQ(text(field(one, 0, "name")), "b.k");
    // The folder field holds the full path even when the name was given relative to the current
    // folder.
    EXPECT_EQ(text(field(one, 0, "folder")), folder.path());

    vxArray pattern = call1("dir", {chr(folder / "*.k")});
    // The pattern must match to the end of the name, so c.kvd is not listed.
    ASSERT_EQ(pattern.numel(), 2u);
    EXPECT_EQ(text(field(pattern, 0, "name")), "a.k");
    EXPECT_EQ(text(field(pattern, 1, "name")), "b.k");

    // Nothing found is a result, not an error: a 0x1 struct that still has all six fields, so code
    // that reads field names works on it. That holds even when the folder in the name does not
    // exist.
    for (const std::string& missing : {folder / "none.kvd", folder / "*.txt", folder / "no/such/x"}) {
        vxArray none = call1("dir", {chr(missing)});
        EXPECT_EQ(none.classID(), vxSTRUCT_CLASS);
        EXPECT_EQ(none.dims(), (std::vector<vxSize>{0, 1})) << missing;
        EXPECT_EQ(none.fieldCount(), 6);
    }
}

TEST_F(HostFunctions, DeleteRemovesFilesAndWarnsAboutWhatItCannotDelete) {
    for (const char* f : {"a.k", "b.k", "a.kvd", "keep.txt"}) folder.write(f, "x");
    std::filesystem::create_directory(folder / "d.k");
    // Collects warnings from here on, so the counts below cover both delete calls.
    kalvex::WarningCapture capture;
    call("delete", {chr("*.k")}, 0);  // files only: the folder d.k stays
    EXPECT_FALSE(folder.exists("a.k"));
    EXPECT_FALSE(folder.exists("b.k"));
    EXPECT_TRUE(folder.exists("d.k"));
    EXPECT_TRUE(capture.warnings().empty());

    // Each argument is handled on its own: a.kvd goes without a warning, and the next three give
    // one warning each, in argument order. Named directly, the folder d.k is reported, whereas the
    // pattern above passed over it silently.
    call("delete", {chr(folder / "a.kvd"), chr("gone.k"), chr("*.none"), chr("d.k")}, 0);
    EXPECT_FALSE(folder.exists("a.kvd"));
    // Fatal, because the entries are indexed below.
    ASSERT_EQ(capture.warnings().size(), 3u);
    EXPECT_EQ(capture.warnings()[0].identifier, "KALVEX:delete:FileNotFound");
    EXPECT_NE(capture.warnings()[0].text.find("gone.k"), std::string::npos);
    EXPECT_EQ(capture.warnings()[1].identifier, "KALVEX:delete:FileNotFound");
    EXPECT_NE(capture.warnings()[1].text.find("*.none"), std::string::npos);
    EXPECT_EQ(capture.warnings()[2].identifier, "KALVEX:delete:IsFolder");
    EXPECT_TRUE(folder.exists("keep.txt"));
}

TEST_F(HostFunctions, ExistTellsVariablesFilesFunctionsAndFolders) {
    folder.write("script.k", "x = 1;");
    folder.write("data.kvd", "x");
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::create_directory(folder / "path");
    folder.write("path/onpath.k", "y = 2;");
    // Makes onpath.k reachable by its bare name from outside its folder.
    kalvex::addSearchFolder(folder / "path");
    ws_.set("v", vxArray::scalar(1));
    // The same name as script.k, to show which of the two is found first.
    ws_.set("script", vxArray::scalar(2));
    // The runtime is shared by all tests, so the name is one that no real function would have.
    Runtime::instance().registerFunction("svcTestBuiltin", [](kalvex::CallContext&, Args&) { return Args{}; });
    // The answers are 1 for a variable, 2 for a file, 5 for a built-in function, 7 for a folder
    // and 0 for nothing. The kind narrows the search: script alone finds the variable, with file
    // it finds script.k. The kind file also accepts folders, so sub gives 7.
    struct Case {
        std::string name, kind;
        double expected;
    } cases[] = {
        {"v", "", 1},
        {"script", "", 1},  // a variable comes first
        {"script", "file", 2},
        {"script.k", "", 2},
        {"onpath", "", 2},
        {"onpath.k", "file", 2},
        {"path/onpath", "file", 0},  // a name with a folder is not looked for with ".k"
        {folder / "data.kvd", "", 2},
        {folder / "data.kvd", "file", 2},
        {"svcTestBuiltin", "", 5},
        {"svcTestBuiltin", "builtin", 5},
        {"sub", "", 7},
        {"sub", "dir", 7},
        {"sub", "file", 7},
        {folder / "script.k", "dir", 0},
        {"v", "file", 0},
        {"nothing", "", 0},
        {"nothing", "var", 0},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        // An empty kind in the table means that the second argument is left out.
        Args args = c.kind.empty() ? Args{chr(c.name)} : Args{chr(c.name), chr(c.kind)};
        EXPECT_EQ(num(call1("exist", args)), c.expected) << c.name << " / " << c.kind;
    }
    // An unknown kind is an error that quotes it, not an answer of 0.
    std::string err = failure("exist", {chr("v"), chr("klass")}, 1);
    EXPECT_NE(err.find("klass"), std::string::npos);
}

TEST_F(HostFunctions, MovefileReportsOrRaisesFailures) {
    folder.write("t.k", "new");
    folder.write("s.k", "old");
    // The target exists already; the third argument f asks for it to be replaced.
    auto out = call("movefile", {chr("t.k"), chr(folder / "s.k"), chr("f")}, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].classID(), vxLOGICAL_CLASS);
    EXPECT_EQ(out[0].elements<std::uint8_t>()[0], 1);
    EXPECT_EQ(text(out[1]), "");
    EXPECT_EQ(folder.read("s.k"), "new");
    EXPECT_FALSE(folder.exists("t.k"));

    // t.k was moved away above, so this move must fail. As outputs are requested, the failure
    // comes back as status 0, a message and an identifier, and nothing is raised.
    out = call("movefile", {chr("t.k"), chr("u.k")}, 3);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].elements<std::uint8_t>()[0], 0);
    EXPECT_NE(text(out[1]).find("t.k"), std::string::npos);
    EXPECT_EQ(text(out[2]).rfind("KALVEX:movefile:", 0), 0u);

    // The same move without outputs raises the error, since the caller would otherwise not learn
    // of it.
    std::string err = failure("movefile", {chr("t.k"), chr("u.k")});
    EXPECT_NE(err.find("t.k"), std::string::npos) << err;

    std::filesystem::create_directory(folder / "into");
    folder.write("m1.k", "1");
    folder.write("m2.k", "2");
    // A pattern with a folder as the target moves each match into it under its own name.
    call("movefile", {chr("m*.k"), chr("into")}, 0);
    EXPECT_EQ(folder.read("into/m1.k"), "1");
    EXPECT_EQ(folder.read("into/m2.k"), "2");
    // s.k exists, so the error comes from the third argument: f is accepted, force is not.
    failure("movefile", {chr("s.k"), chr("x.k"), chr("force")});
}

// Replaces the runtime's forgetFile hook with one that records its argument, so that tests can
// tell forgetting files apart from removing variables.
class ClearFunction : public HostFunctions {
protected:
    // The old hook is saved in the initialiser list, before the body overwrites it.
    ClearFunction() : previous_(Runtime::instance().forgetFile) {
        // The lambda holds this, so it must not stay in the shared runtime after the fixture is
        // gone.
        Runtime::instance().forgetFile = [this](const std::string& name) { forgotten_.push_back(name); };
        for (const char* v : {"a", "b1", "b2", "c", "saveVarsTmp"}) ws_.set(v, vxArray::scalar(1));
    }
    ~ClearFunction() override { Runtime::instance().forgetFile = previous_; }

    std::function<void(const std::string&)> previous_;
    // Names in the order they were passed. An empty name is what clear passes for all and for
    // functions.
    std::vector<std::string> forgotten_;
};

TEST_F(ClearFunction, ALibraryCallOnlyForgetsFiles) {
    // The last argument marks a call by name. The variable a exists in the workspace and must
    // survive it.
    call("clear", {chr("a")}, 0, true);
    call("clear", {chr("all")}, 0, true);
    EXPECT_EQ(ws_.names(), (std::vector<std::string>{"a", "b1", "b2", "c", "saveVarsTmp"}));
    EXPECT_EQ(forgotten_, (std::vector<std::string>{"a", ""}));
}

TEST_F(ClearFunction, CommandFormsRemoveVariablesAndForgetFiles) {
    // A plain name is removed as a variable and also forgotten as a file. The pattern b* removes
    // b1 and b2 but is not handed to the hook.
    call("clear", {chr("saveVarsTmp"), chr("b*")}, 0);
    EXPECT_EQ(ws_.names(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(forgotten_, (std::vector<std::string>{"saveVarsTmp"}));

    // functions leaves the two remaining variables alone.
    call("clear", {chr("functions")}, 0);
    EXPECT_EQ(ws_.names().size(), 2u);
    EXPECT_EQ(forgotten_.back(), "");

    call("clear", {}, 0);
    EXPECT_TRUE(ws_.names().empty());

    ws_.set("z", vxArray::scalar(1));
    // Emptied so that the comparison below sees what clear all adds and nothing else.
    forgotten_.clear();
    call("clear", {chr("all")}, 0);
    EXPECT_TRUE(ws_.names().empty());
    EXPECT_EQ(forgotten_, (std::vector<std::string>{""}));
}

TEST_F(HostFunctions, FschangeAndVersion) {
    EXPECT_TRUE(call("fschange", {chr(folder / "s.k")}, 0).empty());
    std::string v = text(call1("version", {}));
    EXPECT_FALSE(v.empty());
    EXPECT_EQ(call1("version", {}).rows(), 1u);
}

TEST_F(HostFunctions, WrongArgumentsNameTheFunctionAndTheProblem) {
    // nargout matters for the rows about outputs: 4 for fileparts, 2 for pwd and 1 for clear are
    // each one too many.
    struct Case {
        std::string fn;
        Args args;
        int nargout;
        std::string problem;
    } cases[] = {
        {"fileparts", {}, 1, "not enough"},
        {"fileparts", {vxArray::scalar(1)}, 1, "argument 1"},
        {"fileparts", {chr("a")}, 4, "too many output"},
        {"fullfile", {}, 1, "not enough"},
        {"fullfile", {chr("a"), vxArray::cell({1, 1})}, 1, "argument 2"},
        {"tempdir", {chr("x")}, 1, "too many input"},
        {"pwd", {}, 2, "too many output"},
        {"cd", {chr("a"), chr("b")}, 0, "too many input"},
        {"dir", {vxArray::scalar(3)}, 1, "argument 1"},
        {"delete", {}, 0, "not enough"},
        {"delete", {chr("a.k"), vxArray::scalar(1)}, 0, "argument 2"},
        {"exist", {}, 1, "not enough"},
        {"exist", {vxArray::stringArray({1, 2})}, 1, "argument 1"},
        {"movefile", {chr("a")}, 0, "not enough"},
        {"clear", {vxArray::scalar(1)}, 0, "argument 1"},
        {"clear", {chr("a")}, 1, "too many output"},
        {"clear", {chr("-regexp")}, 0, "-regexp"},
        {"fschange", {}, 0, "not enough"},
        {"fschange", {vxArray::logicalScalar(true)}, 0, "argument 1"},
        {"version", {chr("-release")}, 1, "too many input"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.fn + ": " + c.problem);
        // failure also checks that the error names the function; only the problem is left to look
        // for here.
        std::string err = failure(c.fn, c.args, c.nargout);
        EXPECT_NE(err.find(c.problem), std::string::npos) << err;
    }
}

// The library replaces a script by deleting it under the name ".\" + path, asking exist
// whether it is gone, and moving the new version in with force; all by name.
TEST_F(HostFunctions, TheScriptReplacementSequenceWorksWithoutWarnings) {
    folder.write("s.k", "old");
    folder.write("TMP_s.k", "new");
    std::string script = folder / "s.k";
    kalvex::WarningCapture capture;
    // Calls through the same C-style interface as the library, which works with arrays of
    // pointers. The input pointers refer to elements of in, which does not change during the call.
    auto byName = [](const char* fn, std::vector<vxArray> in, int nargout) {
        std::vector<const vxArray*> ptrs;
        for (const auto& a : in) ptrs.push_back(&a);
        // At least one slot is provided even when no output is requested. Slots start as null, so
        // an unfilled one can be recognised.
        std::vector<vxArray*> out(static_cast<std::size_t>(std::max(nargout, 1)), nullptr);
        inCallFcn(nargout, out.data(), static_cast<int>(ptrs.size()), ptrs.data(), fn);
        // The first output is copied before the loop deletes all of them; the caller owns what
        // inCallFcn stores there. Deleting a null pointer does nothing.
        vxArray result = out[0] ? *out[0] : vxArray();
        for (auto* p : out) delete p;
        return result;
    };
    // The path after the prefix is absolute, and the host must still find the same file.
    byName("delete", {chr(".\\" + script)}, 0);
    EXPECT_FALSE(folder.exists("s.k"));
    // exist gets the same prefixed name, so this 0 tells that the file is really gone.
    EXPECT_EQ(num(byName("exist", {chr(".\\" + script), chr("file")}, 1)), 0);
    byName("movefile", {chr(folder / "TMP_s.k"), chr(script), chr("f")}, 0);
    EXPECT_EQ(folder.read("s.k"), "new");
    byName("clear", {chr("s")}, 0);
    byName("fschange", {chr(script)}, 0);
    EXPECT_TRUE(capture.warnings().empty());
}

}  // namespace

namespace {

// Command syntax in host-language code reaches clear as char arguments.
TEST(ClearInCode, CommandSyntaxRemovesTheNamedVariables) {
    // This test has no fixture, so it prepares the host itself before code can run.
    kalvex::initializeHost();
    TestFolder folder;
    // The script uses a temporary cell, keeps its second element in r, and clears the cell without
    // brackets or quotes.
    folder.write("svcScript.k", "saveVarsTmp = {1, 2};\nr = saveVarsTmp{2};\nclear saveVarsTmp\n");
    Workspace ws;
    // svcScript runs in ws and leaves r, which the bracketed form of clear then removes. The final
    // exist is not assigned, so its 0 goes to ans; keep and ans remain.
    kalvex::interp::runCode("keep = 1; svcScript; clear('r'); exist('saveVarsTmp')", ws);
    EXPECT_EQ(ws.names(), (std::vector<std::string>{"keep", "ans"}));
    EXPECT_EQ(num(*ws.find("ans")), 0);
    // Without arguments clear removes everything, ans included.
    kalvex::interp::runCode("clear", ws);
    EXPECT_TRUE(ws.names().empty());
}

}  // namespace
