// The helpers of the built-in functions: texts, numbers, shapes, elements of any class, sparse
// conversion and value equality.
#include "refhost/builtins/Common.hpp"

#include "host/messages.hpp"
#include "refhost/ops/Operations.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kalvex::builtins {

// ---- texts ------------------------------------------------------------------------------------

bool isCellOfTexts(const vxArray& a) {
    // An empty cell passes, since no element contradicts the test; a null element fails it.
    if (a.isNull() || a.classID() != vxCELL_CLASS) return false;
    for (vxSize k = 0; k < a.numel(); ++k) {
        const vxArray& e = a.cellAt(k);
        if (e.isNull() || e.classID() != vxCHAR_CLASS || !isText(e)) return false;
    }
    return true;
}

vxArray charResult(const std::string& utf8) { return vxArray::charRowUtf8(utf8); }
vxArray charResult16(const std::u16string& text) { return vxArray::charRow(text); }

vxArray cellColumnOfTexts(const std::vector<std::string>& texts) {
    // The result is a column, 0-by-1 when there are no texts.
    vxArray c = vxArray::cell({texts.size(), 1});
    for (std::size_t i = 0; i < texts.size(); ++i) c.setCell(i, charResult(texts[i]));
    return c;
}

// Folds only the ASCII letters A to Z. Other bytes of a UTF-8 text must match exactly, so accented
// letters that differ in case compare unequal. The length test counts bytes.
bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// ---- numbers ----------------------------------------------------------------------------------

bool isNumberLike(const vxArray& a) {
    if (a.isNull()) return false;
    vxClassID c = a.classID();
    return isNumericClass(c) || c == vxLOGICAL_CLASS || c == vxCHAR_CLASS;
}

// Reads one stored part as double. Complex data is interleaved, so the imaginary part of element 3
// is at index 3 * 2 + 1 = 7. The index addresses the stored bytes directly, so callers that want
// positions in a sparse array must make it full first. Classes without numeric data give 0.
static double partAt(const vxArray& a, vxSize k, int part) {
    const ArrayData& d = a.data();
    std::size_t step = d.complex ? 2 : 1;
    if (!d.complex && part == 1) return 0.0;
    std::size_t i = k * step + static_cast<std::size_t>(part);
    const std::uint8_t* p = d.bytes.data();
    switch (d.cls) {
    case vxDOUBLE_CLASS: { double v; std::memcpy(&v, p + 8 * i, 8); return v; }
    case vxSINGLE_CLASS: { float v; std::memcpy(&v, p + 4 * i, 4); return v; }
    case vxINT8_CLASS: return static_cast<std::int8_t>(p[i]);
    case vxUINT8_CLASS: case vxLOGICAL_CLASS: return p[i];
    case vxINT16_CLASS: { std::int16_t v; std::memcpy(&v, p + 2 * i, 2); return v; }
    case vxUINT16_CLASS: case vxCHAR_CLASS: { std::uint16_t v; std::memcpy(&v, p + 2 * i, 2); return v; }
    case vxINT32_CLASS: { std::int32_t v; std::memcpy(&v, p + 4 * i, 4); return v; }
    case vxUINT32_CLASS: { std::uint32_t v; std::memcpy(&v, p + 4 * i, 4); return v; }
    // A double holds integers exactly only up to 2^53, so larger 64-bit values are rounded here
    // and below; int64At and uint64At read them exactly.
    case vxINT64_CLASS: { std::int64_t v; std::memcpy(&v, p + 8 * i, 8); return static_cast<double>(v); }
    case vxUINT64_CLASS: { std::uint64_t v; std::memcpy(&v, p + 8 * i, 8); return static_cast<double>(v); }
    default: return 0.0;
    }
}

double realAt(const vxArray& a, vxSize k) { return partAt(a, k, 0); }
double imagAt(const vxArray& a, vxSize k) { return partAt(a, k, 1); }

// The full form makes k a position in the array rather than an index of stored entries. Imaginary
// parts are left out.
std::vector<double> realParts(const vxArray& a) {
    vxArray f = sparseToFull(a);
    std::vector<double> out(f.numel());
    for (vxSize k = 0; k < out.size(); ++k) out[k] = realAt(f, k);
    return out;
}

// The class test comes first, so a null array is refused before its element count is asked for. A
// single character passes and yields its code, such as 97 for 'a'.
double requireScalar(const std::string& fn, const vxArray& a, const std::string& what) {
    if (!isNumberLike(a) || a.numel() != 1) fail(fn, "NotScalar", what + " must be a numeric scalar.");
    return realAt(sparseToFull(a), 0);
}

vxSize requireCount(const std::string& fn, const vxArray& a, const std::string& what) {
    double v = requireScalar(fn, a, what);
    // Written as !(v >= 0) rather than v < 0 so that NaN is refused as well.
    if (!(v >= 0) || !isIntegerValued(v)) fail(fn, "NotCount", what + " must be a non-negative integer.");
    return static_cast<vxSize>(v);
}

bool isIntegerValued(double v) { return std::isfinite(v) && v == std::trunc(v); }

// Rounds and clamps before the cast, because casting an out-of-range double to an integer is
// undefined. For int8, 127.6 rounds to 128 and gives 127, and -2.5 gives -3; for uint8, -3 gives
// 0. The >= matters for 64-bit types: their maximum becomes the next power of two as a double, a
// value that must not reach the cast.
template <class T> static T saturate(double v) {
    if (std::isnan(v)) return 0;
    double r = std::round(v);  // half away from zero
    if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(r);
}

template <class T> static void put(std::uint8_t* p, std::size_t i, T v) { std::memcpy(p + sizeof(T) * i, &v, sizeof(T)); }

// The index counts stored parts, not elements, so callers double it for complex data. Integer
// classes saturate, and logical stores 1 for anything but zero, NaN included.
static void storePart(ArrayData& d, std::size_t i, double v) {
    std::uint8_t* p = d.bytes.data();
    switch (d.cls) {
    case vxDOUBLE_CLASS: put<double>(p, i, v); break;
    case vxSINGLE_CLASS: put<float>(p, i, static_cast<float>(v)); break;
    case vxINT8_CLASS: put<std::int8_t>(p, i, saturate<std::int8_t>(v)); break;
    case vxUINT8_CLASS: put<std::uint8_t>(p, i, saturate<std::uint8_t>(v)); break;
    case vxINT16_CLASS: put<std::int16_t>(p, i, saturate<std::int16_t>(v)); break;
    case vxUINT16_CLASS: case vxCHAR_CLASS: put<std::uint16_t>(p, i, saturate<std::uint16_t>(v)); break;
    case vxINT32_CLASS: put<std::int32_t>(p, i, saturate<std::int32_t>(v)); break;
    case vxUINT32_CLASS: put<std::uint32_t>(p, i, saturate<std::uint32_t>(v)); break;
    case vxINT64_CLASS: put<std::int64_t>(p, i, saturate<std::int64_t>(v)); break;
    case vxUINT64_CLASS: put<std::uint64_t>(p, i, saturate<std::uint64_t>(v)); break;
    case vxLOGICAL_CLASS: p[i] = (v != 0) ? 1 : 0; break;
    default: break;
    }
}

// The imaginary value is dropped when the array is real; the array is not made complex for it.
void storeElement(vxArray& a, vxSize k, double re, double im) {
    ArrayData& d = a.mut();
    if (d.complex) {
        storePart(d, 2 * k, re);
        storePart(d, 2 * k + 1, im);
    } else {
        storePart(d, k, re);
    }
}

// Reads 64-bit classes without passing through double, which would turn 2^53 + 1 into 2^53. An
// unsigned value above the signed maximum is clamped to it. The calls between this method and
// uint64At cannot loop, as each hands over only the class the other reads directly. For complex
// data the real part is taken.
std::int64_t int64At(const vxArray& a, vxSize k) {
    if (a.classID() == vxINT64_CLASS) {
        std::int64_t v;
        std::memcpy(&v, a.data().bytes.data() + 8 * k * (a.isComplex() ? 2 : 1), 8);
        return v;
    }
    if (a.classID() == vxUINT64_CLASS) {
        std::uint64_t u = uint64At(a, k);
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    return saturate<std::int64_t>(realAt(a, k));
}

std::uint64_t uint64At(const vxArray& a, vxSize k) {
    if (a.classID() == vxUINT64_CLASS) {
        std::uint64_t v;
        std::memcpy(&v, a.data().bytes.data() + 8 * k * (a.isComplex() ? 2 : 1), 8);
        return v;
    }
    if (a.classID() == vxINT64_CLASS) {
        std::int64_t s = int64At(a, k);
        // Negative values clamp to 0, matching what saturate does for the other classes.
        return s < 0 ? 0 : static_cast<std::uint64_t>(s);
    }
    return saturate<std::uint64_t>(realAt(a, k));
}

// ---- shapes -----------------------------------------------------------------------------------

static vxSize sizeValue(const std::string& fn, double v) {
    // NaN and infinity are tested first to get their own messages; infinity equals its own
    // truncation and would otherwise pass the integer test. A negative size counts as 0.
    if (std::isnan(v)) fail(fn, "NaNSize", "a size must not be NaN.");
    if (std::isinf(v)) fail(fn, "InfiniteSize", "a size must be finite.");
    if (v != std::trunc(v)) fail(fn, "NonIntegerSize", "a size must be an integer.");
    return v < 0 ? 0 : static_cast<vxSize>(v);
}

// Reads the arguments in the half-open range from begin to end. No argument means 1-by-1, one
// scalar n means n-by-n, one row vector such as [2 3 4] lists all the sizes, and several arguments
// give one size each.
std::vector<vxSize> sizesFrom(const std::string& fn, const Args& args, std::size_t begin, std::size_t end) {
    if (begin >= end) return {1, 1};
    for (std::size_t i = begin; i < end; ++i)
        if (!isNumberLike(args[i]) || args[i].isComplex())
            fail(fn, "InvalidSize", "size arguments must be real numbers.");
    if (end - begin == 1) {
        std::vector<double> v = realParts(args[begin]);
        if (v.size() == 1) {
            vxSize n = sizeValue(fn, v[0]);
            return {n, n};
        }
        // An empty size vector is accepted as 0-by-0, so this must come before the row test, which
        // would refuse a 0-by-0 argument.
        if (v.empty()) return {0, 0};
        if (args[begin].rows() != 1 || args[begin].dims().size() != 2)
            fail(fn, "InvalidSize", "a size vector must be a row vector.");
        std::vector<vxSize> dims;
        for (double x : v) dims.push_back(sizeValue(fn, x));
        return normalizeDims(dims);
    }
    std::vector<vxSize> dims;
    for (std::size_t i = begin; i < end; ++i) {
        if (args[i].numel() != 1) fail(fn, "InvalidSize", "each size argument must be a scalar.");
        dims.push_back(sizeValue(fn, realAt(sparseToFull(args[i]), 0)));
    }
    return normalizeDims(dims);
}

std::string dimsText(const std::vector<vxSize>& dims, const char* sep) {
    std::string s;
    for (std::size_t i = 0; i < dims.size(); ++i) {
        if (i) s += sep;
        s += std::to_string(dims[i]);
    }
    return s;
}

// ---- generic elements -------------------------------------------------------------------------

vxArray emptyLike(const vxArray& a, std::vector<vxSize> dims) {
    // Builds an array of the same class, complexity and fields as the given one, with default or
    // zero elements, for copyElement to fill. No sparse index data is set up, so a sparse source
    // has to be converted first, as elementOf does.
    const ArrayData& s = a.data();
    auto p = ArrayRef::make();
    p->cls = s.cls;
    p->mutClassName() = s.className();
    p->dims = normalizeDims(std::move(dims));
    p->complex = s.complex;
    vxSize n = product(p->dims);
    switch (s.cls) {
    case vxCELL_CLASS: p->mutElems().resize(n); break;
    case vxSTRUCT_CLASS:
        p->mutFields() = s.fields();
        // Struct values lie element by element with the fields of one element together, so there
        // is one slot per element and field.
        p->mutElems().resize(n * s.fields().size());
        break;
    case vxSTRING_CLASS: p->mutStrings().assign(n, std::u16string()); break;
    case vxOBJECT_CLASS: case vxOPAQUE_CLASS: p->mutObjects().resize(n); break;
    case vxFUNCTION_CLASS:
        // A function handle has no per-element storage: its content is copied here, and
        // copyElement then has nothing to do for it.
        p->mutText() = s.text();
        p->mutPayload() = s.payload();
        break;
    default: p->bytes.assign(n * classElementSize(s.cls) * (s.complex ? 2 : 1), 0); break;
    }
    return vxArray(p);
}

// Offsets and sizes come from the source alone, so the destination must have the same class,
// complexity and field order, as one made by emptyLike has. Neither index is checked.
void copyElement(const vxArray& src, vxSize i, vxArray& dst, vxSize j) {
    const ArrayData& s = src.data();
    ArrayData& d = dst.mut();
    switch (s.cls) {
    case vxCELL_CLASS: d.mutElems()[j] = s.elems()[i]; break;
    case vxSTRUCT_CLASS: {
        std::size_t F = s.fields().size();
        // With 3 fields, element 2 occupies slots 6 to 8.
        for (std::size_t f = 0; f < F; ++f) d.mutElems()[j * F + f] = s.elems()[i * F + f];
        break;
    }
    case vxSTRING_CLASS: d.mutStrings()[j] = s.strings()[i]; break;
    case vxOBJECT_CLASS: case vxOPAQUE_CLASS: d.mutObjects()[j] = s.objects()[i]; break;
    case vxFUNCTION_CLASS: break;
    default: {
        // For complex data this size spans both parts, so they move together.
        std::size_t es = classElementSize(s.cls) * (s.complex ? 2 : 1);
        std::memcpy(d.bytes.data() + j * es, s.bytes.data() + i * es, es);
        break;
    }
    }
}

vxArray elementOf(const vxArray& a, vxSize k) {
    vxArray full = sparseToFull(a);
    vxArray e = emptyLike(full, {1, 1});
    copyElement(full, k, e, 0);
    return e;
}

// ---- sparse -----------------------------------------------------------------------------------

vxSize storedCount(const vxArray& s) { return s.data().jc().empty() ? 0 : s.data().jc().back(); }

// The operations' conversion, which refuses with an error a full form too large to make.
vxArray sparseToFull(const vxArray& a) { return ops::toFull(a); }

// Works in two passes: the first counts the nonzero elements to size the result, the second fills
// it column by column. A sparse input is returned as it is.
vxArray fullToSparse(const vxArray& a) {
    if (a.isSparse()) return a;
    const ArrayData& s = a.data();
    if (s.dims.size() > 2) fail("sparse", "NDArray", "sparse arrays must be two-dimensional.");
    vxSize m = s.dims[0], n = s.dims[1];
    vxSize nz = 0;
    vxSize count = a.numel();
    // An element with only an imaginary part is kept, and so is NaN, which compares unequal to
    // zero. The skip test in the second pass must stay the exact opposite of this one, or the
    // entries written would not match the room allocated.
    for (vxSize k = 0; k < count; ++k)
        if (realAt(a, k) != 0 || imagAt(a, k) != 0) ++nz;
    vxArray r = vxArray::sparseMatrix(s.cls, m, n, nz, s.complex);
    ArrayData& d = r.mut();
    std::size_t es = classElementSize(s.cls) * (s.complex ? 2 : 1);
    vxSize at = 0;
    // jc[c] is the index of the first entry of column c, and ir holds zero-based rows. For the
    // matrix [0 5; 7 0], column 0 stores 7 at row 1 and column 1 stores 5 at row 0, so ir is 1, 0
    // and jc is 0, 1, 2.
    for (vxSize c = 0; c < n; ++c) {
        d.mutJc()[c] = at;
        for (vxSize i = 0; i < m; ++i) {
            vxSize k = c * m + i;
            double re = realAt(a, k), im = imagAt(a, k);
            if (re == 0 && im == 0) continue;
            d.mutIr()[at] = i;
            // The bytes are copied as stored, so 64-bit integers keep every digit although the
            // zero test went through double.
            std::memcpy(d.bytes.data() + at * es, s.bytes.data() + k * es, es);
            ++at;
        }
    }
    // The closing entry holds the total, which storedCount reads back.
    d.mutJc()[n] = at;
    return r;
}

bool truthOf(const vxArray& a) {
    if (a.isNull()) return false;
    if (!isNumberLike(a)) return ops::isTrue(a);
    vxArray f = sparseToFull(a);
    // An empty array is false, although the loop below would find no zero in it.
    if (f.numel() == 0) return false;
    for (vxSize k = 0; k < f.numel(); ++k)
        if (realAt(f, k) == 0) return false;
    return true;
}

}  // namespace kalvex::builtins
