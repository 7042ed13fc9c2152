// Cell arrays and struct arrays.
#include "GeneratorTestSupport.hpp"

#include "generator/CodeNames.hpp"

using namespace gentest;

namespace {

using Cut = SaveVarsTypeForVarStream::CutoffSizeStruct;

// Takes the values element by element with the field running fastest: with two fields, value 3
// goes to element 1, field 1. Fields beyond the end of values stay null, which some cases rely on.
// Without fields, values must be empty, since i / f would divide by zero.
vxArray structOf(std::vector<vxSize> dims, std::vector<std::string> fields, std::vector<vxArray> values) {
    vxArray s = vxArray::structArray(std::move(dims), fields);
    const std::size_t f = fields.size();
    for (std::size_t i = 0; i < values.size(); ++i) s.setFieldAt(i / f, static_cast<int>(i % f), values[i]);
    return s;
}

// Depth 0 is the plain number 1; each pass wraps the value in one more 1x1 cell, so depth equals
// the number of cells around the number.
vxArray nestedCells(int depth) {
    vxArray v = vxArray::scalar(1);
    for (int d = 0; d < depth; ++d) v = cellOf({1, 1}, {v});
    return v;
}

vxArray nestedStructs(int depth) {
    vxArray v = vxArray::scalar(1);
    for (int d = 0; d < depth; ++d) v = structOf({1, 1}, {"a"}, {v});
    return v;
}

// Builds the path by which the generated code reaches a nested value: root "c", step "{1}" and two
// steps give c{1}{1}.
std::string nestedPath(const std::string& root, const std::string& step, int steps) {
    std::string p = root;
    for (int k = 0; k < steps; ++k) p += step;
    return p;
}

// Runs writeTheVar on a value under a name path, without a creation statement.
std::vector<std::string> writeWithoutInstantiation(const vxArray& v, const std::string& path) {
    SaveVars::registerValueWriters();
    SaveVars::SaveVarsStream gen;
    gen.setCutOffSizes();
    gen.init();
    gen.setVarName(path);
    gen.setDirectVarName(path);
    gen.setInstantiationNeeded(false);
    EXPECT_TRUE(gen.writeTheVar(&v));
    EXPECT_EQ(gen.getVarName(), path);
    EXPECT_EQ(gen.getDirectVarName(), path);
    EXPECT_EQ(gen.getCellLevel(), 0u);
    EXPECT_EQ(gen.getStructLevel(), 0u);
    return gen.getKCodeBuffer();
}

}  // namespace

TEST(CellWriter, WorkedExamples) {
    struct Case { const char* what; vxArray value; std::string expected; };
    // Elements are listed and written in column order, so the matrix gives c{2,1} before c{1,2}. A
    // row or scalar takes one subscript, other shapes take one for each dimension. Null elements
    // get no statement, because cell(1, 3) has already made them empty. A nested container has its
    // own creation statement, written under the path of its element.
    const Case cases[] = {
        {"row", cellOf({1, 2}, {vxArray::scalar(1), vxArray::charRow(u"a")}), "c = cell(1, 2);\nc{1} = 1;\nc{2} = 'a';\n"},
        {"scalar", cellOf({1, 1}, {vxArray::scalar(5)}), "c = cell(1, 1);\nc{1} = 5;\n"},
        {"matrix", cellOf({2, 2}, {vxArray::scalar(1), vxArray::scalar(3), vxArray::scalar(2), vxArray::scalar(4)}),
         "c = cell(2, 2);\nc{1,1} = 1;\nc{2,1} = 3;\nc{1,2} = 2;\nc{2,2} = 4;\n"},
        {"column", cellOf({2, 1}, {vxArray::scalar(7), vxArray::scalar(8)}), "c = cell(2, 1);\nc{1,1} = 7;\nc{2,1} = 8;\n"},
        {"N-D", cellOf({2, 1, 2}, {vxArray::scalar(1), vxArray::scalar(2), vxArray::scalar(3), vxArray::scalar(4)}),
         "c = cell(2, 1, 2);\nc{1,1,1} = 1;\nc{2,1,1} = 2;\nc{1,1,2} = 3;\nc{2,1,2} = 4;\n"},
        {"nested", cellOf({1, 1}, {cellOf({1, 2}, {vxArray::scalar(1), vxArray::scalar(2)})}),
         "c = cell(1, 1);\nc{1} = cell(1, 2);\nc{1}{1} = 1;\nc{1}{2} = 2;\n"},
        {"empty", vxArray::cell({0, 0}), "c = {};\n"},
        {"null elements", vxArray::cell({1, 3}), "c = cell(1, 3);\n"},
        {"logical scalar element", cellOf({1, 1}, {vxArray::logicalScalar(true)}), "c = cell(1, 1);\nc{1} = true;\n"},
        {"matrix element", cellOf({1, 1}, {doubles({2, 2}, {1, 3, 2, 4})}), "c = cell(1, 1);\nc{1} = ...\n  [1 2;\n   3 4];\n"},
        {"struct element", cellOf({1, 1}, {structOf({1, 1}, {"f"}, {vxArray::scalar(2)})}),
         "c = cell(1, 1);\nc{1} = struct;\nc{1}.f = 2;\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(script(c.value, "c"), c.expected) << c.what;
}

// The subscripts of a long row, made one from the other, carry over at each power of ten; the
// elements written by the dispatch (a matrix) get the same subscripts as the plain ones.
TEST(CellWriter, SubscriptsOfALongRowCarryOver) {
    // Long enough to pass from 9 to 10, from 99 to 100 and from 999 to 1000, so a carry through
    // several digits is covered.
    const vxSize n = 1002;
    vxArray c = vxArray::cell({1, n});
    std::string expected = "c = cell(1, 1002);\n";
    for (vxSize k = 0; k < n; ++k) {
        const std::string at = "c{" + std::to_string(k + 1) + "} = ";
        // True for k = 3, 100, 197 and so on up to 973. These elements are matrices among plain
        // numbers, for instance c{4} and c{101}, so the two ways of writing must keep the same
        // count across the change.
        if (k % 97 == 3) {
            c.setCell(k, doubles({1, 2}, {1, 2}));
            expected += at + "[1 2];\n";
        } else {
            c.setCell(k, vxArray::scalar(static_cast<double>(k)));
            expected += at + std::to_string(k) + ";\n";
        }
    }
    SaveVarsTypeForVarStream::CutoffSizeStruct cut = defaultCutoffs();
    // Exactly the number of elements, which the limit still lets through.
    cut.maxCellElems = n;
    EXPECT_EQ(script(c, "c", cut), expected);
}

TEST(CellWriter, WithoutInstantiationANullLastElementGivesTheSize) {
    // Without a creation statement nothing fixes the size, so the last element is written as []
    // although it is null. The other null elements are left out, as the assignment to p{3} creates
    // them.
    EXPECT_EQ(writeWithoutInstantiation(vxArray::cell({1, 3}), "p"), std::vector<std::string>{"p{3} = [];"});
    vxArray lastSet = cellOf({1, 3}, {vxArray(), vxArray(), vxArray::scalar(4)});
    // The last element has a value here, so its own statement gives the size and no [] is needed.
    EXPECT_EQ(writeWithoutInstantiation(lastSet, "p"), std::vector<std::string>{"p{3} = 4;"});
    vxArray column = vxArray::cell({2, 1});
    // A column needs both subscripts: q.r{2} alone would make a row.
    EXPECT_EQ(writeWithoutInstantiation(column, "q.r"), std::vector<std::string>{"q.r{2,1} = [];"});
    EXPECT_EQ(writeWithoutInstantiation(vxArray::cell({0, 0}), "p"), std::vector<std::string>{"p = {};"});
}

TEST(CellWriter, StringArrayThroughItsCellOfChars) {
    vxArray strings = vxArray::stringArray({1, 2});
    strings.mut().mutStrings()[0] = u"ab";
    strings.mut().mutStrings()[1] = u"c";
    // The strings are first written as a cell of char rows, and one conversion at the end turns
    // the whole cell into a string array. The empty array takes the same way through {}.
    EXPECT_EQ(script(strings), "x = cell(1, 2);\nx{1} = 'ab';\nx{2} = 'c';\nx = convertCharsToStrings(x);\n");
    EXPECT_EQ(script(vxArray::stringArray({0, 0})), "x = {};\nx = convertCharsToStrings(x);\n");
}

TEST(StructWriter, WorkedExamples) {
    struct Case { const char* what; vxArray value; std::string expected; };
    // A row is indexed with one subscript and a matrix or column with two, separated by a comma
    // and a space, unlike the cells. A null field of the first element is written as [], because
    // that creates the field. In later elements null fields are left out, unless the last element
    // is null throughout: then its last field is written as [] to give the array its size. Without
    // fields, s(3) = struct does the same.
    const Case cases[] = {
        {"scalar", structOf({1, 1}, {"a", "b"}, {vxArray::scalar(1), vxArray::charRow(u"x")}),
         "s = struct;\ns.a = 1;\ns.b = 'x';\n"},
        {"row", structOf({1, 2}, {"a", "b"}, {vxArray::scalar(1), vxArray::scalar(2), vxArray::scalar(3), vxArray::scalar(4)}),
         "s = struct;\ns(1).a = 1;\ns(1).b = 2;\ns(2).a = 3;\ns(2).b = 4;\n"},
        {"matrix", structOf({2, 2}, {"a"}, {vxArray::scalar(1), vxArray::scalar(2), vxArray::scalar(3), vxArray::scalar(4)}),
         "s = struct;\ns(1, 1).a = 1;\ns(2, 1).a = 2;\ns(1, 2).a = 3;\ns(2, 2).a = 4;\n"},
        {"column", structOf({2, 1}, {"f"}, {vxArray::scalar(1), vxArray::scalar(2)}), "s = struct;\ns(1, 1).f = 1;\ns(2, 1).f = 2;\n"},
        {"nested", structOf({1, 1}, {"inner"}, {structOf({1, 1}, {"x"}, {vxArray::scalar(1)})}),
         "s = struct;\ns.inner = struct;\ns.inner.x = 1;\n"},
        {"no fields", vxArray::structArray({1, 1}, {}), "s = struct;\n"},
        {"row without fields", vxArray::structArray({1, 3}, {}), "s = struct;\ns(3) = struct;\n"},
        {"null field", vxArray::structArray({1, 1}, {"a"}), "s = struct;\ns.a = [];\n"},
        {"null field of a later element", structOf({1, 2}, {"a", "b"}, {vxArray::scalar(1), vxArray::scalar(2), vxArray(), vxArray::scalar(3)}),
         "s = struct;\ns(1).a = 1;\ns(1).b = 2;\ns(2).b = 3;\n"},
        {"last element all null", structOf({1, 2}, {"a", "b"}, {vxArray::scalar(1), vxArray::scalar(2)}),
         "s = struct;\ns(1).a = 1;\ns(1).b = 2;\ns(2).b = [];\n"},
        {"first element null", structOf({1, 2}, {"a"}, {vxArray(), vxArray::scalar(5)}), "s = struct;\ns(1).a = [];\ns(2).a = 5;\n"},
        {"empty with fields", vxArray::structArray({0, 0}, {"a", "b"}), "s = struct('a', {}, 'b', {});\n"},
        {"empty with one field", vxArray::structArray({0, 0}, {"f"}), "s = struct('f', {});\n"},
        {"empty without fields", vxArray::structArray({0, 0}, {}), "s = struct([]);\n"},
        {"cell field", structOf({1, 1}, {"c"}, {cellOf({1, 2}, {vxArray::scalar(1), vxArray()})}),
         "s = struct;\ns.c = cell(1, 2);\ns.c{1} = 1;\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(script(c.value, "s"), c.expected) << c.what;
}

// A field name that is not a valid name is never written as code: the variable goes to the
// KVD-file with the path and the name in the reason.
TEST(StructWriter, FieldNamesThatAreNotNamesGoToTheKvdFile) {
    // The part of the comment shared by the 1x1 cases; the path of the struct that holds the field
    // follows it.
    const char* reason = " % <1x1 struct> The value at '";
    struct Case { const char* what; vxArray value; std::string expected; };
    // The path names the struct and not the field, as in s.c{1}, and the comment keeps the size
    // and class of the whole variable. A line break or a direction override in the name becomes a
    // space, so the comment stays on its line. For the empty struct the first bad name is the one
    // reported, after "ok" has passed.
    const Case cases[] = {
        {"code in the name", structOf({1, 1}, {"a=1;delete('f');b"}, {vxArray::scalar(1)}),
         std::string("s = saveVarsKvd.s;") + reason + "s' has the name 'a=1;delete('f');b', which is not a valid name.\n"},
        {"a line break, kept out of the comment", structOf({1, 1}, {"a\nb = 2"}, {vxArray::scalar(1)}),
         std::string("s = saveVarsKvd.s;") + reason + "s' has the name 'a b = 2', which is not a valid name.\n"},
        {"nested, in a cell", structOf({1, 1}, {"c"}, {cellOf({1, 1}, {structOf({1, 1}, {"x y"}, {vxArray::scalar(1)})})}),
         std::string("s = saveVarsKvd.s;") + reason + "s.c{1}' has the name 'x y', which is not a valid name.\n"},
        {"empty struct", vxArray::structArray({0, 0}, {"ok", "not ok"}),
         "s = saveVarsKvd.s; % <0x0 struct> The value at 's' has the name 'not ok', which is not a valid name.\n"},
        {"bidirectional override kept out of the comment", structOf({1, 1}, {"a\xe2\x80\xae"}, {vxArray::scalar(1)}),
         std::string("s = saveVarsKvd.s;") + reason + "s' has the name 'a ', which is not a valid name.\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(script(c.value, "s"), c.expected) << c.what;
    // Covers an empty name, a wrong first character, keywords, a dot and a length of 64. The valid
    // names below hold the near misses: "endx" only begins with a keyword, and 63 characters is
    // the longest length allowed.
    const std::vector<std::string> invalid = {"", "1a", "_a", "for", "end", "a.b", std::string(64, 'a')};
    for (const std::string& name : invalid) EXPECT_FALSE(SaveVars::isValidName(name)) << name;
    const std::vector<std::string> valid = {"a", "a_1", "A9", "endx", std::string(63, 'a')};
    for (const std::string& name : valid) EXPECT_TRUE(SaveVars::isValidName(name)) << name;
    EXPECT_TRUE(SaveVars::isValidQualifiedName("pkg.sub.Cls"));
    // Every part between dots must be a name of its own, so an empty part at the start, in the
    // middle or at the end is refused.
    for (const char* name : {"pkg..Cls", ".Cls", "pkg.", "pkg.1Cls", ""}) EXPECT_FALSE(SaveVars::isValidQualifiedName(name)) << name;
}

TEST(StructWriter, EmptyStructFieldListWraps) {
    const vxArray settings =
        vxArray::structArray({0, 0}, {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"});
    const std::string line1 = "settings = struct('alpha', {}, 'beta', {}, 'gamma', {}, 'delta', {}, 'epsilon', {}, ...";
    // Confirms the length used in the wrap rule: the opening and four fields take 69 characters,
    // which is within 70. The fifth field takes the line to 84, and the three dots follow it.
    ASSERT_EQ(line1.size(), 87u);
    // Continuation lines are indented one more than the 18 characters of "settings = struct(".
    EXPECT_EQ(script(settings, "settings"), line1 + "\n" + std::string(19, ' ') + "'zeta', {}, 'eta', {}, 'theta', {});\n");
    // The last field crosses the width: no separator, and the closing on the continuation line.
    const vxArray four = vxArray::structArray({0, 0}, {"abcdefgh", "abcdefgi", "abcdefgj", "abcdefgk"});
    // The opening takes 11 characters and three fields with separators 48, which makes 59. The
    // last field adds 14 and passes the width, so the break comes before the closing bracket and
    // no comma may stand in front of it.
    EXPECT_EQ(script(four, "s"),
              "s = struct('abcdefgh', {}, 'abcdefgi', {}, 'abcdefgj', {}, 'abcdefgk', {}...\n" + std::string(12, ' ') +
                  ");\n");
}

TEST(StructWriter, NamesAndLevelsAreRestored) {
    const vxArray s = structOf({1, 2}, {"a"}, {vxArray::scalar(1), cellOf({1, 1}, {vxArray::scalar(2)})});
    // The second element starts again from o.p and not from o.p(1). The setting without creation
    // statements also holds for the nested cell, which gets no cell(1, 1) line.
    EXPECT_EQ(writeWithoutInstantiation(s, "o.p"),
              (std::vector<std::string>{"o.p(1).a = 1;", "o.p(2).a{1} = 2;"}));
}

TEST(NestingLimits, ExactlyTheLevelIsWrittenOneMoreIsRefused) {
    const Cut cut = defaultCutoffs();  // 20 levels
    const std::string deepCell = script(nestedCells(20), "c");
    // Searches for the innermost assignment alone, because the creation statements of the 20 cells
    // come before it.
    EXPECT_NE(deepCell.find(nestedPath("c", "{1}", 20) + " = 1;\n"), std::string::npos);
    // The path in the reason has 20 steps, because it names the 21st cell, the one that may not be
    // opened, and not the number inside it. The whole variable is refused, not just its inner
    // part.
    EXPECT_EQ(script(nestedCells(21), "c"),
              kvdLine("c", "1x1 cell", catalogue("SaveVarsTooManyLevels", {nestedPath("c", "{1}", 20)})));

    const std::string deepStruct = script(nestedStructs(20), "s");
    EXPECT_NE(deepStruct.find(nestedPath("s", ".a", 20) + " = 1;\n"), std::string::npos);
    EXPECT_EQ(script(nestedStructs(21), "s"),
              kvdLine("s", "1x1 struct", catalogue("SaveVarsTooManyLevels", {nestedPath("s", ".a", 20)})));

    // Cell and struct levels are counted apart: a cell in a struct in a cell is at cell level 1.
    Cut two = cut;
    // Three containers are nested here, more than either limit, so a common count would refuse the
    // value.
    two.maxCellLevel = 2;
    two.maxStructLevel = 1;
    const vxArray mixed = cellOf({1, 1}, {structOf({1, 1}, {"f"}, {cellOf({1, 1}, {vxArray::scalar(3)})})});
    EXPECT_EQ(script(mixed, "c", two), "c = cell(1, 1);\nc{1} = struct;\nc{1}.f = cell(1, 1);\nc{1}.f{1} = 3;\n");
}
