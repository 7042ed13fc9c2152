// Helpers shared by the built-in functions: argument checks, error raising, reading numbers and
// texts out of arrays, making results, and copying single elements of any class.
#pragma once

#include "refhost/core/Arguments.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kalvex::builtins {

// The shared helper layer (refhost/core/Arguments.hpp), also under qualified builtins:: names.
using kalvex::Args;
using kalvex::checkArgs;
using kalvex::checkNargout;
using kalvex::define;
using kalvex::fail;
using kalvex::isText;
using kalvex::kAnyOutputs;
using kalvex::requireText;
using kalvex::Results;
using kalvex::textOf;
using kalvex::utextOf;

// ---- texts ----------------------------------------------------------------------------------
// A cell array whose every element is a text.
bool isCellOfTexts(const vxArray& a);
vxArray charResult(const std::string& utf8);
vxArray charResult16(const std::u16string& text);
vxArray cellColumnOfTexts(const std::vector<std::string>& texts);
// Case-insensitive comparison of ASCII letters.
bool equalsIgnoreCase(const std::string& a, const std::string& b);

// ---- numbers --------------------------------------------------------------------------------
// Full numeric, logical and char arrays (sparse arrays are turned full by the callers).
bool isNumberLike(const vxArray& a);  // numeric, logical or char
double realAt(const vxArray& a, vxSize k);
double imagAt(const vxArray& a, vxSize k);  // 0 for real arrays
std::vector<double> realParts(const vxArray& a);
// A scalar number argument (numeric, logical or char).
double requireScalar(const std::string& fn, const vxArray& a, const std::string& what);
// A non-negative integer-valued scalar.
vxSize requireCount(const std::string& fn, const vxArray& a, const std::string& what);
bool isIntegerValued(double v);
// The value converted to an element of cls: integers round half away from zero and saturate,
// NaN becomes 0; single rounds to float; logical is v != 0; char rounds and saturates.
void storeElement(vxArray& a, vxSize k, double re, double im = 0.0);
// Exact 64-bit integer access for int64/uint64 arrays (others through double).
std::int64_t int64At(const vxArray& a, vxSize k);
std::uint64_t uint64At(const vxArray& a, vxSize k);

// ---- shapes ---------------------------------------------------------------------------------
// Sizes given as separate scalar arguments or as one size vector, as zeros, ones, cell, rand take
// them: none gives 1x1, one scalar n gives n x n. Negative sizes count as 0.
std::vector<vxSize> sizesFrom(const std::string& fn, const Args& args, std::size_t begin, std::size_t end);
std::string dimsText(const std::vector<vxSize>& dims, const char* sep = "x");

// ---- generic elements -----------------------------------------------------------------------
// An array of the same class, complexity, fields and class name as a, with the given dimensions
// and default contents (zeros, absent elements, empty strings).
vxArray emptyLike(const vxArray& a, std::vector<vxSize> dims);
// Copies element i of src to element j of dst; both full and of the same kind (see emptyLike).
void copyElement(const vxArray& src, vxSize i, vxArray& dst, vxSize j);
// Element k of a as a 1x1 array of its class (a struct element keeps its fields).
vxArray elementOf(const vxArray& a, vxSize k);

// ---- sparse ---------------------------------------------------------------------------------
vxArray sparseToFull(const vxArray& a);  // other arrays unchanged
// A full double (real or complex) or logical matrix to sparse; zeros are dropped.
vxArray fullToSparse(const vxArray& a);
vxSize storedCount(const vxArray& sparse);

// The truth of a condition: non-empty and every element nonzero.
bool truthOf(const vxArray& a);

}  // namespace kalvex::builtins
