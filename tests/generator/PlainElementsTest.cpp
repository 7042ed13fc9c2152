// Elements of cells and structs that are plain values are written without the type dispatch;
// their statements must be exactly those the dispatch writes for the element on its own.
#include "GeneratorTestSupport.hpp"

#include <cmath>
#include <limits>

using namespace gentest;

namespace {

using Cut = SaveVarsTypeForVarStream::CutoffSizeStruct;

// Everything that a write can be compared by: the statements, whether the value could be written
// as code, and the reason code that goes with a refusal.
struct Outcome {
    std::vector<std::string> statements;
    bool asCode;
    std::uint32_t reason;
};

// Each call builds a new stream, so no statement or reason code is carried over from an earlier
// write. The same name is set as variable name and as direct name, which lets a value be written
// under an element name such as c{1}.
Outcome write(const vxArray& v, const std::string& name, const Cut& cut) {
    registerSwitches();
    SaveVars::SaveVarsStream gen;
    gen.setCutOffSizes(cut);
    gen.init();
    gen.setVarName(name);
    gen.setDirectVarName(name);
    gen.setInstantiationNeeded(false);
    // The write has to finish before the result is put together, because the buffer and the reason
    // code are read from the stream afterwards.
    const bool ok = gen.writeTheVar(&v);
    return {gen.getKCodeBuffer(), ok, gen.getReasonCode()};
}

// Values go to the elements in linear order and into field 0, the only field. The dimensions must
// provide at least as many elements as there are values.
vxArray structOf(std::vector<vxSize> dims, const std::string& field, std::vector<vxArray> values) {
    vxArray s = vxArray::structArray(std::move(dims), {field});
    for (std::size_t i = 0; i < values.size(); ++i) s.setFieldAt(i, 0, values[i]);
    return s;
}

vxArray cellOfValues(std::vector<vxSize> dims, std::vector<vxArray> values) {
    vxArray c = vxArray::cell(std::move(dims));
    for (std::size_t i = 0; i < values.size(); ++i) c.setCell(i, values[i]);
    return c;
}

// A column has as many rows as the text has UTF-16 code units, so a character outside the basic
// plane would take two rows.
vxArray charColumn(std::u16string_view text) {
    vxArray a = vxArray::chars({text.size(), 1});
    for (std::size_t k = 0; k < text.size(); ++k) a.mutableElements<char16_t>()[k] = text[k];
    return a;
}

}  // namespace

// Each element in each container, under the default limits and under tight ones, against the
// dispatch writing the element alone under the element's name.
TEST(PlainElements, ContainersWriteWhatTheDispatchWritesForTheElement) {
    // Three sets of limits steer the elements into different decisions. The tight one allows three
    // characters and no numeric elements. The narrow one has 12 columns, of which "c{1} = " takes
    // 7, while the 13 of "c(2).field = " already exceed it.
    const Cut defaults = defaultCutoffs();
    Cut tight = defaults;
    tight.maxCharElems = 3;
    tight.maxNumericElems = 0;
    Cut narrow = defaults;
    narrow.maxTextWidth = 12;

    const std::size_t width = defaults.maxTextWidth;
    // "c{1} = " and "s(2).field = " take 7 and 13 columns: texts just below, at and above the
    // width for both names.
    std::vector<std::pair<std::string, vxArray>> elements = {
        {"text", vxArray::charRow(u"text number 1")},
        {"quotes", vxArray::charRow(u"it's 'quoted' ''")},
        {"one char", vxArray::charRow(u"a")},
        {"one quote", vxArray::charRow(u"'")},
        {"space and tilde", vxArray::charRow(u" ~")},
        {"non-ASCII", vxArray::charRow(u"caf\u00e9")},
        {"surrogate pair", vxArray::charRow(u"a\U0001F600")},
        {"line feed", vxArray::charRow(u"a\nb")},
        {"tab", vxArray::charRow(u"a\tb")},
        {"delete", vxArray::charRow(u"a\x7f")},
        {"column of chars", charColumn(u"ab")},
        {"empty char", vxArray::chars({0, 0})},
        {"1x0 char", vxArray::chars({1, 0})},
        {"char matrix", vxArray::chars({2, 2})},
        {"double", vxArray::scalar(0.1)},
        {"minus zero", vxArray::scalar(-0.0)},
        {"NaN", vxArray::scalar(std::nan(""))},
        {"Inf", vxArray::scalar(std::numeric_limits<double>::infinity())},
        {"-Inf", vxArray::scalar(-std::numeric_limits<double>::infinity())},
        {"smallest subnormal", vxArray::scalar(5e-324)},
        {"large integer", vxArray::scalar(123456789012345680000.0)},
        {"complex", vxArray::complexScalar(1, 2)},
        {"complex with zero imaginary part", vxArray::complexScalar(1, 0)},
        {"single", numericArray<float>(vxSINGLE_CLASS, {1, 1}, {0.1f})},
        {"int8", numericArray<std::int8_t>(vxINT8_CLASS, {1, 1}, {-5})},
        {"int64", numericArray<std::int64_t>(vxINT64_CLASS, {1, 1}, {9007199254740993})},
        {"logical", vxArray::logicalScalar(true)},
        {"double row", row({1, 2})},
        {"1x0 double", vxArray::numeric(vxDOUBLE_CLASS, {1, 0})},
        {"empty double", vxArray::numeric(vxDOUBLE_CLASS, {0, 0})},
        {"nested cell", cellOfValues({1, 1}, {vxArray::charRow(u"in")})},
    };
    // Four lengths are added for each prefix. At width 70 and prefix 7, n runs from 61 to 64, and
    // with the two quotes the assignment takes 70 to 73 columns. The arithmetic is unsigned, so a
    // default width below 15 would wrap around for the longer prefix.
    for (std::size_t prefix : {std::size_t(7), std::size_t(13)})
        for (std::size_t n = width - prefix - 2; n <= width - prefix + 1; ++n)
            elements.push_back({"text of " + std::to_string(n), vxArray::charRow(std::u16string(n, u'x'))});
    // At width 70 this is a text of 62 quotes, which together with the prefix and the enclosing
    // quotes already takes 71 columns, before any quote inside the text is escaped.
    elements.push_back({"quotes at the width", vxArray::charRow(std::u16string(width - 8, u'\''))});

    // The braces need one common element type. &defaults is a pointer to const, so the other two
    // are cast to match.
    for (const Cut* cut : {&defaults, static_cast<const Cut*>(&tight), static_cast<const Cut*>(&narrow)}) {
        for (const auto& [what, e] : elements) {
            const std::string label = what + " (width " + std::to_string(cut->maxTextWidth) + ", chars " +
                                      std::to_string(cut->maxCharElems) + ")";
            // A sibling that no limit here refuses.
            const vxArray sibling = vxArray::logicalScalar(false);
            // The names follow the shape of the container: a row is indexed with one number, a
            // column with two, and a struct of one element with none. The tested element comes
            // last each time, which the comparison of the statements below relies on.
            const struct { vxArray container; std::string elementName; } contexts[] = {
                {cellOfValues({1, 1}, {e}), "c{1}"},
                {cellOfValues({1, 2}, {sibling, e}), "c{2}"},
                {cellOfValues({2, 1}, {sibling, e}), "c{2,1}"},
                {structOf({1, 1}, "field", {e}), "c.field"},
                {structOf({1, 2}, "field", {sibling, e}), "c(2).field"},
            };
            for (const auto& ctx : contexts) {
                // The first write reaches the element through its container and the second starts
                // at the element itself, under the name it has inside the container.
                const Outcome whole = write(ctx.container, "c", *cut);
                const Outcome alone = write(e, ctx.elementName, *cut);
                // Decision and reason are compared for refused elements as well: a container must
                // refuse for exactly the reason its element has on its own.
                EXPECT_EQ(whole.asCode, alone.asCode) << label << " as " << ctx.elementName;
                EXPECT_EQ(whole.reason, alone.reason) << label << " as " << ctx.elementName;
                // A refused element leaves no statements that could be compared, so the check ends
                // with the decision and the reason.
                if (!alone.asCode) continue;
                // The element's statements are the last ones of the container's.
                ASSERT_GE(whole.statements.size(), alone.statements.size()) << label;
                // The container may put statements of its own and those of the sibling in front,
                // so only the tail is compared. The size check above keeps the start of this range
                // from falling before the beginning of the vector.
                const std::vector<std::string> tail(whole.statements.end() - static_cast<long>(alone.statements.size()),
                                                    whole.statements.end());
                EXPECT_EQ(tail, alone.statements) << label << " as " << ctx.elementName;
            }
        }
    }
}

// After a refusal nothing more of the variable is written, also not its plain elements.
TEST(PlainElements, NothingIsWrittenAfterARefusal) {
    const vxArray refusedFirst = cellOfValues({1, 3}, {vxArray::numeric(vxDOUBLE_CLASS, {1, 0}), vxArray::charRow(u"abc"),
                                                       vxArray::scalar(2)});
    const Outcome cell = write(refusedFirst, "c", defaultCutoffs());
    EXPECT_FALSE(cell.asCode);
    EXPECT_TRUE(cell.statements.empty());

    // The arguments are element, then field. The refused value is field a of the first element;
    // plain values follow in field b of the same element and in the next element, so both ways of
    // moving on are covered.
    vxArray s = vxArray::structArray({1, 2}, {"a", "b"});
    s.setFieldAt(0, 0, vxArray::numeric(vxDOUBLE_CLASS, {1, 0}));
    s.setFieldAt(0, 1, vxArray::charRow(u"abc"));
    s.setFieldAt(1, 0, vxArray::scalar(3));
    const Outcome st = write(s, "s", defaultCutoffs());
    EXPECT_FALSE(st.asCode);
    EXPECT_TRUE(st.statements.empty());
}
