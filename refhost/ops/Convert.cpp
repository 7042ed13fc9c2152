// Class conversion, full(), and the truth of a condition.
#include "refhost/ops/Internal.hpp"
#include "refhost/ops/Operations.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kalvex::ops {

using namespace detail;

namespace {

// Values change class here while the sparsity pattern stays fixed, and text, numbers, cells and
// strings are turned into one another. convert is the general entry: it sends string targets to
// toStringArray, number-like sources to convertFull or to the sparse routine, and text sources
// through vectors of rows that charMatrix pads. Sparse storage survives only when the target is
// double or logical; other targets are made full first. isTrue stands apart and reduces an array
// to one truth value, with empty input false and NaN an error once it is reached.
vxArray convertSparse(const vxArray& a, vxClassID to) {
    const ArrayData& s = a.data();
    vxSize nnz = s.jc().empty() ? 0 : s.jc().back();
    vxArray vals = vxArray::numeric(s.cls, {nnz, 1}, s.complex);
    std::size_t es = classElementSize(s.cls) * (s.complex ? 2 : 1);
    if (nnz) std::memcpy(vals.mut().bytes.data(), s.bytes.data(), nnz * es);
    vxArray conv = convertFull(vals, to);
    vxArray r = vxArray::sparseMatrix(to, a.rows(), a.cols(), nnz, conv.isComplex());
    ArrayData& d = r.mut();
    d.mutJc() = s.jc();
    std::copy_n(s.ir().begin(), nnz, d.mutIr().begin());
    std::size_t des = classElementSize(to) * (conv.isComplex() ? 2 : 1);
    if (nnz) std::memcpy(d.bytes.data(), conv.data().bytes.data(), nnz * des);
    return r;
}

// Rows of text (char rows, string scalars) padded with spaces into a char matrix; one row
// gives a char row ('' for an empty one).
vxArray charMatrix(const std::vector<std::u16string>& rows) {
    // The width must be known before the matrix is made, because shorter rows are filled with
    // spaces up to the longest. A single row needs no padding and leaves early.
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    if (rows.size() == 1) return vxArray::charRow(rows[0]);
    vxArray r = vxArray::chars({rows.size(), width});
    std::uint16_t* p = r.mutableElements<std::uint16_t>();
    std::size_t m = rows.size();
    // Storage is column-major, so character j of row i sits at i + j * m. The rows "ab" and "c"
    // are stored as a, c, b, space.
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < width; ++j) p[i + j * m] = j < rows[i].size() ? rows[i][j] : u' ';
    return r;
}

// Accepts an undefined value or empty char as empty text, a char row, or a string scalar that is
// not missing. Anything else fails, and what names the conversion in the message.
std::u16string charRowText(const vxArray& e, const char* what) {
    if (e.isNull() || (e.classID() == vxCHAR_CLASS && e.isEmpty())) return {};
    if (e.classID() == vxCHAR_CLASS && e.dims().size() == 2 && e.rows() == 1)
        return std::u16string(reinterpret_cast<const char16_t*>(e.data().bytes.data()), e.numel());
    if (e.classID() == vxSTRING_CLASS && e.isScalar() && e.data().strings()[0]) return *e.data().strings()[0];
    fail("CharConversion", std::string("Cannot convert ") + what + ": every element must be a row of characters.");
}

// Missing, blank or unparsable text gives NaN, not an error. Commas are dropped before parsing, so
// "1,234.5" gives 1234.5.
double parseNumber(const std::optional<std::u16string>& s) {
    if (!s) return std::nan("");
    std::string t = ustring_to_utf8(*s);
    std::string cleaned;
    for (char c : t)
        if (c != ' ' && c != ',') cleaned += c;
    if (cleaned.empty()) return std::nan("");
    const char* b = cleaned.c_str();
    char* end = nullptr;
    double v = std::strtod(b, &end);
    // The whole text must be consumed: "12abc" stops at the a and gives NaN.
    if (end == b || *end != 0) return std::nan("");
    return v;
}

}  // namespace

// Whole numbers below 1e15 in size print all their digits, others five significant ones: 1234567
// stays "1234567", while 0.123456 gives "0.12346". NaN and the infinities are spelled out first,
// so their text does not depend on printf.
std::u16string numberText(double v) {
    char buf[64];
    if (std::isnan(v)) return u"NaN";
    if (std::isinf(v)) return v > 0 ? u"Inf" : u"-Inf";
    if (v == std::floor(v) && std::fabs(v) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", v);
    else std::snprintf(buf, sizeof buf, "%.5g", v);
    return utf8_to_ustring(buf);
}

// Turns text, cells and number-like arrays into a string array. Cells and numbers keep their
// dimensions, while a char matrix gives one string for each row.
vxArray toStringArray(const vxArray& a) {
    if (a.isNull()) fail("UndefinedValue", "Cannot convert an undefined value to string.");
    vxClassID c = a.classID();
    if (c == vxSTRING_CLASS) return a;
    if (c == vxCHAR_CLASS) {
        // Empty text with at most one row becomes one empty string, not an empty string array, so
        // '' counts as a value.
        if (a.isEmpty() && a.dims().size() == 2 && a.rows() <= 1) return vxArray::stringScalar(u"");
        if (a.dims().size() > 2) fail("StringConversion", "Cannot convert a " + dimsText(a.dims()) + " char array to string.");
        vxSize m = a.rows(), n = a.cols();
        vxArray r = vxArray::stringArray({m, 1});
        const std::uint16_t* p = a.elements<std::uint16_t>();
        for (vxSize i = 0; i < m; ++i) {
            // Characters are gathered across the columns, one stride of m apart. Padding spaces at
            // the end of a row are kept as part of the string.
            std::u16string s(n, u' ');
            for (vxSize j = 0; j < n; ++j) s[j] = p[i + j * m];
            r.mut().mutStrings()[i] = s;
        }
        return r;
    }
    if (c == vxCELL_CLASS) {
        vxArray r = vxArray::stringArray(a.dims());
        for (vxSize k = 0; k < a.numel(); ++k) r.mut().mutStrings()[k] = charRowText(a.cellAt(k), "cell to string");
        return r;
    }
    if (isNumberLike(c)) {
        vxArray d = convertFull(toFull(a), vxDOUBLE_CLASS, true);
        vxArray r = vxArray::stringArray(a.dims());
        const double* p = d.elements<double>();
        for (vxSize k = 0; k < a.numel(); ++k) {
            // The source class c decides the wording, since all values were converted to double
            // above. A logical 1 gives "true" where a double 1 gives "1".
            if (c == vxLOGICAL_CLASS) r.mut().mutStrings()[k] = p[k] != 0 ? u"true" : u"false";
            else if (std::isnan(p[k]) && c != vxCHAR_CLASS) r.mut().mutStrings()[k].reset();
            else if (c == vxCHAR_CLASS) r.mut().mutStrings()[k] = std::u16string(1, static_cast<char16_t>(p[k]));
            else r.mut().mutStrings()[k] = numberText(p[k]);
        }
        return r;
    }
    fail("StringConversion", "Conversion to string from " + a.className() + " is not possible.");
}

// An undefined value passes through unchanged, so callers that need a defined one must test for it
// themselves.
vxArray toFull(const vxArray& a) { return a.isNull() || !a.isSparse() ? a : sparseToFull(a); }

// Input that is sparse already comes back as it is, and only number-like classes can be stored
// sparse.
vxArray toSparse(const vxArray& a) {
    if (a.isNull()) fail("UndefinedValue", "Cannot make an undefined value sparse.");
    if (a.isSparse()) return a;
    if (!isNumberLike(a.classID())) fail("Conversion", "Conversion to sparse from " + a.className() + " is not possible.");
    return fullToSparse(a);
}

// The string target is handled first because the next test admits only number-like targets. Each
// later branch covers one pair of source and target classes, and pairs that match none reach the
// failure at the end.
vxArray convert(const vxArray& a, vxClassID to) {
    if (a.isNull()) fail("UndefinedValue", std::string("Cannot convert an undefined value to ") + classNameOf(to) + ".");
    vxClassID from = a.classID();
    if (to == vxSTRING_CLASS) return toStringArray(a);
    if (!isNumberLike(to)) fail("Conversion", "Conversion to " + std::string(classNameOf(to)) + " from " + a.className() + " is not possible.");
    if (isNumberLike(from)) {
        if (a.isSparse()) {
            // The stored entries alone are converted here. For other target classes the array has
            // to be made full before its class changes.
            if (to == vxDOUBLE_CLASS || to == vxLOGICAL_CLASS) return from == to ? a : convertSparse(a, to);
            return convertFull(sparseToFull(a), to);
        }
        return convertFull(a, to);
    }
    if (to == vxCHAR_CLASS && from == vxCELL_CLASS) {
        std::vector<std::u16string> rows;
        for (vxSize k = 0; k < a.numel(); ++k) {
            const vxArray& e = a.cellAt(k);
            // A char matrix inside a cell contributes each of its rows, so {'ab', ['c'; 'd']}
            // becomes a char matrix of three rows.
            if (!e.isNull() && e.classID() == vxCHAR_CLASS && e.dims().size() == 2 && e.rows() > 1) {
                vxSize m = e.rows(), n = e.cols();
                const std::uint16_t* p = e.elements<std::uint16_t>();
                for (vxSize i = 0; i < m; ++i) {
                    std::u16string s(n, u' ');
                    for (vxSize j = 0; j < n; ++j) s[j] = p[i + j * m];
                    rows.push_back(s);
                }
                continue;
            }
            rows.push_back(charRowText(e, "cell to char"));
        }
        // With no rows at all the result is 0x0 char; charMatrix would give the same text nothing
        // to measure.
        if (rows.empty()) return vxArray::chars({0, 0});
        return charMatrix(rows);
    }
    if (to == vxCHAR_CLASS && from == vxSTRING_CLASS) {
        const ArrayData& s = a.data();
        std::vector<std::u16string> rows;
        for (const auto& e : s.strings()) {
            // Char has no counterpart for a missing string, so it is refused and not turned into
            // blanks.
            if (!e) fail("MissingString", "A missing string cannot be converted to char.");
            rows.push_back(*e);
        }
        if (rows.empty()) return vxArray::chars({0, 0});
        return charMatrix(rows);
    }
    if (from == vxSTRING_CLASS && isNumericClass(to)) {
        // Text is parsed to double first and then converted as a whole, so the target class
        // follows the same conversion rules as ordinary numbers. Missing entries arrive there as
        // NaN.
        vxArray d = vxArray::numeric(vxDOUBLE_CLASS, a.dims());
        double* p = d.mutableElements<double>();
        for (vxSize k = 0; k < a.numel(); ++k) p[k] = parseNumber(a.data().strings()[k]);
        return convertFull(d, to);
    }
    fail("Conversion", "Conversion to " + std::string(classNameOf(to)) + " from " + a.className() + " is not possible.");
}

// True only when there is at least one element and none of them is zero, which makes [1 1 0] false
// and an empty array false.
bool isTrue(const vxArray& a) {
    if (a.isNull()) fail("UndefinedValue", "The condition has no value.");
    vxClassID c = a.classID();
    if (!isNumberLike(c)) fail("Condition", "Conversion to logical from " + a.className() + " is not possible.");
    if (a.isEmpty()) return false;
    const ArrayData& s = a.data();
    vxSize n;
    std::size_t stride = s.complex ? 2 : 1;
    if (s.sparse) {
        // The last column pointer is the number of stored entries. If it is below the element
        // count, some element is an unstored zero and no value has to be read.
        n = s.jc().back();
        if (n < a.numel()) {
            // Every element must be nonzero; unstored elements are zero unless all are stored.
            return false;
        }
    } else {
        n = a.numel();
    }
    bool all = true;
    visitStorage(c, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* p = reinterpret_cast<const T*>(s.bytes.data());
        for (vxSize i = 0; i < n; ++i) {
            T v = p[i * stride];
            if constexpr (std::is_floating_point_v<T>) {
                // Elements are tested in storage order and the scan stops at the first zero, so [0
                // NaN] is false while [NaN 0] is an error.
                if (std::isnan(v)) fail("NaNToLogical", "NaN values cannot be converted to logical.");
            }
            if (v == 0) {
                all = false;
                return;
            }
        }
    });
    return all;
}

}  // namespace kalvex::ops
