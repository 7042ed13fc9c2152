// Functions that make arrays: zeros, ones, eye, true, false, cell, struct, reshape, complex,
// sparse, full, repmat, cat, colon, linspace, num2cell, deal and the numeric constants.
#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"
#include "refhost/core/Names.hpp"
#include "refhost/ops/Operations.hpp"

#include "host/vxarray.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <set>

namespace kalvex::builtins {

namespace {

// What zeros, ones, NaN and friends are asked to make: the sizes and a class (with complexity
// and sparsity when given by 'like').
struct MakeSpec {
    std::vector<vxSize> dims{1, 1};
    // Stays double unless a class name or a 'like' prototype picks another class.
    vxClassID cls = vxDOUBLE_CLASS;
    bool complex = false;
    bool sparse = false;
};

// Looks at the class alone, so a char such as 'a' counts as text here and is not taken as a
// number. The parsers below use this both to spot trailing options and to refuse text among the
// sizes.
bool isClassNameArg(const vxArray& a) { return a.classID() == vxCHAR_CLASS || a.classID() == vxSTRING_CLASS; }

// Parses "sizes..., classname" or "sizes..., 'like', prototype". allowed lists the class names
// the function accepts.
MakeSpec parseMakeArgs(const std::string& fn, const Args& args, const std::vector<vxClassID>& allowed) {
    // Options are peeled off the tail by lowering end; whatever remains in [0, end) must be sizes.
    // For (2, 3, 'like', p), end goes from 4 to 2 and the sizes are 2 and 3.
    MakeSpec spec;
    std::size_t end = args.size();
    // This test comes before the class-name test. Otherwise a text prototype in last position
    // would be read as a class name instead of being refused as a prototype.
    if (end >= 2 && isClassNameArg(args[end - 2]) && equalsIgnoreCase(textOf(args[end - 2]), "like")) {
        const vxArray& proto = args[end - 1];
        vxClassID c = proto.classID();
        // The list differs per caller: with kFloat an int8 prototype fails, with
        // kNumericAndLogical it passes.
        if (std::find(allowed.begin(), allowed.end(), c) == allowed.end())
            fail(fn, "InvalidLike", "the 'like' prototype of class " + proto.className() + " is not supported.");
        spec.cls = c;
        spec.complex = proto.isComplex();
        spec.sparse = proto.isSparse();
        end -= 2;
    } else if (end >= 1 && isClassNameArg(args[end - 1])) {
        std::string name = requireText(fn, args[end - 1], "The class name");
        vxClassID c = classIdFromName(name);
        if (std::find(allowed.begin(), allowed.end(), c) == allowed.end())
            fail(fn, "InvalidClass", "class '" + name + "' is not supported.");
        spec.cls = c;
        end -= 1;
    }
    // Catches text that is not in an option position. In ('double', 2) the last argument is a
    // number, so nothing is peeled off and the leading text is refused here.
    for (std::size_t i = 0; i < end; ++i)
        if (isClassNameArg(args[i])) fail(fn, "InvalidSize", "size arguments must be numbers.");
    spec.dims = sizesFrom(fn, args, 0, end);
    // Sparse storage has one row index per element and one start per column, so it has no place
    // for a third dimension. The check has to wait until the sizes are known.
    if (spec.sparse && spec.dims.size() > 2) fail(fn, "NDSparse", "sparse arrays must be two-dimensional.");
    return spec;
}

// Accepted by zeros, ones and eye. Char is absent, so a char class name or prototype is refused by
// parseMakeArgs.
const std::vector<vxClassID> kNumericAndLogical = {vxDOUBLE_CLASS, vxSINGLE_CLASS, vxINT8_CLASS,  vxUINT8_CLASS,
                                                   vxINT16_CLASS,  vxUINT16_CLASS, vxINT32_CLASS, vxUINT32_CLASS,
                                                   vxINT64_CLASS,  vxUINT64_CLASS, vxLOGICAL_CLASS};
const std::vector<vxClassID> kFloat = {vxDOUBLE_CLASS, vxSINGLE_CLASS};

// Builds the array full first and converts at the end, so a sparse request needs the memory of the
// full array for a moment. With complex set, the imaginary parts are 0.
vxArray filled(const MakeSpec& spec, double value) {
    vxArray a = vxArray::numeric(spec.cls, spec.dims, spec.complex);
    // New numeric arrays start as zeros, so a value of 0 needs no pass over the elements.
    if (value != 0) {
        vxSize n = a.numel();
        for (vxSize k = 0; k < n; ++k) storeElement(a, k, value, 0.0);
    }
    if (spec.sparse) return fullToSparse(a);
    return a;
}

Results makeFilled(const std::string& fn, Args& args, double value, const std::vector<vxClassID>& allowed) {
    MakeSpec spec = parseMakeArgs(fn, args, allowed);
    return {filled(spec, value)};
}

// Accepts the same argument forms as zeros, but the size must be a matrix because only dims[0] and
// dims[1] are read below.
Results fnEye(CallContext&, Args& args) {
    MakeSpec spec = parseMakeArgs("eye", args, kNumericAndLogical);
    if (spec.dims.size() > 2) fail("eye", "NDSize", "the size must be two-dimensional.");
    vxArray a = vxArray::numeric(spec.cls, spec.dims, spec.complex);
    vxSize m = spec.dims[0], n = spec.dims[1];
    // Elements are stored column by column, so the diagonal element i lies at i * m + i. For 2x3
    // the loop runs twice and sets elements 0 and 3. With m or n equal to 0 it does not run.
    for (vxSize i = 0; i < std::min(m, n); ++i) storeElement(a, i * m + i, 1.0);
    if (spec.sparse) return {fullToSparse(a)};
    return {a};
}

// Backs true and false. Unlike parseMakeArgs it takes no class name: the result is logical in
// either case, so a trailing text other than a 'like' pair falls through to the size check and
// fails.
Results fnLogicalFill(const std::string& fn, Args& args, bool value) {
    std::size_t end = args.size();
    bool sparse = false;
    if (end >= 2 && isClassNameArg(args[end - 2]) && equalsIgnoreCase(textOf(args[end - 2]), "like")) {
        if (args[end - 1].classID() != vxLOGICAL_CLASS)
            fail(fn, "InvalidLike", "the 'like' prototype must be logical.");
        sparse = args[end - 1].isSparse();
        end -= 2;
    }
    for (std::size_t i = 0; i < end; ++i)
        if (isClassNameArg(args[i])) fail(fn, "InvalidSize", "size arguments must be numbers.");
    vxArray a = vxArray::logical(sizesFrom(fn, args, 0, end));
    // A logical element takes one byte, so filling the bytes sets the elements. For false the
    // array keeps its initial zeros.
    if (value) std::fill(a.mut().bytes.begin(), a.mut().bytes.end(), std::uint8_t{1});
    if (sparse) return {fullToSparse(a)};
    return {a};
}

// ---- cell and struct ------------------------------------------------------------------------

Results fnCell(CallContext&, Args& args) {
    // isNumberLike also accepts char, hence the extra class test: text must not be read as sizes
    // through its character codes.
    for (const vxArray& a : args)
        if (!isNumberLike(a) || a.classID() == vxCHAR_CLASS)
            fail("cell", "InvalidSize", "size arguments must be numbers.");
    // Handled apart because sizesFrom would turn an empty argument list into 1x1, while cell
    // without arguments gives 0x0.
    if (args.empty()) return {vxArray::cell({0, 0})};
    return {vxArray::cell(sizesFrom("cell", args, 0, args.size()))};
}

// Three forms: no argument gives a 1x1 struct without fields, one argument is converted, and more
// are read as name/value pairs. In the pair form a cell value spreads its elements over the struct
// array, and other values are repeated in each element.
Results fnStruct(CallContext&, Args& args) {
    // Absent inputs are refused before the code below asks for their class or size.
    for (const vxArray& a : args)
        if (a.isNull()) fail("struct", "UndefinedInput", "an input argument has no value.");
    if (args.empty()) return {vxArray::structArray({1, 1}, {})};
    if (args.size() == 1) {
        const vxArray& a = args[0];
        if (a.classID() == vxSTRUCT_CLASS) return {a};
        // Only a full 0x0 double counts as []. A 1x0 or 0x3 double falls through to the error at
        // the end of this block.
        if (a.classID() == vxDOUBLE_CLASS && a.numel() == 0 && !a.isSparse() && a.dims().size() == 2 &&
            a.rows() == 0 && a.cols() == 0)
            return {vxArray::structArray({0, 0}, {})};
        if (a.classID() == vxOBJECT_CLASS && a.numel() == 1 && a.data().objects()[0]) {
            // Field f is made from property f, so the index used for setFieldAt below matches the
            // position in obj.properties. Both loops must keep that order.
            const ObjectInstance& obj = *a.data().objects()[0];
            std::vector<std::string> fields;
            for (const auto& p : obj.properties) fields.push_back(p.first);
            vxArray s = vxArray::structArray({1, 1}, fields);
            for (std::size_t f = 0; f < obj.properties.size(); ++f)
                s.setFieldAt(0, static_cast<int>(f), obj.properties[f].second);
            return {s};
        }
        fail("struct", "InvalidInput", "a single argument must be a struct, an object or [].");
    }
    if (args.size() % 2 != 0) fail("struct", "FieldValuePairs", "field names and values must come in pairs.");
    std::vector<std::string> fields;
    // Pointers into args, not copies. They hold as long as args is not resized or reassigned
    // before the loop that fills the struct. The same goes for dims below.
    std::vector<const vxArray*> values;
    std::set<std::string> seen;
    const kalvex::ArrayDims* dims = nullptr;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (!isText(args[i])) fail("struct", "InvalidFieldName", "a field name must be a character vector or a string scalar.");
        std::string name = textOf(args[i]);
        if (std::string why = invalidNameReason(name); !why.empty())
            fail("struct", "InvalidFieldName", "'" + name + "' is not a valid field name: " + why + ".");
        // seen only detects repeats; fields keeps the order in which the names were given, and
        // values runs parallel to it.
        if (!seen.insert(name).second) fail("struct", "DuplicateFieldName", "field name '" + name + "' is given twice.");
        fields.push_back(name);
        const vxArray& v = args[i + 1];
        values.push_back(&v);
        // Only cells that are not 1x1 decide the size of the result, and they must agree with one
        // another. 1x1 cells and plain values adapt to whatever size is found, so they leave dims
        // alone.
        if (v.classID() == vxCELL_CLASS && !v.isScalar()) {
            if (dims && *dims != v.dims())
                fail("struct", "DimensionMismatch", "the cell array values must all have the same size, or be 1x1.");
            dims = &v.dims();
        }
    }
    // With no sizing cell the result is a single struct. For ('a', {1,2,3}, 'b', 7) dims is 1x3,
    // so a becomes 1, 2, 3 and b is 7 in all three elements. An empty cell value gives an empty
    // struct array that still has its fields.
    std::vector<vxSize> outDims = dims ? std::vector<vxSize>(*dims) : std::vector<vxSize>{1, 1};
    vxArray s = vxArray::structArray(outDims, fields);
    vxSize n = s.numel();
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const vxArray& v = *values[f];
        for (vxSize k = 0; k < n; ++k) {
            // One level of cell is removed, so a field that should itself hold a cell needs that
            // cell wrapped in a 1x1 cell. Reading cellAt(k) is within range because a non-scalar
            // cell has the dimensions of s.
            if (v.classID() == vxCELL_CLASS)
                s.setFieldAt(k, static_cast<int>(f), v.isScalar() ? v.cellAt(0) : v.cellAt(k));
            else
                s.setFieldAt(k, static_cast<int>(f), v);
        }
    }
    return {s};
}

// ---- reshape, repmat --------------------------------------------------------------------------

Results fnReshape(CallContext&, Args& args) {
    checkArgs("reshape", args, 2, 1000);
    const vxArray& a = args[0];
    std::vector<vxSize> dims;
    vxSize n = a.numel();
    // Two arguments mean a size vector. Separate sizes, one of which may be [], need at least
    // three arguments in total.
    if (args.size() == 2) {
        const vxArray& v = args[1];
        if (!isNumberLike(v) || v.numel() < 2 || v.rows() != 1)
            fail("reshape", "InvalidSize", "the size vector must be a row vector with at least two elements.");
        for (double x : realParts(v)) {
            if (!isIntegerValued(x) || x < 0)
                fail("reshape", "InvalidSize", "sizes must be non-negative integers.");
            dims.push_back(static_cast<vxSize>(x));
        }
    } else {
        int placeholder = -1;
        for (std::size_t i = 1; i < args.size(); ++i) {
            const vxArray& v = args[i];
            if (isNumberLike(v) && v.numel() == 0) {
                if (placeholder >= 0) fail("reshape", "MultiplePlaceholders", "only one size may be given as [].");
                placeholder = static_cast<int>(dims.size());
                // The open size holds 1 for now, so that the product taken below covers just the
                // known sizes.
                dims.push_back(1);
                continue;
            }
            if (!isNumberLike(v) || v.numel() != 1)
                fail("reshape", "InvalidSize", "each size argument must be a scalar or [].");
            double x = realAt(sparseToFull(v), 0);
            if (!isIntegerValued(x) || x < 0) fail("reshape", "InvalidSize", "sizes must be non-negative integers.");
            dims.push_back(static_cast<vxSize>(x));
        }
        if (placeholder >= 0) {
            // For 12 elements and sizes (3, []), dims is {3, 1}, known is 3 and the open size
            // becomes 4. A known product of 0 is refused first, even for an empty array: it would
            // divide by zero, and no single size would follow from it.
            vxSize known = product(dims);
            if (known == 0 || n % known != 0)
                fail("reshape", "NotDivisible", "the number of elements, " + std::to_string(n) +
                                                    ", is not divisible by the product of the known sizes, " +
                                                    std::to_string(known) + ".");
            dims[placeholder] = n / known;
        }
    }
    // Also needed after an open size was filled in, since this one check covers both argument
    // forms.
    if (product(dims) != n)
        fail("reshape", "ElementCountMismatch",
             "the number of elements must not change: " + std::to_string(n) + " elements into " + dimsText(dims) + ".");
    // Done before the tests below, because both the limit on sparse dimensions and the comparison
    // with a.dims() must see the normalized form.
    dims = normalizeDims(dims);
    if (a.isSparse()) {
        if (dims.size() > 2) fail("reshape", "NDSparse", "a sparse array cannot be reshaped to more than two dimensions.");
        // In sparse storage the row indices and column starts depend on the shape, so changing
        // dims alone would not do. The full form keeps elements in linear order; there only the
        // dims change, and the sparse structure is then rebuilt.
        vxArray f = sparseToFull(a);
        f.mut().dims = dims;
        return {fullToSparse(f)};
    }
    // A call that keeps the present dimensions is accepted and returns the handle as it is.
    if (a.classID() == vxFUNCTION_CLASS && dims != a.dims())
        fail("reshape", "InvalidInput", "a function handle cannot be reshaped.");
    // The elements keep their column-major order; only the dimensions of the result differ.
    vxArray r = a;
    r.mut().dims = dims;
    return {r};
}

Results fnRepmat(CallContext&, Args& args) {
    checkArgs("repmat", args, 2, 1000);
    const vxArray& a = args[0];
    Args rest(args.begin() + 1, args.end());
    // The counts follow the size rules of zeros: a single count n repeats n x n, not just along
    // one dimension.
    std::vector<vxSize> reps = sizesFrom("repmat", rest, 0, rest.size());
    if (a.classID() == vxFUNCTION_CLASS) fail("repmat", "InvalidInput", "function handles cannot be repeated.");
    vxArray src = sparseToFull(a);
    std::vector<vxSize> in = src.dims();
    // Source sizes and counts are padded with 1 to a common length. A 2x1 source with counts (1,
    // 3, 2) is treated as 2x1x1 and gives 2x3x2.
    std::size_t nd = std::max(in.size(), reps.size());
    in.resize(nd, 1);
    reps.resize(nd, 1);
    std::vector<vxSize> out(nd);
    for (std::size_t i = 0; i < nd; ++i) out[i] = in[i] * reps[i];
    vxArray r = emptyLike(src, out);
    vxSize total = product(out);
    // sub holds the zero-based subscripts of output element k and is advanced along with k.
    std::vector<vxSize> sub(nd, 0);
    for (vxSize k = 0; k < total; ++k) {
        vxSize srcIndex = 0, stride = 1;
        for (std::size_t i = 0; i < nd; ++i) {
            // The remainder folds an output subscript back into the source. For a 2x1 source
            // repeated (1, 3), output element 3 has sub (1, 1): 1 % 2 = 1 and 1 % 1 = 0, so source
            // element 1 is copied. A source size of 0 makes total 0, so this division is not
            // reached.
            srcIndex += (sub[i] % in[i]) * stride;
            stride *= in[i];
        }
        copyElement(src, srcIndex, r, k);
        // Counts up like an odometer: the first subscript moves fastest, and one that reaches its
        // size returns to 0 and carries into the next.
        for (std::size_t i = 0; i < nd; ++i) {
            if (++sub[i] < out[i]) break;
            sub[i] = 0;
        }
    }
    if (a.isSparse()) return {fullToSparse(r)};
    return {r};
}

// ---- complex, sparse, full --------------------------------------------------------------------

vxArray makeComplex(const vxArray& re, const vxArray* im) {
    const std::string fn = "complex";
    if (!re.isNumeric() || (im && !im->isNumeric()))
        fail(fn, "NotNumeric", "the inputs must be numeric.");
    if (re.isComplex() || (im && im->isComplex())) fail(fn, "ComplexInput", "the inputs must be real.");
    vxClassID cls = re.classID();
    if (im) {
        vxClassID c2 = im->classID();
        if (cls != c2) {
            // Double gives way to the other class: double with int8 gives int8. Two different
            // classes that are both not double, such as int8 and single, are refused.
            if (cls == vxDOUBLE_CLASS) cls = c2;
            else if (c2 != vxDOUBLE_CLASS)
                fail(fn, "ClassMismatch", "the real and imaginary parts must be of the same class, or one of them double (" +
                                              re.className() + " and " + im->className() + ").");
        }
        // A scalar part is repeated over the other one, so differing sizes matter only when
        // neither part has exactly one element.
        if (re.dims() != im->dims() && re.numel() != 1 && im->numel() != 1)
            fail(fn, "SizeMismatch", "the real and imaginary parts must have the same size, or one of them be a scalar.");
    }
    // Read from the original inputs, because a and b below are already full.
    bool sparse = re.isSparse() || (im && im->isSparse());
    vxArray a = sparseToFull(re);
    vxArray b = im ? sparseToFull(*im) : vxArray();
    std::vector<vxSize> dims = a.dims();
    // The result takes the shape of a unless a is the repeated scalar. A scalar with an empty part
    // therefore gives an empty result.
    if (im && a.numel() == 1 && b.numel() != 1) dims = b.dims();
    if (sparse && cls != vxDOUBLE_CLASS)
        fail(fn, "SparseClass", "sparse complex arrays must be double.");
    vxArray r = vxArray::numeric(cls, dims, true);
    vxSize n = r.numel();
    // A double holds integers exactly only up to 2^53, so passing 64-bit values through realAt and
    // storeElement could change their low digits.
    bool exact64 = cls == vxINT64_CLASS || cls == vxUINT64_CLASS;
    std::size_t es = classElementSize(cls);
    for (vxSize k = 0; k < n; ++k) {
        vxSize ka = a.numel() == 1 ? 0 : k;
        vxSize kb = b && b.numel() == 1 ? 0 : k;
        if (exact64) {
            // Keep every bit of 64-bit integers: copy values of the same class, convert others.
            std::uint8_t* p = r.mut().bytes.data() + 2 * k * es;
            // Writes one half of an element: the real part at p, the imaginary part es bytes
            // later. A null x leaves the zeros that are already there.
            auto part = [&](const vxArray& x, vxSize kx, std::uint8_t* dst) {
                if (!x) return;
                if (x.classID() == cls) {
                    std::memcpy(dst, x.data().bytes.data() + kx * es, es);
                } else if (cls == vxINT64_CLASS) {
                    std::int64_t v = int64At(x, kx);
                    std::memcpy(dst, &v, 8);
                } else {
                    std::uint64_t v = uint64At(x, kx);
                    std::memcpy(dst, &v, 8);
                }
            };
            part(a, ka, p);
            part(b, kb, p + es);
        } else {
            storeElement(r, k, realAt(a, ka), b ? realAt(b, kb) : 0.0);
        }
    }
    if (sparse) {
        vxArray s = fullToSparse(r);
        return s;
    }
    return r;
}

Results fnComplex(CallContext&, Args& args) {
    checkArgs("complex", args, 1, 2);
    if (args.size() == 1) {
        const vxArray& a = args[0];
        // Returned here because makeComplex refuses complex input.
        if (a.isNumeric() && a.isComplex()) return {a};
        return {makeComplex(a, nullptr)};
    }
    return {makeComplex(args[0], &args[1])};
}

// Builds the matrix in three passes: check and measure the triplets, add them up in a sorted map,
// then write the compressed columns. Indices come in one-based. m and n are used only when
// sizeGiven is true; otherwise the largest indices replace them.
vxArray sparseFromTriplets(const vxArray& iv, const vxArray& jv, const vxArray& vv, vxSize m, vxSize n, bool sizeGiven) {
    const std::string fn = "sparse";
    auto indices = [&](const vxArray& x, const char* what) {
        if (!isNumberLike(x) || x.isComplex()) fail(fn, "InvalidIndex", std::string(what) + " indices must be real numbers.");
        std::vector<double> v = realParts(x);
        for (double d : v)
            if (!isIntegerValued(d) || d < 1)
                fail(fn, "InvalidIndex", std::string(what) + " indices must be positive integers.");
        return v;
    };
    std::vector<double> I = indices(iv, "row");
    std::vector<double> J = indices(jv, "column");
    if (!(vv.isNumeric() || vv.classID() == vxLOGICAL_CLASS))
        fail(fn, "InvalidValues", "the values must be numeric or logical.");
    if (vv.isNumeric() && vv.classID() != vxDOUBLE_CLASS)
        fail(fn, "InvalidValues", "the values must be double or logical, not " + vv.className() + ".");
    vxArray V = sparseToFull(vv);
    // The longest of the three sets the number of triplets, and the others must match it or be
    // scalars, which are reused for each triplet. Row indices of length 3 with column 1 and value
    // 5 give three entries in the first column.
    std::size_t len = std::max({I.size(), J.size(), static_cast<std::size_t>(V.numel())});
    auto fits = [&](std::size_t s) { return s == len || s == 1; };
    if (!fits(I.size()) || !fits(J.size()) || !fits(V.numel()))
        fail(fn, "LengthMismatch", "the index and value vectors must have the same length, or be scalars.");
    if (I.empty() || J.empty() || V.numel() == 0) len = 0;
    if (!sizeGiven) {
        m = 0;
        n = 0;
        for (std::size_t k = 0; k < len; ++k) {
            m = std::max<vxSize>(m, static_cast<vxSize>(I[I.size() == 1 ? 0 : k]));
            n = std::max<vxSize>(n, static_cast<vxSize>(J[J.size() == 1 ? 0 : k]));
        }
    }
    bool logicalValues = V.classID() == vxLOGICAL_CLASS;
    bool cplx = V.isComplex();
    // Accumulate in (column, row) order; duplicates are summed (or'ed for logical values).
    std::map<std::pair<vxSize, vxSize>, std::pair<double, double>> acc;
    for (std::size_t k = 0; k < len; ++k) {
        // The indices were checked to be at least 1, so taking off 1 does not go below 0.
        vxSize r = static_cast<vxSize>(I[I.size() == 1 ? 0 : k]) - 1;
        vxSize c = static_cast<vxSize>(J[J.size() == 1 ? 0 : k]) - 1;
        if (r >= m || c >= n)
            fail(fn, "IndexOutOfRange", "index (" + std::to_string(r + 1) + "," + std::to_string(c + 1) +
                                            ") exceeds the size " + std::to_string(m) + "x" + std::to_string(n) + ".");
        vxSize kv = V.numel() == 1 ? 0 : k;
        // The key is (column, row), so walking the map later gives the order that the sparse
        // layout needs. A new slot starts at (0, 0).
        auto& slot = acc[{c, r}];
        if (logicalValues) {
            slot.first = (slot.first != 0 || realAt(V, kv) != 0) ? 1 : 0;
        } else {
            slot.first += realAt(V, kv);
            slot.second += imagAt(V, kv);
        }
    }
    // Sums that come to zero, such as 5 and -5 at the same position, are not stored. They are
    // counted out beforehand because the storage is sized by nz; the skip in the writing loop must
    // use the same condition. NaN compares unequal to 0 and is kept.
    vxSize nz = 0;
    for (const auto& e : acc)
        if (e.second.first != 0 || e.second.second != 0) ++nz;
    vxArray s = vxArray::sparseMatrix(logicalValues ? vxLOGICAL_CLASS : vxDOUBLE_CLASS, m, n, nz, cplx);
    ArrayData& d = s.mut();
    vxSize at = 0;
    vxSize col = 0;
    // Column starts are written when the first entry of a later column turns up, which also covers
    // empty columns in between. In a 2x3 matrix with entries at (2,1) and (1,3) the row indices
    // are 1, 0 and the starts become 0, 1, 1, 2. The last start equals the number of stored
    // entries.
    for (const auto& e : acc) {
        if (e.second.first == 0 && e.second.second == 0) continue;
        vxSize c = e.first.first;
        while (col <= c) d.mutJc()[col++] = at;
        d.mutIr()[at] = e.first.second;
        if (logicalValues) {
            d.bytes[at] = 1;
        } else if (cplx) {
            // A complex element takes 16 bytes: the real part, then the imaginary part.
            double v[2] = {e.second.first, e.second.second};
            std::memcpy(d.bytes.data() + at * 16, v, 16);
        } else {
            std::memcpy(d.bytes.data() + at * 8, &e.second.first, 8);
        }
        ++at;
    }
    while (col <= n) d.mutJc()[col++] = at;
    return s;
}

Results fnSparse(CallContext&, Args& args) {
    checkArgs("sparse", args, 1, 6);
    const std::string fn = "sparse";
    if (args.size() == 1) {
        const vxArray& a = args[0];
        // Sparse input is returned before the class and dimension checks, which concern full
        // arrays only.
        if (a.isSparse()) return {a};
        if (a.classID() != vxDOUBLE_CLASS && a.classID() != vxLOGICAL_CLASS)
            fail(fn, "InvalidClass", "only double and logical arrays can be sparse, not " + a.className() + ".");
        if (a.dims().size() > 2) fail(fn, "NDArray", "sparse arrays must be two-dimensional.");
        return {fullToSparse(a)};
    }
    if (args.size() == 2) {
        vxSize m = requireCount(fn, args[0], "The number of rows");
        vxSize n = requireCount(fn, args[1], "The number of columns");
        // Two arguments are a size, not data: the result is an m x n matrix with nothing stored.
        return {vxArray::sparseMatrix(vxDOUBLE_CLASS, m, n, 0)};
    }
    if (args.size() == 4) fail(fn, "InvalidArguments", "give both the number of rows and the number of columns.");
    bool sizeGiven = args.size() >= 5;
    vxSize m = sizeGiven ? requireCount(fn, args[3], "The number of rows") : 0;
    vxSize n = sizeGiven ? requireCount(fn, args[4], "The number of columns") : 0;
    // The storage size is checked for validity but not used further; the room reserved follows
    // from the number of nonzero entries.
    if (args.size() == 6) requireCount(fn, args[5], "The storage size");
    return {sparseFromTriplets(args[0], args[1], args[2], m, n, sizeGiven)};
}

Results fnFull(CallContext&, Args& args) {
    checkArgs("full", args, 1, 1);
    return {sparseToFull(args[0])};
}

// ---- concatenation, ranges --------------------------------------------------------------------

Results fnCat(CallContext&, Args& args) {
    checkArgs("cat", args, 1, 100000);
    double d = requireScalar("cat", args[0], "The dimension");
    if (!isIntegerValued(d) || d < 1) fail("cat", "InvalidDimension", "the dimension must be a positive integer.");
    // The arguments after the dimension are copied so that ops::cat receives only the arrays to
    // join.
    Args parts(args.begin() + 1, args.end());
    return {ops::cat(static_cast<std::size_t>(d), parts)};
}

Results fnLinspace(CallContext&, Args& args) {
    checkArgs("linspace", args, 2, 3);
    double a = requireScalar("linspace", args[0], "The start");
    double b = requireScalar("linspace", args[1], "The end");
    double nd = args.size() == 3 ? requireScalar("linspace", args[2], "The number of points") : 100.0;
    if (std::isnan(nd)) fail("linspace", "InvalidCount", "the number of points must not be NaN.");
    // Fractions are cut off, so 3.7 gives 3 points, and a count below 1 gives an empty 1x0 row.
    // NaN was refused above, since it would slip past the comparison and has no integer value.
    vxSize n = nd < 1 ? 0 : static_cast<vxSize>(std::floor(nd));
    vxArray r = vxArray::numeric(vxDOUBLE_CLASS, {1, n});
    double* p = r.mutableElements<double>();
    // One point is the end value, not the start. It is kept out of the loop below, which would
    // divide by n - 1 = 0.
    if (n == 1) p[0] = b;
    for (vxSize k = 0; n > 1 && k < n; ++k)
        p[k] = a + (b - a) * static_cast<double>(k) / static_cast<double>(n - 1);
    // Sets the end again so that it is exact, whatever rounding the formula brought. From 0 to 1
    // with 5 points the row is 0, 0.25, 0.5, 0.75, 1.
    if (n > 1) p[n - 1] = b;
    // The points are computed in double and rounded to single once at the end, if either limit is
    // single.
    if (args[0].classID() == vxSINGLE_CLASS || args[1].classID() == vxSINGLE_CLASS) {
        vxArray s = vxArray::numeric(vxSINGLE_CLASS, {1, n});
        for (vxSize k = 0; k < n; ++k) storeElement(s, k, p[k]);
        return {s};
    }
    return {r};
}

Results fnNum2cell(CallContext&, Args& args) {
    checkArgs("num2cell", args, 1, 1);
    const vxArray a = sparseToFull(args[0]);
    vxArray c = vxArray::cell(a.dims());
    // A function handle goes into the cell whole rather than through elementOf.
    for (vxSize k = 0; k < a.numel(); ++k) c.setCell(k, a.classID() == vxFUNCTION_CLASS ? a : elementOf(a, k));
    return {c};
}

Results fnDeal(CallContext& ctx, Args& args) {
    checkArgs("deal", args, 1, 100000);
    // A call that asks for no output still produces one value, so nargout 0 is treated as 1.
    std::size_t outs = static_cast<std::size_t>(std::max(ctx.nargout, 1));
    // A single input is copied to each requested output; otherwise input i becomes output i.
    if (args.size() == 1) return Results(outs, args[0]);
    if (args.size() != outs)
        fail("deal", "CountMismatch", "the number of outputs must equal the number of inputs, or there must be one input.");
    return args;
}

// ---- constants --------------------------------------------------------------------------------

Results fnFloatConstant(const std::string& fn, Args& args, double value, float singleValue) {
    MakeSpec spec = parseMakeArgs(fn, args, kFloat);
    vxArray a = vxArray::numeric(spec.cls, spec.dims, spec.complex);
    vxSize n = a.numel();
    for (vxSize k = 0; k < n; ++k) storeElement(a, k, spec.cls == vxSINGLE_CLASS ? singleValue : value);
    return {a};
}

// Gives double when no name is present. The names are compared exactly, so 'Double' is refused.
// The function ends in fail, which raises the error and does not return.
vxClassID floatClassArg(const std::string& fn, const Args& args) {
    checkArgs(fn, args, 0, 1);
    if (args.empty()) return vxDOUBLE_CLASS;
    std::string name = requireText(fn, args[0], "The class name");
    if (name == "double") return vxDOUBLE_CLASS;
    if (name == "single") return vxSINGLE_CLASS;
    fail(fn, "InvalidClass", "the class must be 'double' or 'single', not '" + name + "'.");
}

vxArray floatScalar(vxClassID cls, double v) {
    vxArray a = vxArray::numeric(cls, {1, 1});
    storeElement(a, 0, v);
    return a;
}

Results fnEps(CallContext&, Args& args) {
    checkArgs("eps", args, 0, 1);
    // Text or nothing asks for the constant of a class; a number asks for the spacing at that
    // number. The two are told apart by the class of the argument.
    if (args.empty() || isClassNameArg(args[0])) {
        vxClassID c = floatClassArg("eps", args);
        return {floatScalar(c, c == vxSINGLE_CLASS ? std::numeric_limits<float>::epsilon()
                                                   : std::numeric_limits<double>::epsilon())};
    }
    const vxArray x = sparseToFull(args[0]);
    if (x.classID() != vxDOUBLE_CLASS && x.classID() != vxSINGLE_CLASS)
        fail("eps", "InvalidInput", "the input must be double or single.");
    vxArray r = vxArray::numeric(x.classID(), x.dims());
    for (vxSize k = 0; k < x.numel(); ++k) {
        // The spacing is the same on both sides of zero, so the magnitude is enough: -1 and 1 both
        // give 2^-52 in double.
        double v = std::fabs(realAt(x, k));
        double e;
        if (!std::isfinite(v)) {
            e = std::numeric_limits<double>::quiet_NaN();
        } else if (x.classID() == vxSINGLE_CLASS) {
            // The step to the next value has to be taken in float. For 1 it is 2^-23, while a step
            // in double would give 2^-52.
            float f = static_cast<float>(v);
            e = std::nextafter(f, std::numeric_limits<float>::infinity()) - f;
        } else {
            e = std::nextafter(v, std::numeric_limits<double>::infinity()) - v;
        }
        storeElement(r, k, e);
    }
    return {r};
}

// The limits are copied in as raw bytes because a double cannot hold the int64 and uint64 maximum:
// 2^63 - 1 would round to 2^63. The caller must pass an integer class; for others the element
// stays 0.
vxArray integerLimit(vxClassID cls, bool max) {
    vxArray a = vxArray::numeric(cls, {1, 1});
    std::uint8_t* p = a.mut().bytes.data();
    // Copies as many bytes as the type of v has, so that type must match the element size of cls.
    auto set = [&](auto v) { std::memcpy(p, &v, sizeof v); };
    switch (cls) {
    case vxINT8_CLASS: set(max ? std::numeric_limits<std::int8_t>::max() : std::numeric_limits<std::int8_t>::min()); break;
    // The typed zero matters: with a plain 0 both branches would become int, and set would write
    // four bytes into a one-byte element. The same holds for uint16.
    case vxUINT8_CLASS: set(max ? std::numeric_limits<std::uint8_t>::max() : std::uint8_t{0}); break;
    case vxINT16_CLASS: set(max ? std::numeric_limits<std::int16_t>::max() : std::numeric_limits<std::int16_t>::min()); break;
    case vxUINT16_CLASS: set(max ? std::numeric_limits<std::uint16_t>::max() : std::uint16_t{0}); break;
    case vxINT32_CLASS: set(max ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min()); break;
    case vxUINT32_CLASS: set(max ? std::numeric_limits<std::uint32_t>::max() : std::uint32_t{0}); break;
    case vxINT64_CLASS: set(max ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min()); break;
    case vxUINT64_CLASS: set(max ? std::numeric_limits<std::uint64_t>::max() : std::uint64_t{0}); break;
    default: break;
    }
    return a;
}

// Without arguments the class is int32. One argument is a class name; two must be 'like' and a
// prototype, of which only the class is used.
Results fnIntLimit(const std::string& fn, Args& args, bool max) {
    checkArgs(fn, args, 0, 2);
    vxClassID cls = vxINT32_CLASS;
    if (args.size() == 2) {
        if (!isText(args[0]) || !equalsIgnoreCase(textOf(args[0]), "like"))
            fail(fn, "InvalidArguments", "the arguments must be a class name or 'like' and a prototype.");
        cls = args[1].classID();
    } else if (args.size() == 1) {
        std::string name = requireText(fn, args[0], "The class name");
        cls = classIdFromName(name);
    }
    // Checked after all three ways of choosing the class, as integerLimit relies on it.
    if (!isIntegerClass(cls)) fail(fn, "InvalidClass", "the class must be an integer class.");
    return {integerLimit(cls, max)};
}

}  // namespace

// Connects the names to the functions above. Lambdas serve where several names share one function;
// they pass on the name for error messages and the value to fill in.
void registerConstruction(Runtime& rt) {
    define(rt, "zeros", [](CallContext&, Args& a) { return makeFilled("zeros", a, 0.0, kNumericAndLogical); });
    define(rt, "ones", [](CallContext&, Args& a) { return makeFilled("ones", a, 1.0, kNumericAndLogical); });
    define(rt, "eye", fnEye);
    define(rt, "false", [](CallContext&, Args& a) { return fnLogicalFill("false", a, false); });
    define(rt, "true", [](CallContext&, Args& a) { return fnLogicalFill("true", a, true); });
    define(rt, "cell", fnCell);
    define(rt, "struct", fnStruct);
    define(rt, "reshape", fnReshape);
    define(rt, "repmat", fnRepmat);
    define(rt, "complex", fnComplex);
    define(rt, "sparse", fnSparse);
    define(rt, "full", fnFull);
    define(rt, "cat", fnCat);
    define(rt, "linspace", fnLinspace);
    define(rt, "num2cell", fnNum2cell);
    // deal can return as many values as are asked for, and compares that number with its inputs
    // itself.
    define(rt, "deal", fnDeal, kAnyOutputs);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    define(rt, "NaN", [nan](CallContext&, Args& a) { return fnFloatConstant("NaN", a, nan, static_cast<float>(nan)); });
    define(rt, "nan", [nan](CallContext&, Args& a) { return fnFloatConstant("nan", a, nan, static_cast<float>(nan)); });
    define(rt, "Inf", [inf](CallContext&, Args& a) { return fnFloatConstant("Inf", a, inf, static_cast<float>(inf)); });
    define(rt, "inf", [inf](CallContext&, Args& a) { return fnFloatConstant("inf", a, inf, static_cast<float>(inf)); });
    define(rt, "pi", [](CallContext&, Args& a) { return fnFloatConstant("pi", a, std::numbers::pi, std::numbers::pi_v<float>); });
    define(rt, "eps", fnEps);
    define(rt, "intmax", [](CallContext&, Args& a) { return fnIntLimit("intmax", a, true); });
    define(rt, "intmin", [](CallContext&, Args& a) { return fnIntLimit("intmin", a, false); });
    define(rt, "realmax", [](CallContext&, Args& a) -> Results {
        vxClassID c = floatClassArg("realmax", a);
        return {floatScalar(c, c == vxSINGLE_CLASS ? std::numeric_limits<float>::max() : std::numeric_limits<double>::max())};
    });
    define(rt, "realmin", [](CallContext&, Args& a) -> Results {
        vxClassID c = floatClassArg("realmin", a);
        // min() of a floating-point type is its smallest positive normalized value, not its most
        // negative one.
        return {floatScalar(c, c == vxSINGLE_CLASS ? std::numeric_limits<float>::min() : std::numeric_limits<double>::min())};
    });
    define(rt, "flintmax", [](CallContext&, Args& a) -> Results {
        vxClassID c = floatClassArg("flintmax", a);
        // These are 2^24 and 2^53, the ends of the ranges in which single and double hold each
        // integer exactly. 2^53 + 1 has no double of its own.
        return {floatScalar(c, c == vxSINGLE_CLASS ? 16777216.0 : 9007199254740992.0)};
    });
}

}  // namespace kalvex::builtins
