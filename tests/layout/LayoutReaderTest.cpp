// The host's layout reader, called by name as the library calls it: exact layouts of scripts
// this system writes, and whole-statement ranges of scripts edited by hand.
#include "tests/driver/RewriteSupport.hpp"

#include "refhost/layout/ScriptLayout.hpp"

using namespace rewritetest;

namespace {

// "header load firstCode lastKept end | name first-last [kvd] ... | flag", then " | append N"
// when the sixth number says why appended code would not run.
std::string describeLayout(const std::vector<vxArray>& out) {
    // The result is one line of text, so a row of the table can state a complete layout and a
    // mismatch shows every number at once. The shape checks use EXPECT, so a wrong class or size
    // is reported and the text is still built.
    std::ostringstream s;
    // Output 2 is a 1x6 row of doubles. The first five are line numbers and go into the text as
    // they come; the sixth is held back until the end, because it is a reason code and not a line.
    const vxArray& numbers = out[1];
    EXPECT_EQ(numbers.classID(), vxDOUBLE_CLASS);
    EXPECT_EQ(numbers.dims(), (std::vector<vxSize>{1, 6}));
    // Whole doubles print without a decimal point, so 9.0 becomes "9" and the expected texts can
    // be written as plain integers.
    for (int i = 0; i < 5; ++i) s << (i ? " " : "") << numbers.elements<double>()[i];
    s << " |";
    // Output 1 is a scalar struct with one field per variable that got a range. The field name is
    // the variable's name, and the order of the fields is part of the comparison.
    const vxArray& vars = out[0];
    EXPECT_EQ(vars.classID(), vxSTRUCT_CLASS);
    EXPECT_TRUE(vars.isScalar());
    for (int f = 0; f < vars.fieldCount(); ++f) {
        // Of the four numbers, the first two are the first and last line, and the third is
        // positive when the value stands in the script as code. The fourth is not compared, so a
        // change to it would not fail these tests.
        const vxArray& r = vars.fieldAt(0, f);
        EXPECT_EQ(r.dims(), (std::vector<vxSize>{1, 4}));
        const double* d = r.elements<double>();
        s << " " << vars.data().fields()[static_cast<std::size_t>(f)] << " " << d[0] << "-" << d[1]
          << (d[2] > 0 ? "" : " kvd");
    }
    EXPECT_EQ(out[2].classID(), vxLOGICAL_CLASS);
    s << " | " << (out[2].elements<std::uint8_t>()[0] ? "true" : "false");
    // Zero prints nothing, so rows without a blocker need no suffix. The codes used in the table
    // are 1 for a top-level return, 2 for a local function, 3 for an unterminated block comment, 4
    // for a class definition and 5 for a function file.
    if (const double blocker = numbers.elements<double>()[5]; blocker != 0) s << " | append " << blocker;
    // Output 4: the old clear statements left out, and the variables without a range and why.
    if (out.size() > 3) {
        // Callers that ask for three outputs never get here, so their expected texts cannot
        // mention dropped lines or refused variables even if the script has some.
        const vxArray& more = out[3];
        const vxArray& dropped = more.fieldAt(0, more.fieldIndex("droppedLines"));
        const vxSize n = dropped.numel() / 2;
        if (n > 0) s << " | drop";
        for (vxSize k = 0; k < n; ++k) s << " " << dropped.elements<double>()[k] << "-" << dropped.elements<double>()[n + k];
        // notRewritable has one field per refused variable, holding a reason code. In the table, 1
        // goes with an assignment inside a block, 2 with a clear or a multiple assignment, 3 with
        // an assignment repeated after another variable's, 4 with foreign code among the
        // variable's statements, and 5 with a shared line.
        const vxArray& refused = more.fieldAt(0, more.fieldIndex("notRewritable"));
        // The heading is left out when nothing was refused, so a row without " | refused" also
        // asserts that each variable found got a range.
        if (refused.fieldCount() > 0) s << " | refused";
        for (int f = 0; f < refused.fieldCount(); ++f)
            s << " " << refused.data().fields()[static_cast<std::size_t>(f)] << ":" << refused.fieldAt(0, f).elements<double>()[0];
    }
    return s.str();
}

// One row of the table: what names the case when it fails, text is the whole script, and expected
// is the text describeLayout must give. text is a std::string because many rows join it from the
// header and further pieces.
struct LayoutCase {
    const char* what;
    std::string text;
    const char* expected;
};

const std::string kBlankLoad(34, ' ');

std::vector<LayoutCase> layoutCases() {
    const std::string h = oldHeader();
    return {
        // Scripts as Create writes them.
        {"generated, every variable as code", h + kBlankLoad + "\n\na = 1;\n\nb = [1 2 3];\n\n",
         "1 0 7 9 9 | a 7-7 b 9-9 | false"},
        {"generated, with KVD-file", h + "saveVarsKvd = load('s.kvd');\n\na = 1;\n\nf = saveVarsKvd.f; % <1x1 function_handle> no\n\nclear saveVarsKvd;\n",
         "1 5 5 9 9 | saveVarsKvd 5-5 a 7-7 f 9-9 kvd | false"},
        {"generated containers and temporaries",
         h + kBlankLoad + "\n\nc = cell(1, 2);\nc{1} = 5;\nc{2} = 'x';\n\np = Pt;\nsaveVarsTmp{1} = struct;\nsaveVarsTmp{1}.a = 5;\n"
             "p.s = saveVarsTmp{1};\nclear saveVarsTmp;\n\nq = Q(saveVarsTmp{1});\n\nh = H;\nh.reset();\nh.setTable(3);\n\n",
         "1 0 7 21 21 | c 7-9 p 11-15 q 17-17 h 19-21 | false"},
        {"generated row continued over lines", h + kBlankLoad + "\n\nv = [1 2 3 ...\n     4 5 6];\n\nw = 'a';\n\n",
         "1 0 7 10 10 | v 7-8 w 10-10 | false"},
        {"header only", h + kBlankLoad + "\n\n", "1 0 5 4 4 | | false"},
        {"empty file", "", "0 0 1 0 1 | | false"},
        // Hand-edited scripts.
        {"no header, leading comments", "% my notes\n\na = 1;\n", "0 0 3 3 3 | a 3-3 | false"},
        {"no final line feed", "a = 1;\nb = 2;", "0 0 1 2 2 | a 1-1 b 2-2 | false"},
        {"continuation with a comment after it", "a = [1 2 ... first part\n  3];\nb = 2;\n",
         "0 0 1 3 3 | a 1-2 b 3-3 | false"},
        {"quoted % and ... are not comments or continuations",
         "s = 'it''s 50% ... done';\nt = \"x % y ...\";\nu = 1;\n", "0 0 1 3 3 | s 1-1 t 2-2 u 3-3 | false"},
        {"block comment between variables", "a = 1;\n%{\nb = 2;\n%}\nc = 3;\n", "0 0 1 5 5 | a 1-1 c 5-5 | false"},
        {"block comment inside a variable's code", "c = cell(1,2);\n%{\nnote\n%}\nc{1} = 1;\nd = 2;\n",
         "0 0 1 6 6 | c 1-5 d 6-6 | false"},
        {"several statements of one variable on a line", "a = 1; a(2) = 2, a(3) = 3;\nb = 4;\n",
         "0 0 1 2 2 | a 1-1 b 2-2 | false"},
        {"two variables on a line get no range", "a = 1; b = 2;\nc = 3;\n", "0 0 1 2 2 | c 2-2 | false | refused a:5 b:5"},
        {"a variable split by other code gets no range", "a = 1;\ndisp(a);\na(2) = 2;\nb = 1;\n",
         "0 0 1 4 4 | b 4-4 | false | refused a:4"},
        {"a cleared variable gets no range", "a = 1;\nclear a\nb = 2;\n", "0 0 1 3 3 | b 3-3 | false | refused a:2"},
        {"a variable assigned in a loop is not updatable", "w = 0;\nwhile w < 3\n  w = w + 1;\nend\nx = 1;\n",
         "0 0 1 5 5 | x 5-5 | false | refused w:1"},
        {"a variable assigned only inside an if block is not updatable",
         "epochs = 10;\nif epochs > 5\n  note = \"long\";\nend\nb = 1;\n", "0 0 1 5 5 | epochs 1-1 b 5-5 | false | refused note:1"},
        {"a try block with a single assignment is not updatable", "try\n  t = 1;\ncatch\n  t = 2;\nend\nu = 1;\n",
         "0 0 1 6 6 | u 6-6 | false | refused t:1"},
        {"a loop touches its loop variable", "k = 0;\nfor k = 1:3\n  z(k) = k;\nend\ny = 1;\n",
         "0 0 1 5 5 | y 5-5 | false | refused k:1 z:1"},
        {"a call on a name the script never assigns is other code", "kalvex.io.fn(1);\nb = 2;\n",
         "0 0 1 2 2 | b 2-2 | false"},
        {"a trailing clear of saveVarsKvd is dropped, with the blank lines before it",
         "a = 1;\n\n\nclear saveVarsKvd;\n\n", "0 0 1 1 1 | a 1-1 | false"},
        {"a clear followed by a comment is dropped, the comment kept", "a = 1;\nclear saveVarsKvd;\n% the end\n",
         "0 0 1 3 3 | a 1-1 | false | drop 2-2"},
        {"carried code that reads saveVarsKvd", "saveVarsKvd = load('s.kvd');\nx = saveVarsKvd.x; y = 2;\nz = 1;\n",
         "0 1 1 3 3 | saveVarsKvd 1-1 z 3-3 | true | refused x:5 y:5"},
        {"a load statement sharing a line is carried code that needs the KVD-file",
         "saveVarsKvd = load('s.kvd'); a = 1;\nb = 2;\n", "0 0 1 2 2 | b 2-2 | true | refused a:5"},
        {"CR LF line ends", "% -------------------------------------------------------------------\r\n"
                            "%  Generated by KALVEX on 1-Jan-2000 00:00:00\r\n%  KALVEX version: 1\r\n"
                            "% -------------------------------------------------------------------\r\n\r\na = 1;\r\n",
         "1 0 6 6 6 | a 6-6 | false"},
        {"a header below code is not the header", "a = 1;\n" + h + "b = 2;\n", "0 0 1 6 6 | a 1-1 b 6-6 | false"},
        {"a local function is other code, and nothing appended after it runs",
         "a = 1;\nfunction r = f(x)\n  r = x;\nend\n", "0 0 1 4 4 | a 1-1 | false | append 2"},
        {"a top-level return ends the script", "a = 1;\nreturn\nb = 2;\n", "0 0 1 3 3 | a 1-1 b 3-3 | false | append 1"},
        {"a return inside a block does not", "a = 1;\nif a > 2\n  return\nend\nb = 2;\n",
         "0 0 1 5 5 | a 1-1 b 5-5 | false"},
        {"an unterminated block comment runs to the end", "a = 1;\n%{\nold notes\n",
         "0 0 1 3 3 | a 1-1 | false | append 3"},
        {"a closed nested block comment is only a comment", "a = 1;\n%{\n%{\nx\n%}\n%}\n",
         "0 0 1 6 6 | a 1-1 | false"},
        // Temporaries belong to the variable whose statements use them.
        {"a struct built in a temporary", "saveVarsTmp{1} = struct;\nsaveVarsTmp{1}.a = zeros(2,2);\n"
                                          "saveVarsTmp{1}.a(1,1) = 1;\ns1 = saveVarsTmp{1};\nclear saveVarsTmp;\nb = 1;\n",
         "0 0 1 6 6 | s1 1-5 b 6-6 | false"},
        {"a hand statement among a variable's temporaries: neither is cut out",
         "saveVarsTmp{1} = struct;\nsaveVarsTmp{1}.a(1,1) = 1;\nnote = 'hand';\nsaveVarsTmp{1}.a(2,2) = 2;\n"
         "s1 = saveVarsTmp{1};\nclear saveVarsTmp;\nb = 1;\n",
         "0 0 1 7 7 | b 7-7 | false | refused note:4 s1:4"},
        {"a hand statement between the last use of the temporaries and their clear",
         "p = Pt;\nsaveVarsTmp{1} = struct;\np.s = saveVarsTmp{1};\nx = 1;\nclear saveVarsTmp;\n",
         "0 0 1 5 5 | | false | refused p:4 x:4"},
        {"temporaries read by other code", "saveVarsTmp{1} = 5;\ndisp(saveVarsTmp{1});\np = P(saveVarsTmp{1});\n"
                                           "clear saveVarsTmp;\nb = 1;\n",
         "0 0 1 5 5 | b 5-5 | false | refused p:4"},
        {"temporaries nobody reads go with the variable before them",
         "p = P;\nsaveVarsTmp{1} = 5;\nclear saveVarsTmp;\nb = 1;\n", "0 0 1 4 4 | p 1-3 b 4-4 | false"},
        {"a variable assigned again after other code", "a = 1;\nb = 2;\na = 3;\n", "0 0 1 3 3 | b 2-2 | false | refused a:3"},
        // What Create wrote for a variable is its range.
        {"a sparse logical array that stores nothing, with its empty statement",
         "z = logical(sparse(1,3));\n\n\nb = 1;\n", "0 0 1 4 4 | z 1-2 b 4-4 | false"},
        {"... and with one of its empty lines taken out by hand", "z = logical(sparse(1,3));\n\nb = 1;\n",
         "0 0 1 3 3 | z 1-1 b 3-3 | false"},
        // Old closing statements are left out wherever they stand.
        {"a clear before other code", "saveVarsKvd = load('s.kvd');\na = saveVarsKvd.a;\nclear saveVarsKvd;\nx = 5;\n",
         "0 1 1 4 4 | saveVarsKvd 1-1 a 2-2 kvd x 4-4 | false | drop 3-3"},
        {"a trailing clear with a comment on its line", "a = 1;\nclear saveVarsKvd; % done\n",
         "0 0 1 1 1 | a 1-1 | false"},
        {"a clear sharing a line is carried", "a = 1;\nclear saveVarsKvd; b = 2;\n", "0 0 1 2 2 | a 1-1 | false | refused b:5"},
        // Files that are no scripts.
        {"a class definition", "classdef Q\n  properties\n    b = 1;\n  end\nend\n", "0 0 1 0 1 | | false | append 4"},
        {"a function file", "function r = f(x)\n  r = x;\nend\n", "0 0 1 3 3 | | false | append 5"},
        {"a multiple assignment touches every target", "[a, b] = deal(1, 2);\na = 3;\nc = 4;\n",
         "0 0 1 3 3 | c 3-3 | false | refused a:2 b:2"},
    };
}

}  // namespace

class LayoutReaderTest : public RewriteTest {
protected:
    // Goes through the host's function by its registered name and asks for all four outputs, so
    // describeLayout also prints dropped lines and refused variables. Each call overwrites the
    // same s.k, so no case sees the text of the one before.
    std::vector<vxArray> layoutOf(const std::string& text) {
        writeFile(path("s.k"), text);
        return kalvex::callFunction(kalvex::layout::kLayoutFunctionName, {vxArray::charRowUtf8(path("s.k"))}, 4, true);
    }
};

TEST_F(LayoutReaderTest, LayoutTable) {
    for (const LayoutCase& c : layoutCases()) {
        // The rows share one EXPECT line, so without the trace a failure would not say which
        // script it belongs to.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describeLayout(layoutOf(c.text)), c.expected);
    }
}

// Checks the reader against scripts saved by the library itself and not typed into the table, once
// without and once with a variable that has to go to the KVD-file.
TEST_F(LayoutReaderTest, ScriptsWrittenByCreate) {
    ws().set("a", vxArray::scalar(1));
    ws().set("b", vxArray::fromDoubles({2, 2}, {1, 2, 3, 4}));
    // A function handle has no code form. It sits in the workspace from the start but is not named
    // in the first save, so that script has no load statement.
    ws().set("f", vxArray::functionHandle("@sin"));
    create("s.k", {"a", "b"});
    EXPECT_EQ(describeLayout(kalvex::callFunction(kalvex::layout::kLayoutFunctionName,
                                                  {vxArray::charRowUtf8(path("s.k"))}, 3)),
              "1 0 7 11 11 | a 7-7 b 9-11 | false");
    create("s.k", {"a", "f", "b"});
    EXPECT_EQ(describeLayout(kalvex::callFunction(kalvex::layout::kLayoutFunctionName,
                                                  {vxArray::charRowUtf8(path("s.k"))}, 3)),
              "1 5 5 13 13 | saveVarsKvd 5-5 a 7-7 f 9-9 kvd b 11-13 | false");
}

TEST_F(LayoutReaderTest, ClearErrors) {
    // Returns the identifier of the error the reader raises, so each bad input below is one
    // comparison. It also checks that the error has a message, which the identifier alone would
    // not show.
    auto errorOf = [&](std::vector<vxArray> args) -> std::string {
        try {
            kalvex::callFunction(kalvex::layout::kLayoutFunctionName, std::move(args), 3, true);
        } catch (const HostUserError& e) {
            EXPECT_FALSE(e.text().empty());
            return e.identifier();
        }
        // Matches none of the expected identifiers, so a call that wrongly succeeds fails the
        // comparison and is named in the output.
        return "no error";
    };
    const std::string id = "KALVEX:getVariableCodelineRangefromKFile:";
    EXPECT_EQ(errorOf({vxArray::charRowUtf8(path("missing.k"))}), id + "FileNotFound");
    EXPECT_EQ(errorOf({vxArray::charRowUtf8(path(""))}), id + "FileNotReadable");  // the folder
    // A number is not a file name, and the call without inputs below has an identifier of its own:
    // the two are told apart before a file is looked for.
    EXPECT_EQ(errorOf({vxArray::scalar(3)}), id + "invalidInput");
    EXPECT_EQ(errorOf({}), id + "notEnoughInputs");
    writeFile(path("bad.k"), "a = 1;\ns = 'unterminated\n");
    EXPECT_EQ(errorOf({vxArray::charRowUtf8(path("bad.k"))}), id + "NotReadableAsCode");
    // The length has to be given because the bytes contain a zero: 7 characters of "a = 1;" with
    // its line feed and 4 binary ones make 11. Built from the literal alone, the string would stop
    // before the zero and lose the last two bytes.
    writeFile(path("bin.k"), std::string("a = 1;\n\x01\x02\0\xff", 11));
    EXPECT_EQ(errorOf({vxArray::charRowUtf8(path("bin.k"))}), id + "NotReadableAsCode");
}

TEST_F(LayoutReaderTest, LibrarySideReadsTheSameLayout) {
    writeFile(path("s.k"), oldHeader() + "saveVarsKvd = load('s.kvd');\n\na = 1;\n\nf = saveVarsKvd.f;\n\nclear saveVarsKvd;\n");
    const SaveVars::ScriptLayout layout = SaveVars::readScriptLayout(utf8_to_ustring(path("s.k")));
    const std::vector<SaveVars::VariableCodeRange>& ranges = layout.ranges;
    // f does read saveVarsKvd, but inside its own range. The flag concerns code that belongs to no
    // range, and here there is none.
    EXPECT_FALSE(layout.carriedTextReadsKvd);
    EXPECT_EQ((std::vector<int>{layout.headerLine, layout.loadLine, layout.firstCodeLine, layout.lastKeptLine,
                                layout.endLine}),
              (std::vector<int>{1, 5, 5, 9, 9}));
    // An ASSERT, because the lines below index the ranges directly. The three are saveVarsKvd, a
    // and f, so the load statement counts as a range as well.
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[2].name, "f");
    EXPECT_FALSE(ranges[2].inCode);
    EXPECT_TRUE(ranges[1].inCode);

    // The library reads the script itself, once, and says when there is none.
    try {
        SaveVars::readScriptLayout(utf8_to_ustring(path("missing.k")));
        ADD_FAILURE() << "no error";
    } catch (const HostUserError& e) {
        // The identifier is the library's own and not the FileNotFound of the host function, which
        // shows that the library opens the file before it calls the reader.
        EXPECT_EQ(e.identifier(), "KALVEX:savevars:SaveVarsKFileOpenW");
    }
    // The host function's own error ends the call.
    try {
        // The s.k on disk is still the good script from above, so this error can only come from
        // the text passed as the second argument: when text is given, it is what gets read.
        SaveVars::readScriptLayout(utf8_to_ustring(path("s.k")), "s = 'unterminated\n");
        ADD_FAILURE() << "no error";
    } catch (const HostUserError& e) {
        EXPECT_EQ(e.identifier(), "KALVEX:getVariableCodelineRangefromKFile:NotReadableAsCode");
    }
}

// For every kind of value Create writes, and with narrow lines and 2-D slices, the layout
// reader finds exactly the code blocks Create wrote: each variable's lines between the empty
// lines, the load statement, and the text up to the last variable kept.
TEST_F(LayoutReaderTest, ExactLayoutOfCreatedScriptsOfEveryKind) {
    // Twelve values from -3 to 10.75 in three pages of 2x2. The third dimension is what makes the
    // slice format of the second option set matter.
    vxArray cube = vxArray::numeric(vxDOUBLE_CLASS, {2, 2, 3});
    for (int k = 0; k < 12; ++k) cube.mutableElements<double>()[k] = k * 1.25 - 3;
    vxArray sp = vxArray::sparseMatrix(vxDOUBLE_CLASS, 3, 3, 2);
    {
        auto& d = sp.mut();
        // Compressed columns: mutJc says where each column's entries start, so {0, 1, 1, 2} gives
        // column 1 one entry, column 2 none and column 3 one. With the zero-based rows {0, 2} the
        // matrix holds 5 at (1,1) and -1 at (3,3). The last number must equal the count of stored
        // values.
        d.mutIr() = {0, 2};
        d.mutJc() = {0, 1, 1, 2};
        reinterpret_cast<double*>(d.bytes.data())[0] = 5;
        reinterpret_cast<double*>(d.bytes.data())[1] = -1;
    }
    vxArray rec = vxArray::structArray({1, 2}, {"name", "inner"});
    rec.setFieldAt(0, 0, vxArray::charRowUtf8("first"));
    rec.setFieldAt(1, 0, vxArray::charRowUtf8("second"));
    vxArray inner = vxArray::cell({2, 1});
    inner.setCell(0, vxArray::scalar(7));
    // A percent sign and three dots inside quotes: a reader that took them for a comment or a
    // continuation would get the end of this block wrong.
    inner.setCell(1, vxArray::charRowUtf8("seven % ..."));
    rec.setFieldAt(0, 1, inner);
    // Forty long fractions in one row cannot fit on a line of width 32, so this block runs over
    // continuation lines.
    rec.setFieldAt(1, 1, vxArray::fromDoubles({1, 40}, std::vector<double>(40, 1.0 / 3)));
    vxArray strs = vxArray::stringArray({1, 2});
    strs.mut().mutStrings()[0] = u"one";
    strs.mut().mutStrings()[1] = u"two's";
    const std::vector<std::pair<std::string, vxArray>> values = {
        {"scalar", vxArray::scalar(1)},
        {"wide", vxArray::fromDoubles({3, 30}, std::vector<double>(90, -2.5e-300))},
        {"cube", cube},
        {"z", vxArray::complexScalar(1.5, -2)},
        {"text", vxArray::charRowUtf8("It's a \"test\" 100% ... done")},
        {"empty", vxArray::numeric(vxDOUBLE_CLASS, {0, 0})},
        {"emptyRow", vxArray::numeric(vxDOUBLE_CLASS, {1, 0})},
        {"handle", vxArray::functionHandle("@sin")},
        {"sp", sp},
        {"rec", rec},
        {"strs", strs},
        {"flag", vxArray::logicalScalar(true)},
    };
    std::vector<std::string> all;
    for (const auto& [name, value] : values) {
        ws().set(name, value);
        all.push_back(name);
    }
    // The same workspace is saved twice: with the defaults, and with two-dimensional slices over
    // dimensions 1 and 2 and lines of at most 32 characters, which breaks more statements over
    // several lines.
    const std::vector<std::vector<vxArray>> optionSets = {
        {},
        {vxArray::charRowUtf8("MultiDimensionalFormat"), vxArray::fromDoubles({1, 2}, {1, 2}),
         vxArray::charRowUtf8("MaximumTextWidth"), vxArray::scalar(32)},
    };
    for (const auto& options : optionSets) {
        // No variable names are passed, only the path and the options, so the save covers the
        // whole workspace.
        std::vector<vxArray> inputs{vxArray::charRowUtf8(path("s.k"))};
        inputs.insert(inputs.end(), options.begin(), options.end());
        {
            kalvex::WarningCapture quiet;
            kalvex::callFunction("kalvex.io.saveVariablesToScript", inputs, 0, true);
        }
        const std::vector<std::string> lines = splitLines(readFile(path("s.k")));
        // Expected: line 5 the load statement (or blanks), then blocks separated by empty lines.
        std::ostringstream want;
        const bool load = lines.at(4).rfind("saveVarsKvd", 0) == 0;
        std::ostringstream blocks;
        std::size_t lastCode = 0, first = 0;
        for (std::size_t i = 6; i <= lines.size(); ++i) {
            const bool end = i == lines.size() || lines[i].empty() || lines[i] == "clear saveVarsKvd;";
            // first is a one-based line number, and 0 means that no block is open.
            if (!end && first == 0) first = i + 1;
            // The block ended on the line before index i, which is line i counted from one. A
            // block at index 6 with an empty line at index 7 gives first 7 and last 7, printed as
            // "7-7".
            if (end && first != 0) {
                // The name is what stands before the first blank, equals sign, bracket, brace or
                // dot, so "cube(" and "cube =" both give cube. This needs each block to begin with
                // a statement on its own variable.
                const std::string name = lines[first - 1].substr(0, lines[first - 1].find_first_of(" =({."));
                blocks << " " << name << " " << first << "-" << i
                       << (lines[first - 1].find("= saveVarsKvd.") != std::string::npos ? " kvd" : "");
                lastCode = i;
                first = 0;
            }
        }
        // The last kept line and the end are both the last block's last line, because a closing
        // clear is not kept. The flag is false, since a created script has no code outside its
        // blocks.
        want << "1 " << (load ? 5 : 0) << " " << (load ? 5 : 7) << " " << lastCode << " " << lastCode << " |"
             << (load ? " saveVarsKvd 5-5" : "") << blocks.str() << " | false";
        EXPECT_EQ(describeLayout(kalvex::callFunction(kalvex::layout::kLayoutFunctionName,
                                                      {vxArray::charRowUtf8(path("s.k"))}, 3)),
                  want.str())
            << readFile(path("s.k"));
    }
}
