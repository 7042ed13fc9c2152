// size, class, isa, isequal/isequaln, the is* tests and struct field queries.
#include "Helpers.hpp"

#include <cmath>
#include <limits>

using namespace bt;

namespace {

// Demands a logical scalar, so a double 1 or a logical array counts as false. The element count is
// tested before the first byte is read, which keeps empty arrays out of bounds trouble.
bool truth(const vxArray& a) { return a.classID() == vxLOGICAL_CLASS && a.numel() == 1 && a.data().bytes[0] == 1; }

// Works in two passes because the struct is created with its complete list of names, and values
// are then set by position. Taking a vector of pairs instead of a map keeps the fields in the
// order written, which the field order tests below rely on.
vxArray record(const std::vector<std::pair<std::string, vxArray>>& fields) {
    std::vector<std::string> names;
    for (const auto& f : fields) names.push_back(f.first);
    vxArray s = vxArray::structArray({1, 1}, names);
    for (std::size_t i = 0; i < fields.size(); ++i) s.setFieldAt(0, static_cast<int>(i), fields[i].second);
    return s;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(Predicates, SizeForms) {
    vxArray a = vxArray::numeric(vxDOUBLE_CLASS, {2, 3, 4});
    EXPECT_SAME(call("size", {a}), row({2, 3, 4}));
    EXPECT_SAME(call("size", {a, num(2)}), num(3));
    // A dimension past the last one has size 1, not an error.
    EXPECT_SAME(call("size", {a, num(5)}), num(1));
    // Sizes come back in the order asked for: dimension 3 is 4, then dimension 1 is 2.
    EXPECT_SAME(call("size", {a, row({3, 1})}), row({4, 2}));
    // [m, n] = size(a): the last output takes the product of the remaining dimensions.
    auto two = callN("size", {a}, 2);
    EXPECT_SAME(two[0], num(2));
    // The second output folds the rest together: 3 * 4 = 12.
    EXPECT_SAME(two[1], num(12));
    auto four = callN("size", {a}, 4);
    // With more outputs than dimensions nothing is folded, and the extra output is 1.
    EXPECT_SAME(four[3], num(1));
    EXPECT_SAME(call("size", {vxArray::cell({0, 3})}), row({0, 3}));
    // Dimensions count from 1, so 0 is refused while 5 was accepted above.
    EXPECT_EQ(errorId("size", {a, num(0)}), "KALVEX:size:InvalidDimension");
    EXPECT_SAME(call("numel", {a}), num(24));
    EXPECT_SAME(call("ndims", {a}), num(3));
    EXPECT_SAME(call("length", {a}), num(4));
    // The length is the largest dimension, except that an empty array has length 0 and not 5.
    EXPECT_SAME(call("length", {vxArray::numeric(vxDOUBLE_CLASS, {0, 5})}), num(0));
}

TEST(Predicates, ClassAndIsa) {
    EXPECT_SAME(call("class", {num(1)}), str("double"));
    EXPECT_SAME(call("class", {vxArray::cell({1, 1})}), str("cell"));
    EXPECT_SAME(call("class", {sstr(u"a")}), str("string"));
    // Sparse is a way of storing values and not a class, so the class of the elements is reported.
    EXPECT_SAME(call("class", {call("sparse", {lg({1, 1}, {1})})}), str("logical"));
    struct Case {
        vxArray value;
        const char* name;
        bool expected;
    };
    // Besides exact class names, isa takes group names: "float" covers double and single,
    // "integer" the integer classes, and "numeric" both. Logical and char belong to none of these,
    // although they can be used in arithmetic.
    std::vector<Case> cases = {
        {num(1), "numeric", true},  {num(1), "float", true},    {num(1), "integer", false},
        {typed<std::int8_t>(vxINT8_CLASS, {1, 1}, {1}), "integer", true},
        {typed<std::int8_t>(vxINT8_CLASS, {1, 1}, {1}), "numeric", true},
        {typed<float>(vxSINGLE_CLASS, {1, 1}, {1}), "float", true},
        {lg({1, 1}, {1}), "numeric", false}, {str("a"), "numeric", false}, {str("a"), "char", true},
        {vxArray::structArray({1, 1}, {}), "struct", true}, {num(1), "single", false},
    };
    for (const auto& c : cases) EXPECT_EQ(truth(call("isa", {c.value, str(c.name)})), c.expected) << describe(c.value) << " " << c.name;
}

TEST(Predicates, IsequalValues) {
    // The second element is deliberately never set. It has to compare equal to [] but not to 0, as
    // two rows of the table check.
    vxArray absentLast = vxArray::cell({1, 2});
    absentLast.setCell(0, num(1));
    struct Case {
        const char* what;
        vxArray a, b;
        bool equal, equalN;
    };
    // The last two columns are the answers of isequal and isequaln, which differ just in the two
    // NaN rows. Class is mostly ignored when values match, yet a 0x0 cell isn't equal to a 0x0
    // double, while a 0x0 char is. The int64 row needs an integer comparison: 2^60 + 1 and 2^60
    // become the same number once rounded to double.
    std::vector<Case> cases = {
        {"double and int8 of the same value", num(3), typed<std::int8_t>(vxINT8_CLASS, {1, 1}, {3}), true, true},
        {"logical and double", lg({1, 2}, {1, 0}), row({1, 0}), true, true},
        {"char and its codes", str("A"), num(65), true, true},
        {"sizes differ", row({1, 2}), col({1, 2}), false, false},
        {"NaN", num(kNaN), num(kNaN), false, true},
        {"complex with zero imaginary part and real", vxArray::complexScalar(2, 0), num(2), true, true},
        {"sparse and full", call("sparse", {row({0, 4})}), row({0, 4}), true, true},
        {"absent cell element equals []", absentLast, cellOf({1, 2}, {num(1), empty()}), true, true},
        {"absent cell element and 0", absentLast, cellOf({1, 2}, {num(1), num(0)}), false, false},
        {"struct field order does not matter", record({{"a", num(1)}, {"b", str("x")}}),
         record({{"b", str("x")}, {"a", num(1)}}), true, true},
        {"struct field sets differ", record({{"a", num(1)}}), record({{"a", num(1)}, {"b", num(2)}}), false, false},
        {"absent struct value equals []", vxArray::structArray({1, 1}, {"a"}), record({{"a", empty()}}), true, true},
        {"nested cells with NaN", cellOf({1, 1}, {cellOf({1, 1}, {num(kNaN)})}), cellOf({1, 1}, {cellOf({1, 1}, {num(kNaN)})}),
         false, true},
        {"string and char", sstr(u"ab"), str("ab"), true, true},
        {"cell and double", vxArray::cell({0, 0}), empty(), false, false},
        {"empty char and []", vxArray::chars({0, 0}), empty(), true, true},
        {"int64 beyond double precision", typed<std::int64_t>(vxINT64_CLASS, {1, 1}, {(1LL << 60) + 1}),
         typed<std::int64_t>(vxINT64_CLASS, {1, 1}, {1LL << 60}), false, false},
        {"named function handles", vxArray::functionHandle("@sin"), vxArray::functionHandle("@sin"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both functions run on the same pair, so a change to the shared comparison rules shows up
        // in both answers.
        EXPECT_EQ(truth(call("isequal", {c.a, c.b})), c.equal);
        EXPECT_EQ(truth(call("isequaln", {c.a, c.b})), c.equalN);
    }
    // Any number of arguments.
    EXPECT_TRUE(truth(call("isequal", {num(1), num(1), typed<std::uint8_t>(vxUINT8_CLASS, {1, 1}, {1})})));
    // The difference sits in the last argument, so comparing just the first two would miss it.
    EXPECT_FALSE(truth(call("isequal", {num(1), num(1), num(2)})));
    // A single argument leaves nothing to compare with and is an error, not a trivial true.
    EXPECT_EQ(errorId("isequal", {num(1)}), "KALVEX:isequal:NotEnoughInputs");
}

TEST(Predicates, Tests) {
    struct Case {
        const char* fn;
        vxArray value;
        bool expected;
    };
    // Several rows mark a boundary. A complex scalar with imaginary part 0 isn't real here, though
    // isequal treats it as equal to the real number. A 1x1 value is a vector but a 0x0 one isn't,
    // while 0x0 does count as a matrix and 2x2x2 doesn't. A name of 64 characters is too long, and
    // "end" is refused because it is a reserved word.
    std::vector<Case> cases = {
        {"isempty", vxArray::cell({0, 3}), true},  {"isempty", num(0), false},
        {"isreal", vxArray::complexScalar(1, 0), false}, {"isreal", num(1), true},
        {"issparse", call("sparse", {num(1)}), true}, {"iscell", vxArray::cell({1, 1}), true},
        {"isstruct", vxArray::structArray({0, 0}, {}), true}, {"ischar", str("a"), true},
        {"isstring", sstr(u"a"), true}, {"ischar", sstr(u"a"), false}, {"islogical", lg({1, 1}, {0}), true},
        {"isnumeric", lg({1, 1}, {0}), false}, {"isnumeric", typed<std::int8_t>(vxINT8_CLASS, {1, 1}, {0}), true},
        {"isrow", row({1, 2}), true},             {"isrow", col({1, 2}), false},
        {"iscolumn", col({1, 2}), true},          {"isvector", num(1), true},
        {"isvector", empty(), false},             {"isscalar", row({1, 2}), false},
        {"ismatrix", vxArray::numeric(vxDOUBLE_CLASS, {2, 2, 2}), false}, {"ismatrix", empty(), true},
        {"isvarname", str("a_1"), true},          {"isvarname", str("1a"), false},
        {"isvarname", str("end"), false},         {"isvarname", str(std::string(64, 'a')), false},
    };
    // The message carries the function and the value, since rows have no label of their own.
    for (const auto& c : cases) EXPECT_EQ(truth(call(c.fn, {c.value})), c.expected) << c.fn << " " << describe(c.value);
}

TEST(Predicates, Fields) {
    // The names are out of alphabetical order on purpose, so that a sorted result from fieldnames
    // would be noticed.
    vxArray s = record({{"b", num(1)}, {"a", num(2)}, {"c", num(3)}});
    EXPECT_TRUE(truth(call("isfield", {s, str("a")})));
    // A value that isn't a struct gives false, not an error.
    EXPECT_FALSE(truth(call("isfield", {num(1), str("a")})));
    // A cell of names gives one flag per element in the cell's shape. The number in it can't be a
    // name and counts as false.
    EXPECT_SAME(call("isfield", {s, cellOf({1, 3}, {str("c"), str("z"), num(1)})}), lg({1, 3}, {1, 0, 0}));
    EXPECT_SAME(call("fieldnames", {s}), cellOf({3, 1}, {str("b"), str("a"), str("c")}));
    // Without fields the result is still a column, 0x1 and not 0x0.
    EXPECT_SAME(call("fieldnames", {vxArray::structArray({1, 1}, {})}), vxArray::cell({0, 1}));
    EXPECT_SAME(call("rmfield", {s, str("a")}), record({{"b", num(1)}, {"c", num(3)}}));
    // Names may come in another order than the fields. The same s is used again and field "a" is
    // expected in the result, so the call above must have left the caller's struct unchanged.
    EXPECT_SAME(call("rmfield", {s, cellOf({1, 2}, {str("c"), str("b")})}), record({{"a", num(2)}}));
    // Removing a field that doesn't exist is an error and not a silent no-op.
    EXPECT_EQ(errorId("rmfield", {s, str("z")}), "KALVEX:rmfield:NoSuchField");
    // Unlike isfield, fieldnames refuses a value that isn't a struct.
    EXPECT_EQ(errorId("fieldnames", {num(1)}), "KALVEX:fieldnames:InvalidInput");
}
