// Reductions and searches: sum, prod, cumsum, max, min, any, all, nnz, find, sort, unique,
// ismember.
#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"
#include "refhost/builtins/Elementwise.hpp"

#include "host/vxarray.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>

namespace kalvex::builtins {

namespace {

// The layout of a reduction of dims along dimension dim (0-based): element (o, j, i) is at
// o * stride * len + j * stride + i; the result element (o, i) at o * stride + i.
struct Along {
    // stride is the product of the sizes before dim, and outer that of the sizes after it. For
    // 2x3x4 along dim 1, stride = 2, len = 3 and outer = 4; element (o 1, j 2, i 1) is at 1*2*3 +
    // 2*2 + 1 = 11, and its result goes to 1*2 + 1 = 3.
    vxSize stride = 1, len = 1, outer = 1;
    std::vector<vxSize> outDims;
    vxSize at(vxSize o, vxSize j, vxSize i) const { return o * stride * len + j * stride + i; }
};

// A dim past the last dimension is allowed: len stays 1 and stride becomes the whole element
// count, so each element forms a slice of its own and outDims keeps the input's sizes.
Along along(const std::vector<vxSize>& dims, std::size_t dim) {
    Along a;
    for (std::size_t i = 0; i < dims.size(); ++i) {
        if (i < dim) a.stride *= dims[i];
        else if (i == dim) a.len = dims[i];
        else a.outer *= dims[i];
    }
    a.outDims = dims;
    if (dim < dims.size()) a.outDims[dim] = 1;
    a.outDims = normalizeDims(a.outDims);
    return a;
}

// The first dimension whose size is not 1, zero included: 1x5 gives 1, 0x0 gives 0 and 1x0 gives
// 1. A scalar falls through to 0.
std::size_t defaultDim(const std::vector<vxSize>& dims) {
    for (std::size_t i = 0; i < dims.size(); ++i)
        if (dims[i] != 1) return i;
    return 0;
}

// Turns the caller's 1-based dimension into the 0-based one used by along. There is no upper
// check, because along accepts dimensions beyond the array's own.
std::size_t dimArg(const std::string& fn, const vxArray& a) {
    double d = requireScalar(fn, a, "The dimension");
    if (!isIntegerValued(d) || d < 1) fail(fn, "InvalidDimension", "the dimension must be a positive integer.");
    return static_cast<std::size_t>(d) - 1;
}

// Text is always read as an option here, so a char is not taken as a dimension number although
// char data counts as numeric elsewhere in these functions.
bool isOption(const vxArray& a) { return a.classID() == vxCHAR_CLASS || a.classID() == vxSTRING_CLASS; }

// The options of sum, prod, any, all, cumsum: a dimension or 'all', and an output type.
struct ReduceOptions {
    // Needed because dim = 0 is a valid choice; without the flag, an explicit first dimension
    // would look the same as none given.
    bool dimGiven = false;
    bool all = false;
    std::size_t dim = 0;
    std::string type = "default";
    bool omitNaN = false;
};

// Options may come in any order, and a later one replaces an earlier one of the same kind. If both
// a dimension and 'all' are given, 'all' wins, because prepared() then overwrites dim.
ReduceOptions reduceOptions(const std::string& fn, const Args& args, std::size_t from) {
    ReduceOptions o;
    for (std::size_t i = from; i < args.size(); ++i) {
        const vxArray& a = args[i];
        if (isOption(a)) {
            std::string t = requireText(fn, a, "An option");
            if (equalsIgnoreCase(t, "all")) o.all = true;
            else if (equalsIgnoreCase(t, "double") || equalsIgnoreCase(t, "native") || equalsIgnoreCase(t, "default"))
                o.type = t;
            else if (equalsIgnoreCase(t, "omitnan")) o.omitNaN = true;
            else if (equalsIgnoreCase(t, "includenan")) o.omitNaN = false;
            else fail(fn, "InvalidOption", "unknown option '" + t + "'.");
        } else {
            o.dim = dimArg(fn, a);
            o.dimGiven = true;
        }
    }
    return o;
}

// Settles o.dim as well as returning the full array, so it has to run before along(). An input
// that isn't number-like is refused before any element is read.
vxArray prepared(const std::string& fn, const vxArray& a0, ReduceOptions& o) {
    if (!isNumberLike(a0)) fail(fn, "InvalidInput", "the input must be numeric, logical or char, not " + a0.className() + ".");
    vxArray a = sparseToFull(a0);
    if (o.all) {
        // 'all' is handled by viewing the data as one column and reducing along dimension 0, so
        // the loops need no special case. The element order is unchanged.
        a.mut().dims = {a.numel(), 1};
        o.dim = 0;
        o.dimGiven = true;
    } else if (!o.dimGiven) {
        o.dim = defaultDim(a.dims());
    }
    return a;
}

// By default logical and char are summed as double, and other classes keep their own, so int8
// gives int8. 'native' differs in keeping logical; char still becomes double.
vxClassID sumClass(const vxArray& a, const std::string& type) {
    vxClassID c = a.classID();
    if (equalsIgnoreCase(type, "double")) return vxDOUBLE_CLASS;
    if (equalsIgnoreCase(type, "native")) return c == vxCHAR_CLASS ? vxDOUBLE_CLASS : c;
    if (c == vxLOGICAL_CLASS || c == vxCHAR_CLASS) return vxDOUBLE_CLASS;
    return c;
}

// Stores v, saturated, in element k of an int64 or uint64 array.
void storeExact64(vxArray& r, vxSize k, long double v) {
    std::uint8_t* p = r.mut().bytes.data() + 8 * k;
    if (r.classID() == vxINT64_CLASS) {
        // The limits are tested before the cast because converting an out-of-range floating value
        // to an integer is undefined in C++. For example, v = 2^63 stores the int64 maximum, and
        // for uint64 a negative v stores 0.
        std::int64_t x = v >= 9223372036854775807.0L    ? std::numeric_limits<std::int64_t>::max()
                         : v <= -9223372036854775808.0L ? std::numeric_limits<std::int64_t>::min()
                                                        : static_cast<std::int64_t>(v);
        std::memcpy(p, &x, 8);
    } else {
        std::uint64_t x = v >= 18446744073709551615.0L ? std::numeric_limits<std::uint64_t>::max()
                          : v <= 0                     ? 0
                                                       : static_cast<std::uint64_t>(v);
        std::memcpy(p, &x, 8);
    }
}

Results fnSumProd(const std::string& fn, Args& args, bool isProd) {
    checkArgs(fn, args, 1, 4);
    ReduceOptions o = reduceOptions(fn, args, 1);
    // sum([]) gives a 1x1 zero and prod([]) a 1x1 one, whereas the general path would reduce 0x0
    // to 1x0. Naming a dimension or 'all' turns this case off. It looks at args[0] as passed,
    // before prepared() can reshape the data.
    bool emptyDefault = !o.dimGiven && !o.all && args[0].dims() == std::vector<vxSize>{0, 0};
    vxArray a = prepared(fn, args[0], o);
    vxClassID cls = sumClass(a, o.type);
    bool cplx = a.isComplex();
    if (emptyDefault) {
        vxArray r = vxArray::numeric(cls, {1, 1});
        if (isProd) storeElement(r, 0, 1.0);
        return {r};
    }
    Along g = along(a.dims(), o.dim);
    vxArray r = vxArray::numeric(cls, g.outDims, cplx);
    // Taken only if the input already has the 64-bit result class. With 'double', the result class
    // differs and the loop below accumulates in double.
    if ((cls == vxINT64_CLASS || cls == vxUINT64_CLASS) && a.classID() == cls && !cplx) {
        // 64-bit integers are summed exactly (long double holds 64 bits), then saturated.
        for (vxSize q = 0; q < g.outer; ++q)
            for (vxSize i = 0; i < g.stride; ++i) {
                // Starting from the identity value means that a slice of length 0 stores 0 for a
                // sum and 1 for a product.
                long double acc = isProd ? 1.0L : 0.0L;
                for (vxSize j = 0; j < g.len; ++j) {
                    vxSize k = g.at(q, j, i);
                    long double v = cls == vxINT64_CLASS ? static_cast<long double>(int64At(a, k))
                                                         : static_cast<long double>(uint64At(a, k));
                    acc = isProd ? acc * v : acc + v;
                }
                storeExact64(r, q * g.stride + i, acc);
            }
        return {r};
    }
    for (vxSize q = 0; q < g.outer; ++q)
        for (vxSize i = 0; i < g.stride; ++i) {
            std::complex<double> acc = isProd ? 1.0 : 0.0;
            for (vxSize j = 0; j < g.len; ++j) {
                vxSize k = g.at(q, j, i);
                std::complex<double> v(realAt(a, k), imagAt(a, k));
                // A skipped element leaves acc alone, so with 'omitnan' a slice of nothing but NaN
                // gives 0 for sum and 1 for prod.
                if (o.omitNaN && (std::isnan(v.real()) || std::isnan(v.imag()))) continue;
                // Real input is multiplied without the complex formula. With an infinite factor
                // that formula forms Inf * 0 for the imaginary part, and the resulting NaN could
                // spread into the real part on the next step.
                if (isProd) acc = cplx ? acc * v : std::complex<double>(acc.real() * v.real(), 0);
                else acc += v;
            }
            storeElement(r, q * g.stride + i, acc.real(), acc.imag());
        }
    // Sparse input gives sparse output only when the result is a double matrix; for other result
    // classes the full array is returned.
    if (args[0].isSparse() && r.dims().size() == 2 && cls == vxDOUBLE_CLASS) return {fullToSparse(r)};
    return {r};
}

Results fnCumsum(CallContext&, Args& args) {
    checkArgs("cumsum", args, 1, 2);
    ReduceOptions o = reduceOptions("cumsum", args, 1);
    if (o.all) fail("cumsum", "InvalidOption", "'all' is not an option of cumsum.");
    vxArray a = prepared("cumsum", args[0], o);
    vxClassID cls = sumClass(a, o.type);
    Along g = along(a.dims(), o.dim);
    // Nothing collapses here, so the result has the input's dimensions rather than g.outDims, and
    // each running total is stored at the index k of the element just added. [1 2 3] gives 1, 3,
    // 6.
    vxArray r = vxArray::numeric(cls, a.dims(), a.isComplex());
    for (vxSize q = 0; q < g.outer; ++q)
        for (vxSize i = 0; i < g.stride; ++i) {
            double re = 0, im = 0;
            for (vxSize j = 0; j < g.len; ++j) {
                vxSize k = g.at(q, j, i);
                re += realAt(a, k);
                im += imagAt(a, k);
                storeElement(r, k, re, im);
            }
        }
    if (args[0].isSparse() && cls == vxDOUBLE_CLASS) return {fullToSparse(r)};
    return {r};
}

Results fnAnyAll(const std::string& fn, Args& args, bool isAll) {
    checkArgs(fn, args, 1, 2);
    ReduceOptions o = reduceOptions(fn, args, 1);
    // For a 0x0 input with no dimension, all gives true and any gives false, as one scalar. Slices
    // of length 0 reach the same values through the starting value of v.
    bool emptyDefault = !o.dimGiven && !o.all && args[0].dims() == std::vector<vxSize>{0, 0};
    vxArray a = prepared(fn, args[0], o);
    if (emptyDefault) return {vxArray::logicalScalar(isAll)};
    Along g = along(a.dims(), o.dim);
    vxArray r = vxArray::logical(g.outDims);
    for (vxSize q = 0; q < g.outer; ++q)
        for (vxSize i = 0; i < g.stride; ++i) {
            bool v = isAll;
            for (vxSize j = 0; j < g.len; ++j) {
                vxSize k = g.at(q, j, i);
                double re = realAt(a, k), im = imagAt(a, k);
                // NaN counts as nonzero for all but is ignored by any: all([NaN 1]) is true and
                // any([NaN 0]) is false. In a complex value each part is tested alone, so for any
                // a NaN real part doesn't hide a nonzero imaginary part.
                bool nonzero = isAll ? (re != 0 || im != 0) : ((re != 0 && !std::isnan(re)) || (im != 0 && !std::isnan(im)));
                // One zero settles all, and one nonzero settles any, so the rest of the slice need
                // not be read.
                if (isAll && !nonzero) {
                    v = false;
                    break;
                }
                if (!isAll && nonzero) {
                    v = true;
                    break;
                }
            }
            r.mut().bytes[q * g.stride + i] = v ? 1 : 0;
        }
    return {r};
}

// ---- max, min ---------------------------------------------------------------------------------

double magnitude(const vxArray& a, vxSize k) {
    return a.isComplex() ? std::hypot(realAt(a, k), imagAt(a, k)) : realAt(a, k);
}

bool isNaNAt(const vxArray& a, vxSize k) { return std::isnan(realAt(a, k)) || std::isnan(imagAt(a, k)); }

// True when element x of a is better (larger for max) than element y of b.
bool better(const vxArray& a, vxSize x, const vxArray& b, vxSize y, bool isMax) {
    // A double has 53 significant bits, so 2^53 and 2^53 + 1 would tie if compared as doubles. Two
    // real arrays of the same 64-bit class are therefore compared as integers.
    bool exact = !a.isComplex() && !b.isComplex() && a.classID() == b.classID() &&
                 (a.classID() == vxINT64_CLASS || a.classID() == vxUINT64_CLASS);
    if (exact) {
        if (a.classID() == vxINT64_CLASS) return isMax ? int64At(a, x) > int64At(b, y) : int64At(a, x) < int64At(b, y);
        return isMax ? uint64At(a, x) > uint64At(b, y) : uint64At(a, x) < uint64At(b, y);
    }
    double p = magnitude(a, x), q = magnitude(b, y);
    // Complex values of equal modulus are ordered by angle in (-pi, pi]: for max, 1i (angle pi/2)
    // beats 1 (angle 0).
    if (p == q && (a.isComplex() || b.isComplex())) {
        p = std::atan2(imagAt(a, x), realAt(a, x));
        q = std::atan2(imagAt(b, y), realAt(b, y));
    }
    // The comparison is strict, so equal elements are never better than each other. The sorts rely
    // on this for a valid ordering, and max and min for keeping the first of equals. NaN makes it
    // false both ways, so callers deal with NaN first.
    return isMax ? p > q : p < q;
}

vxClassID extremeClass(const vxArray& a) {
    vxClassID c = a.classID();
    return c == vxCHAR_CLASS || c == vxLOGICAL_CLASS ? vxDOUBLE_CLASS : c;
}

// A direct copy when class and complexity agree keeps 64-bit integers exact. Otherwise the value
// is converted by way of double parts, as when a char or logical maximum is stored in a double
// result.
void copyValue(const vxArray& src, vxSize i, vxArray& dst, vxSize j) {
    if (src.classID() == dst.classID() && src.isComplex() == dst.isComplex()) {
        copyElement(src, i, dst, j);
        return;
    }
    storeElement(dst, j, realAt(src, i), imagAt(src, i));
}

Results fnMaxMin(const std::string& fn, CallContext& ctx, Args& args, bool isMax) {
    checkArgs(fn, args, 1, 4);
    checkNargout(fn, ctx, 2);
    // An empty double in second place is the placeholder of max(a, [], dim) and leads to the
    // reduction below. Any other second argument, even an empty one of another class, selects the
    // element-wise form.
    if (args.size() >= 2 && !(isNumberLike(args[1]) && args[1].numel() == 0 && args[1].classID() == vxDOUBLE_CLASS)) {
        // max(a, b): element-wise, NaN gives way to the other value.
        if (ctx.nargout > 1) fail(fn, "TooManyOutputs", "two-input " + fn + " has one output.");
        vxArray a = sparseToFull(args[0]), b = sparseToFull(args[1]);
        if (!isNumberLike(a) || !isNumberLike(b)) fail(fn, "InvalidInput", "the inputs must be numeric, logical or char.");
        vxClassID cls = arithmeticClass(fn, a, b);
        std::vector<vxSize> dims = broadcastDims(fn, a.dims(), b.dims());
        bool cplx = a.isComplex() || b.isComplex();
        vxArray r = vxArray::numeric(cls, dims, cplx);
        for (vxSize k = 0; k < r.numel(); ++k) {
            vxSize ka = broadcastIndex(k, dims, a.dims()), kb = broadcastIndex(k, dims, b.dims());
            // A NaN in a yields to b, so the result is NaN only where both are. Ties keep a.
            // max(NaN, 3) and max(3, NaN) both give 3.
            bool takeB = isNaNAt(a, ka) || (!isNaNAt(b, kb) && better(b, kb, a, ka, isMax));
            if (takeB) copyValue(b, kb, r, k);
            else copyValue(a, ka, r, k);
        }
        if (args[0].isSparse() && args[1].isSparse() && cls == vxDOUBLE_CLASS) return {fullToSparse(r)};
        return {r};
    }
    ReduceOptions o;
    // Options start at args[2], after the empty placeholder. With fewer arguments the defaults
    // stand, and prepared() picks the first dimension whose size is not 1.
    if (args.size() >= 3) o = reduceOptions(fn, args, 2);
    vxArray a = prepared(fn, args[0], o);
    if (args[0].dims() == std::vector<vxSize>{0, 0} && !o.all && args.size() < 3)
        return {vxArray::numeric(extremeClass(a), {0, 0}), vxArray::numeric(vxDOUBLE_CLASS, {0, 0})};
    Along g = along(a.dims(), o.dim);
    std::vector<vxSize> outDims = g.outDims;
    // The search below starts from element 0 of each slice, which doesn't exist when the length is
    // 0. The values and indices returned are empty and keep the input's dimensions.
    if (g.len == 0) {
        outDims = a.dims();
        return {vxArray::numeric(extremeClass(a), outDims, a.isComplex()), vxArray::numeric(vxDOUBLE_CLASS, outDims)};
    }
    vxArray r = vxArray::numeric(extremeClass(a), outDims, a.isComplex());
    vxArray idx = vxArray::numeric(vxDOUBLE_CLASS, outDims);
    for (vxSize q = 0; q < g.outer; ++q)
        for (vxSize i = 0; i < g.stride; ++i) {
            // The start may be NaN. It is replaced by the first element that isn't, and later NaNs
            // are skipped, so a slice of only NaN yields NaN with index 1. For max of [NaN 2 5 5],
            // best moves to 2, then to the first 5, and the index is 3.
            vxSize best = g.at(q, 0, i), bestJ = 0;
            for (vxSize j = 1; j < g.len; ++j) {
                vxSize k = g.at(q, j, i);
                if (isNaNAt(a, k)) continue;
                if (isNaNAt(a, best) || better(a, k, a, best, isMax)) {
                    best = k;
                    bestJ = j;
                }
            }
            vxSize out = q * g.stride + i;
            copyValue(a, best, r, out);
            storeElement(idx, out, static_cast<double>(bestJ + 1));
        }
    Results res{r};
    // Only the values go back to sparse; the index array stays full.
    if (args[0].isSparse() && r.classID() == vxDOUBLE_CLASS && r.dims().size() == 2) res[0] = fullToSparse(r);
    if (ctx.nargout > 1) res.push_back(idx);
    return res;
}

// ---- find, nnz --------------------------------------------------------------------------------

Results fnNnz(CallContext&, Args& args) {
    checkArgs("nnz", args, 1, 1);
    if (!isNumberLike(args[0])) fail("nnz", "InvalidInput", "the input must be numeric, logical or char.");
    if (args[0].isSparse()) {
        const vxArray& s = args[0];
        vxSize n = 0;
        // For a sparse array, k runs over the stored entries and not over all positions. The test
        // for nonzero is still needed because an entry may be stored with the value zero.
        for (vxSize k = 0; k < storedCount(s); ++k)
            if (realAt(s, k) != 0 || imagAt(s, k) != 0) ++n;
        return {vxArray::scalar(static_cast<double>(n))};
    }
    vxSize n = 0;
    for (vxSize k = 0; k < args[0].numel(); ++k)
        if (realAt(args[0], k) != 0 || imagAt(args[0], k) != 0) ++n;
    return {vxArray::scalar(static_cast<double>(n))};
}

Results fnFind(CallContext& ctx, Args& args) {
    checkArgs("find", args, 1, 3);
    checkNargout("find", ctx, 3);
    const vxArray& x0 = args[0];
    if (!isNumberLike(x0)) fail("find", "InvalidInput", "the input must be numeric, logical or char, not " + x0.className() + ".");
    vxArray x = sparseToFull(x0);
    // Without a count the limit is the largest vxSize, so the loops below need no separate
    // unlimited case.
    vxSize limit = std::numeric_limits<vxSize>::max();
    bool last = false;
    if (args.size() >= 2) limit = requireCount("find", args[1], "The number of indices");
    if (args.size() == 3) {
        std::string dir = requireText("find", args[2], "The direction");
        if (equalsIgnoreCase(dir, "last")) last = true;
        else if (!equalsIgnoreCase(dir, "first")) fail("find", "InvalidDirection", "the direction must be 'first' or 'last'.");
    }
    std::vector<vxSize> hits;
    vxSize n = x.numel();
    if (!last) {
        for (vxSize k = 0; k < n && hits.size() < limit; ++k)
            if (realAt(x, k) != 0 || imagAt(x, k) != 0) hits.push_back(k);
    } else {
        // The decrement sits in the condition because k is unsigned and could never test below
        // zero. Hits are gathered from the end and then reversed to ascending order: for [1 0 1 1]
        // with count 2, positions 3 and 2 become indices 3 and 4.
        for (vxSize k = n; k-- > 0 && hits.size() < limit;)
            if (realAt(x, k) != 0 || imagAt(x, k) != 0) hits.push_back(k);
        std::reverse(hits.begin(), hits.end());
    }
    const auto& d = x.dims();
    // A row input gives a row of indices, and other shapes, a scalar included, give a column. The
    // exception is a 0x0 or scalar input without hits, which gives 0x0; a 1x0 input counts as a
    // row and gives 1x0.
    bool rowShape = d.size() == 2 && d[0] == 1 && d[1] != 1;
    bool emptyShape = d.size() == 2 && ((d[0] == 0 && d[1] == 0) || (d[0] == 1 && d[1] == 1)) && hits.empty();
    auto shaped = [&](vxSize count) -> std::vector<vxSize> {
        if (emptyShape) return {0, 0};
        return rowShape ? std::vector<vxSize>{1, count} : std::vector<vxSize>{count, 1};
    };
    std::vector<vxSize> od = shaped(hits.size());
    if (ctx.nargout <= 1) {
        vxArray k = vxArray::numeric(vxDOUBLE_CLASS, od);
        for (std::size_t i = 0; i < hits.size(); ++i) storeElement(k, i, static_cast<double>(hits[i] + 1));
        return {k};
    }
    // Only the first dimension is split off, so for more than two dimensions the column number
    // runs on through all the remaining ones. With 3 rows, position 7 is row 7 % 3 + 1 = 2 and
    // column 7 / 3 + 1 = 3. If m is 0 there are no hits, so nothing is divided by it.
    vxSize m = d[0];
    vxArray r = vxArray::numeric(vxDOUBLE_CLASS, od), c = vxArray::numeric(vxDOUBLE_CLASS, od);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        storeElement(r, i, static_cast<double>(hits[i] % m + 1));
        storeElement(c, i, static_cast<double>(hits[i] / m + 1));
    }
    Results out{r, c};
    if (ctx.nargout == 3) {
        vxArray v = emptyLike(x, od);
        for (std::size_t i = 0; i < hits.size(); ++i) copyElement(x, hits[i], v, i);
        out.push_back(v);
    }
    return out;
}

// ---- sort, unique, ismember -------------------------------------------------------------------

// Orders numbers ascending with NaN last; by magnitude, then angle, for complex values.
bool lessNumber(const vxArray& a, vxSize x, vxSize y) {
    bool nx = isNaNAt(a, x), ny = isNaNAt(a, y);
    if (nx || ny) return !nx && ny;
    return better(a, x, a, y, false);
}

// NaN equals nothing, itself included, so unique puts each NaN in a group of its own. The 64-bit
// classes are compared as integers, for the same reason as in better().
bool equalNumber(const vxArray& a, vxSize x, vxSize y) {
    if (isNaNAt(a, x) || isNaNAt(a, y)) return false;
    if (a.classID() == vxINT64_CLASS) return int64At(a, x) == int64At(a, y);
    if (a.classID() == vxUINT64_CLASS) return uint64At(a, x) == uint64At(a, y);
    return realAt(a, x) == realAt(a, y) && imagAt(a, x) == imagAt(a, y);
}

// Returns the texts in storage order, so a position in the result is also the element's index in
// c; sort, unique and ismember depend on that. One missing string or one cell that isn't a
// character vector fails the whole call.
std::vector<std::u16string> cellTexts(const std::string& fn, const vxArray& c) {
    std::vector<std::u16string> out;
    if (c.classID() == vxSTRING_CLASS) {
        for (const auto& s : c.data().strings()) {
            if (!s) fail(fn, "MissingString", "missing strings are not supported.");
            out.push_back(*s);
        }
        return out;
    }
    for (vxSize k = 0; k < c.numel(); ++k) {
        const vxArray& e = c.cellAt(k);
        if (e.isNull() || e.classID() != vxCHAR_CLASS || (e.rows() > 1 && e.dims().size() == 2) || e.dims().size() > 2)
            fail(fn, "NotCellOfTexts", "the cell array must hold character vectors only.");
        out.push_back(utextOf(e));
    }
    return out;
}

Results fnSort(CallContext& ctx, Args& args) {
    checkArgs("sort", args, 1, 3);
    checkNargout("sort", ctx, 2);
    bool descend = false;
    bool dimGiven = false;
    std::size_t dim = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (isOption(args[i])) {
            std::string t = requireText("sort", args[i], "The direction");
            if (equalsIgnoreCase(t, "descend")) descend = true;
            else if (!equalsIgnoreCase(t, "ascend")) fail("sort", "InvalidDirection", "the direction must be 'ascend' or 'descend'.");
        } else {
            dim = dimArg("sort", args[i]);
            dimGiven = true;
        }
    }
    const vxArray& in = args[0];
    if (in.classID() == vxCELL_CLASS) {
        std::vector<std::u16string> t = cellTexts("sort", in);
        std::vector<vxSize> order(t.size());
        std::iota(order.begin(), order.end(), vxSize{0});
        // Descending order swaps the operands instead of reversing an ascending result, so equal
        // texts keep their original order in both directions. Texts compare by UTF-16 code unit,
        // which puts 'B' before 'a'.
        std::stable_sort(order.begin(), order.end(), [&](vxSize x, vxSize y) { return descend ? t[y] < t[x] : t[x] < t[y]; });
        vxArray s = vxArray::cell(in.dims());
        vxArray idx = vxArray::numeric(vxDOUBLE_CLASS, in.dims());
        for (std::size_t k = 0; k < order.size(); ++k) {
            s.setCell(k, in.cellAt(order[k]));
            storeElement(idx, k, static_cast<double>(order[k] + 1));
        }
        return {s, idx};
    }
    if (!isNumberLike(in)) fail("sort", "InvalidInput", "the input must be numeric, logical, char or a cell array of texts.");
    vxArray a = sparseToFull(in);
    if (!dimGiven) dim = defaultDim(a.dims());
    Along g = along(a.dims(), dim);
    vxArray s = emptyLike(a, a.dims());
    vxArray idx = vxArray::numeric(vxDOUBLE_CLASS, a.dims());
    // One buffer serves all slices. It holds positions within a slice, not array indices, and must
    // be refilled with 0, 1, 2... before each sort.
    std::vector<vxSize> order(g.len);
    for (vxSize q = 0; q < g.outer; ++q)
        for (vxSize i = 0; i < g.stride; ++i) {
            std::iota(order.begin(), order.end(), vxSize{0});
            std::stable_sort(order.begin(), order.end(), [&](vxSize x, vxSize y) {
                vxSize kx = g.at(q, x, i), ky = g.at(q, y, i);
                if (descend) {
                    bool nx = isNaNAt(a, kx), ny = isNaNAt(a, ky);
                    // Descending order puts NaN first, the mirror of ascending. Two NaNs give
                    // false, which keeps the ordering valid and their original sequence intact.
                    if (nx || ny) return nx && !ny;
                    return better(a, kx, a, ky, true);
                }
                return lessNumber(a, kx, ky);
            });
            for (vxSize j = 0; j < g.len; ++j) {
                // order[j] is the source position of the j-th sorted element. For the slice [3 1
                // 2], order is {1, 2, 0}, the values written are 1 2 3, and the indices are 2 3 1.
                copyElement(a, g.at(q, order[j], i), s, g.at(q, j, i));
                storeElement(idx, g.at(q, j, i), static_cast<double>(order[j] + 1));
            }
        }
    Results out{in.isSparse() ? fullToSparse(s) : s};
    if (ctx.nargout > 1) out.push_back(idx);
    return out;
}

// Adds 1 to turn 0-based positions into the indices the caller sees. The result is a column even
// when the unique values themselves form a row.
vxArray indexColumn(const std::vector<vxSize>& v) {
    vxArray r = vxArray::numeric(vxDOUBLE_CLASS, {v.size(), 1});
    for (std::size_t k = 0; k < v.size(); ++k) storeElement(r, k, static_cast<double>(v[k] + 1));
    return r;
}

Results fnUnique(CallContext& ctx, Args& args) {
    checkArgs("unique", args, 1, 3);
    checkNargout("unique", ctx, 3);
    bool stable = false, lastOccurrence = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string t = requireText("unique", args[i], "An option");
        if (equalsIgnoreCase(t, "stable")) stable = true;
        else if (equalsIgnoreCase(t, "sorted")) stable = false;
        else if (equalsIgnoreCase(t, "last")) lastOccurrence = true;
        else if (equalsIgnoreCase(t, "first")) lastOccurrence = false;
        else fail("unique", "InvalidOption", "unknown option '" + t + "'.");
    }
    const vxArray& in = args[0];
    vxSize n = in.numel();
    // An empty row is not treated as a row, so a 1x0 input gives a 0x1 result; 0x0 is set apart
    // further down.
    bool rowShape = in.dims().size() == 2 && in.rows() == 1 && n > 0;
    // Groups of equal elements: each group is listed by its members in order of appearance.
    std::vector<vxSize> order(n);
    std::iota(order.begin(), order.end(), vxSize{0});
    std::vector<std::vector<vxSize>> groups;
    vxArray a;
    bool texts = in.classID() == vxCELL_CLASS || in.classID() == vxSTRING_CLASS;
    std::vector<std::u16string> t;
    if (texts) {
        t = cellTexts("unique", in);
        // The sort has to be stable: it keeps the members of a group in order of appearance, so
        // the first entry is the first occurrence and the last entry the last one.
        std::stable_sort(order.begin(), order.end(), [&](vxSize x, vxSize y) { return t[x] < t[y]; });
        for (vxSize k : order) {
            if (!groups.empty() && t[groups.back()[0]] == t[k]) groups.back().push_back(k);
            else groups.push_back({k});
        }
    } else {
        if (!isNumberLike(in)) fail("unique", "InvalidInput", "the input must be numeric, logical, char or texts.");
        a = sparseToFull(in);
        std::stable_sort(order.begin(), order.end(), [&](vxSize x, vxSize y) { return lessNumber(a, x, y); });
        // Equal elements are adjacent after the sort, so comparing each one with the latest group
        // is enough.
        for (vxSize k : order) {
            if (!groups.empty() && equalNumber(a, groups.back()[0], k)) groups.back().push_back(k);
            else groups.push_back({k});
        }
    }
    // Must come before ic is filled, since ic records the final group positions. Groups are
    // ordered by first occurrence even if 'last' was also given.
    if (stable) std::stable_sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) { return x[0] < y[0]; });
    std::vector<vxSize> ia, ic(n);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // For [3 1 3] the groups are {1} and {0, 2}. That makes the caller's ia 2, 1 (or 2, 3 with
        // 'last') and ic 2, 1, 2, so that u(ic) rebuilds the input. With 'stable' the groups swap,
        // and ia is 1, 2 and ic 1, 2, 1.
        ia.push_back(lastOccurrence ? groups[g].back() : groups[g][0]);
        for (vxSize k : groups[g]) ic[k] = g;
    }
    std::vector<vxSize> od = rowShape ? std::vector<vxSize>{1, ia.size()} : std::vector<vxSize>{ia.size(), 1};
    if (n == 0 && in.dims() == std::vector<vxSize>{0, 0}) od = {0, 0};
    vxArray u;
    if (texts) {
        if (in.classID() == vxSTRING_CLASS) {
            u = vxArray::stringArray(od);
            for (std::size_t k = 0; k < ia.size(); ++k) u.mut().mutStrings()[k] = t[ia[k]];
        } else {
            u = vxArray::cell(od);
            // The original cells are reused rather than rebuilt from the texts in t, so the result
            // holds the same character arrays as the input.
            for (std::size_t k = 0; k < ia.size(); ++k) u.setCell(k, in.cellAt(ia[k]));
        }
    } else {
        u = emptyLike(a, od);
        for (std::size_t k = 0; k < ia.size(); ++k) copyElement(a, ia[k], u, k);
    }
    Results out{u};
    if (ctx.nargout > 1) out.push_back(indexColumn(ia));
    if (ctx.nargout > 2) out.push_back(indexColumn(ic));
    return out;
}

Results fnIsmember(CallContext& ctx, Args& args) {
    checkArgs("ismember", args, 2, 2);
    checkNargout("ismember", ctx, 2);
    const vxArray& a = args[0];
    const vxArray& s = args[1];
    // One cell or string operand is enough for comparing whole texts. Two char arrays don't
    // qualify: they go to the numeric path and are compared character by character.
    bool textMode = s.classID() == vxCELL_CLASS || s.classID() == vxSTRING_CLASS || a.classID() == vxCELL_CLASS ||
                    a.classID() == vxSTRING_CLASS;
    if (textMode) {
        std::vector<std::u16string> set;
        // A plain text is one member of the set, not a list of characters.
        if (isText(s)) set.push_back(utextOf(s));
        else set = cellTexts("ismember", s);
        std::map<std::u16string, vxSize> first;
        // emplace does nothing when the key is already there, so for duplicates loc reports the
        // lowest index.
        for (std::size_t k = 0; k < set.size(); ++k) first.emplace(set[k], k);
        std::vector<std::u16string> items;
        std::vector<vxSize> dims{1, 1};
        if (isText(a)) items.push_back(utextOf(a));
        else {
            items = cellTexts("ismember", a);
            dims = a.dims();
        }
        vxArray tf = vxArray::logical(dims), loc = vxArray::numeric(vxDOUBLE_CLASS, dims);
        for (std::size_t k = 0; k < items.size(); ++k) {
            auto it = first.find(items[k]);
            // An item that isn't found keeps the initial false in tf and 0 in loc. As real indices
            // start at 1, 0 is unambiguous.
            if (it == first.end()) continue;
            tf.mut().bytes[k] = 1;
            storeElement(loc, k, static_cast<double>(it->second + 1));
        }
        return {tf, loc};
    }
    if (!isNumberLike(a) || !isNumberLike(s)) fail("ismember", "InvalidInput", "the inputs must be numeric or texts.");
    vxArray x = sparseToFull(a), y = sparseToFull(s);
    // Keys are pairs of real and imaginary parts as doubles, so operands of different classes can
    // match: int8 5 is found in a double set that holds 5.
    std::map<std::pair<double, double>, vxSize> first;
    for (vxSize k = 0; k < y.numel(); ++k) {
        double re = realAt(y, k), im = imagAt(y, k);
        if (std::isnan(re) || std::isnan(im)) continue;
        first.emplace(std::make_pair(re == 0 ? 0.0 : re, im == 0 ? 0.0 : im), k);
    }
    vxArray tf = vxArray::logical(x.dims()), loc = vxArray::numeric(vxDOUBLE_CLASS, x.dims());
    for (vxSize k = 0; k < x.numel(); ++k) {
        double re = realAt(x, k), im = imagAt(x, k);
        auto it = first.find(std::make_pair(re == 0 ? 0.0 : re, im == 0 ? 0.0 : im));
        if (it == first.end()) continue;
        tf.mut().bytes[k] = 1;
        storeElement(loc, k, static_cast<double>(it->second + 1));
    }
    return {tf, loc};
}

}  // namespace

// The lambdas give the shared functions their name for error messages and the flag that picks the
// variant. Where a trailing number is passed, it equals the output limit that the function itself
// checks with checkNargout, so the two should be changed together.
void registerReductions(Runtime& rt) {
    define(rt, "sum", [](CallContext&, Args& a) { return fnSumProd("sum", a, false); });
    define(rt, "prod", [](CallContext&, Args& a) { return fnSumProd("prod", a, true); });
    define(rt, "cumsum", fnCumsum);
    define(rt, "any", [](CallContext&, Args& a) { return fnAnyAll("any", a, false); });
    define(rt, "all", [](CallContext&, Args& a) { return fnAnyAll("all", a, true); });
    define(rt, "max", [](CallContext& c, Args& a) { return fnMaxMin("max", c, a, true); }, 2);
    define(rt, "min", [](CallContext& c, Args& a) { return fnMaxMin("min", c, a, false); }, 2);
    define(rt, "nnz", fnNnz);
    define(rt, "find", fnFind, 3);
    define(rt, "sort", fnSort, 2);
    define(rt, "unique", fnUnique, 3);
    define(rt, "ismember", fnIsmember, 2);
}

}  // namespace kalvex::builtins
