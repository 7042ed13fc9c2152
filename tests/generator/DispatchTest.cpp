// The type dispatch, element and level limits, refusal texts and the per-variable writer.
#include "GeneratorTestSupport.hpp"

using namespace gentest;

namespace {

using Cut = SaveVarsTypeForVarStream::CutoffSizeStruct;

// One small limit for the five kinds makes the step from allowed to refused visible with three and
// four elements. The other cutoffs keep their defaults.
Cut smallLimits() {
    Cut c = defaultCutoffs();
    c.maxLogicalElems = 3;
    c.maxNumericElems = 3;
    c.maxCharElems = 3;
    c.maxCellElems = 3;
    c.maxStructElems = 3;
    return c;
}

}  // namespace

TEST(Dispatch, ElementLimitsWriteExactlyTheCutoff) {
    const Cut cut = smallLimits();
    const std::string tooMany = catalogue("SaveVarsTooManyElems");
    struct Case { const char* what; vxArray value; std::string expected; };
    // The limit itself is still allowed, and the first refused count is one more. What counts is
    // the product of the dimensions: the sparse 2x2 logical has no stored elements and is refused
    // for its four places.
    const Case cases[] = {
        {"logical at the limit", logicals({1, 3}, {1, 1, 0}), "x = logical([1 1 0]);\n"},
        {"logical over", logicals({1, 4}, {1, 1, 0, 0}), kvdLine("x", "1x4 logical", tooMany)},
        {"sparse logical over", vxArray::sparseMatrix(vxLOGICAL_CLASS, 2, 2, 0), kvdLine("x", "2x2 logical", tooMany)},
        {"numeric at the limit", row({1, 2, 3}), "x = [1 2 3];\n"},
        {"numeric over", doubles({2, 2}, {1, 2, 3, 4}), kvdLine("x", "2x2 double", tooMany)},
        {"char at the limit", vxArray::charRow(u"abc"), "x = 'abc';\n"},
        {"char over", vxArray::charRow(u"abcd"), kvdLine("x", "1x4 char", tooMany)},
        {"cell at the limit", vxArray::cell({3, 1}), "x = cell(3, 1);\n"},
        {"cell over", vxArray::cell({2, 2}), kvdLine("x", "2x2 cell", tooMany)},
        {"struct at the limit", vxArray::structArray({1, 3}, {}), "x = struct;\nx(3) = struct;\n"},
        {"struct over", vxArray::structArray({1, 4}, {}), kvdLine("x", "1x4 struct", tooMany)},
    };
    for (const Case& c : cases) EXPECT_EQ(script(c.value, "x", cut), c.expected) << c.what;
}

TEST(Dispatch, UnsupportedKinds) {
    const std::string unsupported = catalogue("SaveVarsUnsupportedClass");
    EXPECT_EQ(script(vxArray::functionHandle("@sin"), "f"), kvdLine("f", "1x1 function_handle", unsupported));
    EXPECT_EQ(script(vxArray::objectArray("inline", {1, 1}), "f"), kvdLine("f", "1x1 inline", unsupported));
    EXPECT_EQ(script(vxArray::objectArray("Point", {1, 2}), "p"), kvdLine("p", "1x2 Point", unsupported));
    EXPECT_EQ(script(vxArray::objectArray("Point", {0, 0}), "p"), kvdLine("p", "0x0 Point", unsupported));
    // A refusal inside a container sends the whole variable to the KVD-file. The size and class
    // are those of the outer cell, and the path in the reason leads to the element.
    EXPECT_EQ(script(cellOf({1, 2}, {vxArray::scalar(1), vxArray::functionHandle("@sin")}), "c"),
              kvdLine("c", "1x2 cell", catalogue("SaveVarsUnsupportedClassAt", {std::string("c{2}")})));
}

TEST(Dispatch, FirstRefusalWinsWithItsNestedPath) {
    const Cut cut = smallLimits();
    const vxArray handle = vxArray::functionHandle("@sin");
    const vxArray big = row({1, 2, 3, 4});
    // Both elements would be refused, for different reasons. Swapping them in the next case
    // changes the reason but not the path, which shows that the order of writing decides and not
    // the kind of reason.
    EXPECT_EQ(script(cellOf({1, 2}, {handle, big}), "c", cut),
              kvdLine("c", "1x2 cell", catalogue("SaveVarsUnsupportedClassAt", {std::string("c{1}")})));
    EXPECT_EQ(script(cellOf({1, 2}, {big, handle}), "c", cut),
              kvdLine("c", "1x2 cell", catalogue("SaveVarsTooManyElemsAt", {std::string("c{1}")})));
    // A struct field inside a cell element.
    vxArray s = vxArray::structArray({1, 1}, {"f", "g"});
    s.setFieldAt(0, 0, vxArray::scalar(1));
    s.setFieldAt(0, 1, big);
    // The path is joined from the cell index and the field name, and the fields before g are
    // written without a complaint.
    EXPECT_EQ(script(cellOf({1, 2}, {vxArray::scalar(0), s}), "c", cut),
              kvdLine("c", "1x2 cell", catalogue("SaveVarsTooManyElemsAt", {std::string("c{2}.g")})));
    // An empty value that is not 0x0, nested: the prefix is the variable's size and class.
    EXPECT_EQ(script(cellOf({1, 1}, {vxArray::numeric(vxDOUBLE_CLASS, {1, 0})}), "c"),
              kvdLine("c", "1x1 cell", catalogue("SaveVarsEmptyObject")));
}

TEST(Dispatch, RefusalRecordsOnlyTheFirstReason) {
    SaveVars::SaveVarsStream gen;
    gen.setCutOffSizes();
    gen.init();
    gen.setDirectVarName("a.b");
    gen.setSaveToK_False(SaveVars::kTooManyElements);
    gen.setDirectVarName("a.c");
    gen.setSaveToK_False(SaveVars::kCustomizationError, "later");
    EXPECT_FALSE(gen.getSaveToK());
    EXPECT_EQ(gen.getReasonCode(), SaveVars::kTooManyElements);
    EXPECT_EQ(gen.getFailedName(), "a.b");
    EXPECT_EQ(gen.getReasonText(), "");
    // Codes that carry their own text.
    gen.init();
    gen.setDirectVarName("v");
    gen.setSaveToK_False(SaveVars::kErrorAsWarning, "reported by the class");
    const vxArray one = vxArray::scalar(1);
    EXPECT_EQ(SaveVars::getUnsupportedCaseViolationTxt(gen, &one, "v"), "<1x1 double> reported by the class");
    gen.init();
    gen.setDirectVarName("v.p");
    gen.setSaveToK_False(SaveVars::kCyclicReference);
    EXPECT_EQ(SaveVars::getUnsupportedCaseViolationTxt(gen, &one, "v"),
              "<1x1 double> " + catalogue("SaveVarsCyclicRef", {std::string("v.p")}));
}

TEST(SaveOneVariable, ListsAndStatements) {
    SaveVars::SaveVarsStream gen;
    gen.setCutOffSizes();
    const vxArray m = doubles({2, 3}, {1, 4, 2, 5, 3, 6});
    // The stream is used for two variables in turn. After the first its statement buffer is empty
    // again, so nothing of m can turn up in the result for f.
    Written w = writeVariable(gen, &m, "m");
    EXPECT_TRUE(w.asCode);
    EXPECT_EQ(w.written, std::vector<std::string>{"m"});
    EXPECT_TRUE(w.kvd.empty());
    EXPECT_TRUE(gen.getKCodeBuffer().empty());

    const vxArray f = vxArray::functionHandle("@sin");
    // A refused variable is entered in the kvd list and not in the written list, so one name is
    // never in both.
    w = writeVariable(gen, &f, "f");
    EXPECT_FALSE(w.asCode);
    EXPECT_EQ(w.kvd, std::vector<std::string>{"f"});
    EXPECT_TRUE(w.written.empty());

    // A statement that wraps is one buffer entry with its line breaks.
    gen.init();
    // Calling writeTheVar directly needs the setup that writeVariable otherwise does: init, both
    // names and the creation setting.
    gen.setVarName("m");
    gen.setDirectVarName("m");
    gen.setInstantiationNeeded(true);
    ASSERT_TRUE(gen.writeTheVar(&m));
    EXPECT_EQ(gen.getKCodeBuffer(), std::vector<std::string>{"m = ...\n  [1 2 3;\n   4 5 6];"});
    // The index starts at 1 after init and rises with each call. Another init starts it again and
    // empties the buffer.
    EXPECT_EQ(gen.getNextTempVarIndex(), 1u);
    EXPECT_EQ(gen.getNextTempVarIndex(), 2u);
    gen.init();
    EXPECT_EQ(gen.getNextTempVarIndex(), 1u);
    EXPECT_TRUE(gen.getKCodeBuffer().empty());
}

TEST(SaveVarsStream, StateAndCopies) {
    SaveVars::SaveVarsStream gen;
    EXPECT_EQ(gen.getCutOffSizes().maxTextWidth, 70u);
    EXPECT_EQ(gen.getTempVarPrefix(), "saveVarsTmp");
    EXPECT_EQ(gen.getCurrentObjectKind(), SaveVars::ObjectKind::None);
    Cut c = defaultCutoffs();
    c.maxTextWidth = 30;
    gen.setCutOffSizes(c);
    gen.init();
    EXPECT_EQ(gen.textWidth(), 30u);
    EXPECT_EQ(script(row({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), "x", c),
              "x = [1 2 3 4 5 6 7 8 9 10 11 12 ...\n     13];\n");

    gen.getKCodeBuffer().push_back("a = 1;");
    gen.getRefTable().push_back({nullptr, "Handle", {"a"}});
    SaveVars::SaveVarsStream copy(gen);
    copy.getKCodeBuffer().push_back("b = 2;");
    EXPECT_EQ(gen.getKCodeBuffer().size(), 1u);
    EXPECT_EQ(copy.getKCodeBuffer().size(), 2u);
    EXPECT_EQ(copy.getRefTable().size(), 1u);
    SaveVars::SaveVarsStream assigned;
    assigned = copy;
    assigned.getKCodeBuffer().clear();
    EXPECT_EQ(copy.getKCodeBuffer().size(), 2u);
    EXPECT_EQ(assigned.getCutOffSizes().maxTextWidth, 30u);
}

TEST(Dispatch, RefusalMessageByCode) {
    const std::string path = "v{2}.p";
    struct Case { std::uint32_t code; std::string failed; std::string message; };
    const Case cases[] = {
        {SaveVars::kUnsupportedClass, "v", catalogue("SaveVarsUnsupportedClass")},
        {SaveVars::kConstructionFailed, path, catalogue("SaveVarsUnsupportedClassAt", {path})},
        {SaveVars::kLoadSaveObjDefined, "v", catalogue("SaveVarsUnsupportedClass")},
        {SaveVars::kNonPublicProperty, path, catalogue("SaveVarsUnsupportedClassAt", {path})},
        {SaveVars::kTooManyElements, path, catalogue("SaveVarsTooManyElemsAt", {path})},
        {SaveVars::kTooManyLevels, "v", catalogue("SaveVarsTooManyLevels", {std::string("v")})},
        {SaveVars::kNoUsableText, path, catalogue("SaveVarsMemoryAllocateError", {path})},
        {SaveVars::kRedefinedProperty, path, catalogue("SaveVarsRedefinedPropertyError", {path})},
        {SaveVars::kPropertyValueError, path, "the reason"},
        {SaveVars::kCustomizationError, path, "the reason"},
        {SaveVars::kEmptyValue, path, catalogue("SaveVarsEmptyObject")},
        {SaveVars::kInvalidName, path, catalogue("SaveVarsInvalidNameAt", {path, std::string("the reason")})},
        {0x4000, path, ""},  // no refusal has this code
    };
    const vxArray value = vxArray::numeric(vxINT8_CLASS, {2, 3, 4});
    for (const Case& c : cases) {
        SaveVars::SaveVarsStream gen;
        gen.setCutOffSizes();
        gen.init();
        gen.setDirectVarName(c.failed);
        gen.setSaveToK_False(c.code, "the reason");
        EXPECT_EQ(SaveVars::getUnsupportedCaseViolationTxt(gen, &value, "v"), "<2x3x4 int8> " + c.message) << c.code;
    }
}

TEST(SaveOneVariable, RefusalCommentStaysOnItsLine) {
    // A field name made through the array interface can hold a line break; the name in the
    // comment must not become a line of code.
    vxArray s = vxArray::structArray({1, 1}, {"a\nx = 666;\r%"});
    // The value is one that would be refused too, yet the expected reason is the name: it is
    // checked before the value is written.
    s.setFieldAt(0, 0, vxArray::functionHandle("@sin"));
    const std::string line = script(s, "s");
    // The first line break must be the last character, so the output is a single line and "x =
    // 666;" stays inside the comment.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    EXPECT_NE(line.find("has the name 'a x = 666; %'"), std::string::npos) << line;
}
