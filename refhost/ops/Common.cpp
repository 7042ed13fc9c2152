// Shared helpers of the array operations (see Internal.hpp).
#include "refhost/ops/Internal.hpp"

#include <algorithm>
#include <cstring>

namespace kalvex::ops::detail {

void fail(const std::string& name, const std::string& text) { throw HostUserError("KALVEX:ops:" + name, text); }

// Joins the extents with "x" for error messages, so {2, 3, 4} gives "2x3x4" and an empty list
// gives an empty string.
std::string dimsText(const Dims& d) {
    std::string s;
    for (std::size_t i = 0; i < d.size(); ++i) s += (i ? "x" : "") + std::to_string(d[i]);
    return s;
}

std::string classText(const vxArray& a) { return a.isNull() ? std::string("[]") : a.className(); }

// ---- class conversion of full data ----------------------------------------------------------

vxArray convertFull(const vxArray& a, vxClassID to, bool dropImag) {
    const ArrayData& s = a.data();
    bool cplx = s.complex && !dropImag;
    if (s.cls == to && s.complex == cplx) return a;
    vxSize n = a.numel();
    // Logical gets its own branch because it tests for nonzero instead of casting: 0.5 and -3 both
    // become 1.
    if (to == vxLOGICAL_CLASS) {
        if (s.complex && !dropImag) fail("ComplexToLogical", "Complex values cannot be converted to logical.");
        vxArray r = vxArray::logical(s.dims);
        std::uint8_t* out = r.mutableElements<std::uint8_t>();
        std::size_t stride = s.complex ? 2 : 1;
        visitStorage(s.cls, [&](auto tag) {
            using T = typename decltype(tag)::type;
            const T* in = a.elements<T>();
            for (vxSize i = 0; i < n; ++i) {
                T v = in[i * stride];
                if constexpr (std::is_floating_point_v<T>) {
                    // NaN != 0 is true, so without this test a NaN would silently be stored as 1.
                    // With dropImag only the real parts are looked at.
                    if (std::isnan(v)) fail("NaNToLogical", "NaN values cannot be converted to logical.");
                }
                out[i] = v != 0 ? 1 : 0;
            }
        });
        return r;
    }
    vxArray r = vxArray::numeric(to, s.dims, cplx);
    visitStorage(s.cls, [&](auto stag) {
        using S = typename decltype(stag)::type;
        // The nested visits fix the source and the destination type at compile time, so cvt is
        // chosen once per type pair and not once per element.
        visitStorage(to, [&](auto dtag) {
            using D = typename decltype(dtag)::type;
            const S* in = a.elements<S>();
            D* out = r.mutableElements<D>();
            if (s.complex && !cplx) {
                for (vxSize i = 0; i < n; ++i) out[i] = cvt<D>(in[2 * i]);
            } else {
                // When complexity is kept, real and imaginary parts convert alike, so the data is
                // treated as one flat run: 3 complex elements are 6 scalars.
                vxSize m = cplx ? 2 * n : n;
                for (vxSize i = 0; i < m; ++i) out[i] = cvt<D>(in[i]);
            }
        });
    });
    return r;
}

// Spreads the real values over the even slots and writes nothing to the odd ones. The imaginary
// parts are therefore zero only because vxArray::numeric is relied on to hand out zeroed storage.
// With 8-byte elements, element i lands at byte 16 * i.
vxArray makeComplex(const vxArray& a) {
    if (a.isComplex()) return a;
    const ArrayData& s = a.data();
    vxArray r = vxArray::numeric(s.cls, s.dims, true);
    std::size_t es = classElementSize(s.cls);
    vxSize n = a.numel();
    const std::uint8_t* in = s.bytes.data();
    std::uint8_t* out = r.mut().bytes.data();
    for (vxSize i = 0; i < n; ++i) std::memcpy(out + 2 * i * es, in + i * es, es);
    return r;
}

// ---- element moves --------------------------------------------------------------------------

namespace {

// Groups classes by the container that holds their elements; the moves below switch on this, not
// on the class. Classes not named in kindOf count as plain bytes.
enum class Kind { Bytes, Cells, Structs, Strings, Objects, Handle };

Kind kindOf(const ArrayData& d) {
    switch (d.cls) {
    case vxCELL_CLASS: return Kind::Cells;
    case vxSTRUCT_CLASS: return Kind::Structs;
    case vxSTRING_CLASS: return Kind::Strings;
    case vxOBJECT_CLASS: case vxOPAQUE_CLASS: return Kind::Objects;
    case vxFUNCTION_CLASS: return Kind::Handle;
    default: return Kind::Bytes;
    }
}

struct P16 { std::uint64_t a, b; };

// Moves depend on element size only, so values are copied bit for bit as unsigned units and a NaN
// or a negative number needs no special care. A complex double takes the 16-byte unit, which keeps
// both halves together.
template <class F> void withUnit(std::size_t es, F&& f) {
    switch (es) {
    case 1: f(Tag<std::uint8_t>{}); break;
    case 2: f(Tag<std::uint16_t>{}); break;
    case 4: f(Tag<std::uint32_t>{}); break;
    case 8: f(Tag<std::uint64_t>{}); break;
    case 16: f(Tag<P16>{}); break;
    default: fail("Internal", "Unexpected element size.");
    }
}

std::size_t unitBytes(const ArrayData& d) { return classElementSize(d.cls) * (d.complex ? 2 : 1); }

}  // namespace

// Makes an array of the same class, complexity and field names with new dimensions, as the target
// for gather or copyRun. A function handle is the exception: it exists only as a scalar, so the
// input itself comes back with its content.
vxArray blankLike(const vxArray& like, const Dims& dims) {
    const ArrayData& s = like.data();
    switch (kindOf(s)) {
    case Kind::Bytes: return vxArray::numeric(s.cls, dims, s.complex);
    case Kind::Cells: return vxArray::cell(dims);
    case Kind::Structs: return vxArray::structArray(dims, s.fields());
    case Kind::Strings: {
        vxArray r = vxArray::stringArray(dims);
        // Leaves every string missing, as opposed to present but empty, to agree with the elements
        // added by growAtTheEnd.
        for (auto& e : r.mut().mutStrings()) e.reset();
        return r;
    }
    case Kind::Objects: {
        vxArray r = vxArray::objectArray(s.className(), dims);
        // Object and opaque classes share one kind and one factory, so the exact class has to be
        // copied over afterwards.
        r.mut().cls = s.cls;
        return r;
    }
    case Kind::Handle:
        if (product(normalizeDims(dims)) == 1) return like;
        fail("HandleArray", "Arrays of function handles are not supported; use a cell array.");
    }
    return vxArray();
}

// Sets d[i] = s[off[i]]. Offsets are zero-based, count elements and may repeat. Nothing is checked
// here: d must have room for off.size() elements and match s in class and complexity, because the
// unit size is taken from s alone.
void gather(const ArrayData& s, const std::vector<vxSize>& off, ArrayData& d) {
    std::size_t n = off.size();
    switch (kindOf(s)) {
    case Kind::Bytes:
        withUnit(unitBytes(s), [&](auto tag) {
            using T = typename decltype(tag)::type;
            const T* in = reinterpret_cast<const T*>(s.bytes.data());
            T* out = reinterpret_cast<T*>(d.bytes.data());
            for (std::size_t i = 0; i < n; ++i) out[i] = in[off[i]];
        });
        break;
    case Kind::Cells:
        for (std::size_t i = 0; i < n; ++i) d.mutElems()[i] = s.elems()[off[i]];
        break;
    case Kind::Structs: {
        // Struct values lie flat, with the F fields of one element side by side. With F = 3, field
        // 1 of element 2 is at 2 * 3 + 1 = 7.
        std::size_t F = s.fields().size();
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t f = 0; f < F; ++f) d.mutElems()[i * F + f] = s.elems()[off[i] * F + f];
        break;
    }
    case Kind::Strings:
        for (std::size_t i = 0; i < n; ++i) d.mutStrings()[i] = s.strings()[off[i]];
        break;
    case Kind::Objects:
        for (std::size_t i = 0; i < n; ++i) d.mutObjects()[i] = s.objects()[off[i]];
        break;
    case Kind::Handle: break;
    }
}

// The reverse of gather: d[off[i]] = s[i], or the single value of s everywhere when s is scalar.
// If an offset repeats, the last write wins. The unit size comes from d, so s must already have
// d's class and complexity, and every offset must lie inside d.
void scatter(const ArrayData& s, const std::vector<vxSize>& off, ArrayData& d) {
    std::size_t n = off.size();
    bool one = product(s.dims) == 1;
    switch (kindOf(d)) {
    case Kind::Bytes:
        withUnit(unitBytes(d), [&](auto tag) {
            using T = typename decltype(tag)::type;
            const T* in = reinterpret_cast<const T*>(s.bytes.data());
            T* out = reinterpret_cast<T*>(d.bytes.data());
            if (one) {
                T v = in[0];
                for (std::size_t i = 0; i < n; ++i) out[off[i]] = v;
            } else {
                for (std::size_t i = 0; i < n; ++i) out[off[i]] = in[i];
            }
        });
        break;
    case Kind::Cells:
        for (std::size_t i = 0; i < n; ++i) d.mutElems()[off[i]] = s.elems()[one ? 0 : i];
        break;
    case Kind::Structs: {
        std::size_t F = d.fields().size();
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t f = 0; f < F; ++f) d.mutElems()[off[i] * F + f] = s.elems()[(one ? 0 : i) * F + f];
        break;
    }
    case Kind::Strings:
        for (std::size_t i = 0; i < n; ++i) d.mutStrings()[off[i]] = s.strings()[one ? 0 : i];
        break;
    case Kind::Objects:
        for (std::size_t i = 0; i < n; ++i) d.mutObjects()[off[i]] = s.objects()[one ? 0 : i];
        break;
    case Kind::Handle:
        // A handle is a scalar, so the offsets do not matter beyond there being one; an empty
        // selection must leave the target as it is.
        if (n > 0) {
            d.mutText() = s.text();
            d.mutPayload() = s.payload();
        }
        break;
    }
}

// Copies n consecutive elements from offset so in s to offset dO in d. All three count elements,
// not bytes: for complex double, so = 3 starts at byte 48. The two ranges must not overlap, as
// memcpy requires.
void copyRun(const ArrayData& s, vxSize so, ArrayData& d, vxSize dO, vxSize n) {
    if (n == 0) return;
    switch (kindOf(d)) {
    case Kind::Bytes: {
        std::size_t es = unitBytes(d);
        std::memcpy(d.bytes.data() + dO * es, s.bytes.data() + so * es, n * es);
        break;
    }
    case Kind::Cells:
        std::copy_n(s.elems().begin() + so, n, d.mutElems().begin() + dO);
        break;
    case Kind::Structs: {
        std::size_t F = d.fields().size();
        std::copy_n(s.elems().begin() + so * F, n * F, d.mutElems().begin() + dO * F);
        break;
    }
    case Kind::Strings:
        std::copy_n(s.strings().begin() + so, n, d.mutStrings().begin() + dO);
        break;
    case Kind::Objects:
        std::copy_n(s.objects().begin() + so, n, d.mutObjects().begin() + dO);
        break;
    case Kind::Handle:
        d.mutText() = s.text();
        d.mutPayload() = s.payload();
        break;
    }
}

// Builds a new array with the old content in its leading corner. No extent in dims may be smaller
// than the old one, or runs would land in the wrong place. Growing 2x3 to 4x5 copies three runs of
// 2 elements, to offsets 0, 4 and 8.
vxArray grow(const vxArray& a, const Dims& dims) {
    Dims od = a.dims();
    Dims nd = dims;
    std::size_t nd_n = std::max(od.size(), nd.size());
    od.resize(nd_n, 1);
    nd.resize(nd_n, 1);
    vxArray r = blankLike(a, nd);
    vxSize oldN = a.numel();
    // Also protects the division by od[0] below, which is zero for some empty arrays.
    if (oldN == 0) return r;
    ArrayData& d = r.mut();
    const ArrayData& s = a.data();
    vxSize runs = oldN / od[0];
    std::vector<vxSize> sub(nd_n, 0);
    for (vxSize k = 0; k < runs; ++k) {
        vxSize off = 0, stride = 1;
        for (std::size_t j = 0; j < nd_n; ++j) {
            off += sub[j] * stride;
            stride *= nd[j];
        }
        copyRun(s, k * od[0], d, off, od[0]);
        // Advances the subscripts like an odometer over the old extents. It starts at dimension 1
        // because each run already covers dimension 0.
        for (std::size_t j = 1; j < nd_n; ++j) {
            if (++sub[j] < od[j]) break;
            sub[j] = 0;
        }
    }
    return r;
}

// Enlarges the array in place when every old element keeps its linear position, and otherwise
// returns false with the array untouched. That holds if only dimension k grows, those below it
// stay equal and those above it are 1. So 2x3 to 2x5 works, while 2x3 to 4x3 is refused because
// the second column would have to move.
bool growAtTheEnd(vxArray& a, const Dims& dims) {
    const ArrayData& s = a.data();
    if (s.sparse || kindOf(s) == Kind::Handle) return false;
    Dims od = s.dims;
    Dims nd = dims;
    std::size_t n = std::max(od.size(), nd.size());
    od.resize(n, 1);
    nd.resize(n, 1);
    std::size_t k = n;  // the last dimension that changes
    for (std::size_t j = n; j-- > 0;)
        if (od[j] != nd[j]) {
            k = j;
            break;
        }
    // Unchanged dimensions also give false, as does a shrinking last changed dimension.
    if (k == n || nd[k] < od[k]) return false;
    for (std::size_t j = 0; j < k; ++j)
        if (od[j] != nd[j]) return false;
    for (std::size_t j = k + 1; j < n; ++j)
        if (od[j] != 1) return false;
    const vxSize count = product(nd);
    ArrayData& d = a.mut();
    switch (kindOf(d)) {
    // The explicit 0 fills the new elements, so numeric growth is padded with zeros.
    case Kind::Bytes: d.bytes.resize(count * classElementSize(d.cls) * (d.complex ? 2 : 1), 0); break;
    case Kind::Cells: d.mutElems().resize(count); break;
    case Kind::Structs: d.mutElems().resize(count * d.fields().size()); break;
    case Kind::Strings: d.mutStrings().resize(count); break;  // new elements are missing
    case Kind::Objects: d.mutObjects().resize(count); break;
    case Kind::Handle: return false;
    }
    d.dims = normalizeDims(dims);
    return true;
}

vxArray transpose2(const vxArray& a, bool conjugate) {
    if (a.dims().size() > 2) fail("TransposeND", "Transpose is not defined for N-D arrays (" + dimsText(a.dims()) + ").");
    vxSize m = a.rows(), n = a.cols();
    vxArray r;
    if (a.classID() == vxFUNCTION_CLASS) {
        r = a;
    } else {
        r = blankLike(a, {n, m});
        std::vector<vxSize> off(m * n);
        // The offsets are listed in result order, as gather expects. For a 2x3 input, i = 1 and j
        // = 0 give result element 3, taken from source element 1.
        for (vxSize i = 0; i < m; ++i)      // result column i
            for (vxSize j = 0; j < n; ++j)  // result row j
                off[i * n + j] = i + j * m;
        gather(a.data(), off, r.mut());
    }
    // Conjugation runs on r after the move, so the input keeps its values.
    if (conjugate && a.isComplex() && isNumberLike(a.classID())) {
        vxSize count = r.numel();
        visitStorage(r.classID(), [&](auto tag) {
            using T = typename decltype(tag)::type;
            T* p = r.mutableElements<T>();
            for (vxSize k = 0; k < count; ++k) {
                // Integers saturate: the lowest signed value has no positive counterpart, so an
                // int8 of -128 becomes 127, and unsigned parts become 0.
                if constexpr (std::is_floating_point_v<T>) p[2 * k + 1] = -p[2 * k + 1];
                else if constexpr (std::is_signed_v<T>) p[2 * k + 1] = p[2 * k + 1] == std::numeric_limits<T>::min() ? std::numeric_limits<T>::max() : static_cast<T>(-p[2 * k + 1]);
                else p[2 * k + 1] = 0;
            }
        });
    }
    return r;
}

// ---- sparse ---------------------------------------------------------------------------------

void checkFullSize(const vxArray& a) {
    const vxSize limit = 50'000'000;
    // Dividing the limit avoids overflow in rows * cols. With 10000 rows, 5000 columns pass and
    // 5001 fail.
    if (a.rows() != 0 && a.cols() > limit / a.rows())
        fail("SparseTooLarge", "The sparse " + dimsText(a.dims()) + " array is too large to be made full for this operation.");
}

// Expands compressed columns: jc[c] to jc[c + 1] bounds the entries of column c, and ir holds
// their rows. With 4 rows, an entry in row 1 of column 2 goes to element 9. Positions without an
// entry keep the zeros of the new array.
vxArray sparseToFull(const vxArray& a) {
    if (!a.isSparse()) return a;
    checkFullSize(a);
    const ArrayData& s = a.data();
    vxSize m = a.rows(), n = a.cols();
    vxArray r = vxArray::numeric(s.cls, {m, n}, s.complex);
    std::size_t es = unitBytes(s);
    std::uint8_t* out = r.mut().bytes.data();
    for (vxSize c = 0; c < n; ++c)
        for (vxIndex k = s.jc()[c]; k < s.jc()[c + 1]; ++k) std::memcpy(out + (s.ir()[k] + c * m) * es, s.bytes.data() + k * es, es);
    return r;
}

// Makes two passes, one to count the entries so that storage can be sized exactly, one to fill it.
// Classes other than double and logical are converted to double first.
vxArray fullToSparse(const vxArray& a) {
    if (a.isSparse()) return a;
    if (a.dims().size() > 2) fail("SparseND", "Sparse arrays must be two-dimensional, not " + dimsText(a.dims()) + ".");
    vxArray src = a;
    if (a.classID() != vxDOUBLE_CLASS && a.classID() != vxLOGICAL_CLASS) src = convertFull(a, vxDOUBLE_CLASS);
    const ArrayData& s = src.data();
    vxSize m = src.rows(), n = src.cols();
    std::size_t es = unitBytes(s);
    vxSize total = m * n;
    auto nonzero = [&](vxSize i) {
        const std::uint8_t* p = s.bytes.data() + i * es;
        if (s.cls == vxLOGICAL_CLASS) return *p != 0;
        double v[2] = {0, 0};
        // For real data es covers v[0] only and v[1] stays 0; for complex data both are filled, so
        // a purely imaginary value still counts. Negative zero compares equal to 0 and is dropped.
        std::memcpy(v, p, es);
        return v[0] != 0 || v[1] != 0 || std::isnan(v[0]) || std::isnan(v[1]);
    };
    vxSize nnz = 0;
    for (vxSize i = 0; i < total; ++i) nnz += nonzero(i);
    vxArray r = vxArray::sparseMatrix(s.cls, m, n, nnz, s.complex);
    ArrayData& d = r.mut();
    vxSize k = 0;
    for (vxSize c = 0; c < n; ++c) {
        // Records how many entries precede column c. Scanning down each column keeps the row
        // indices ascending. In a 3x2 matrix with values in rows 0 and 2 of the first column and
        // row 1 of the second, jc becomes 0, 2, 3 and ir 0, 2, 1.
        d.mutJc()[c] = k;
        for (vxSize i = 0; i < m; ++i) {
            vxSize li = i + c * m;
            if (!nonzero(li)) continue;
            d.mutIr()[k] = i;
            std::memcpy(d.bytes.data() + k * es, s.bytes.data() + li * es, es);
            ++k;
        }
    }
    // The closing entry equals nnz and gives the last column its end, which sparseToFull reads as
    // jc[c + 1].
    d.mutJc()[n] = k;
    return r;
}

}  // namespace kalvex::ops::detail
