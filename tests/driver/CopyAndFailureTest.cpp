// The line copier, and the failures of the rewrite: read and write errors, and layouts that do
// not describe a script that can be read forward. None of them touches the old script.
#include "RewriteSupport.hpp"

#include "refhost/layout/ScriptLayout.hpp"

using namespace rewritetest;

namespace {

// Turns the outcome of a call into one string, so a single comparison covers both a raised error
// and "no error". Only HostUserError is caught; an exception of another type passes through to the
// test framework.
std::string errorId(const std::function<void()>& f) {
    try {
        f();
    } catch (const HostUserError& e) {
        return e.identifier();
    }
    return "no error";
}

// Flushes before rewinding, so that output still in the buffer is part of the result. The
// character is held in an int, because as a char the byte 0xFF could be taken for EOF.
std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
}

}  // namespace

class CopyAndFailureTest : public RewriteTest {};

TEST_F(CopyAndFailureTest, CopyLinesResultsAndLongLines) {
    // Lines around the piece size of 255 characters, and a last line without line feed.
    const std::string l254(254, 'a'), l255(255, 'b'), l256(256, 'c'), l600(600, 'd');
    const std::string text = l254 + "\n" + l255 + "\n" + l256 + "\n\n" + l600 + "\nend";
    writeFile(path("in.k"), text);
    struct Step {
        // When false, the copier gets a null output: the lines are read past and not written.
        bool copy;
        int first, last;
        int result;
        std::string out;
    };
    // The steps share one open input, so their order matters: each starts where the one before
    // stopped. If the empty range 2..1 consumed a line, the step 1..1 would return the b's instead
    // of the a's.
    const std::vector<Step> steps = {
        {true, 2, 1, 0, ""},  // an empty range reads nothing
        {true, 1, 1, 2, l254 + "\n"},
        {false, 2, 2, 0, ""},  // skipped as one line
        {true, 3, 3, 2, l256 + "\n"},
        {true, 4, 5, 2, "\n" + l600 + "\n"},
        {true, 6, 6, 1, "end"},  // the input ends without a line feed
        {true, 7, 9, 1, ""},     // beyond the end
    };
    std::FILE* in = std::fopen(path("in.k").c_str(), "r");
    ASSERT_NE(in, nullptr);
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.first) + ".." + std::to_string(s.last));
        std::FILE* out = std::tmpfile();
        EXPECT_EQ(SaveVars::copyLines(s.copy ? out : nullptr, s.first, s.last, in), s.result);
        EXPECT_EQ(contents(out), s.out);
        std::fclose(out);
    }
    std::fclose(in);

    // The whole text copied in one go is the same bytes.
    in = std::fopen(path("in.k").c_str(), "r");
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(SaveVars::copyLines(out, 1, 6, in), 1);
    EXPECT_EQ(contents(out), text);
    std::fclose(out);
    std::fclose(in);
}

TEST_F(CopyAndFailureTest, ReadAndWriteErrors) {
    writeFile(path("in.k"), "a = 1;\nb = 2;\n");
    std::FILE* writeOnly = std::fopen(path("w.k").c_str(), "w");
    std::FILE* readOnly = std::fopen(path("in.k").c_str(), "r");
    std::FILE* in = std::fopen(path("in.k").c_str(), "r");
    ASSERT_TRUE(writeOnly && readOnly && in);
    EXPECT_EQ(errorId([&] { SaveVars::copyLines(nullptr, 1, 1, writeOnly); }), "KALVEX:savevars:SaveVarsKFileReadError");
    // The failed read can leave the error indicator set on this stream, which is used as input
    // again below.
    std::clearerr(writeOnly);
    EXPECT_EQ(errorId([&] { SaveVars::copyLines(readOnly, 1, 1, in); }), "KALVEX:savevars:SaveVarsKFileWriteError");
    // Both streams fail here, and the write error is the one expected.
    EXPECT_EQ(errorId([&] { SaveVars::copyLines(readOnly, 1, 1, writeOnly); }), "KALVEX:savevars:SaveVarsKFileWriteError");
    std::fclose(writeOnly);
    std::fclose(readOnly);
    std::fclose(in);
}

TEST_F(CopyAndFailureTest, AWriteErrorLeavesTheOldScriptAlone) {
    ws().set("a", vxArray::scalar(1));
    create("s.k", {"a"});
    const std::string old = readFile(path("s.k"));
    SaveVars::SaveVarsStream gen;
    gen.setCutOffSizes();
    SaveVars::SaveCall call(gen, fileNames("s.k"), {{"a", ws().find("a"), false}});
    call.layout = SaveVars::readScriptLayout(utf8_to_ustring(path("s.k")));
    call.oldScript = std::fopen(path("s.k").c_str(), "r");
    // The file has to exist first, since opening a missing file with mode "r" gives a null stream.
    writeFile(path("t.k"), "");
    call.out.file = std::fopen(path("t.k").c_str(), "r");  // every write fails
    kalvex::WarningCapture quiet;
    EXPECT_EQ(errorId([&] { SaveVars::writeUpdateBody(call); }), "KALVEX:savevars:SaveVarsKFileWriteError");
    std::fclose(call.oldScript);
    std::fclose(call.out.file);
    EXPECT_EQ(readFile(path("s.k")), old);
    EXPECT_FALSE(call.cleanup.pending);
}

// A layout the rewrite cannot follow forward is refused before anything is written.
TEST_F(CopyAndFailureTest, LayoutsThatCannotBeReadForwardAreRefused) {
    kalvex::Runtime& rt = kalvex::Runtime::instance();
    const kalvex::NativeFunction original = *rt.findFunction(kalvex::layout::kLayoutFunctionName);
    struct Restore {
        kalvex::NativeFunction fn;
        ~Restore() { kalvex::Runtime::instance().registerFunction(kalvex::layout::kLayoutFunctionName, fn); }
    } restore{original};

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<double>>> ranges;
        std::vector<double> numbers;
        const char* error;  // "" for none
    };
    const std::vector<Case> cases = {
        {"well formed", {{"a", {7, 7, 1, 0}}, {"b", {9, 10, 1, 0}}}, {1, 0, 7, 10, 10}, ""},
        {"ranges out of order", {{"a", {9, 9, 1, 0}}, {"b", {7, 7, 1, 0}}}, {1, 0, 7, 9, 9}, "SaveVarsKFileReadError"},
        {"overlapping ranges", {{"a", {7, 9, 1, 0}}, {"b", {9, 9, 1, 0}}}, {1, 0, 7, 9, 9}, "SaveVarsKFileReadError"},
        {"a range inside the header", {{"a", {3, 3, 1, 0}}}, {1, 0, 3, 3, 3}, "SaveVarsKFileReadError"},
        {"too few layout numbers", {{"a", {7, 7, 1, 0}}}, {1, 0, 7}, "SaveVarsKFileReadError"},
        {"line numbers beyond any script are taken as they come", {{"a", {7, 1e12, 1, 0}}}, {1, 0, 7, 1e300, 1e300}, ""},
        {"too few range numbers", {{"a", {7, 7, 1}}}, {1, 0, 7, 7, 7}, "SaveVarsKFileReadError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rt.registerFunction(kalvex::layout::kLayoutFunctionName, [&c](kalvex::CallContext&, std::vector<vxArray>&) {
            std::vector<std::string> names;
            for (const auto& r : c.ranges) names.push_back(r.first);
            vxArray s = vxArray::structArray({1, 1}, names);
            for (std::size_t f = 0; f < c.ranges.size(); ++f)
                s.setFieldAt(0, static_cast<int>(f), vxArray::fromDoubles({1, c.ranges[f].second.size()}, c.ranges[f].second));
            return std::vector<vxArray>{s, vxArray::fromDoubles({1, c.numbers.size()}, c.numbers),
                                        vxArray::logicalScalar(false),
                                        vxArray::structArray({1, 1}, {})};
        });
        const std::string id = errorId([&] { SaveVars::readScriptLayout(utf8_to_ustring(path("s.k")), "a = 1;\n"); });
        EXPECT_EQ(id, *c.error ? std::string("KALVEX:savevars:") + c.error : "no error");
    }
}
