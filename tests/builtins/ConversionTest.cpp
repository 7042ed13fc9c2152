// Class conversions and the text conversions the generated scripts use.
#include "Helpers.hpp"

#include <cmath>
#include <limits>

using namespace bt;

namespace {

// Fills the elements in storage order, so v[i] lands at linear index i, and v must not hold more
// texts than dims has room for. The dims parameter is moved from, so it can't be read again after
// the array is made.
vxArray strings(std::vector<vxSize> dims, const std::vector<std::u16string>& v) {
    vxArray s = vxArray::stringArray(std::move(dims));
    for (std::size_t i = 0; i < v.size(); ++i) s.mut().mutStrings()[i] = v[i];
    return s;
}

// The width comes from the first row alone, so each row must be given at that same length, with
// blanks typed in by hand. Row r, column k is stored at k * rows + r, column by column: {"ab", "c
// "} is laid out as a, c, b, blank. No rows at all gives a 0x0 array.
vxArray charMatrix(const std::vector<std::string>& rows) {
    vxArray c = vxArray::chars({rows.size(), rows.empty() ? 0 : rows[0].size()});
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t k = 0; k < rows[r].size(); ++k) c.mutableElements<char16_t>()[k * rows.size() + r] = rows[r][k];
    return c;
}

}  // namespace

TEST(Conversion, NumericClasses) {
    struct Case {
        const char* what;
        std::string fn;
        vxArray in;
        vxArray expected;
    };
    // Each row pairs one input with the full expected array. For integer targets 2.5 goes to 3 and
    // -2.5 to -3, while 300 and -300 stop at the int8 limits 127 and -128.
    std::vector<Case> cases = {
        {"int8 rounds half away and saturates", "int8", row({2.5, -2.5, 300, -300}),
         typed<std::int8_t>(vxINT8_CLASS, {1, 4}, {3, -3, 127, -128})},
        {"uint8 of NaN is 0", "uint8", num(std::numeric_limits<double>::quiet_NaN()), typed<std::uint8_t>(vxUINT8_CLASS, {1, 1}, {0})},
        {"double of char", "double", str("AB"), row({65, 66})},
        {"double of int16", "double", typed<std::int16_t>(vxINT16_CLASS, {1, 2}, {-7, 9}), row({-7, 9})},
        {"single", "single", num(0.1), typed<float>(vxSINGLE_CLASS, {1, 1}, {0.1f})},
        {"int64 of 2^53", "int64", num(9007199254740992.0),
         typed<std::int64_t>(vxINT64_CLASS, {1, 1}, {9007199254740992LL})},
        {"uint16 keeps size", "uint16", mat({2, 1}, {1, 2}), typed<std::uint16_t>(vxUINT16_CLASS, {2, 1}, {1, 2})},
        {"same class unchanged", "int32", typed<std::int32_t>(vxINT32_CLASS, {1, 1}, {5}),
         typed<std::int32_t>(vxINT32_CLASS, {1, 1}, {5})},
        {"logical", "logical", row({0, 2, -1}), lg({1, 3}, {0, 1, 1})},
        {"double of a string", "double", sstr(u"2.5"), num(2.5)},
    };
    for (auto& c : cases) {
        // All rows share one assertion, so the label is what tells which case failed.
        SCOPED_TRACE(c.what);
        EXPECT_SAME(call(c.fn, {c.in}), c.expected);
    }
    // Sparse stays sparse for logical.
    vxArray s = call("logical", {call("sparse", {num(3), num(3)})});
    EXPECT_TRUE(s.isSparse());
    EXPECT_EQ(s.classID(), vxLOGICAL_CLASS);
    EXPECT_EQ(errorId("double", {vxArray::cell({1, 1})}), "KALVEX:double:InvalidConversion");
    EXPECT_EQ(errorId("int8", {}), "KALVEX:int8:NotEnoughInputs");
    // One NaN among valid values is enough to refuse the whole array, while the uint8 case above
    // turns NaN into 0.
    EXPECT_EQ(errorId("logical", {row({1, std::numeric_limits<double>::quiet_NaN()})}), "KALVEX:logical:NaNConversion");
    // The integer conversion refuses sparse input, unlike logical, which accepted it above.
    EXPECT_EQ(errorId("int16", {call("sparse", {num(1)})}), "KALVEX:int16:SparseConversion");
}

TEST(Conversion, CharForms) {
    EXPECT_SAME(call("char", {num(65)}), str("A"));
    EXPECT_SAME(call("char", {row({104, 105})}), str("hi"));
    EXPECT_SAME(call("char"), vxArray::chars({0, 0}));
    // A cell of texts becomes rows padded with blanks.
    EXPECT_SAME(call("char", {cellOf({1, 2}, {str("ab"), str("c")})}), charMatrix({"ab", "c "}));
    // Several arguments; an empty text gives a blank row.
    EXPECT_SAME(call("char", {str("x"), str(""), str("yz")}), charMatrix({"x ", "  ", "yz"}));
    EXPECT_SAME(call("char", {sstr(u"abc")}), str("abc"));
    EXPECT_SAME(call("char", {strings({2, 1}, {u"a", u"bcd"})}), charMatrix({"a  ", "bcd"}));
    // A number is read as a character code when passed directly, but is an error inside a cell.
    EXPECT_EQ(errorId("char", {cellOf({1, 1}, {num(1)})}), "KALVEX:char:InvalidCellElement");
    EXPECT_SAME(call("newline"), str("\n"));
}

TEST(Conversion, StringsAndChars) {
    // The generated scripts turn char versions back into strings.
    EXPECT_SAME(call("convertCharsToStrings", {str("abc")}), sstr(u"abc"));
    // A 0x0 char is still one text, so it gives one string without characters. The 0x0 cell below
    // holds no texts and gives an array without elements.
    EXPECT_SAME(call("convertCharsToStrings", {vxArray::chars({0, 0})}), sstr(u""));
    EXPECT_SAME(call("convertCharsToStrings", {cellOf({2, 1}, {str("a"), str("")})}), strings({2, 1}, {u"a", u""}));
    EXPECT_SAME(call("convertCharsToStrings", {vxArray::cell({0, 0})}), vxArray::stringArray({0, 0}));
    EXPECT_SAME(call("convertCharsToStrings", {num(3)}), num(3));
    // A cell holding a non-text is left as it is.
    vxArray mixed = cellOf({1, 2}, {str("a"), num(1)});
    EXPECT_SAME(call("convertCharsToStrings", {mixed}), mixed);
    // And the other way.
    EXPECT_SAME(call("convertStringsToChars", {sstr(u"abc")}), str("abc"));
    EXPECT_SAME(call("convertStringsToChars", {sstr(u"")}), vxArray::chars({0, 0}));
    // One string becomes a plain char row, but an array of strings becomes a cell of the same
    // size, since its texts can differ in length.
    EXPECT_SAME(call("convertStringsToChars", {strings({1, 2}, {u"a", u"bc"})}), cellOf({1, 2}, {str("a"), str("bc")}));
    EXPECT_SAME(call("convertStringsToChars", {num(3)}), num(3));
    // Several arguments give several outputs.
    auto two = callN("convertStringsToChars", {sstr(u"a"), sstr(u"b")}, 2);
    // Must stop the test here on failure, as two[1] below would otherwise read past a shorter
    // result.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_SAME(two[1], str("b"));
    // Round trip of a string array through its char version.
    vxArray s = strings({2, 2}, {u"w", u"", u"xyz", u"\u00e9"});
    EXPECT_SAME(call("convertCharsToStrings", {call("convertStringsToChars", {s})}), s);

    EXPECT_SAME(call("string", {str("ab")}), sstr(u"ab"));
    EXPECT_SAME(call("string", {row({1, 2.5})}), strings({1, 2}, {u"1", u"2.5"}));
    // Four decimals are kept here, so the text can't be turned back into the exact number.
    EXPECT_SAME(call("string", {num(M_PI)}), sstr(u"3.1416"));
    EXPECT_SAME(call("string", {lg({1, 2}, {1, 0})}), strings({1, 2}, {u"true", u"false"}));
    // The number is converted along with the text, whereas convertCharsToStrings leaves such a
    // mixed cell alone.
    EXPECT_SAME(call("string", {cellOf({1, 2}, {str("a"), num(7)})}), strings({1, 2}, {u"a", u"7"}));
}

TEST(Conversion, Typecast) {
    // The bytes are reinterpreted, not converted: four bytes make one uint32, and 1, 0, 0, 0 reads
    // as 1 when the low byte comes first, so the expected value assumes a little-endian machine.
    vxArray r = call("typecast", {typed<std::uint8_t>(vxUINT8_CLASS, {1, 4}, {1, 0, 0, 0}), str("uint32")});
    EXPECT_SAME(r, typed<std::uint32_t>(vxUINT32_CLASS, {1, 1}, {1}));
    vxArray c = call("typecast", {typed<std::uint32_t>(vxUINT32_CLASS, {2, 1}, {1, 2}), str("uint16")});
    // Two uint32 values are 8 bytes, hence four uint16 values, and the column stays a column.
    EXPECT_EQ(c.dims(), (std::vector<vxSize>{4, 1}));
    // Three bytes can't be divided into 2-byte elements, so the call must fail instead of dropping
    // the last byte.
    EXPECT_EQ(errorId("typecast", {typed<std::uint8_t>(vxUINT8_CLASS, {1, 3}, {1, 2, 3}), str("uint16")}),
              "KALVEX:typecast:SizeMismatch");
    EXPECT_EQ(errorId("typecast", {num(1), str("cell")}), "KALVEX:typecast:InvalidClass");
}
