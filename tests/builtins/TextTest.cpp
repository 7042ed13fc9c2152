// sprintf formats, num2str, and the comparisons and changes of texts.
#include "Helpers.hpp"

#include <cmath>
#include <limits>

using namespace bt;

namespace {

// The tests here check how numbers become text and how texts are compared, changed, split and
// joined. Most of them are tables or lists of calls whose exact result, blanks included, is given
// next to the input. This helper puts the format in front of the arguments and returns the result
// as plain text for the sprintf table. Backslashes doubled in the C++ source reach the built-in
// functions as a single backslash, so interpreting escapes is part of what is tested.
std::string sprintfText(const std::string& fmt, std::vector<vxArray> args) {
    // args is the helper's own copy, so inserting the format leaves the table's entry unchanged.
    args.insert(args.begin(), str(fmt));
    return text(call("sprintf", args));
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(Text, SprintfFormats) {
    struct Case {
        std::string format;
        std::vector<vxArray> args;
        std::string expected;
    };
    // Arrays are spread into elements before they meet the conversions, so the int8 row [-5 6]
    // with %d gives -56. A star takes its width or precision from the arguments: 4 and 7 print 7
    // in four characters. With precision 1, 2.25 lies exactly halfway and rounds to the even
    // digit, 2.2. Hexadecimal 41 and octal 101 are both code 65, the letter A.
    std::vector<Case> cases = {
        {"%d", {num(42)}, "42"},
        {"%i|%u", {num(-3), num(7)}, "-3|7"},
        {"%5d|%-5d|%05d|%+d", {num(42), num(42), num(42), num(42)}, "   42|42   |00042|+42"},
        {"%f", {num(1.5)}, "1.500000"},
        {"%.2f|%8.3f", {num(M_PI), num(-M_PI)}, "3.14|  -3.142"},
        {"%e", {num(12345.678)}, "1.234568e+04"},
        {"%g|%g|%g", {num(0.0001), num(1e-5), num(123456789)}, "0.0001|1e-05|1.23457e+08"},
        {"%x|%X|%o", {num(255), num(255), num(8)}, "ff|FF|10"},
        {"%c%c", {num(72), num(105)}, "Hi"},
        {"%s", {str("text")}, "text"},
        {"[%6s][%-6s][%.2s]", {str("ab"), str("ab"), str("abcdef")}, "[    ab][ab    ][ab]"},
        {"100%%", {}, "100%"},
        {"a\\tb\\nc\\\\", {}, "a\tb\nc\\"},
        {"\\x41\\101", {}, "AA"},
        // The format is used again for the remaining arguments.
        {"%d,", {row({1, 2, 3})}, "1,2,3,"},
        {"%d:%s;", {num(1), str("a"), num(2), str("b")}, "1:a;2:b;"},
        // Output stops at the first conversion without data.
        {"%d and %d.", {num(1)}, "1 and "},
        {"x=%d y=%d\\n", {}, "x= y=\n"},
        // Numbers for %s: whole numbers are character codes, others use %e.
        {"%s", {num(65)}, "A"},
        {"%s", {num(1.5)}, "1.500000e+00"},
        // Non-integers for %d switch to %e; specials are named.
        {"%d", {num(2.5)}, "2.500000e+00"},
        {"%d %d %d", {num(kNaN), num(kInf), num(-kInf)}, "NaN Inf -Inf"},
        {"%f|%5.1f", {num(kInf), num(kNaN)}, "Inf|  NaN"},
        // A text met by a numeric conversion is spread into its characters.
        {"%d ", {str("ab")}, "97 98 "},
        // 64-bit integers are exact.
        {"%d", {typed<std::int64_t>(vxINT64_CLASS, {1, 1}, {std::numeric_limits<std::int64_t>::min()})}, "-9223372036854775808"},
        {"%d", {typed<std::uint64_t>(vxUINT64_CLASS, {1, 1}, {std::numeric_limits<std::uint64_t>::max()})}, "18446744073709551615"},
        {"%d", {typed<std::int8_t>(vxINT8_CLASS, {1, 2}, {-5, 6})}, "-56"},
        {"%d", {lg({1, 1}, {1})}, "1"},
        {"%*d|%.*f", {num(4), num(7), num(1), num(2.25)}, "   7|2.2"},
        {"no conversions", {num(1), num(2)}, "no conversions"},
        {"%s-%s", {sstr(u"x"), sstr(u"y")}, "x-y"},
        {"%d", {empty()}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sprintfText(c.format, c.args), c.expected) << c.format;
    // The result follows the type of the format: a string format gives a string, not a char row.
    EXPECT_SAME(call("sprintf", {sstr(u"%d"), num(5)}), sstr(u"5"));
    EXPECT_EQ(errorId("sprintf", {str("%d"), vxArray::cell({1, 1})}), "KALVEX:sprintf:InvalidArgument");
    EXPECT_EQ(errorId("sprintf", {num(1)}), "KALVEX:sprintf:NotText");
}

TEST(Text, FprintfWritesToTheChosenStream) {
    testing::internal::CaptureStdout();
    call("fprintf", {str("%d-%s\\n"), num(3), str("x")});
    // A leading number selects the stream. Here 1 is standard output, the same place as with no
    // number, and 2 below is standard error.
    call("fprintf", {num(1), str("one\\n")});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "3-x\none\n");
    testing::internal::CaptureStderr();
    call("fprintf", {num(2), str("err %d\\n"), num(9)});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "err 9\n");
    testing::internal::CaptureStdout();
    vxArray n = call("fprintf", {str("abc")});
    // Ends the capture and drops its text. The framework allows one capture of a stream at a time,
    // so a capture left open would break the next one.
    testing::internal::GetCapturedStdout();
    // The output is the number of bytes written, three for "abc".
    EXPECT_SAME(n, num(3));
    EXPECT_EQ(errorId("fprintf", {num(7), str("x")}), "KALVEX:fprintf:InvalidFileId");
}

TEST(Text, Num2str) {
    struct Case {
        vxArray in;
        std::string expected;
    };
    // Columns in a row share one width, that of the longest number plus two blanks, and the
    // leading blanks are dropped: 10 and 2 take four characters each, which leaves three blanks
    // between them. The largest uint64 must keep all its digits.
    std::vector<Case> cases = {
        {num(M_PI), "3.1416"},
        {num(42), "42"},
        {num(-0.5), "-0.5"},
        {num(123.456), "123.456"},
        {num(1e10), "10000000000"},
        {row({1, 2, 3}), "1  2  3"},
        {row({10, 2}), "10   2"},
        {num(kNaN), "NaN"},
        {num(-kInf), "-Inf"},
        {typed<std::int8_t>(vxINT8_CLASS, {1, 1}, {-7}), "-7"},
        {typed<std::uint64_t>(vxUINT64_CLASS, {1, 1}, {18446744073709551615ULL}), "18446744073709551615"},
        {lg({1, 1}, {1}), "1"},
        {str("keep"), "keep"},
        {vxArray::complexScalar(1, -2), "1-2i"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(call("num2str", {c.in})), c.expected) << describe(c.in);
    // A number as second argument is the count of significant digits, eight here, not of decimals.
    EXPECT_EQ(text(call("num2str", {num(M_PI), num(8)})), "3.1415927");
    // An explicit format keeps its padding: 3.14159 has seven characters, so three blanks remain
    // in front.
    EXPECT_EQ(text(call("num2str", {num(M_PI), str("%10.5f")})), "   3.14159");
    // A matrix gives one row of text per row.
    vxArray m = call("num2str", {mat({2, 2}, {1, 3, 2, 4})});
    // Both rows, "1  2" and "3  4", are four characters long.
    EXPECT_EQ(m.dims(), (std::vector<vxSize>{2, 4}));
    EXPECT_EQ(text(call("num2str", {vxArray::numeric(vxDOUBLE_CLASS, {0, 0})})), "");
    EXPECT_EQ(errorId("num2str", {vxArray::cell({1, 1})}), "KALVEX:num2str:InvalidInput");
}

TEST(Text, CompareAndChange) {
    auto truth = [](const vxArray& a) { return a.numel() == 1 && a.data().bytes[0] == 1; };
    EXPECT_TRUE(truth(call("strcmp", {str("abc"), str("abc")})));
    EXPECT_FALSE(truth(call("strcmp", {str("abc"), str("ABC")})));
    EXPECT_TRUE(truth(call("strcmpi", {str("abc"), str("ABC")})));
    EXPECT_FALSE(truth(call("strcmp", {str("1"), num(49)})));
    EXPECT_TRUE(truth(call("strcmp", {sstr(u"ab"), str("ab")})));
    EXPECT_SAME(call("strcmp", {cellOf({1, 3}, {str("a"), str("b"), num(1)}), str("b")}), lg({1, 3}, {0, 1, 0}));
    EXPECT_SAME(call("strcmp", {cellOf({1, 2}, {str("a"), str("b")}), cellOf({1, 2}, {str("a"), str("c")})}),
                lg({1, 2}, {1, 0}));
    EXPECT_EQ(errorId("strcmp", {vxArray::cell({1, 2}), vxArray::cell({1, 3})}), "KALVEX:strcmp:SizeMismatch");

    EXPECT_SAME(call("upper", {str("abC1")}), str("ABC1"));
    // Letters beyond ASCII change case too, character by character, whatever the process locale;
    // a letter whose upper case is two letters stays.
    EXPECT_SAME(call("upper", {str("grüße")}), str("GRÜßE"));
    EXPECT_SAME(call("lower", {sstr(u"ÀÉÎ ΣΑΣ Ж")}), sstr(u"àéî σασ ж"));
    EXPECT_SAME(call("upper", {str("\U00010428")}), str("\U00010400"));  // beyond the 16-bit range
    EXPECT_TRUE(truth(call("strcmpi", {str("ÄBC"), str("äbc")})));
    EXPECT_SAME(call("lower", {cellOf({1, 1}, {str("X")})}), cellOf({1, 1}, {str("x")}));
    EXPECT_SAME(call("strrep", {str("a-b-c"), str("-"), str("--")}), str("a--b--c"));
    EXPECT_SAME(call("strrep", {str("abc"), str("abc"), str("")}), vxArray::chars({0, 0}));
    EXPECT_SAME(call("strrep", {str("abc 22 x 2222"), str("22"), str("*")}), str("abc * x ***"));
    EXPECT_SAME(call("strtrim", {str(" \t x y \n")}), str("x y"));
    EXPECT_SAME(call("strtrim", {sstr(u"  s ")}), sstr(u"s"));

    vxArray empty10 = vxArray::chars({1, 0});
    EXPECT_SAME(call("strsplit", {str("a b  c")}), cellOf({1, 3}, {str("a"), str("b"), str("c")}));
    EXPECT_SAME(call("strsplit", {str("a,,b"), str(","), str("CollapseDelimiters"), lg({1, 1}, {0})}),
                cellOf({1, 3}, {str("a"), empty10, str("b")}));
    EXPECT_SAME(call("strsplit", {str("k=v;x"), cellOf({1, 2}, {str("="), str(";")})}),
                cellOf({1, 3}, {str("k"), str("v"), str("x")}));
    EXPECT_SAME(call("strjoin", {cellOf({1, 3}, {str("a"), str("b"), str("c")})}), str("a b c"));
    EXPECT_SAME(call("strjoin", {cellOf({1, 2}, {str("a"), str("b")}), str("\\n")}), str("a\nb"));
    EXPECT_EQ(errorId("strjoin", {cellOf({1, 1}, {num(1)})}), "KALVEX:strjoin:NotText");
}
