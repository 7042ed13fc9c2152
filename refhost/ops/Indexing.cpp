// Indexing: a(...), a(...) = v, a(...) = [], c{...}, c{...} = v, s.name, s.name = v.
#include "refhost/ops/Internal.hpp"
#include "refhost/ops/Operations.hpp"

#include "refhost/core/Names.hpp"

#include <algorithm>
#include <cstring>

namespace kalvex::ops {

using namespace detail;

namespace {

// Subscripts are turned into 0-based linear offsets, and reads, writes and deletions then move
// elements through those offsets with gather and scatter. Assignment first tries quick in-place
// writes of one element; when these return false, it unifies the two classes, selects, grows the
// target if needed and scatters. Brace assignment wraps its value in a cell and reuses the
// parenthesis code, and field access works on struct and object storage directly. The in-place
// forms do the work, and the value-returning forms run them on a second handle. Positions objects
// hold 1-based numbers, unlike the offset vectors.
bool isBracketEmpty(const vxArray& a) {
    return a.classID() == vxDOUBLE_CLASS && !a.isSparse() && a.dims().size() == 2 && a.rows() == 0 && a.cols() == 0;
}

std::string ordinalText(std::size_t k) { return std::to_string(k + 1); }

// 0-based positions of one index argument. With check, positions must lie below extent.
std::vector<vxSize> positions(const Index& ix, vxSize extent, bool check, std::size_t k, std::size_t n, const Dims& dims) {
    std::vector<vxSize> pos;
    // A colon selects the full extent in order and needs no range check.
    if (ix.colon) {
        pos.resize(extent);
        for (vxSize i = 0; i < extent; ++i) pos[i] = i;
        return pos;
    }
    if (ix.value.isNull()) fail("BadIndex", "An index has no value.");
    vxArray v = toFull(ix.value);
    vxClassID c = v.classID();
    auto outOfRange = [&](vxSize p) {
        // With one subscript the extent is the element count and the message speaks of elements;
        // with several it names the position of the bad subscript.
        if (n == 1)
            fail("IndexOutOfRange", "Index exceeds the number of array elements: index " + std::to_string(p + 1) +
                                        ", but the " + dimsText(dims) + " array has " + std::to_string(extent) + " elements.");
        fail("IndexOutOfRange", "Index in position " + ordinalText(k) + " exceeds array bounds: index " + std::to_string(p + 1) +
                                    ", but the extent is " + std::to_string(extent) + " (array " + dimsText(dims) + ").");
    };
    vxSize m = v.numel();
    // A mask selects the places of its true elements: [0 1 0 1] gives 1 and 3. It may be longer
    // than the extent as long as the surplus is false, because only true elements are checked.
    if (c == vxLOGICAL_CLASS) {
        const std::uint8_t* p = v.elements<std::uint8_t>();
        for (vxSize i = 0; i < m; ++i)
            if (p[i]) {
                if (check && i >= extent) outOfRange(i);
                pos.push_back(i);
            }
        return pos;
    }
    if (!isNumberLike(c)) fail("BadIndex", "Array indices must be positive integers or logical values, not " + v.className() + ".");
    if (v.isComplex()) fail("BadIndex", "Array indices must be real positive integers.");
    pos.resize(m);
    visitStorage(c, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* p = v.elements<T>();
        for (vxSize i = 0; i < m; ++i) {
            T x = p[i];
            if constexpr (std::is_floating_point_v<T>) {
                // The negated comparison also rejects NaN. The upper bound lies below 2^64, about
                // 1.845e19, so the cast to an unsigned 64-bit position stays in range.
                if (!(x >= 1) || x != std::trunc(x) || x > 1.8e19) {
                    char buf[64];
                    std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(x));
                    fail("BadIndex", std::string("Array indices must be positive integers or logical values; the index ") + buf + " is not.");
                }
            } else {
                if (!(x >= 1))
                    fail("BadIndex", "Array indices must be positive integers or logical values; the index " +
                                         std::to_string(static_cast<long long>(x)) + " is not.");
            }
            // The change from 1-based to 0-based happens here. It cannot wrap below zero, since
            // values under 1 have been refused.
            vxSize q = static_cast<vxSize>(x) - 1;
            if (check && q >= extent) outOfRange(q);
            pos[i] = q;
        }
    });
    return pos;
}

// Extents seen by n subscripts: the last spans the remaining dimensions.
Dims effectiveDims(const Dims& d, std::size_t n) {
    // For a 2x3x4 array, two subscripts see extents 2 and 12, while four see 2, 3, 4 and 1. The
    // number of subscripts n must be at least 1, as surplus dimensions are folded into e[n - 1].
    Dims e(n, 1);
    for (std::size_t k = 0; k < d.size(); ++k) {
        if (k < n) e[k] = d[k];
        else e[n - 1] *= d[k];
    }
    return e;
}

// A 1x1 array and a 1x0 array count as vectors here; callers that treat scalars differently test
// for them separately.
bool isVector2(const Dims& d) { return d.size() == 2 && (d[0] == 1 || d[1] == 1); }

// Linear offsets of the subscript product pos[0] x pos[1] x ... in an array of extents ext.
std::vector<vxSize> subscriptOffsets(const std::vector<std::vector<vxSize>>& pos, const Dims& ext) {
    // The first subscript varies fastest, so the offsets come out in the column-major order of the
    // result. Positions {0, 2} and {1, 3} in a 3x4 array have strides 1 and 3 and give 3, 5, 9,
    // 11.
    std::size_t n = pos.size();
    vxSize total = 1;
    for (const auto& p : pos) total *= p.size();
    std::vector<vxSize> off(total);
    // Leaving here when any subscript is empty also keeps the division by d0 below from dividing
    // by zero.
    if (total == 0) return off;
    std::vector<vxSize> stride(n);
    vxSize s = 1;
    for (std::size_t k = 0; k < n; ++k) {
        stride[k] = s;
        s *= ext[k];
    }
    // sub counts through the subscripts after the first like an odometer, one step for each run of
    // pos[0].
    std::vector<vxSize> sub(n, 0);
    vxSize d0 = pos[0].size(), runs = total / d0, i = 0;
    const std::vector<vxSize>& p0 = pos[0];
    for (vxSize r = 0; r < runs; ++r) {
        vxSize base = 0;
        for (std::size_t k = 1; k < n; ++k) base += pos[k][sub[k]] * stride[k];
        for (vxSize j = 0; j < d0; ++j) off[i++] = base + p0[j];
        // Advances the lowest counter and carries into the next when it runs over. The carry out
        // of the last one is harmless, because the number of runs ends the loop.
        for (std::size_t k = 1; k < n; ++k) {
            if (++sub[k] < pos[k].size()) break;
            sub[k] = 0;
        }
    }
    return off;
}

// Dropping extents of 1 lets sizes be compared without regard to orientation: 1x3 and 3x1 both
// become {3}.
Dims squeezed(const Dims& d) {
    Dims s;
    for (vxSize x : d)
        if (x != 1) s.push_back(x);
    return s;
}

// Reads from a full array. One subscript follows the shape rules below; several give a result
// whose extents are the counts selected by each subscript. Bounds are checked in both cases before
// any element is read.
vxArray indexFull(const vxArray& a, const IndexList& idx) {
    std::size_t n = idx.size();
    const Dims& dims = a.dims();
    if (n == 1) {
        vxSize N = a.numel();
        const Index& ix = idx[0];
        std::vector<vxSize> off = positions(ix, N, true, 0, 1, dims);
        Dims shape;
        vxSize cnt = off.size();
        if (ix.colon) {
            shape = {cnt, 1};
        } else {
            Dims idims = ix.value.dims();
            // A mask's own shape does not carry over, only its orientation: a row mask gives a 1 x
            // cnt shape, any other mask cnt x 1.
            if (ix.value.classID() == vxLOGICAL_CLASS) idims = (idims.size() == 2 && idims[0] == 1) ? Dims{1, cnt} : Dims{cnt, 1};
            // A 0x0 index is counted as a vector, so that x([]) on a row gives 1x0 and on a column
            // 0x1.
            bool idxVector = isVector2(idims) || (idims.size() == 2 && idims[0] == 0 && idims[1] == 0);
            // A vector indexed by a vector keeps the orientation of the source: a 1x5 row read
            // with a 3x1 index gives 1x3. Matrices and scalars take the shape of the index
            // instead.
            if (isVector2(dims) && !a.isScalar() && idxVector) shape = dims[0] == 1 ? Dims{1, cnt} : Dims{cnt, 1};
            else shape = idims;
        }
        vxArray r = blankLike(a, shape);
        gather(a.data(), off, r.mut());
        return r;
    }
    Dims ext = effectiveDims(dims, n);
    std::vector<std::vector<vxSize>> pos(n);
    Dims shape(n);
    for (std::size_t k = 0; k < n; ++k) {
        pos[k] = positions(idx[k], ext[k], true, k, n, dims);
        shape[k] = pos[k].size();
    }
    std::vector<vxSize> off = subscriptOffsets(pos, ext);
    vxArray r = blankLike(a, shape);
    gather(a.data(), off, r.mut());
    return r;
}

// S(i) or S(i,j) of a sparse array, read without making it full; null when not such a read.
vxArray sparseElement(const vxArray& a, const IndexList& idx) {
    // A null return is not an error but sends parenIndex to the general path. An index out of
    // bounds does fail here, through positions.
    if (idx.size() > 2) return vxArray();
    for (const Index& ix : idx)
        if (ix.colon || ix.value.isNull() || ix.value.numel() != 1 || ix.value.classID() == vxLOGICAL_CLASS) return vxArray();
    vxSize m = a.rows(), n = a.cols(), row, col;
    if (idx.size() == 1) {
        // An array without elements has no valid position, so this call fails before m can be zero
        // in the division below. With m = 3, offset 7 is row 1 of column 2.
        vxSize lin = positions(idx[0], m * n, true, 0, 1, a.dims())[0];
        row = lin % m;
        col = lin / m;
    } else {
        row = positions(idx[0], m, true, 0, 2, a.dims())[0];
        col = positions(idx[1], n, true, 1, 2, a.dims())[0];
    }
    const ArrayData& s = a.data();
    std::size_t es = classElementSize(s.cls) * (s.complex ? 2 : 1);
    // The result is a sparse 1x1 with room for one value. Its last column pointer is raised to 1
    // only when the element is found, so an unstored element reads as zero.
    vxArray r = vxArray::sparseMatrix(s.cls, 1, 1, 1, s.complex);
    auto first = s.ir().begin() + s.jc()[col], last = s.ir().begin() + s.jc()[col + 1];
    // The binary search needs the row numbers within a column in ascending order, which
    // sparseScalarAssign keeps when it inserts.
    auto it = std::lower_bound(first, last, row);
    if (it != last && *it == row) {
        ArrayData& d = r.mut();
        std::memcpy(d.bytes.data(), s.bytes.data() + (it - s.ir().begin()) * es, es);
        d.mutJc()[1] = 1;
    }
    return r;
}

}  // namespace

// Gives the value of 'end' in subscript k, counted from 0, out of n. The last subscript spans the
// remaining dimensions: for a 2x3x4 array, 'end' in a(1, end) is 12.
vxSize endValue(const vxArray& a, std::size_t k, std::size_t n) {
    if (a.isNull()) fail("UndefinedValue", "'end' needs a defined array.");
    if (n <= 1) return a.numel();
    return effectiveDims(a.dims(), n)[k];
}

// Without subscripts the array itself comes back. A sparse source tries the one-element read
// first, which spares making the whole array full.
vxArray parenIndex(const vxArray& a, const IndexList& idx) {
    if (a.isNull()) fail("UndefinedValue", "Cannot index an undefined value.");
    if (idx.empty()) return a;
    if (a.isSparse()) {
        if (vxArray one = sparseElement(a, idx)) return one;
        vxArray r = indexFull(sparseToFull(a), idx);
        // Sparse storage has two dimensions, so a result with more of them stays full.
        return r.dims().size() == 2 ? fullToSparse(r) : r;
    }
    return indexFull(a, idx);
}

// ---- assignment ---------------------------------------------------------------------------------

namespace {

// Chooses the class the target has after an assignment. An integer target keeps its class; an
// integer value changes any other target except char. A double target turns single for a single
// value, and a logical target takes the value's class.
vxClassID assignClass(vxClassID target, vxClassID value) {
    if (target == value || isIntegerClass(target)) return target;
    if (isIntegerClass(value)) return (target == vxCHAR_CLASS) ? target : value;
    switch (target) {
    case vxDOUBLE_CLASS: return value == vxSINGLE_CLASS ? vxSINGLE_CLASS : vxDOUBLE_CLASS;
    case vxSINGLE_CLASS: return vxSINGLE_CLASS;
    case vxCHAR_CLASS: return vxCHAR_CLASS;
    case vxLOGICAL_CLASS: return value;
    default: return target;
    }
}

// The struct array s with the fields `order` (s's fields are a subset), new ones absent.
vxArray withFields(const vxArray& s, const std::vector<std::string>& order) {
    if (s.data().fields() == order) return s;
    vxArray r = vxArray::structArray(s.dims(), order);
    vxSize n = s.numel();
    for (std::size_t f = 0; f < order.size(); ++f) {
        // A field the source lacks is left as an absent value in the new array; getField reads
        // such a value as a 0x0 double.
        int src = s.fieldIndex(order[f]);
        if (src < 0) continue;
        for (vxSize k = 0; k < n; ++k) r.setFieldAt(k, static_cast<int>(f), s.fieldAt(k, src));
    }
    return r;
}

// Brings target and value to one class; returns the (possibly new) target and value.
void unifyClasses(vxArray& target, vxArray& value) {
    // Afterwards both sides must have the same element layout, because scatter copies from one
    // storage to the other. Only the caller's local handles are reassigned, so a failure here
    // leaves the variable being assigned unchanged.
    vxClassID tc = target.classID(), vc = value.classID();
    if (isNumberLike(tc) && isNumberLike(vc)) {
        vxClassID cls = assignClass(tc, vc);
        // Sparse storage is kept for double and logical only, so for any other class the target is
        // made full before it is converted.
        if (target.isSparse() && cls != vxDOUBLE_CLASS && cls != vxLOGICAL_CLASS) target = sparseToFull(target);
        if (tc != cls) target = target.isSparse() ? convert(target, cls) : convertFull(target, cls);
        value = convertFull(toFull(value), cls);
        // If either side is complex, both must be, since a complex element takes up twice the
        // space. Assigning a complex value thus widens the whole target.
        if (value.isComplex() && !target.isComplex() && !target.isSparse()) target = makeComplex(target);
        if (target.isComplex() && !value.isComplex()) value = makeComplex(value);
        return;
    }
    switch (tc) {
    case vxCELL_CLASS:
        if (vc != vxCELL_CLASS)
            fail("AssignClass", "Conversion to cell from " + value.className() + " is not possible; use braces to set cell contents.");
        return;
    case vxSTRUCT_CLASS: {
        if (vc != vxSTRUCT_CLASS) fail("AssignClass", "Conversion to struct from " + value.className() + " is not possible.");
        // The target's fields keep their order and new ones follow. With fields a, b in the target
        // and b, c in the value, both sides end up with a, b, c.
        std::vector<std::string> order = target.data().fields();
        for (const auto& f : value.data().fields())
            if (std::find(order.begin(), order.end(), f) == order.end()) order.push_back(f);
        target = withFields(target, order);
        value = withFields(value, order);
        return;
    }
    case vxSTRING_CLASS:
        if (vc != vxSTRING_CLASS) value = toStringArray(value);
        return;
    case vxOBJECT_CLASS: case vxOPAQUE_CLASS:
        // Objects can share a class ID and still differ in class name, so both are compared.
        if (value.classID() != tc || value.className() != target.className())
            fail("AssignClass", "Conversion to " + target.className() + " from " + value.className() + " is not possible.");
        return;
    case vxFUNCTION_CLASS:
        if (vc != vxFUNCTION_CLASS) fail("AssignClass", "Conversion to function_handle from " + value.className() + " is not possible.");
        return;
    default: break;
    }
    // Assigning a string into a number-like array turns the whole target into strings, and not the
    // value into a number.
    if (isNumberLike(tc) && vc == vxSTRING_CLASS) {
        target = toStringArray(target);
        return;
    }
    fail("AssignClass", "Conversion to " + target.className() + " from " + value.className() + " is not possible.");
}

// The offsets are linear positions in an array of size newDims, not of the old size, so the target
// must be grown before they are used.
struct Selection {
    std::vector<vxSize> offsets;
    Dims newDims;  // dims of the target after growth
};

// Works out where the value goes and how large the target must become, without changing either.
// The right side must be a single element, to be repeated, or fit the selection.
Selection selectForAssign(const vxArray& t, const IndexList& idx, const vxArray& rhs) {
    Selection s;
    std::size_t n = idx.size();
    const Dims& dims = t.dims();
    vxSize rn = rhs.numel();
    if (n == 1) {
        vxSize N = t.numel();
        s.offsets = positions(idx[0], N, false, 0, 1, dims);
        vxSize maxPos = 0;
        for (vxSize p : s.offsets) maxPos = std::max(maxPos, p + 1);
        s.newDims = dims;
        // One subscript past the end can grow only something with a clear direction: a 1x3 row
        // with position 5 becomes 1x5, a column grows downwards, and an array without elements
        // becomes a row. A matrix is refused.
        if (maxPos > N) {
            if (dims.size() == 2 && dims[0] == 1) s.newDims = {1, maxPos};
            else if (dims.size() == 2 && dims[1] == 1 && dims[0] > 0) s.newDims = {maxPos, 1};
            else if (N == 0) s.newDims = {1, maxPos};
            else
                fail("AmbiguousGrowth", "Attempt to grow the " + dimsText(dims) + " array along an ambiguous dimension (index " +
                                            std::to_string(maxPos) + "); use subscripts.");
        }
        // With one subscript the counts alone must agree; the shape of the value does not matter.
        if (rn != 1 && rn != s.offsets.size())
            fail("AssignSize", "Unable to perform assignment because the left and right sides have different numbers of elements: " +
                                   std::to_string(s.offsets.size()) + " and " + std::to_string(rn) + ".");
        return s;
    }
    Dims ext = effectiveDims(dims, n);
    // rd lists the value's extents other than 1, and ri marks the next one not yet matched to a
    // subscript. A colon over an empty extent takes its size from there.
    Dims rd = squeezed(rhs.dims());
    std::size_t ri = 0;
    std::vector<std::vector<vxSize>> pos(n);
    Dims grown = ext;
    for (std::size_t k = 0; k < n; ++k) {
        if (idx[k].colon && ext[k] == 0 && t.numel() == 0) {
            // A colon over an empty extent takes its size from the value.
            vxSize e = rn == 1 ? 1 : (ri < rd.size() ? rd[ri++] : 1);
            // For an empty x, x(:, 1) = v with a 3x1 v finds rd = {3}, gives the colon three
            // positions and makes the target 3x1.
            pos[k].resize(e);
            for (vxSize i = 0; i < e; ++i) pos[k][i] = i;
            grown[k] = e;
            continue;
        }
        pos[k] = positions(idx[k], ext[k], false, k, n, dims);
        vxSize maxPos = 0;
        for (vxSize p : pos[k]) maxPos = std::max(maxPos, p + 1);
        if (maxPos > ext[k]) {
            // When the last subscript spans several dimensions, it is unclear which of them should
            // grow, so this is refused.
            if (k == n - 1 && dims.size() > n)
                fail("AmbiguousGrowth", "Attempt to grow the " + dimsText(dims) + " array along an ambiguous dimension (index " +
                                            std::to_string(maxPos) + " in position " + ordinalText(k) + ").");
            grown[k] = maxPos;
        }
        // A subscript that matches the current extent of the value uses it up, so that a later
        // colon takes the following one.
        if (pos[k].size() != 1 && ri < rd.size() && rd[ri] == pos[k].size()) ++ri;
    }
    Dims count(n);
    for (std::size_t k = 0; k < n; ++k) count[k] = pos[k].size();
    // Extents of 1 are ignored in the comparison, so a 1x3 value fits a 3x1 selection, but a 2x3
    // value does not fit a 3x2 one.
    if (rn != 1 && squeezed(count) != rd) {
        fail("AssignSize", "Unable to perform assignment because the size of the left side is " + dimsText(normalizeDims(count)) +
                               " and the size of the right side is " + dimsText(rhs.dims()) + ".");
    }
    // Strides must come from the grown extents. When a 2x2 array is written at (3, 3), the element
    // lands at offset 8 of the new 3x3 array.
    s.offsets = subscriptOffsets(pos, grown);
    // The last subscript could not grow the dimensions it spans, so these keep their own extents
    // and only the ones before it are updated.
    if (dims.size() > n) {
        s.newDims = dims;
        for (std::size_t k = 0; k + 1 < n; ++k) s.newDims[k] = grown[k];
    } else {
        s.newDims = normalizeDims(grown);
    }
    return s;
}

// x(i) = v and x(i,j) = v on a sparse array without making it full. Returns false when the
// general path is needed.
bool sparseScalarAssign(vxArray& a, const IndexList& idx, const vxArray& rhs) {
    // Each false return leaves a as it was and hands the statement to the general path, which
    // makes the array full.
    if (!rhs.isScalar() || rhs.isSparse() || !isNumberLike(rhs.classID()) || idx.empty() || idx.size() > 2) return false;
    vxSize m = a.rows(), ncol = a.cols();
    vxSize row, col;
    auto single = [&](const Index& ix, vxSize extent, vxSize& out) {
        if (ix.colon) {
            // A colon names one element only when the extent is 1.
            if (extent != 1) return false;
            out = 0;
            return true;
        }
        if (ix.value.isNull() || ix.value.numel() != 1 || ix.value.classID() == vxLOGICAL_CLASS) return false;
        std::vector<vxSize> p = positions(ix, extent, false, 0, 2, a.dims());
        // A position beyond the extent needs growth, which this path does not do.
        if (p[0] >= extent) return false;
        out = p[0];
        return true;
    };
    if (idx.size() == 1) {
        vxSize lin;
        if (!single(idx[0], m * ncol, lin)) return false;
        row = m ? lin % m : 0;
        col = m ? lin / m : 0;
    } else if (!single(idx[0], m, row) || !single(idx[1], ncol, col)) {
        return false;
    }
    vxClassID cls = a.classID();
    // Work happens on a second handle, and a is replaced at the very end, so a failing conversion
    // leaves it intact.
    vxArray target = a;
    vxArray v = rhs;
    // A logical sparse array that receives a value of another class becomes double, so that the
    // value keeps more than its truth.
    if (cls == vxLOGICAL_CLASS && rhs.classID() != vxLOGICAL_CLASS) {
        target = convert(target, vxDOUBLE_CLASS);
        cls = vxDOUBLE_CLASS;
    }
    v = convertFull(v, cls);
    if (v.isComplex() && !target.isComplex()) {
        // Interleave a zero imaginary part into the stored values.
        const ArrayData& s = target.data();
        vxSize nnz = s.jc().back();
        // At least one slot is requested even when nothing is stored yet.
        vxArray t = vxArray::sparseMatrix(cls, m, ncol, std::max<vxSize>(nnz, 1), true);
        ArrayData& d = t.mut();
        d.mutJc() = s.jc();
        std::copy_n(s.ir().begin(), nnz, d.mutIr().begin());
        const double* in = reinterpret_cast<const double*>(s.bytes.data());
        double* out = reinterpret_cast<double*>(d.bytes.data());
        // Real values go to the even places: entry k moves to 2 * k, and its imaginary part sits
        // at 2 * k + 1.
        for (vxSize k = 0; k < nnz; ++k) out[2 * k] = in[k];
        target = t;
    }
    if (target.isComplex() && !v.isComplex()) v = makeComplex(v);
    std::size_t es = classElementSize(cls) * (target.isComplex() ? 2 : 1);
    // Decided after conversion, since a stored zero would break the rule that only nonzero entries
    // are kept. A complex value counts as zero when both of its parts are.
    bool zero;
    if (cls == vxLOGICAL_CLASS) {
        zero = v.data().bytes[0] == 0;
    } else {
        const double* pv = reinterpret_cast<const double*>(v.data().bytes.data());
        zero = pv[0] == 0 && (!target.isComplex() || pv[1] == 0);  // sparse arrays store no zeros, -0 included
    }
    ArrayData& d = target.mut();
    // The entries of column col lie from lo up to hi. The scan stops at the first row not below
    // the wanted one, so k is either the element itself or the place where it has to be inserted.
    vxIndex lo = d.jc()[col], hi = d.jc()[col + 1];
    vxIndex k = lo;
    while (k < hi && d.ir()[k] < row) ++k;
    bool present = k < hi && d.ir()[k] == row;
    vxSize nnz = d.jc().back();
    if (present && !zero) {
        std::memcpy(d.bytes.data() + k * es, v.data().bytes.data(), es);
    } else if (present && zero) {
        // Writing zero to a stored element removes it. Row number and value go together, and the
        // start of each later column moves down by one.
        d.mutIr().erase(d.mutIr().begin() + k);
        d.bytes.erase(d.bytes.begin() + k * es, d.bytes.begin() + (k + 1) * es);
        for (vxSize c = col + 1; c <= ncol; ++c) --d.mutJc()[c];
        // One unused slot remains after the last entry is gone; the column pointers, not the
        // vector lengths, tell how many entries count.
        if (d.ir().empty()) {
            d.mutIr().assign(1, 0);
            d.bytes.assign(es, 0);
        }
    } else if (!zero) {
        // Unused slots beyond the nnz entries are cut first, so that after the insertion both
        // vectors hold exactly nnz + 1 entries.
        if (d.ir().size() > nnz) {
            d.mutIr().resize(nnz);
            d.bytes.resize(nnz * es);
        }
        // Inserting at k keeps the rows of the column ascending. The later column starts then move
        // up by one to make room for the new entry.
        d.mutIr().insert(d.mutIr().begin() + k, row);
        d.bytes.insert(d.bytes.begin() + k * es, v.data().bytes.begin(), v.data().bytes.begin() + es);
        for (vxSize c = col + 1; c <= ncol; ++c) ++d.mutJc()[c];
    }
    a = target;
    return true;
}

// x(i) = v and x(i,j,...) = v within the bounds of a full array of the value's class: the
// common statement of generated scripts, written without building a selection.
// The positions of scalar, real, whole-number double subscripts (false for anything else).
bool scalarPositions(const IndexList& idx, Positions& out) {
    // A false result is no error: the caller takes the general path, which either handles the
    // index or reports what is wrong with it.
    if (idx.empty() || idx.size() > Positions::kMax) return false;
    out.count = idx.size();
    for (std::size_t k = 0; k < idx.size(); ++k) {
        const Index& ix = idx[k];
        if (ix.colon || ix.value.isNull() || ix.value.classID() != vxDOUBLE_CLASS || ix.value.isSparse() ||
            !ix.value.isScalar() || ix.value.isComplex())
            return false;
        // Stored 1-based, which leaves 0 free to mean that the value is not a valid position.
        out.at[k] = positionOf(ix.value.elements<double>()[0]);
        if (out.at[k] == 0) return false;
    }
    return true;
}

// The offset of the one element that the positions select within the bounds of a.
bool offsetWithinBounds(const vxArray& a, const Positions& at, vxSize& offset) {
    const auto& dims = a.dims();
    // Positions must be at least 1, because 1 is subtracted from them below. scalarPositions
    // guarantees this for the indices it accepts.
    const std::size_t n = at.count;
    if (n == 0) return false;
    vxSize off = 0, stride = 1;
    for (std::size_t k = 0; k < n; ++k) {
        vxSize extent;
        // A lone subscript counts through all elements, a middle one sees its own dimension or 1,
        // and the last spans the rest. In a 2x3x4 array, (2, 5) has extents 2 and 12 and gives
        // offset 1 + 4 * 2 = 9.
        if (n == 1) extent = a.numel();
        else if (k + 1 < n) extent = k < dims.size() ? dims[k] : 1;
        else {
            extent = 1;
            for (std::size_t j = k; j < dims.size(); ++j) extent *= dims[j];
        }
        if (at.at[k] > extent) return false;
        off += (at.at[k] - 1) * stride;
        stride *= extent;
    }
    offset = off;
    return true;
}

// Joins the two steps of the quick path. False means that nothing was written.
bool scalarElementAssign(vxArray& a, const IndexList& idx, const vxArray& rhs) {
    Positions at;
    return scalarPositions(idx, at) && elementAssignInPlace(a, at, rhs);
}

}  // namespace

// Returns 0 for anything that is not a usable position, NaN included. The limit of 9.0e15 lies
// below 2^53, where doubles still represent every whole number exactly.
vxSize positionOf(double v) {
    if (!(v >= 1) || v != std::trunc(v) || v > 9.0e15) return 0;
    return static_cast<vxSize>(v);
}

// Overwrites one existing element without growth or conversion. All conditions are tested before a
// is touched, so a false return leaves it unchanged and the caller can go on with the general
// path.
bool elementAssignInPlace(vxArray& a, const Positions& at, const vxArray& rhs) {
    if (a.isNull() || rhs.isNull() || a.isSparse() || rhs.isSparse() || !rhs.isScalar()) return false;
    vxClassID c = a.classID();
    // Class and complexity must match because the element is copied as it is stored. Structs are
    // refused since an element consists of several field values, and handles since they form no
    // arrays.
    if (c != rhs.classID() || a.isComplex() != rhs.isComplex() || c == vxFUNCTION_CLASS || c == vxSTRUCT_CLASS) return false;
    if (c == vxOBJECT_CLASS || c == vxOPAQUE_CLASS) return false;
    vxSize off = 0;
    if (!offsetWithinBounds(a, at, off)) return false;
    vxArray value = rhs;  // keeps the value's data apart when rhs is a itself
    ArrayData& d = a.mut();
    const ArrayData& s = value.data();
    switch (c) {
    // The right side is itself a 1x1 cell here, so its content is moved over, not the cell.
    // cellElementAssignInPlace stores the right side whole.
    case vxCELL_CLASS: d.mutElems()[off] = s.elems()[0]; break;
    case vxSTRING_CLASS: d.mutStrings()[off] = s.strings()[0]; break;
    default: {
        std::size_t es = classElementSize(c) * (d.complex ? 2 : 1);
        std::memcpy(d.bytes.data() + off * es, s.bytes.data(), es);
    }
    }
    return true;
}

// The in-place form of c{i} = v: any defined value is accepted and becomes the content of an
// existing element. False leaves c unchanged, for example when the position lies outside it.
bool cellElementAssignInPlace(vxArray& c, const Positions& at, const vxArray& rhs) {
    vxSize off = 0;
    if (c.isNull() || rhs.isNull() || c.classID() != vxCELL_CLASS || !offsetWithinBounds(c, at, off)) return false;
    vxArray value = rhs;  // keeps the value apart when rhs is c itself
    c.mut().mutElems()[off] = std::move(value);
    return true;
}

namespace {

}  // namespace

// The order of the cases matters: no subscripts, deletion, one existing element, handles, sparse
// targets, and last the general path. The earlier cases would be treated wrongly by the general
// one or would cost far more there.
void parenAssignInPlace(vxArray& a, const IndexList& idx, const vxArray& rhs) {
    if (rhs.isNull()) fail("UndefinedValue", "The value to assign is undefined.");
    if (idx.empty()) {
        a = rhs;
        return;
    }
    // A plain 0x0 double on the right means deletion, whether written as [] or held in a variable.
    // An undefined target has nothing to delete and goes on to the cases below.
    if (!a.isNull() && isBracketEmpty(rhs)) {
        a = parenDelete(a, idx);
        return;
    }
    if (scalarElementAssign(a, idx, rhs)) return;
    vxArray target = a;
    // An undefined or [] target has no class of its own yet, so it starts as an empty array of the
    // value's class.
    bool fresh = target.isNull() || (isBracketEmpty(target) && !isBracketEmpty(rhs));
    if (fresh) {
        if (rhs.classID() == vxFUNCTION_CLASS) {
            target = rhs;
        } else {
            target = rhs.isSparse() ? vxArray::numeric(rhs.classID(), {0, 0}) : blankLike(rhs, {0, 0});
            if (target.isComplex()) target = convertFull(target, target.classID(), true);
        }
    }
    if (target.classID() == vxFUNCTION_CLASS || rhs.classID() == vxFUNCTION_CLASS) {
        if (target.classID() != rhs.classID())
            fail("AssignClass", "Conversion to " + target.className() + " from " + rhs.className() + " is not possible.");
        // A numeric array of the same size, 0x0 or 1x1, takes the handle's place so that the index
        // can be checked by the usual rules. f(1) = g passes, whereas f(2) = g would need two
        // elements and is refused.
        vxSize have = fresh ? 0 : 1;
        Selection s = selectForAssign(vxArray::numeric(vxDOUBLE_CLASS, {have, have}), idx, rhs);
        if (product(s.newDims) != 1)
            fail("HandleArray", "Arrays of function handles are not supported; use a cell array.");
        a = rhs;
        return;
    }
    if (target.isSparse() && isNumberLike(rhs.classID())) {
        vxArray t = target;
        if (sparseScalarAssign(t, idx, rhs)) {
            a = t;
            return;
        }
        // The recursive call gets a full target, so it does not return to this branch. The result
        // is made sparse again only if it has two dimensions and a class that sparse storage
        // supports.
        vxArray full = sparseToFull(target);
        parenAssignInPlace(full, idx, rhs);
        a = (full.dims().size() == 2 && (full.classID() == vxDOUBLE_CLASS || full.classID() == vxLOGICAL_CLASS))
                ? fullToSparse(full) : full;
        return;
    }
    vxArray value = rhs;
    // Classes are unified before the selection and the growth, so new elements are made in the
    // final class. a has not been changed yet, so an error in either step leaves it whole.
    unifyClasses(target, value);
    Selection s = selectForAssign(target, idx, value);
    if (s.newDims != target.dims()) {
        // Equal data pointers mean that unification left the target alone and that a and target
        // share one storage.
        if (target.d == a.d) {
            target = vxArray();  // a alone holds the data, so it can grow where it is
            if (!growAtTheEnd(a, s.newDims)) a = grow(a, s.newDims);
            target = a;
        } else {
            target = grow(target, s.newDims);
        }
    }
    // Compared again because growth may have replaced the storage. If target has its own data, the
    // values go there and it replaces a as a whole.
    bool same = target.d == a.d;
    if (same) {
        target = vxArray();  // drop the extra reference so that a can change in place
        scatter(value.data(), s.offsets, a.mut());
    } else {
        scatter(value.data(), s.offsets, target.mut());
        a = std::move(target);
    }
}

// The value form: the work is done on r, and a is left as it was.
vxArray parenAssign(const vxArray& a, const IndexList& idx, const vxArray& rhs) {
    vxArray r = a;
    parenAssignInPlace(r, idx, rhs);
    return r;
}

// ---- deletion ---------------------------------------------------------------------------------

vxArray parenDelete(const vxArray& a, const IndexList& idx) {
    if (a.isNull()) fail("UndefinedValue", "Cannot delete elements of an undefined value.");
    if (idx.empty()) return a;
    // Removing elements changes the sparsity pattern throughout, so the array is made full and
    // sparse again afterwards.
    if (a.isSparse()) {
        vxArray r = parenDelete(sparseToFull(a), idx);
        return fullToSparse(r);
    }
    const Dims& dims = a.dims();
    std::size_t n = idx.size();
    if (n == 1) {
        vxSize N = a.numel();
        // a(:) = [] gives 0x0, whatever shape the array had.
        if (idx[0].colon) return blankLike(a, {0, 0});
        std::vector<vxSize> del = positions(idx[0], N, true, 0, 1, dims);
        if (del.empty()) return a;
        // Marking the positions makes duplicates harmless: deleting [2 2] removes one element.
        std::vector<char> gone(N, 0);
        for (vxSize p : del) gone[p] = 1;
        std::vector<vxSize> keep;
        keep.reserve(N);
        for (vxSize i = 0; i < N; ++i)
            if (!gone[i]) keep.push_back(i);
        // A column stays a column. Everything else becomes a row, so deleting one element of a 2x2
        // matrix by a linear index leaves 1x3.
        Dims shape = (dims.size() == 2 && dims[1] == 1 && dims[0] != 1) ? Dims{keep.size(), 1} : Dims{1, keep.size()};
        vxArray r = blankLike(a, shape);
        gather(a.data(), keep, r.mut());
        return r;
    }
    // With several subscripts, whole slices are removed: all but one subscript must cover their
    // dimension fully. pos collects the positions to keep, not those to delete. For a 3x3 array,
    // a(2, :) = [] keeps rows {0, 2} and all columns, giving 2x3.
    Dims ext = effectiveDims(dims, n);
    std::vector<std::vector<vxSize>> pos(n);
    int partial = -1;
    for (std::size_t k = 0; k < n; ++k) {
        std::vector<vxSize> p = positions(idx[k], ext[k], true, k, n, dims);
        // Distinct positions are counted because an index such as [2 1 2] covers an extent of 2
        // just as a colon does.
        std::vector<char> seen(ext[k], 0);
        vxSize distinct = 0;
        for (vxSize q : p)
            if (!seen[q]) {
                seen[q] = 1;
                ++distinct;
            }
        if (distinct == ext[k]) {
            pos[k].resize(ext[k]);
            for (vxSize i = 0; i < ext[k]; ++i) pos[k][i] = i;
            continue;
        }
        // Two incomplete subscripts would leave a shape that is not a rectangular block.
        if (partial >= 0) fail("NullAssignment", "A null assignment can have only one index that does not select every element of its dimension.");
        partial = static_cast<int>(k);
        for (vxSize i = 0; i < ext[k]; ++i)
            if (!seen[i]) pos[k].push_back(i);
    }
    if (partial < 0) {
        // Every element is deleted.
        pos[0].clear();
    }
    Dims shape(n);
    for (std::size_t k = 0; k < n; ++k) shape[k] = pos[k].size();
    std::vector<vxSize> off = subscriptOffsets(pos, ext);
    vxArray r = blankLike(a, shape);
    gather(a.data(), off, r.mut());
    return r;
}

// ---- braces -----------------------------------------------------------------------------------

std::vector<vxArray> braceIndex(const vxArray& c, const IndexList& idx) {
    // Selects with parenIndex, so bounds and errors are those of c(...), then unwraps each
    // selected element into the list. An empty selection gives an empty list.
    if (c.isNull()) fail("UndefinedValue", "Cannot index an undefined value.");
    vxClassID cls = c.classID();
    if (cls != vxCELL_CLASS && cls != vxSTRING_CLASS)
        fail("BraceIndex", "Brace indexing is not supported for variables of type '" + c.className() + "'.");
    vxArray sel = parenIndex(c, idx);
    std::vector<vxArray> out;
    vxSize n = sel.numel();
    out.reserve(n);
    for (vxSize k = 0; k < n; ++k) {
        if (cls == vxCELL_CLASS) {
            const vxArray& e = sel.cellAt(k);
            // A cell element that was not set is held as an undefined value and reads as [].
            out.push_back(e.isNull() ? vxArray::numeric(vxDOUBLE_CLASS, {0, 0}) : e);
        } else {
            const auto& s = sel.data().strings()[k];
            if (!s) fail("MissingString", "A missing string has no characters.");
            // Braces on a string array give the text as a char row, not as a string.
            out.push_back(vxArray::charRow(*s));
        }
    }
    return out;
}

namespace {

// The number of elements idx selects in c (after growth; a colon over an empty extent counts 1).
vxSize selectionCount(const vxArray& c, const IndexList& idx) {
    // An undefined target counts as 0x0. Positions are not checked against the extents, because an
    // assignment may grow the target.
    Dims dims = c.isNull() ? Dims{0, 0} : Dims(c.dims());
    std::size_t n = idx.size();
    if (n == 0) return 1;
    Dims ext = n == 1 ? Dims{product(dims)} : effectiveDims(dims, n);
    vxSize count = 1;
    for (std::size_t k = 0; k < n; ++k) {
        if (idx[k].colon) count *= ext[k] == 0 && product(dims) == 0 ? 1 : ext[k];
        else count *= positions(idx[k], ext[k], false, k, n, dims).size();
    }
    return count;
}

}  // namespace

// Stores one value as the content of one element. An existing element is replaced directly;
// otherwise the value is wrapped and parenAssignInPlace takes care of growth.
void braceAssignInPlace(vxArray& c, const IndexList& idx, const vxArray& rhs) {
    if (rhs.isNull()) fail("UndefinedValue", "The value to assign is undefined.");
    Positions at;
    if (scalarPositions(idx, at) && cellElementAssignInPlace(c, at, rhs)) return;  // replaced where it is
    if (selectionCount(c, idx) != 1)
        fail("BraceAssignCount", "Brace assignment sets one element; the index selects " + std::to_string(selectionCount(c, idx)) + ".");
    if (c.isNull() || isBracketEmpty(c) || c.classID() == vxCELL_CLASS) {
        // The wrapping makes the right side a cell, so c{2} = [] stores an empty value where c(2)
        // = [] would delete the element.
        vxArray one = vxArray::cell({1, 1});
        one.setCell(0, rhs);
        if (c.isNull() || isBracketEmpty(c)) {
            // The new cell array is built aside, so c keeps its old value if the assignment fails.
            vxArray target = vxArray::cell({0, 0});
            parenAssignInPlace(target, idx, one);
            c = std::move(target);
        } else {
            parenAssignInPlace(c, idx, one);
        }
        return;
    }
    if (c.classID() == vxSTRING_CLASS) {
        // The value has to convert to exactly one string; with one element selected,
        // selectForAssign refuses any other number.
        parenAssignInPlace(c, idx, toStringArray(rhs));
        return;
    }
    fail("BraceAssign", "Brace assignment needs a cell array; the target is of class " + c.className() + ".");
}

// Runs the in-place form on r, leaving c as it was.
vxArray braceAssign(const vxArray& c, const IndexList& idx, const vxArray& rhs) {
    vxArray r = c;
    braceAssignInPlace(r, idx, rhs);
    return r;
}

// ---- fields -----------------------------------------------------------------------------------

std::vector<vxArray> getField(const vxArray& s, const std::string& name) {
    // Returns one value for each element, so s.name on a 1x3 struct array gives a list of three
    // and on an empty one an empty list.
    if (s.isNull()) fail("UndefinedValue", "Cannot read field '" + name + "' of an undefined value.");
    std::vector<vxArray> out;
    if (s.classID() == vxSTRUCT_CLASS) {
        int f = s.fieldIndex(name);
        if (f < 0) fail("UnknownField", "Unrecognized field name \"" + name + "\".");
        vxSize n = s.numel();
        out.reserve(n);
        for (vxSize k = 0; k < n; ++k) {
            const vxArray& v = s.fieldAt(k, f);
            // Absent values, such as those left by growth or by a newly added field, read as [].
            out.push_back(v.isNull() ? vxArray::numeric(vxDOUBLE_CLASS, {0, 0}) : v);
        }
        return out;
    }
    if (s.classID() == vxOBJECT_CLASS || s.classID() == vxOPAQUE_CLASS) {
        for (const auto& obj : s.data().objects()) {
            if (!obj) fail("UnknownProperty", "The object array has an empty element.");
            bool found = false;
            // Properties are kept as a list of name and value pairs and are searched in order. An
            // object without the name makes the whole read fail.
            for (const auto& [pn, pv] : obj->properties)
                if (pn == name) {
                    out.push_back(pv.isNull() ? vxArray::numeric(vxDOUBLE_CLASS, {0, 0}) : pv);
                    found = true;
                    break;
                }
            if (!found) fail("UnknownProperty", "Unrecognized property \"" + name + "\" of class " + s.className() + ".");
        }
        return out;
    }
    fail("DotIndex", "Dot indexing is not supported for variables of type '" + s.className() + "'.");
}

// Checks the name before looking at the subscripts, so an invalid new field name is an error even
// when the index is one this path does not handle.
bool structElementFieldAssignInPlace(vxArray& s, const IndexList& idx, const std::string& name, const vxArray& rhs) {
    if (!s.isNull() && s.classID() == vxSTRUCT_CLASS && s.fieldIndex(name) < 0) kalvex::requireValidFieldName(name);
    Positions at;
    return scalarPositions(idx, at) && structElementFieldAssignInPlace(s, at, name, rhs);
}

// Sets s(i).name or s(i, j).name, adding the field and growing a row or column as needed. Apart
// from a bad name, unsuitable input returns false before anything is changed, so the caller can
// take the general path.
bool structElementFieldAssignInPlace(vxArray& s, const Positions& at, const std::string& name, const vxArray& rhs) {
    if (!s.isNull() && s.classID() == vxSTRUCT_CLASS && s.fieldIndex(name) < 0) kalvex::requireValidFieldName(name);
    if (s.isNull() || rhs.isNull() || s.classID() != vxSTRUCT_CLASS || s.dims().size() != 2) return false;
    if (at.count == 0 || at.count > 2) return false;
    const vxSize rows = s.dims()[0], cols = s.dims()[1];
    vxSize grownRows = 0, grownCols = 0;  // the new size when the element lies beyond the end
    vxSize k0 = 0;                        // 0-based element
    if (at.count == 1) {
        const vxSize k = at.at[0];
        k0 = k - 1;
        if (k > rows * cols) {
            // A row, or a 0x0 struct array, grows to the right: position 5 in a 1x3 gives 1x5. A
            // column grows downwards.
            if (rows == 1 || (rows == 0 && cols == 0)) grownRows = 1, grownCols = k;
            else if (cols == 1) grownRows = k, grownCols = 1;
            else return false;  // a matrix cannot grow by a linear index: the general way says so
        }
    } else {
        const vxSize i = at.at[0], j = at.at[1];
        // Elements run down the columns, so (2, 3) in a 2x3 array is element 2 * 2 + 1 = 5. Growth
        // by two subscripts is limited to vectors, where the existing elements keep their places.
        if (i <= rows && j <= cols) k0 = (j - 1) * rows + (i - 1);
        else if (i == 1 && (rows == 1 || (rows == 0 && cols == 0))) grownRows = 1, grownCols = j, k0 = j - 1;
        else if (j == 1 && (cols == 1 || (rows == 0 && cols == 0))) grownRows = i, grownCols = 1, k0 = i - 1;
        else return false;
    }
    vxArray value = rhs;  // keeps the value apart when it shares s's data
    // The field must be added before the field count is read, since a new field changes the layout
    // that the offset below is computed from.
    const int f = s.addField(name);
    ArrayData& d = s.mut();
    const std::size_t fieldCount = d.fields().size();
    if (grownRows != 0) {
        // A row or column keeps its elements where they are; new ones are absent values.
        d.mutElems().resize(grownRows * grownCols * fieldCount);
        d.dims[0] = grownRows;
        d.dims[1] = grownCols;
    }
    // The fields of one element lie side by side. With two fields, field 1 of element 2 is at 2 *
    // 2 + 1 = 5.
    d.mutElems()[k0 * fieldCount + static_cast<std::size_t>(f)] = std::move(value);
    return true;
}

// Sets s.name for s as a whole. An undefined or [] target becomes a 1x1 struct, a struct must be
// scalar or empty, and a single object must already have the property.
void setFieldInPlace(vxArray& s, const std::string& name, const vxArray& rhs) {
    // A new field's name is written as code when the struct is saved: only valid names.
    if (s.isNull() || isBracketEmpty(s) || (s.classID() == vxSTRUCT_CLASS && s.fieldIndex(name) < 0))
        kalvex::requireValidFieldName(name);
    if (s.isNull() || isBracketEmpty(s)) {
        vxArray r = vxArray::structArray({1, 1}, {name});
        r.setFieldAt(0, 0, rhs);
        s = std::move(r);
        return;
    }
    if (s.classID() == vxSTRUCT_CLASS) {
        vxSize n = s.numel();
        if (n == 0) {
            // An empty struct array becomes 1x1 and keeps the fields it had, with the other values
            // left absent.
            vxArray r = vxArray::structArray({1, 1}, s.data().fields());
            int f = r.addField(name);
            r.setFieldAt(0, f, rhs);
            s = std::move(r);
            return;
        }
        if (n != 1)
            fail("ScalarStructRequired", "Scalar structure required for this assignment; the struct array is " + dimsText(s.dims()) + ".");
        int f = s.addField(name);
        s.setFieldAt(0, f, rhs);
        return;
    }
    if ((s.classID() == vxOBJECT_CLASS || s.classID() == vxOPAQUE_CLASS) && s.numel() == 1 && s.data().objects()[0]) {
        const auto& obj = s.data().objects()[0];
        std::size_t p = 0;
        for (; p < obj->properties.size(); ++p)
            if (obj->properties[p].first == name) break;
        if (p == obj->properties.size())
            fail("UnknownProperty", "Unrecognized property \"" + name + "\" of class " + s.className() + ".");
        // A handle object is changed in the shared instance, so the new value shows through every
        // variable that refers to it.
        if (obj->isHandle) {
            obj->properties[p].second = rhs;
            return;
        }
        // Other variables may hold the same instance of a value object, so a copy is changed and
        // put in its place. They keep the old property value.
        auto copy = std::make_shared<ObjectInstance>(*obj);
        copy->properties[p].second = rhs;
        s.mut().mutObjects()[0] = std::move(copy);
        return;
    }
    fail("DotAssign", "Unable to set field '" + name + "' of a value of class " + s.className() + ".");
}

// The value form of setFieldInPlace. For a handle object the change still reaches the instance
// that s refers to.
vxArray setField(const vxArray& s, const std::string& name, const vxArray& rhs) {
    vxArray r = s;
    setFieldInPlace(r, name, rhs);
    return r;
}

}  // namespace kalvex::ops
