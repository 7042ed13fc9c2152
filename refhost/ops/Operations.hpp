// Operations on host arrays that the interpreter and the built-in functions share: arithmetic,
// comparison, logic, concatenation, ranges, class conversion and indexing. Every function takes
// and returns values (vxArray handles are cheap, copy-on-write). Errors are raised as
// HostUserError with an identifier "KALVEX:<area>:<Name>" and a clear text that names the
// operation and the classes or sizes involved.
#pragma once

#include "refhost/core/Array.hpp"

#include <string>
#include <vector>

namespace kalvex::ops {

enum class BinaryOp {
    Add, Sub,            // + -
    MatMul, MatRightDiv, MatLeftDiv, MatPow,  // * / \ ^
    Times, RDivide, LDivide, Power,           // .* ./ .\ .^
    Eq, Ne, Lt, Le, Gt, Ge,                   // == ~= < <= > >=
    And, Or,                                  // & |  (element-wise)
};

enum class UnaryOp { Negate, Plus, Not, Transpose, CTranspose };  // - + ~ .' '

// Element-wise operations use implicit expansion (dimensions must agree or be 1). Class
// rules: an integer with a double (or logical/char) gives the integer class, computed in double
// and then rounded and saturated; two different integer classes are an error; single with
// double gives single; logical and char act as double. Comparisons and logic give logical.
// Complex double and single are supported; an arithmetic result whose imaginary parts are all
// zero becomes real. Sparse operands may be turned full first, except that sparse with sparse
// or sparse with scalar arithmetic keeps the result sparse where the host would.
vxArray binary(BinaryOp op, const vxArray& a, const vxArray& b);
// The operator as it is written in code ("+", ".*", "~=").
const char* operatorText(BinaryOp op);
vxArray unary(UnaryOp op, const vxArray& a);  // -0 is negative zero; ~ needs real numbers

// a:b and a:step:b (double unless an operand is integer or single).
vxArray range(const vxArray& start, const vxArray& step, const vxArray& stop);
vxArray range(const vxArray& start, const vxArray& stop);

// A range without its elements, for a loop that takes them one at a time: its class, how many
// elements it has, and element k (0-based) as a 1x1 array holding exactly what element k of
// the range made by range() holds. The operands are checked as range() checks them.
class RangeElements {
public:
    RangeElements(const vxArray& start, const vxArray* step, const vxArray& stop);
    vxSize count() const { return count_; }
    vxArray element(vxSize k) const;
    vxArray whole() const { return elements(0, count_); }

private:
    vxArray elements(vxSize first, vxSize n) const;  // a 1-by-n row of elements first ...
    vxClassID cls_ = vxDOUBLE_CLASS;
    vxSize count_ = 0;
    long double start_ = 0, step_ = 1;
};

// Concatenation with the host's class rules (char with numbers gives char; integer wins over
// double; cell with non-cell wraps the non-cell; struct arrays need the same fields, in any
// order, and keep the first operand's order; string with char gives string). Empty 0x0
// operands are skipped. dim is 1-based.
vxArray horzcat(const std::vector<vxArray>& parts);
vxArray vertcat(const std::vector<vxArray>& parts);
vxArray cat(std::size_t dim, const std::vector<vxArray>& parts);

// Class conversion as by double(), single(), int8() ... uint64(), logical(), char(): integers
// round half away from zero and saturate, NaN becomes 0; logical() refuses NaN; complex to
// integer keeps both parts; sparse stays sparse for double and logical.
vxArray convert(const vxArray& a, vxClassID to);
vxArray toFull(const vxArray& a);  // full() of a sparse array; other arrays unchanged
vxArray toSparse(const vxArray& a);  // sparse() of a 2-D numeric or logical array (other numeric classes become double)

// The truth of an if/while condition: non-empty and every element nonzero (real part).
bool isTrue(const vxArray& a);

// ---- indexing -------------------------------------------------------------------------------
// One index argument of () or {}: a colon, or an array of positions (1-based, double or any
// numeric class holding integers), or a logical mask. `end` is resolved by the caller (see
// endValue) before the index is built.
struct Index {
    bool colon = false;
    vxArray value;
    static Index all() { return Index{true, vxArray()}; }
    static Index of(vxArray v) { return Index{false, std::move(v)}; }
};
using IndexList = std::vector<Index>;

// The value of `end` at position k (0-based) of n index arguments of a.
vxSize endValue(const vxArray& a, std::size_t k, std::size_t n);

// a(idx...) for every class (cell gives a cell, struct a struct array, string a string array).
vxArray parenIndex(const vxArray& a, const IndexList& idx);
// a(idx...) = rhs. A null a is an undefined variable. Grows the array as needed, filling new
// numeric elements with 0, char with char(0), logical with false, cell elements and struct
// values as absent, strings with missing... (the host fills new string elements with missing).
// rhs must have as many elements as the selection, or be a scalar; a slice whose shape differs
// from the selection only by singleton dimensions is accepted. Class rules as for
// concatenation (an integer target stays integer; double target with integer rhs becomes
// the integer class; assigning into a double array a struct or cell is an error unless a is
// null or 0x0 []). Struct arrays: a rhs struct with other fields adds the missing fields.
// A 0x0 double rhs on a defined a deletes, as parenDelete.
vxArray parenAssign(const vxArray& a, const IndexList& idx, const vxArray& rhs);
// The same change made to a itself, in place when a holds the only reference to its data (the
// interpreter passes the variable itself so that x(k) = v in a loop does not copy x). On an
// error a is left as it was.
void parenAssignInPlace(vxArray& a, const IndexList& idx, const vxArray& rhs);
// a(idx...) = [] : deletion; at most one index argument may select less than the whole extent.
vxArray parenDelete(const vxArray& a, const IndexList& idx);

// c{idx...}: the selected elements in order (a comma-separated list); absent elements read
// as 0x0 double [].
std::vector<vxArray> braceIndex(const vxArray& c, const IndexList& idx);
// c{idx...} = rhs (one element selected). A null c creates a cell; growth fills with absent.
vxArray braceAssign(const vxArray& c, const IndexList& idx, const vxArray& rhs);
void braceAssignInPlace(vxArray& c, const IndexList& idx, const vxArray& rhs);  // as parenAssignInPlace

// s.name for every element of a struct array (a comma-separated list); absent values read as
// []. Error when the field does not exist or s is not a struct.
std::vector<vxArray> getField(const vxArray& s, const std::string& name);
// s.name = rhs for a scalar (or null, or 0x0 []) s; adds the field when it is new.
vxArray setField(const vxArray& s, const std::string& name, const vxArray& rhs);
void setFieldInPlace(vxArray& s, const std::string& name, const vxArray& rhs);  // as parenAssignInPlace
// s(i).name = rhs or s(i,j).name = rhs for a struct array s and one element given by positive
// integer scalars, made in s itself: no copy of the array, and a row or column that the element
// lies beyond grows at its end (new elements hold absent values; a new field is added). False,
// with s unchanged, when the assignment is not of this form.
bool structElementFieldAssignInPlace(vxArray& s, const IndexList& idx, const std::string& name, const vxArray& rhs);

// Up to four subscripts that are each one positive whole number (1-based), as number literals
// give them: the assignments below take them without making index arrays.
struct Positions {
    static constexpr std::size_t kMax = 4;
    std::size_t count = 0;
    vxSize at[kMax] = {};
};
// The position of a real double that is a positive whole number no greater than 9e15, else 0.
vxSize positionOf(double v);
// The forms above with positions. Each returns false, with the array unchanged, where the
// IndexList form would go its general way: the caller then makes the index arrays and calls it.
// a(i, ...) = v within the bounds, v a scalar of a's class (a cell takes a 1x1 cell).
bool elementAssignInPlace(vxArray& a, const Positions& at, const vxArray& rhs);
// c{i, ...} = v within the bounds of a cell c.
bool cellElementAssignInPlace(vxArray& c, const Positions& at, const vxArray& rhs);
bool structElementFieldAssignInPlace(vxArray& s, const Positions& at, const std::string& name, const vxArray& rhs);

}  // namespace kalvex::ops
