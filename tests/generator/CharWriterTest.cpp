// Char arrays and string arrays.
#include "GeneratorTestSupport.hpp"
#include "generator/CharText.hpp"

using namespace gentest;

namespace {

using Cut = SaveVarsTypeForVarStream::CutoffSizeStruct;

// The alphabet repeats every 26 units, so a unit lost, doubled or moved at a line break changes
// the text that is compared.
std::u16string letters(std::size_t n) {
    std::u16string s;
    for (std::size_t k = 0; k < n; ++k) s += char16_t(u'a' + k % 26);
    return s;
}

// Narrows unit by unit, which is right only for units below 128. Text with other characters has to
// be spelled out as UTF-8 bytes in the expectation.
std::string ascii(const std::u16string& s) { return std::string(s.begin(), s.end()); }

vxArray charRow(const std::u16string& s) { return vxArray::charRow(s); }

// Restores a feature switch when the test ends.
class SwitchGuard {
public:
    // The comma expression registers the switches before the old value is read, and the new value
    // is set only after that, so the value restored later is the one that held before the guard.
    SwitchGuard(const char* name, int value) : name_(name), old_((registerSwitches(), svIsFeatureEnabled(name))) {
        svSetFeature(name_, value);
    }
    // Runs on an early return from a failed assertion too, so a changed switch does not leak into
    // the tests that follow.
    ~SwitchGuard() { svSetFeature(name_, old_); }

private:
    std::string name_;
    int old_;
};

}  // namespace

TEST(CharWriter, WorkedExamples) {
    Cut sliceFormat = defaultCutoffs();
    // This one setting turns the 2x2x2 case from a single reshape into one assignment for each
    // page.
    sliceFormat.sliceDim2 = 1;
    struct Case { const char* what; vxArray value; std::string expected; Cut cut = defaultCutoffs(); };
    // Array units are given column by column, so "acbd" as 2x2 has the rows 'ab' and 'cd'. A unit
    // that can't stand in quotes closes the run, is written as newline or char(n), and opens a new
    // run, which leaves '' at an edge. Only a high surrogate directly followed by a low one in the
    // same row counts as a character; alone, 0xD83D becomes char(55357).
    const Case cases[] = {
        {"plain row", charRow(u"abc"), "x = 'abc';\n"},
        {"quote", charRow(u"it's"), "x = 'it''s';\n"},
        {"line feed", charRow(u"a\nb"), "x = ['a', newline, 'b'];\n"},
        {"tab alone", charRow(u"\t"), "x = ['', char(9), ''];\n"},
        {"quote alone", charRow(u"'"), "x = '''';\n"},
        {"matrix", charArray({2, 2}, u"acbd"), "x = ...\n  ['ab';\n   'cd'];\n"},
        {"matrix with line feed", charArray({2, 2}, u"ab\nc"), "x = ...\n  ['a', newline, '';\n   'bc'];\n"},
        {"column", charArray({2, 1}, u"ab"), "x = ['a'; 'b'];\n"},
        {"column with control character", charArray({2, 1}, u"a\r"), "x = ['a'; '', char(13), ''];\n"},
        {"N-D", charArray({2, 2, 2}, u"abcdefgh"), "x = reshape(['abcdefgh'], 2, 2, 2);\n"},
        {"slices", charArray({2, 2, 2}, u"abcdefgh"),
         "x = char(zeros(2, 2, 2));\nx(:,:,1) = ...\n  ['ac';\n   'bd'];\nx(:,:,2) = ...\n  ['eg';\n   'fh'];\n", sliceFormat},
        {"empty", vxArray::chars({0, 0}), "x = '';\n"},
        {"non-ASCII", charRow(u"caf\u00e9 \u20ac"), "x = 'caf\xc3\xa9 \xe2\x82\xac';\n"},
        {"surrogate pair", charRow(u"a\U0001F600b"), "x = 'a\xf0\x9f\x98\x80" "b';\n"},
        {"lone high surrogate", charRow(std::u16string(u"a") + char16_t(0xD83D) + u"b"), "x = ['a', char(55357), 'b'];\n"},
        {"lone low surrogate", charRow(std::u16string(1, char16_t(0xDE00))), "x = ['', char(56832), ''];\n"},
        {"reversed pair", charRow(std::u16string{char16_t(0xDE00), char16_t(0xD83D)}),
         "x = ['', char(56832), '', char(55357), ''];\n"},
        {"pair split over a column", charArray({2, 1}, std::u16string{char16_t(0xD83D), char16_t(0xDE00)}),
         "x = ['', char(55357), ''; '', char(56832), ''];\n"},
        // Characters that would make an editor show the line otherwise than it runs.
        {"right-to-left override", charRow(u"a\u202Eb"), "x = ['a', char(8238), 'b'];\n"},
        {"first and last embedding", charRow(u"\u202A\u202D"), "x = ['', char(8234), '', char(8237), ''];\n"},
        {"isolates", charRow(u"\u2066\u2069"), "x = ['', char(8294), '', char(8297), ''];\n"},
        {"line separator", charRow(u"a\u2028"), "x = ['a', char(8232), ''];\n"},
        {"paragraph separator in a column", charArray({2, 1}, u"\u2029b"), "x = ['', char(8233), ''; 'b'];\n"},
        {"neighbours stay plain", charRow(u"\u2027\u202F\u2065\u206A"), "x = '\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa';\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(script(c.value, "x", c.cut), c.expected) << c.what;
}

TEST(CharWriter, LongRowsAndTheWidth) {
    // 70 letters: "x = " + 70 is at least the width, so the long form; "x = ['" and 65 letters
    // reach 71, the run is closed and reopened under the indent (4 + 1 spaces).
    const std::u16string l70 = letters(70);
    EXPECT_EQ(script(charRow(l70)), "x = ['" + ascii(l70.substr(0, 65)) + "' ...\n     '" + ascii(l70.substr(65)) + "'];\n");
    // Prefix plus length exactly the width: still the long form.
    const std::u16string l66 = letters(66);
    EXPECT_EQ(script(charRow(l66)), "x = ['" + ascii(l66.substr(0, 65)) + "' ...\n     '" + ascii(l66.substr(65)) + "'];\n");
    // One less: the short form, which is never wrapped.
    const std::u16string l65 = letters(65);
    // The prefix and the letters make 4 + 65 = 69, below the width of 70. The finished line is 72
    // characters long with its quotes and semicolon, and still stays whole.
    EXPECT_EQ(script(charRow(l65)), "x = '" + ascii(l65) + "';\n");
    // A surrogate pair is never split by a break.
    std::u16string withPair = letters(64) + u"\U0001F600" + letters(3);
    // After 64 letters the line holds 6 + 64 = 70 characters, which is not yet past the width. The
    // pair then goes in as one piece, and the break comes behind it.
    EXPECT_EQ(script(charRow(withPair)),
              "x = ['" + ascii(letters(64)) + "\xf0\x9f\x98\x80' ...\n     '" + ascii(letters(3)) + "'];\n");
}

// The prefix takes 43 characters, so 40 letters can't follow it within 70. On a line of their own
// they fit, so the break comes after the equals sign and the row needs no brackets.
TEST(CharWriter, PrefixBreakOfALongRow) {
    const std::string name(40, 'n');
    const std::u16string l40 = letters(40);
    EXPECT_EQ(script(charRow(l40), name), name + " = ...\n  '" + ascii(l40) + "';\n");
}

TEST(CharWriter, ControlCharacterEndingALongMatrixRowLeavesAnEmptyRun) {
    std::u16string row1 = letters(60) + u"\r";
    std::u16string row2 = letters(61);
    std::u16string units;
    // Interleaves the two rows, because the array is stored column by column.
    for (std::size_t c = 0; c < 61; ++c) units += {row1[c], row2[c]};
    const std::string text = script(charArray({2, 61}, units));
    // Row one reaches 4 + 60 = 64 characters, and the 14 of the control character's piece take it
    // to 78. The break follows that piece although no text is left, so the run reopened on the
    // next line closes empty. Row two ends at 65 and stays whole.
    EXPECT_EQ(text, "x = ...\n  ['" + ascii(letters(60)) + "', char(13), '' ...\n   '';\n   '" + ascii(row2) + "']" +
                        ";\n");
}

TEST(CharWriter, LongColumnWrapsAfterTheSeparator) {
    const std::string text = script(charArray({20, 1}, std::u16string(20, u'a')));
    std::string line1 = "x = [";
    // Each element with its separator takes 5 characters. Thirteen of them end at 5 + 65 = 70,
    // which still fits, and the fourteenth reaches 75, so the line breaks behind its separator.
    for (int k = 0; k < 14; ++k) line1 += "'a'; ";
    std::string line2 = "     ";
    for (int k = 0; k < 5; ++k) line2 += "'a'; ";
    EXPECT_EQ(text, line1 + "...\n" + line2 + "'a'];\n");
}

// The switch acts on the content of each value: plain ASCII text is still written as code while it
// is on.
TEST(CharWriter, UnicodeSwitchSendsNonAsciiToTheKvdFile) {
    SwitchGuard on("WriteUnicodeToKVDFile", 1);
    EXPECT_EQ(script(charRow(u"\u00e9t\u00e9")), kvdLine("x", "1x3 char", catalogue("SaveVarsUnsupportedClass")));
    EXPECT_EQ(script(charRow(u"abc")), "x = 'abc';\n");
}

TEST(StringArrays, WrittenAsCharsAndConverted) {
    EXPECT_EQ(script(vxArray::stringScalar(u"abc"), "s"), "s = 'abc';\ns = convertCharsToStrings(s);\n");
    // The conversion statement breaks before the function name and before the argument.
    const std::string n48(48, 's'), n22(22, 's'), n21(21, 's');
    // With 48 letters the name, equals sign and function name already take 73 characters, and the
    // call on its own line would take 74, so both breaks are needed. With 22 letters the whole
    // statement would be 71 long and one break is enough; with 21 it is 69 and stays on one line.
    EXPECT_EQ(script(vxArray::stringScalar(u"abc"), n48),
              n48 + " = 'abc';\n" + n48 + " = ...\n  convertCharsToStrings( ...\n    " + n48 + ");\n");
    EXPECT_EQ(script(vxArray::stringScalar(u"abc"), n22),
              n22 + " = 'abc';\n" + n22 + " = convertCharsToStrings( ...\n  " + n22 + ");\n");
    EXPECT_EQ(script(vxArray::stringScalar(u"abc"), n21),
              n21 + " = 'abc';\n" + n21 + " = convertCharsToStrings(" + n21 + ");\n");
}

TEST(StringArrays, RefusedWithoutTheCharSwitchOrWithAMissingElement) {
    {
        // The inner block ends the guard before the cases below. With the switch still off, they
        // would be refused for that reason and prove nothing about missing elements.
        SwitchGuard off("WriteStringsAsChars", 0);
        EXPECT_EQ(script(vxArray::stringScalar(u"abc")), kvdLine("x", "1x1 string", catalogue("SaveVarsUnsupportedClass")));
    }
    vxArray missing = vxArray::stringArray({1, 2});
    missing.mut().mutStrings()[0] = u"a";
    // A reset element is missing, and one of them is enough to send the whole array to the
    // KVD-file, the plain "a" beside it included.
    missing.mut().mutStrings()[1].reset();
    EXPECT_EQ(script(missing), kvdLine("x", "1x2 string", catalogue("SaveVarsUnsupportedClass")));
    vxArray missingScalar = vxArray::stringScalar(u"");
    missingScalar.mut().mutStrings()[0].reset();
    EXPECT_EQ(script(missingScalar), kvdLine("x", "1x1 string", catalogue("SaveVarsUnsupportedClass")));
}

// Three characters exceed the limit of 2. The reason comes from the attempt to write the text as
// chars, but the line still describes the value as the 1x1 string it is.
TEST(StringArrays, CharVersionRefusalStands) {
    Cut small = defaultCutoffs();
    small.maxCharElems = 2;
    EXPECT_EQ(script(vxArray::stringScalar(u"abc"), "x", small),
              kvdLine("x", "1x1 string", catalogue("SaveVarsTooManyElems")));
}

// Long quoted runs copy stretches of printable ASCII at once; where each line breaks must be
// exactly where the piece-by-piece rule breaks it, whatever the width, the column the run starts
// in, the indent and the mix of quotes, non-ASCII and control characters.
TEST(CharWriter, StretchesBreakWhereThePieceRuleBreaks) {
    using namespace SaveVars;
    // Space and tilde are the two ends of printable ASCII, where a stretch copied at once may
    // begin or stop. The surrogate halves are separate entries, so the random text holds both
    // whole pairs and lone halves. The draw below relies on there being 12 entries.
    const char16_t alphabet[] = {u'a', u'b', u' ', u'~', u'\'', u'\n', u'\t', u'\u00e9', u'\u20ac', char16_t(0xD83D),
                                 char16_t(0xDE00), u'\u202E'};
    std::uint32_t seed = 12345;
    // The fixed seed makes a failing trial repeatable. The low bits of such a generator repeat
    // after very few steps, so they are shifted out before the remainders are taken.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int trial = 0; trial < 400; ++trial) {
        const std::uint64_t width = 8 + next() % 80;
        std::u16string text(next() % 400, u'a');
        const bool plainMostly = trial % 2 == 0;
        // Even trials take a letter seven times out of eight, which gives long stretches to copy
        // at once. Odd trials draw every unit from the alphabet, so stretches stay short.
        for (char16_t& u : text) u = plainMostly && next() % 8 ? char16_t(u'a' + next() % 26) : alphabet[next() % 12];
        const std::size_t indent = next() % 6;
        // The prefix can be up to 11 characters longer than the width, so some runs start on a
        // line that is already too long.
        const std::string prefix(next() % (width + 12), 'p');
        for (const bool strided : {false, true}) {
            // Strided: the same text read from every other unit of a longer buffer.
            std::u16string store = strided ? std::u16string(2 * text.size(), u'#') : text;
            // The filler '#' is in neither source of units, so reading a wrong position shows up
            // in the output.
            if (strided)
                for (std::size_t k = 0; k < text.size(); ++k) store[2 * k] = text[k];
            auto at = [strided](vxSize j) { return strided ? 2 * j : j; };
            std::string expected = prefix, actual = prefix;
            std::size_t expectedStart = 0, actualStart = 0;
            // The reference result: the line is checked for a break after every single piece, with
            // no stretch copied ahead.
            forEachPiece(store.data(), text.size(), at, [&](const CharPiece& p) {
                expected.append(p.view());
                wrapQuotedRun(expected, expectedStart, indent, width);
            });
            // Must give the same text as the reference and also the same start value, which is
            // compared separately.
            appendWrappedRun(actual, actualStart, indent, width, store.data(), text.size(), at);
            ASSERT_EQ(actual, expected) << "trial " << trial << ", width " << width;
            ASSERT_EQ(actualStart, expectedStart);
            // The ordered form takes no index mapping, so it can read only text whose units lie
            // side by side.
            if (strided) continue;
            // The form for units read in order, which checks and copies eight at a time.
            std::string ordered = prefix;
            std::size_t orderedStart = 0;
            appendOrderedWrappedRun(ordered, orderedStart, indent, width, text.data(), text.size());
            ASSERT_EQ(ordered, expected) << "trial " << trial << ", width " << width;
            ASSERT_EQ(orderedStart, expectedStart);
        }
    }
}
