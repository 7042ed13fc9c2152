// Concatenation ([a, b], [a; b], cat) and ranges (a:b, a:s:b).
#include "refhost/core/Interrupt.hpp"
#include "refhost/ops/Internal.hpp"
#include "refhost/ops/Operations.hpp"

#include <algorithm>
#include <cstring>

namespace kalvex::ops {

using namespace detail;

namespace {

// Picks out the plain full double [], which resultClass ignores: it has no say in the class of the
// result. An empty of another class, such as '' or a 0x0 int8, does not match and still counts.
bool isBracketEmpty(const vxArray& a) {
    return a.classID() == vxDOUBLE_CLASS && !a.isSparse() && a.dims().size() == 2 && a.rows() == 0 && a.cols() == 0;
}
// Unlike isBracketEmpty this accepts every class, sparse included. cat uses it to drop parts from
// the size checks after their class has been counted.
bool is0x0(const vxArray& a) { return a.dims().size() == 2 && a.rows() == 0 && a.cols() == 0; }

enum class CatKind { Numbers, Cells, Structs, Strings, Objects, Handles };

// The two pointers refer into the parts vector given to resultClass, so a CatClass must not
// outlive that vector. firstStruct is set whenever kind is Structs, and firstObject whenever kind
// is Objects; toKind and emptyOf dereference them on that basis.
struct CatClass {
    CatKind kind = CatKind::Numbers;
    vxClassID cls = vxDOUBLE_CLASS;
    bool complex = false, sparse = false;
    const vxArray* firstStruct = nullptr;
    const vxArray* firstObject = nullptr;
};

// One pass notes which classes occur, then the tests below run in order of precedence: objects,
// cells, structs, strings, handles, numbers. The order matters, since each test relies on the
// earlier ones having returned. If every part is null or [], the result stays a full real double.
CatClass resultClass(const std::vector<vxArray>& parts) {
    CatClass r;
    bool anyChar = false, anySingle = false, anyDouble = false, anyLogical = false;
    vxClassID integer = vxUNKNOWN_CLASS;
    bool anyCell = false, anyStruct = false, anyString = false, anyObject = false, anyHandle = false, anyNumber = false;
    for (const vxArray& p : parts) {
        if (p.isNull() || isBracketEmpty(p)) continue;
        vxClassID c = p.classID();
        switch (c) {
        case vxCELL_CLASS: anyCell = true; break;
        case vxSTRUCT_CLASS:
            anyStruct = true;
            // A 0x0 struct gives way to the first struct that is not 0x0, because cat drops 0x0
            // parts before toKind compares fields. Otherwise the field names of a dropped empty
            // would be imposed on the real operands.
            if (!r.firstStruct || (is0x0(*r.firstStruct) && !is0x0(p))) r.firstStruct = &p;
            break;
        case vxSTRING_CLASS: anyString = true; break;
        case vxFUNCTION_CLASS: anyHandle = true; break;
        case vxOBJECT_CLASS: case vxOPAQUE_CLASS:
            anyObject = true;
            if (!r.firstObject) r.firstObject = &p;
            break;
        default:
            anyNumber = true;
            // Only the first integer class is remembered, so an int8 followed by an int16 gives
            // int8.
            if (c == vxCHAR_CLASS) anyChar = true;
            else if (c == vxSINGLE_CLASS) anySingle = true;
            else if (c == vxDOUBLE_CLASS) anyDouble = true;
            else if (c == vxLOGICAL_CLASS) anyLogical = true;
            else if (integer == vxUNKNOWN_CLASS) integer = c;
            if (p.isComplex()) r.complex = true;
            if (p.isSparse()) r.sparse = true;
        }
    }
    // Tested before cells, so an object beside a cell is refused, not wrapped. The names are
    // compared because two objects can share a class ID and still be of different classes.
    if (anyObject) {
        for (const vxArray& p : parts) {
            if (p.isNull() || isBracketEmpty(p)) continue;
            if (p.className() != r.firstObject->className())
                fail("ConcatClass", "Objects of class " + r.firstObject->className() + " cannot be concatenated with values of class " +
                                        p.className() + ".");
        }
        r.kind = CatKind::Objects;
        return r;
    }
    if (anyCell) {
        r.kind = CatKind::Cells;
        return r;
    }
    // Cells have already returned, so whatever is not a struct here, strings and handles included,
    // is an error.
    if (anyStruct) {
        for (const vxArray& p : parts)
            if (!p.isNull() && !isBracketEmpty(p) && p.classID() != vxSTRUCT_CLASS)
                fail("ConcatClass", "A struct array cannot be concatenated with a value of class " + p.className() + ".");
        r.kind = CatKind::Structs;
        return r;
    }
    if (anyString) {
        r.kind = CatKind::Strings;
        return r;
    }
    if (anyHandle) {
        r.kind = CatKind::Handles;
        if (anyNumber) fail("ConcatClass", "A function handle cannot be concatenated with numbers.");
        return r;
    }
    // Char beats integers, integers beat single, single beats double, and logical remains only
    // when nothing else occurs. For example [true, 2.5] is double, and [int8(100), 300] is int8
    // with 300 saturated to 127.
    if (anyChar) r.cls = vxCHAR_CLASS;
    else if (integer != vxUNKNOWN_CLASS) r.cls = integer;
    else if (anySingle) r.cls = vxSINGLE_CLASS;
    else if (anyDouble) r.cls = vxDOUBLE_CLASS;
    else if (anyLogical) r.cls = vxLOGICAL_CLASS;
    // A sparse result is either logical or double, so a sparse part joined with a char, single or
    // integer part gives sparse double.
    if (r.sparse && r.cls != vxLOGICAL_CLASS) r.cls = vxDOUBLE_CLASS;
    return r;
}

// Needs order to hold exactly the field names of s, which toKind checks with sameFieldSet first;
// each name is looked up without a test for a missing one. Values are moved field by field, and
// the dimensions stay as they are.
vxArray reorderFields(const vxArray& s, const std::vector<std::string>& order) {
    if (s.data().fields() == order) return s;
    vxArray r = vxArray::structArray(s.dims(), order);
    vxSize n = s.numel();
    for (std::size_t f = 0; f < order.size(); ++f) {
        int src = s.fieldIndex(order[f]);
        for (vxSize k = 0; k < n; ++k) r.setFieldAt(k, static_cast<int>(f), s.fieldAt(k, src));
    }
    return r;
}

// Sorts copies, so the callers' field order is untouched and only the names count.
bool sameFieldSet(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    std::vector<std::string> x = a, y = b;
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return x == y;
}

// Brings one part to the kind chosen by resultClass. Numbers come out full even when the result is
// to be sparse, so cat has to convert back at the end.
vxArray toKind(const vxArray& p, const CatClass& k) {
    switch (k.kind) {
    case CatKind::Numbers: {
        vxArray x = convertFull(toFull(p), k.cls);
        return k.complex ? makeComplex(x) : x;
    }
    case CatKind::Cells: {
        // A cell passes through unwrapped, so its elements join the result instead of nesting
        // inside it.
        if (p.classID() == vxCELL_CLASS) return p;
        vxArray c = vxArray::cell({1, 1});
        c.setCell(0, p);
        return c;
    }
    case CatKind::Structs: {
        const auto& order = k.firstStruct->data().fields();
        if (!sameFieldSet(order, p.data().fields()))
            fail("StructFields", "Structures can be concatenated only when they have the same field names.");
        return reorderFields(p, order);
    }
    case CatKind::Strings: return toStringArray(p);
    default: return p;
    }
}

// Used when no part is left to set a size. The class still follows the parts: ['', []] gives a 0x0
// char, and a 0x0 struct result keeps the field names of firstStruct.
vxArray emptyOf(const CatClass& k, const std::vector<vxArray>& parts) {
    switch (k.kind) {
    case CatKind::Cells: return vxArray::cell({0, 0});
    case CatKind::Structs: return vxArray::structArray({0, 0}, k.firstStruct->data().fields());
    case CatKind::Strings: return vxArray::stringArray({0, 0});
    case CatKind::Objects: return blankLike(*k.firstObject, {0, 0});
    default: break;
    }
    if (k.sparse) return vxArray::sparseMatrix(k.cls, 0, 0, 0, k.complex);
    for (const vxArray& p : parts)
        if (!p.isNull() && !isBracketEmpty(p)) return vxArray::numeric(k.cls, {0, 0}, k.complex);
    return vxArray::numeric(vxDOUBLE_CLASS, {0, 0});
}

}  // namespace

vxArray cat(std::size_t dim, const std::vector<vxArray>& parts) {
    if (dim == 0) fail("CatDimension", "The concatenation dimension must be a positive whole number.");
    // The class is settled from all parts before the 0x0 ones are dropped. That is why ['', 65]
    // gives the char 'A' and [{}, 5] gives a 1x1 cell.
    CatClass k = resultClass(parts);
    std::vector<const vxArray*> kept;
    kept.reserve(parts.size());
    // Only 0x0 parts are dropped. A 1x0 part stays and must fit, so placing it above a 1x2 row
    // fails on the second dimension.
    for (const vxArray& p : parts)
        if (!p.isNull() && !is0x0(p)) kept.push_back(&p);
    if (kept.empty()) return emptyOf(k, parts);
    if (k.kind == CatKind::Handles) {
        if (kept.size() == 1 && kept[0]->classID() == vxFUNCTION_CLASS) return *kept[0];
        fail("HandleArray", "Function handles cannot be concatenated into an array; use a cell array.");
    }
    // A lone part still needs converting, since dropped empties may have changed the class. toKind
    // returns numbers full, hence the step back to sparse.
    if (kept.size() == 1 && dim <= 2) {
        vxArray only = toKind(*kept[0], k);
        if (k.sparse && !only.isSparse()) only = fullToSparse(only);
        return only;
    }
    // Enough dimensions for dim and for the part with the most; a part with fewer counts as having
    // extent 1 in the rest.
    std::size_t nd = dim;
    for (const vxArray* p : kept) nd = std::max(nd, p->dims().size());
    Dims first = kept[0]->dims();
    first.resize(nd, 1);
    Dims out = first;
    // Starts at zero and gathers the extents along dim, while the other dimensions come from the
    // first kept part. Joining 2x3 and 4x3 along dimension 1 gives 6x3.
    out[dim - 1] = 0;
    auto extent = [](const vxArray& p, std::size_t j) { return j < p.dims().size() ? p.dims()[j] : vxSize(1); };
    for (const vxArray* p : kept) {
        for (std::size_t j = 0; j < nd; ++j)
            if (j != dim - 1 && extent(*p, j) != first[j])
                fail("DimensionMismatch", "Dimensions of arrays being concatenated are not consistent: " + dimsText(kept[0]->dims()) +
                                              " and " + dimsText(p->dims()) + " along dimension " + std::to_string(dim) + ".");
        out[dim - 1] += extent(*p, dim - 1);
    }
    // Parts already of the result's class are used as they are; the others are converted.
    std::vector<vxArray> converted;
    std::vector<const vxArray*> src(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const vxArray& p = *kept[i];
        // Structs are never taken as they are, because toKind must check their fields and may
        // reorder them. Numbers must also match in complexity and be full, as copyRun needs the
        // same storage kind on both sides.
        bool asIs = k.kind == CatKind::Numbers ? (p.classID() == k.cls && p.isComplex() == k.complex && !p.isSparse())
                                               : (k.kind == CatKind::Objects || (k.kind == CatKind::Cells && p.classID() == vxCELL_CLASS) ||
                                                  (k.kind == CatKind::Strings && p.classID() == vxSTRING_CLASS));
        // A null marks a converted part. Its address is filled in only after the loop, because
        // converted may reallocate while it grows and would leave earlier pointers dangling.
        src[i] = asIs ? &p : nullptr;
        if (!asIs) converted.push_back(toKind(p, k));
    }
    for (std::size_t i = 0, c = 0; i < kept.size(); ++i)
        if (!src[i]) src[i] = &converted[c++];
    // src[0] already has the result's class, complexity and fields, so the blank array takes them
    // from it.
    vxArray r = blankLike(*src[0], out);
    ArrayData& d = r.mut();
    // Elements lie with the first dimension running fastest, so each part gives one contiguous run
    // per step of the dimensions after dim. For [1 2] above [3 4; 5 6], inner is 1 and outer is 2:
    // the runs have 1 and 2 elements, and the result is stored as 1, 3, 5, 2, 4, 6.
    vxSize inner = 1, outer = 1;
    for (std::size_t j = 0; j + 1 < dim; ++j) inner *= first[j];
    for (std::size_t j = dim; j < nd; ++j) outer *= first[j];
    vxSize off = 0;
    for (vxSize o = 0; o < outer; ++o)
        for (const vxArray* p : src) {
            vxSize run = inner * extent(*p, dim - 1);
            copyRun(p->data(), o * run, d, off, run);
            off += run;
        }
    if (k.sparse) r = fullToSparse(r);
    return r;
}

vxArray horzcat(const std::vector<vxArray>& parts) { return cat(2, parts); }
vxArray vertcat(const std::vector<vxArray>& parts) { return cat(1, parts); }

// ---- ranges -----------------------------------------------------------------------------------

namespace {

// Reads only the first element, so an operand with more elements acts as its first. The array must
// not be empty; RangeElements returns before calling this if one is. Where long double has a
// 64-bit mantissa, large 64-bit integers keep their exact value.
long double firstValue(const vxArray& a) {
    vxArray f = toFull(a);
    long double v = 0;
    visitStorage(f.classID(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        v = static_cast<long double>(f.elements<T>()[0]);
    });
    return v;
}

// Element k of a double (or char) range, stepped in double.
double doubleRangeValue(double start, double step, vxSize k) {
    // Multiplying from the start avoids the rounding error that repeated adding would build up.
    // Element 0 is the start itself, because 0 times an infinite step would be NaN, and 1:Inf:5
    // has one element.
    return k == 0 ? start : start + static_cast<double>(k) * step;
}

// Hands use() the element formula of a range of class cls stored as T (element k from k): the
// one formula both the whole range and a single element take, so that they cannot differ.
// Doubles (and chars) step in double, singles in single, integers exactly.
template <class T, class Use>
void withRangeFormula(vxClassID cls, long double a, long double s, Use&& use) {
    if (cls == vxDOUBLE_CLASS || cls == vxCHAR_CLASS) {
        const double da = static_cast<double>(a), ds = static_cast<double>(s);
        use([da, ds](vxSize k) { return cvt<T>(doubleRangeValue(da, ds, k)); });
    } else if (cls == vxSINGLE_CLASS) {
        const float fa = static_cast<float>(a), fs = static_cast<float>(s);
        use([fa, fs](vxSize k) { return cvt<T>(fa + static_cast<float>(k) * fs); });
    } else {
        // The sum is formed before cvt rounds it, so a fractional step does not drift:
        // int8(1):0.5:3 gives 1, 2, 2, 3, 3.
        use([a, s](vxSize k) { return cvt<T>(a + static_cast<long double>(k) * s); });
    }
}

}  // namespace

// Checks the operands and works out the class, then the number of elements. Each early return
// leaves count_ at 0, which is an empty range. A null stepArray means a step of 1.
RangeElements::RangeElements(const vxArray& startArray, const vxArray* stepArray, const vxArray& stopArray) {
    const vxArray* start = &startArray;
    const vxArray* step = stepArray;
    const vxArray* stop = &stopArray;
    const vxArray* ops[3] = {start, step, stop};
    vxClassID integer = vxUNKNOWN_CLASS;
    bool single = false;
    for (const vxArray* p : ops) {
        if (!p) continue;
        if (p->isNull()) fail("UndefinedValue", "A range needs defined operands.");
        vxClassID c = p->classID();
        if (!isNumberLike(c)) fail("RangeClass", "Ranges need numeric operands, not " + p->className() + ".");
        if (isIntegerClass(c)) {
            if (integer != vxUNKNOWN_CLASS && integer != c)
                fail("MixedIntegers", std::string("A range cannot combine the integer classes ") + classNameOf(integer) + " and " + classNameOf(c) + ".");
            integer = c;
        }
        if (c == vxSINGLE_CLASS) single = true;
    }
    vxClassID cls = integer != vxUNKNOWN_CLASS ? integer : single ? vxSINGLE_CLASS : vxDOUBLE_CLASS;
    // Char needs both ends to be char and no integer operand: 'a':2:'e' gives the chars a, c, e,
    // while 'a':100 gives doubles.
    if (integer == vxUNKNOWN_CLASS && start->classID() == vxCHAR_CLASS && stop->classID() == vxCHAR_CLASS) cls = vxCHAR_CLASS;
    // Set before the early returns, so that an empty range keeps its class: int8(5):int8(1) is a
    // 1x0 int8.
    cls_ = cls;
    for (const vxArray* p : ops)
        if (p && p->isEmpty()) return;
    long double a = firstValue(*start), s = step ? firstValue(*step) : 1.0L, b = firstValue(*stop);
    if (std::isnan(a) || std::isnan(s) || std::isnan(b) || s == 0 || (s > 0 && a > b) || (s < 0 && a < b) ||
        std::isinf(a) || std::isinf(b))
        return;
    long double count;
    // With whole numbers in an integer class no tolerance is wanted: int8(1):int8(3):int8(9) has
    // floor(8 / 3) = 2 steps, so 1, 4, 7.
    if (isIntegerClass(cls) && a == std::trunc(a) && s == std::trunc(s) && b == std::trunc(b)) {
        count = std::floor((b - a) / s);
    } else {
        // The small tolerance, which grows with q, keeps a last element that rounding would lose.
        // For 0:0.1:0.3 the quotient is 2.9999999999999996; the tolerance lifts it past 3, giving
        // four elements instead of three.
        double q = static_cast<double>((b - a) / s);
        count = std::floor(q + 3.0 * std::numeric_limits<double>::epsilon() * std::max(1.0, q));
    }
    // Must come before the cast, as converting a floating value that does not fit an integer type
    // is undefined. Written as a negation so that a NaN is refused too.
    if (!(count < 1099511627776.0L)) fail("RangeTooLarge", "The range has too many elements.");
    // count is the number of steps, one less than the number of elements.
    count_ = static_cast<vxSize>(count) + 1;
    start_ = a;
    step_ = s;
}

// k is not checked here; the caller keeps it below count().
vxArray RangeElements::element(vxSize k) const {
    // A loop's step over a double range is the common case: the scalar straight away.
    if (cls_ == vxDOUBLE_CLASS)
        return vxArray::scalar(doubleRangeValue(static_cast<double>(start_), static_cast<double>(step_), k));
    return elements(k, 1);
}

vxArray RangeElements::elements(vxSize first, vxSize n) const {
    vxArray r = vxArray::numericForOverwrite(cls_, {1, n});  // every element is written below
    visitStorage(cls_, [&](auto tag) {
        using T = typename decltype(tag)::type;
        T* p = r.mutableElements<T>();
        withRangeFormula<T>(cls_, start_, step_, [&](auto value) {
            // A range of a billion elements takes seconds to make: Ctrl-C stops it between
            // blocks of a million.
            constexpr vxSize kBlock = vxSize{1} << 20;
            for (vxSize at = 0; at < n; at += kBlock) {
                // Not tested before the first block, so a range that fits in one block never polls
                // for an interrupt.
                if (at > 0) throwIfInterrupted();
                const vxSize end = std::min(n, at + kBlock);
                // p is indexed from 0 but the formula takes the position in the whole range, which
                // is what makes element(k) equal to element k of whole().
                for (vxSize k = at; k < end; ++k) p[k] = value(first + k);
            }
        });
    });
    return r;
}

vxArray range(const vxArray& start, const vxArray& step, const vxArray& stop) {
    return RangeElements(start, &step, stop).whole();
}
vxArray range(const vxArray& start, const vxArray& stop) { return RangeElements(start, nullptr, stop).whole(); }

}  // namespace kalvex::ops
