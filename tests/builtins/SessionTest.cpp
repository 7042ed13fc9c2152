// Random numbers, errors and warnings, feature switches, function calls, and the console display.
#include "Helpers.hpp"

#include "host/services.hpp"
#include "refhost/builtins/Display.hpp"
#include "refhost/services/Warnings.hpp"
#include "refhost/startup/HostStartup.hpp"

#include <cmath>

using namespace bt;

// Checks built-in functions by calling them by name and comparing values, error identifiers or
// printed text with fixed expectations. In the helpers, call yields a single result, callN also
// takes the number of outputs requested, with 0 standing for a statement, and errorId yields the
// identifier raised. The random sequence, warning states, feature switches and display settings
// outlive a single call, so the tests seed, switch back or reset what they depend on. Tests that
// need the interpreter or look up a function in the runtime start the host first.
TEST(Random, SameSeedSameSequence) {
    call("rng", {num(42)});
    vxArray a = call("rand", {num(2), num(3)});
    vxArray n1 = call("randn", {num(1), num(4)});
    vxArray i1 = call("randi", {num(10), num(1), num(5)});
    // The replay must draw in the same order as the first pass, since rand, randn and randi follow
    // one another after a single seeding. Naming the generator here also shows that rng(42) and
    // rng(42, 'twister') start the same sequence.
    call("rng", {num(42), str("twister")});
    EXPECT_SAME(call("rand", {num(2), num(3)}), a);
    EXPECT_SAME(call("randn", {num(1), num(4)}), n1);
    EXPECT_SAME(call("randi", {num(10), num(1), num(5)}), i1);
    call("rng", {num(43)});
    // Without this check a generator that ignored its seed would pass the comparisons above.
    EXPECT_FALSE(identical(call("rand", {num(2), num(3)}), a));
    // A saved state brings the sequence back.
    vxArray state = call("rng");
    vxArray next = call("rand", {num(1), num(3)});
    // The state was read after six draws from seed 43, so restoring it must resume at that point
    // and not at the start of the seed.
    call("rng", {state});
    EXPECT_SAME(call("rand", {num(1), num(3)}), next);
    call("rng", {str("default")});
    vxArray d = call("rand");
    // Shows that 'default' means the same start as seed 0.
    call("rng", {num(0)});
    EXPECT_SAME(call("rand"), d);
    // rng(seed) as a statement gives no output.
    EXPECT_TRUE(callN("rng", {num(1)}, 0).empty());
}

TEST(Random, RangesSizesAndClasses) {
    call("rng", {num(7)});
    vxArray u = call("rand", {num(100), num(1)});
    for (vxSize k = 0; k < u.numel(); ++k) {
        double v = u.elements<double>()[k];
        // Both bounds are strict: neither 0 nor 1 may come out.
        EXPECT_GT(v, 0);
        EXPECT_LT(v, 1);
    }
    // With 200 draws over five values, a value that never appears points to a wrong range and not
    // to chance. The fixed seed keeps the outcome repeatable.
    vxArray r = call("randi", {row({-2, 2}), num(1), num(200)});
    bool seen[5] = {};
    for (vxSize k = 0; k < r.numel(); ++k) {
        double v = r.elements<double>()[k];
        // Must be fatal, because v becomes an index on the next line and a value outside -2 to 2
        // would write past seen.
        ASSERT_TRUE(v >= -2 && v <= 2 && v == std::trunc(v)) << v;
        seen[static_cast<int>(v) + 2] = true;
    }
    for (bool s : seen) EXPECT_TRUE(s);
    EXPECT_EQ(call("rand", {num(2), str("single")}).classID(), vxSINGLE_CLASS);
    EXPECT_EQ(call("randi", {num(5), num(3), str("int8")}).classID(), vxINT8_CLASS);
    // The size comes as one vector here, not as separate arguments, and must give all three
    // dimensions.
    EXPECT_EQ(call("randn", {row({2, 3, 4})}).dims(), (std::vector<vxSize>{2, 3, 4}));
    EXPECT_EQ(call("rand").numel(), 1u);
    EXPECT_EQ(errorId("rng", {num(-1)}), "KALVEX:rng:InvalidSeed");
    EXPECT_EQ(errorId("rng", {num(1), str("philox")}), "KALVEX:rng:InvalidGenerator");
    // A single limit means a range from 1 up to it, so 0 leaves no value to draw.
    EXPECT_EQ(errorId("randi", {num(0)}), "KALVEX:randi:InvalidRange");
    // int8 is accepted by randi above but refused by rand, whose fractions an integer class could
    // not hold.
    EXPECT_EQ(errorId("rand", {num(2), str("int8")}), "KALVEX:rand:InvalidClass");
}

TEST(Errors, ErrorIdentifiersAndTexts) {
    auto raised = [](std::vector<vxArray> args) -> std::pair<std::string, std::string> {
        try {
            callN("error", std::move(args), 0);
        } catch (const HostUserError& e) {
            return {e.identifier(), e.text()};
        }
        return {"<none>", ""};
    };
    // A lone argument is taken literally: %d and the two characters \n both stay as they are.
    // Formatting starts only when more arguments follow.
    EXPECT_EQ(raised({str("Plain %d text\\n")}), (std::pair<std::string, std::string>{"", "Plain %d text\\n"}));
    EXPECT_EQ(raised({str("Value %d too big"), num(7)}), (std::pair<std::string, std::string>{"", "Value 7 too big"}));
    EXPECT_EQ(raised({str("my:id"), str("Got %s"), str("x")}), (std::pair<std::string, std::string>{"my:id", "Got x"}));
    // The first text is an identifier here because it contains colons without spaces and another
    // text follows it.
    EXPECT_EQ(raised({str("pkg:sub:name"), str("no args")}), (std::pair<std::string, std::string>{"pkg:sub:name", "no args"}));
    // A colon with spaces is a message, not an identifier.
    EXPECT_EQ(raised({str("Ratio: %d"), num(2)}), (std::pair<std::string, std::string>{"", "Ratio: 2"}));
    // A lone identifier-like text is the message.
    EXPECT_EQ(raised({str("only:text")}), (std::pair<std::string, std::string>{"", "only:text"}));
    // The order of the names matters to the two calls below, which address the fields by position.
    vxArray s = vxArray::structArray({1, 1}, {"message", "identifier"});
    s.setFieldAt(0, 0, str("from struct"));
    s.setFieldAt(0, 1, str("a:b"));
    EXPECT_EQ(raised({s}), (std::pair<std::string, std::string>{"a:b", "from struct"}));
    // An empty message raises nothing.
    EXPECT_EQ(raised({vxArray::chars({0, 0})}).first, "<none>");

    EXPECT_EQ(errorId("assert", {lg({1, 1}, {1})}, 0), "");
    // One zero element is enough to fail the whole condition.
    EXPECT_EQ(errorId("assert", {row({1, 0})}, 0), "KALVEX:assertion:failed");
    // The arguments after the condition follow the same rules as those of error: identifier,
    // format, values.
    EXPECT_EQ(errorId("assert", {num(0), str("x:y"), str("bad %d"), num(1)}, 0), "x:y");
    try {
        callN("assert", {empty(), str("empty %s"), str("input")}, 0);
        // Reached only if assert raised nothing; an empty condition has to count as false.
        ADD_FAILURE();
    } catch (const HostUserError& e) {
        EXPECT_EQ(e.text(), "empty input");
    }
    // Text is rejected as a condition, even though its character code is not zero.
    EXPECT_EQ(errorId("assert", {str("a")}, 0), "KALVEX:assert:InvalidCondition");
}

TEST(Errors, WarningsGoToTheSink) {
    // Must exist before the first warning and last to the end of the test, since the counts below
    // add up over all of it.
    kalvex::WarningCapture capture;
    callN("warning", {str("simple")}, 0);
    callN("warning", {str("w:id"), str("n=%d"), num(3)}, 0);
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(capture.warnings().size(), 2u);
    EXPECT_EQ(capture.warnings()[0].identifier, "");
    EXPECT_EQ(capture.warnings()[0].text, "simple");
    EXPECT_EQ(capture.warnings()[1].identifier, "w:id");
    EXPECT_EQ(capture.warnings()[1].text, "n=3");
    auto last = callN("lastwarn", {}, 2);
    EXPECT_SAME(last[0], str("n=3"));
    EXPECT_SAME(last[1], str("w:id"));
    // Turned off: not shown, still the last warning.
    callN("warning", {str("off"), str("w:id")}, 0);
    callN("warning", {str("w:id"), str("hidden")}, 0);
    // Still two: the disabled warning was not delivered to the capture.
    EXPECT_EQ(capture.warnings().size(), 2u);
    callN("warning", {str("on"), str("w:id")}, 0);
    callN("warning", {str("w:id"), str("shown")}, 0);
    // Three, not four: enabling the identifier again does not bring the hidden warning back.
    EXPECT_EQ(capture.warnings().size(), 3u);
    // lastwarn(msg, id) sets and returns the previous one.
    vxArray prev = call("lastwarn", {str("set"), str("s:t")});
    // Setting a new last warning returns the text it replaces, here from the "shown" call above.
    EXPECT_SAME(prev, str("shown"));
    EXPECT_EQ(kalvex::lastWarning().identifier, "s:t");
    // States: returned by 'off' and 'query', and given back as a struct.
    vxArray before = call("warning", {str("off"), str("w:other")});
    // Field 1 holds the state. It reads "on" because 'off' returns the state from before its own
    // change.
    EXPECT_EQ(text(before.fieldAt(0, 1)), "on");
    EXPECT_EQ(text(call("warning", {str("query"), str("w:other")}).fieldAt(0, 1)), "off");
    // Passing the returned struct back restores that state, which the next query confirms.
    callN("warning", {before}, 0);
    EXPECT_EQ(text(call("warning", {str("query"), str("w:other")}).fieldAt(0, 1)), "on");
    // Only the forms that deal with states have an output. Issuing a message has none to give.
    EXPECT_EQ(errorId("warning", {str("a message")}, 1), "KALVEX:warning:TooManyOutputs");
}

TEST(Functions, FevalCellfunFeature) {
    EXPECT_SAME(call("feval", {str("max"), row({1, 7, 3})}), num(7));
    // The number of outputs asked of feval must reach size: with two, the result is split into 2
    // and 3, and the second one is checked.
    auto two = callN("feval", {str("size"), mat({2, 3}, {0, 0, 0, 0, 0, 0})}, 2);
    EXPECT_SAME(two[1], num(3));
    vxArray c = cellOf({1, 3}, {empty(), num(1), str("")});
    EXPECT_SAME(call("cellfun", {str("isempty"), c}), lg({1, 3}, {1, 0, 1}));
    EXPECT_SAME(call("cellfun", {str("length"), cellOf({1, 2}, {row({1, 2}), str("abc")})}), row({2, 3}));
    // An absent element is passed as [].
    EXPECT_SAME(call("cellfun", {str("isempty"), vxArray::cell({1, 2})}), lg({1, 2}, {1, 1}));
    // size gives two numbers per cell, so the results can only be returned in a cell. The size of
    // the 1-by-2 row [1 2] is itself [1 2], which is why input and expectation look alike.
    vxArray nonUniform = call("cellfun", {str("size"), cellOf({1, 1}, {row({1, 2})}), str("UniformOutput"), lg({1, 1}, {0})});
    EXPECT_SAME(nonUniform, cellOf({1, 1}, {row({1, 2})}));
    // The same call without the option must fail, since by default each result has to be a scalar.
    EXPECT_EQ(errorId("cellfun", {str("size"), cellOf({1, 1}, {row({1, 2})})}), "KALVEX:cellfun:NotScalarOutput");
    EXPECT_EQ(errorId("cellfun", {str("isempty"), num(1)}), "KALVEX:cellfun:NotCell");
    EXPECT_EQ(errorId("zeros", {num(1)}, 2), "KALVEX:zeros:TooManyOutputs");
    EXPECT_SAME(call("arrayfun", {str("isempty"), row({1, 2})}), lg({1, 2}, {0, 0}));
    // Each element keeps its class, so the cells hold logical values and not doubles.
    EXPECT_SAME(call("num2cell", {lg({1, 2}, {1, 0})}), cellOf({1, 2}, {lg({1, 1}, {1}), lg({1, 1}, {0})}));

    // The switch is registered through the C interface and then changed through the built-in, so
    // the checks below prove that both see the same state.
    svRegisterFeature("BuiltinsTestSwitch", 0);
    EXPECT_SAME(call("feature", {str("BuiltinsTestSwitch")}), num(0));
    EXPECT_TRUE(callN("feature", {str("BuiltinsTestSwitch"), num(1)}, 0).empty());
    EXPECT_EQ(svIsFeatureEnabled("BuiltinsTestSwitch"), 1);
    // Setting with an output returns the previous value, 1, while the switch itself goes to 0, as
    // the next line confirms.
    EXPECT_SAME(call("feature", {str("BuiltinsTestSwitch"), num(0)}), num(1));
    EXPECT_EQ(svIsFeatureEnabled("BuiltinsTestSwitch"), 0);

    EXPECT_SAME(call("func2str", {vxArray::functionHandle("@sin")}), str("sin"));
    // An anonymous function keeps its @, while a handle to a named function loses it.
    EXPECT_SAME(call("func2str", {vxArray::functionHandle("@(x) x + 1")}), str("@(x) x + 1"));
    EXPECT_EQ(errorId("func2str", {num(1)}), "KALVEX:func2str:NotFunctionHandle");
    auto d = callN("deal", {num(5)}, 2);
    EXPECT_SAME(d[1], num(5));
    // deal copies a single input to every output. With several inputs the counts must match, and
    // two inputs cannot fill three outputs.
    EXPECT_EQ(errorId("deal", {num(1), num(2)}, 3), "KALVEX:deal:CountMismatch");
}

TEST(Functions, HandlesThroughTheInterpreter) {
    // Installs the two hooks checked next. The handles in the previous test were only turned into
    // text, while these are really called.
    kalvex::initializeHost();
    ASSERT_TRUE(kalvex::Runtime::instance().makeFunctionHandle && kalvex::Runtime::instance().callHandle)
        << "the host's start-up did not install the interpreter";
    vxArray twice = call("str2func", {str("@(x) 2*x")});
    ASSERT_EQ(twice.classID(), vxFUNCTION_CLASS);
    // The handle runs 2*x with x = 4. The two lines after it apply the same handle per cell and
    // per element.
    EXPECT_SAME(call("feval", {twice, num(4)}), num(8));
    EXPECT_SAME(call("cellfun", {twice, cellOf({1, 2}, {num(1), num(2)})}), row({2, 4}));
    EXPECT_SAME(call("arrayfun", {twice, row({1, 2, 3})}), row({2, 4, 6}));
    // A plain name without @ must also give a handle that can be called.
    vxArray named = call("str2func", {str("numel")});
    EXPECT_SAME(call("feval", {named, row({1, 2, 3})}), num(3));
}

TEST(Display, Texts) {
    struct Case {
        const char* what;
        vxArray value;
        std::string expected;
    };
    vxArray s = vxArray::structArray({1, 1}, {"a", "long"});
    s.setFieldAt(0, 0, num(1));
    s.setFieldAt(0, 1, str("xy"));
    // Matrix and cell contents are listed by columns, so {1, 3, 2, 4} prints as rows 1 2 and 3 4.
    // Padding counts terminal columns and not bytes: {'Grüße'} takes 9 and {'ab'} takes 6, so
    // {'ab'} is followed by 3 spaces of padding plus the 4 between columns.
    std::vector<Case> cases = {
        {"0x3 empty", vxArray::numeric(vxDOUBLE_CLASS, {0, 3}), "x =\n\n  0x3 empty double matrix\n\n"},
        {"[]", empty(), "x =\n\n     []\n\n"},
        {"integers", row({1, 2, 3}), "x =\n\n     1     2     3\n\n"},
        {"decimals", row({1.5, -2}), "x =\n\n    1.5000   -2.0000\n\n"},
        {"matrix", mat({2, 2}, {1, 3, 2, 4}), "x =\n\n     1     2\n     3     4\n\n"},
        {"char row", str("abc"), "x =\n\n    'abc'\n\n"},
        {"string", sstr(u"abc"), "x =\n\n    \"abc\"\n\n"},
        {"logical", lg({1, 2}, {1, 0}), "x =\n\n  logical\n\n  1  0\n\n"},
        {"int8", typed<std::int8_t>(vxINT8_CLASS, {1, 2}, {5, -12}), "x =\n\n  int8\n\n    5  -12\n\n"},
        {"complex", vxArray::complexScalar(1.5, -2), "x =\n\n   1.5000 - 2.0000i\n\n"},
        {"cell", cellOf({1, 2}, {num(1), str("a")}), "x =\n\n  1x2 cell array\n\n    {[1]}    {'a'}\n\n"},
        {"cell with absent element", vxArray::cell({1, 1}), "x =\n\n  1x1 cell array\n\n    {0x0 double}\n\n"},
        // Columns line up on the terminal: a wide character takes two columns, a letter with a
        // diaeresis or a combining mark one.
        {"cell of wide and accented texts",
         cellOf({2, 2}, {str("Grüße"), str("ab"), str("日本"), str("c")}),
         "x =\n\n  2x2 cell array\n\n    {'Grüße'}    {'日本'}\n    {'ab'}       {'c'}\n\n"},
        {"cell of a combining mark and a wide text", cellOf({2, 2}, {str("e\u0301\u0301"), str("日本日本"), str("x"), str("y")}),
         "x =\n\n  2x2 cell array\n\n    {'e\u0301\u0301'}           {'x'}\n    {'日本日本'}    {'y'}\n\n"},
        {"struct", s, "x =\n\n  struct with fields:\n\n       a: 1\n    long: 'xy'\n\n"},
        {"empty struct", vxArray::structArray({0, 0}, {"f"}), "x =\n\n  0x0 empty struct array with fields:\n\n    f\n\n"},
        {"sparse", call("sparse", {mat({2, 2}, {5, 0, 0, 7})}), "x =\n\n   (1,1)    5\n   (2,2)    7\n\n"},
        {"all-zero sparse", call("sparse", {num(2), num(3)}), "x =\n\n   All zero sparse: 2x3\n\n"},
        {"pages", mat({1, 1, 2}, {1, 2}), "x(:,:,1) =\n\n     1\n\nx(:,:,2) =\n\n     2\n\n"},
        {"empty char", vxArray::chars({0, 0}), "x =\n\n  0x0 empty char array\n\n"},
    };
    // The label tells which case failed, since all of them share this one line.
    for (const auto& c : cases) EXPECT_EQ(kalvex::displayValue("x", c.value), c.expected) << c.what;

    testing::internal::CaptureStdout();
    for (const vxArray& v : {str("plain"), num(5), empty(), lg({1, 2}, {1, 0}), cellOf({1, 1}, {num(2)})})
        callN("disp", {v}, 0);
    // Five values but four lines: the empty matrix prints nothing. disp also leaves out the
    // variable name and the class heading.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain\n     5\n  1  0\n    {[2]}\n");
}

TEST(Display, ScaleFactorFormatsAndColumnGroups) {
    // Carries the format with each case, because the same number prints differently in short and
    // long form.
    struct Case {
        const char* what;
        kalvex::DisplayFormat format;
        vxArray value;
        std::string expected;
    };
    using F = kalvex::DisplayFormat;
    // In the first case the factor is 1.0e+03, so 1000.5 prints as 1.0005 and 2 as 0.0020. A
    // factor is used only for several values of similar size that are not all whole: a scalar,
    // 1e-6 beside 1e6, and 100000 beside 2 go without one.
    std::vector<Case> cases = {
        {"common factor", F::Short, row({1000.5, 2, -3}), "x =\n\n   1.0e+03 *\n\n    1.0005    0.0020   -0.0030\n\n"},
        {"small factor", F::Short, row({1e-4, 2.5e-4}), "x =\n\n   1.0e-04 *\n\n    1.0000    2.5000\n\n"},
        {"scalar keeps its exponent", F::Short, num(12345.678), "x =\n\n    1.2346e+04\n\n"},
        {"too far apart for a factor", F::Short, row({1e-6, 1e6}), "x =\n\n    1.0000e-06    1.0000e+06\n\n"},
        {"large whole numbers", F::Short, row({1e5, 2}), "x =\n\n   100000        2\n\n"},
        {"long double", F::Long, num(3.14159265358979), "x =\n\n    3.141592653589790\n\n"},
        {"long single", F::Long, call("single", {num(0.5)}), "x =\n\n  single\n\n    0.5000000\n\n"},
    };
    for (const auto& c : cases) {
        kalvex::setDisplayFormat(c.format);
        EXPECT_EQ(kalvex::displayValue("x", c.value), c.expected) << c.what;
    }
    // The format is a shared setting, so it is put back to the short form that the other display
    // checks expect.
    kalvex::setDisplayFormat(F::Short);

    // 2-by-9 of width 6 each in 30 columns: groups of five columns.
    kalvex::setDisplayWidth(30);
    std::vector<double> v(18);
    // Filled by columns, column j holds 2j-1 and 2j. The fifth column, with 9 and 10, is therefore
    // the last of the first group.
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<double>(k + 1);
    EXPECT_EQ(kalvex::displayValue("w", mat({2, 9}, v)),
              "w =\n\n"
              "  Columns 1 through 5\n\n"
              "     1     3     5     7     9\n"
              "     2     4     6     8    10\n\n"
              "  Columns 6 through 9\n\n"
              "    11    13    15    17\n"
              "    12    14    16    18\n\n");
    // Six columns leave one over, and a group of one is headed "Column 6" instead of a range.
    EXPECT_EQ(kalvex::displayValue("w", mat({1, 6}, {1, 2, 3, 4, 5, 6})),
              "w =\n\n  Columns 1 through 5\n\n     1     2     3     4     5\n\n  Column 6\n\n     6\n\n");
    // The width is shared too; leaving it at 30 would split wide output in later displays.
    kalvex::setDisplayWidth(80);
    EXPECT_EQ(errorId("format", {str("wide")}, 0), "KALVEX:format:UnknownFormat");
}

TEST(Display, WhosListsSizeBytesAndClass) {
    kalvex::initializeHost();
    // A workspace of its own keeps variables from the base workspace out of the listing.
    kalvex::Workspace ws;
    ws.set("matrix", mat({2, 3}, {1, 2, 3, 4, 5, 6}));
    ws.set("c", vxArray::complexScalar(1, 2));
    ws.set("name", str("abc"));
    // The last field is the number of outputs requested. With 0 the function prints its table.
    kalvex::CallContext statement{kalvex::Runtime::instance(), ws, 0};
    std::vector<vxArray> none;
    testing::internal::CaptureStdout();
    (*kalvex::Runtime::instance().findFunction("whos"))(statement, none);
    // Sorted by name, not by order of insertion. The bytes are 16 for one complex double, 6 × 8 =
    // 48 for the matrix and 3 × 2 = 6 for the text, whose characters take two bytes each.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  Name      Size    Bytes  Class     Attributes\n\n"
              "  c         1x1        16  double    complex\n"
              "  matrix    2x3        48  double\n"
              "  name      1x3         6  char\n\n");
}

TEST(Display, Who) {
    kalvex::initializeHost();
    kalvex::Workspace ws;
    ws.set("zeta", num(1));
    ws.set("alpha", num(2));
    // One output is requested, so who returns the names in a column cell instead of printing them.
    kalvex::CallContext ctx{kalvex::Runtime::instance(), ws, 1};
    std::vector<vxArray> none;
    const kalvex::NativeFunction* who = kalvex::Runtime::instance().findFunction("who");
    // Fatal, because the pointer is dereferenced right after.
    ASSERT_NE(who, nullptr);
    auto names = (*who)(ctx, none);
    ASSERT_EQ(names.size(), 1u);
    // zeta was set first, so this order shows that the names are sorted.
    EXPECT_SAME(names[0], cellOf({2, 1}, {str("alpha"), str("zeta")}));
    std::vector<vxArray> pattern{str("z*")};
    EXPECT_SAME((*who)(ctx, pattern)[0], cellOf({1, 1}, {str("zeta")}));
    std::vector<vxArray> oneCharacter{str("?et?")};  // the same wildcards as clear and dir
    // Each ? stands for exactly one character: z and a around "et".
    EXPECT_SAME((*who)(ctx, oneCharacter)[0], cellOf({1, 1}, {str("zeta")}));
    kalvex::CallContext statement{kalvex::Runtime::instance(), ws, 0};
    testing::internal::CaptureStdout();
    // The same function with no output requested returns nothing and prints the list.
    EXPECT_TRUE((*who)(statement, none).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Your variables are:\n\nalpha  zeta  \n\n");
}
