// Shared helpers of the array operations: errors, typed dispatch over element storage, element
// conversion with rounding and saturation, and class-independent element moves.
#pragma once

#include "host/messages.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/ops/Operations.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kalvex::ops::detail {

using Dims = std::vector<vxSize>;

[[noreturn]] void fail(const std::string& name, const std::string& text);  // KALVEX:ops:<name>
std::string dimsText(const Dims& d);   // "2x3x4"
std::string classText(const vxArray& a);  // class name for messages ("double", "cell", ...)

// ---- element storage ------------------------------------------------------------------------
// Logical data is stored as uint8_t, char data as uint16_t (UTF-16 units).
template <class T> struct Tag { using type = T; };

template <class F> decltype(auto) visitStorage(vxClassID cls, F&& f) {
    switch (cls) {
    case vxDOUBLE_CLASS: return f(Tag<double>{});
    case vxSINGLE_CLASS: return f(Tag<float>{});
    case vxINT8_CLASS: return f(Tag<std::int8_t>{});
    case vxUINT8_CLASS: case vxLOGICAL_CLASS: return f(Tag<std::uint8_t>{});
    case vxINT16_CLASS: return f(Tag<std::int16_t>{});
    case vxUINT16_CLASS: case vxCHAR_CLASS: return f(Tag<std::uint16_t>{});
    case vxINT32_CLASS: return f(Tag<std::int32_t>{});
    case vxUINT32_CLASS: return f(Tag<std::uint32_t>{});
    case vxINT64_CLASS: return f(Tag<std::int64_t>{});
    case vxUINT64_CLASS: return f(Tag<std::uint64_t>{});
    default: fail("UnsupportedClass", std::string("Values of class '") + classNameOf(cls) + "' hold no numbers.");
    }
}

inline bool isNumberLike(vxClassID c) { return isNumericClass(c) || c == vxLOGICAL_CLASS || c == vxCHAR_CLASS; }
inline bool is64(vxClassID c) { return c == vxINT64_CLASS || c == vxUINT64_CLASS; }

// Element conversion: to floating point by a cast; to an integer by rounding half away from
// zero and saturating, NaN giving 0; between integers by saturation.
template <class To, class From> inline To cvt(From v) {
    if constexpr (std::is_same_v<To, From>) {
        return v;
    } else if constexpr (std::is_floating_point_v<To>) {
        return static_cast<To>(v);
    } else if constexpr (std::is_floating_point_v<From>) {
        long double x = static_cast<long double>(v);
        if (std::isnan(x)) return 0;
        x = std::round(x);
        constexpr long double hi = static_cast<long double>(std::numeric_limits<To>::max()) + 1.0L;
        constexpr long double lo = static_cast<long double>(std::numeric_limits<To>::min());
        if (x >= hi) return std::numeric_limits<To>::max();
        if (x <= lo) return std::numeric_limits<To>::min();
        return static_cast<To>(x);
    } else {
        if (std::cmp_less(v, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
        if (std::cmp_greater(v, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
        return static_cast<To>(v);
    }
}

// Converts the numeric, logical or char data of a full array to class `to` (complexity kept
// unless dropImag). Logical targets refuse NaN; complex values cannot become logical.
vxArray convertFull(const vxArray& a, vxClassID to, bool dropImag = false);
// The same array with a zero imaginary part added (full numeric arrays).
vxArray makeComplex(const vxArray& a);

// ---- class-independent element moves ---------------------------------------------------------
// A blank array of the class of `like` (same complexity, fields, object class) with dims, filled
// with the host's fill value: 0, char(0), false, absent cell elements and struct values,
// <missing> strings, empty object slots.
vxArray blankLike(const vxArray& like, const Dims& dims);
// dst[dstOff + i] = src[offsets[i]] for every i (elements in the unit of the class).
void gather(const ArrayData& src, const std::vector<vxSize>& offsets, ArrayData& dst);
// dst[offsets[i]] = src[i] (or src[0] for every i when src holds one element).
void scatter(const ArrayData& src, const std::vector<vxSize>& offsets, ArrayData& dst);
// dst elements [dstOff, dstOff+n) = src elements [srcOff, srcOff+n); same storage kind.
void copyRun(const ArrayData& src, vxSize srcOff, ArrayData& dst, vxSize dstOff, vxSize n);
// A new array of dims (all at least as large as a's, padded) holding a's elements at their
// subscripts; the rest filled as blankLike.
vxArray grow(const vxArray& a, const Dims& dims);
// Grows a in place when its elements stay where they are (only the last dimension that changes
// grows, and no dimension after it is above 1), so that appending element by element costs
// amortised constant time; false, with a unchanged, when the growth moves elements.
bool growAtTheEnd(vxArray& a, const Dims& dims);

// Source offsets of a 2-D transpose / of a permutation of the dimensions.
vxArray transpose2(const vxArray& a, bool conjugate);

// ---- sparse ---------------------------------------------------------------------------------
vxArray sparseToFull(const vxArray& a);
vxArray fullToSparse(const vxArray& a);  // double or logical (complex allowed)
void checkFullSize(const vxArray& sparse);  // refuses to expand a huge sparse array

}  // namespace kalvex::ops::detail

namespace kalvex::ops {
// Text of a number as string() gives it; conversion of any value to a string array.
std::u16string numberText(double v);
vxArray toStringArray(const vxArray& a);
}  // namespace kalvex::ops
