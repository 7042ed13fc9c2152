// Number texts: one real or complex element of a numeric array as a literal of the host
// language, and the scans that choose how a complex array is written.
#pragma once

#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

#include <cstddef>
#include <string>

namespace SaveVars {

// The element classes, told apart by their class name.
enum class NumericKind { Double, Single, Int8, Int16, Int32, UInt8, UInt16, UInt32, Int64, UInt64, Unknown };

// The kind of an exact (case-sensitive) class name.
NumericKind numericKindOf(const char* className);
// True for "int64" and "uint64", compared without regard to case.
bool is64BitClass(const char* className);
// True when a value of this class is written inside className( ... ): every class but double
// and the 64-bit classes, whose elements carry their class themselves.
bool needsClassWrapper(const char* className);

// Writes the text of element `index` of `data` (counted in elements of the kind) into buf,
// which has room for kNumberBufferSize characters; returns the length.
constexpr std::size_t kNumberBufferSize = 80;
std::size_t formatNumber(char* buf, const void* data, vxSize index, NumericKind kind);
// Appends the a + bi text of a complex element: the real part is element `index` of re and the
// imaginary part element `index` of im, each counted in complex elements (two numbers).
void appendComplexText(std::string& out, const void* re, const void* im, vxSize index, NumericKind kind,
                       const char* className);

std::string numberToText(const void* data, vxSize index, const char* className);
std::string complexToText(const void* re, const void* im, vxSize index, const char* className);
// Appends "complex(re,im)" for element `index` of the array; with wrap each part is written
// inside its class name. The imaginary part is left out when it is 0.
void writeComplexScalar(StatementStream& stmt, const vxArray* a, vxSize index, const char* className, bool wrap);

// True when a complex array must be written with complex(...): any class but double, or a
// double array with some part that is zero, infinite or NaN.
bool needsComplexForm(const vxArray* a, vxSize n, const char* className);

struct ImaginaryScan {
    bool allImagZero = true;
    bool someImagMinusZero = false;
    // The imaginary part has to be written.
    bool imagNeeded() const { return !allImagZero || someImagMinusZero; }
};
ImaginaryScan scanImaginaryParts(const vxArray* a);

// The value of a stored number as a double (real part when index counts numbers of a complex array).
double numberAsDouble(const void* data, vxSize index, NumericKind kind);

}  // namespace SaveVars
