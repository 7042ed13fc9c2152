// Empty values as variables and as inline values of an argument list.
#include "GeneratorTestSupport.hpp"

using namespace gentest;

// Each value goes through the whole path of script(): saveOneVariable, the temporary file and back
// as text. A 0x0 value becomes a statement that keeps its class but not its complexity, so complex
// int8 gives the same int8([]) as a real one. Any other empty gives the kvdLine placeholder, whose
// label carries the size and class; a 1x0 sparse is labelled "1x0 double" there, with no mention
// of sparsity.
TEST(EmptyValues, OnlyZeroByZeroIsWrittenAsCode) {
    struct Case { const char* what; vxArray value; std::string expected; };
    // The refusal text is taken from the message catalogue, so the cases check that this message
    // is chosen and where it is placed, whatever its wording.
    const std::string empty = catalogue("SaveVarsEmptyObject");
    const Case cases[] = {
        {"double", vxArray::numeric(vxDOUBLE_CLASS, {0, 0}), "e = [];\n"},
        {"complex double", vxArray::numeric(vxDOUBLE_CLASS, {0, 0}, true), "e = [];\n"},
        {"uint16", vxArray::numeric(vxUINT16_CLASS, {0, 0}), "e = uint16([]);\n"},
        {"complex int8", vxArray::numeric(vxINT8_CLASS, {0, 0}, true), "e = int8([]);\n"},
        {"int64", vxArray::numeric(vxINT64_CLASS, {0, 0}), "e = int64([]);\n"},
        {"sparse", vxArray::sparseMatrix(vxDOUBLE_CLASS, 0, 0, 0), "e = sparse([]);\n"},
        {"logical", vxArray::logical({0, 0}), "e = logical([]);\n"},
        {"char", vxArray::chars({0, 0}), "e = '';\n"},
        {"1x0 double", vxArray::numeric(vxDOUBLE_CLASS, {1, 0}), kvdLine("e", "1x0 double", empty)},
        {"0x3 cell", vxArray::cell({0, 3}), kvdLine("e", "0x3 cell", empty)},
        {"2x0x2 struct", vxArray::structArray({2, 0, 2}, {"a"}), kvdLine("e", "2x0x2 struct", empty)},
        {"1x0 char", vxArray::chars({1, 0}), kvdLine("e", "1x0 char", empty)},
        {"0x0x2 logical", vxArray::logical({0, 0, 2}), kvdLine("e", "0x0x2 logical", empty)},
        {"1x0 sparse", vxArray::sparseMatrix(vxDOUBLE_CLASS, 1, 0, 0), kvdLine("e", "1x0 double", empty)},
    };
    for (const Case& c : cases) EXPECT_EQ(script(c.value, "e"), c.expected) << c.what;
}

// Calls writeInlineValue directly and checks both its answer and what it appends to a half-built
// call. Among values with elements, the cases accept scalars and rows of full numeric, logical and
// char arrays; columns, matrices, N-D arrays, sparse arrays, cells and function handles are
// declined.
TEST(InlineValues, EmptiesScalarsAndRows) {
    // The text is just what must be added after the opening "f("; it is not looked at where
    // inlined is false.
    struct Case { const char* what; vxArray value; bool inlined; std::string text; };
    const Case cases[] = {
        {"0x0 double", vxArray::numeric(vxDOUBLE_CLASS, {0, 0}), true, "[]"},
        {"0x0 char", vxArray::chars({0, 0}), true, "''"},
        {"0x0 int8", vxArray::numeric(vxINT8_CLASS, {0, 0}), true, "int8([])"},
        {"0x0 sparse", vxArray::sparseMatrix(vxDOUBLE_CLASS, 0, 0, 0), true, "sparse([])"},
        {"0x0 logical", vxArray::logical({0, 0}), true, "logical([])"},
        {"0x0 sparse logical", vxArray::sparseMatrix(vxLOGICAL_CLASS, 0, 0, 0), true, "sparse(logical([]))"},
        {"0x0 cell", vxArray::cell({0, 0}), true, "{}"},
        {"0x0 struct without fields", vxArray::structArray({0, 0}, {}), true, "struct([])"},
        // What an inline empty spells is 0x0: any other empty would come back the wrong size.
        {"0x3 double", vxArray::numeric(vxDOUBLE_CLASS, {0, 3}), false, ""},
        {"1x0 char", vxArray::chars({1, 0}), false, ""},
        {"2x0 int8", vxArray::numeric(vxINT8_CLASS, {2, 0}), false, ""},
        {"0x4 sparse", vxArray::sparseMatrix(vxDOUBLE_CLASS, 0, 4, 0), false, ""},
        {"1x0 cell", vxArray::cell({1, 0}), false, ""},
        {"0x0x2 logical", vxArray::logical({0, 0, 2}), false, ""},
        {"empty struct with fields", vxArray::structArray({0, 0}, {"a"}), false, ""},
        {"logical row", logicals({1, 3}, {1, 0, 1}), true, "logical([1 0 1])"},
        {"logical column", logicals({3, 1}, {1, 0, 1}), false, ""},
        {"scalar", vxArray::scalar(5), true, "5"},
        {"int8 row", numericArray<std::int8_t>(vxINT8_CLASS, {1, 2}, {1, 2}), true, "int8([1 2])"},
        {"char row", vxArray::charRow(u"ab"), true, "'ab'"},
        {"matrix", doubles({2, 2}, {1, 2, 3, 4}), false, ""},
        {"N-D", doubles({1, 1, 2}, {1, 2}), false, ""},
        {"sparse", sparseOf(vxDOUBLE_CLASS, 1, 2, {{0, 0, 1}}), false, ""},
        {"cell", cellOf({1, 1}, {vxArray::scalar(1)}), false, ""},
        {"function handle", vxArray::functionHandle("@sin"), false, ""},
    };
    // Nothing here goes through saveOneVariable, so the test itself sets the limits and calls init
    // before the first write. One generator then serves all the cases.
    SaveVars::SaveVarsStream gen;
    gen.setCutOffSizes();
    gen.init();
    for (const Case& c : cases) {
        // The writer appends to stmt and takes lineStart by reference, so both start afresh for
        // each case. Comparing with "f(" in front also shows that the text already there is kept.
        std::string stmt = "f(";
        std::size_t lineStart = 0;
        const bool inlined = gen.writeInlineValue(&c.value, stmt, lineStart, 2);
        // A refusal is checked by the return value alone; the contents of stmt after it are
        // compared only in the test below, for a null value.
        EXPECT_EQ(inlined, c.inlined) << c.what;
        if (c.inlined) {
            EXPECT_EQ(stmt, "f(" + c.text) << c.what;
        }
    }
}

// The same statement is passed twice: first with a null value, then with a row long enough to wrap
// once.
TEST(InlineValues, GivenIndentIsUsedForContinuations) {
    SaveVars::SaveVarsStream gen;
    gen.setCutOffSizes();
    gen.init();
    std::string stmt = "obj.set(";
    std::size_t lineStart = 0;
    // A null value must be refused without touching stmt. The next call goes on with the same
    // string, and the expected text starts with "obj.set([", so anything left behind here would
    // fail the final comparison.
    ASSERT_TRUE(gen.writeInlineValue(nullptr, stmt, lineStart, 8) == false);
    // "obj.set([" has 9 characters and each "123456 " adds 7. The line is 65 long after eight
    // elements and 72 after nine, so the break comes after the ninth and three elements are left
    // over.
    const vxArray r = row(std::vector<double>(12, 123456));
    ASSERT_TRUE(gen.writeInlineValue(&r, stmt, lineStart, 8));
    std::string expected = "obj.set([";
    for (int k = 0; k < 9; ++k) expected += "123456 ";
    // The continuation has 9 spaces: the given indent of 8 plus one for the bracket, which puts
    // its numbers under the first one. The last element is followed by "]" with no space.
    expected += "...\n         123456 123456 123456]";
    EXPECT_EQ(stmt, expected);
}
