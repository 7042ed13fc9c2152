// Seeded random host values of every kind the library writes, for round-trip tests.
#pragma once

#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace roundtrip {

// The host reads an absent cell element or struct value as [], and a script can only make []:
// values are compared with absent elements taken as 0x0 double.
inline vxArray withAbsentAsEmpty(const vxArray& a) {
    // Absent elements end the recursion here, at whatever depth they sit. Classes other than cell
    // and struct hold no elements to replace, so they come back unchanged.
    if (a.isNull()) return vxArray::numeric(vxDOUBLE_CLASS, {0, 0});
    if (a.classID() != vxCELL_CLASS && a.classID() != vxSTRUCT_CLASS) return a;
    vxArray copy = a;
    // The recursion reaches nested containers: a cell inside a struct field gets its own absent
    // elements replaced too.
    for (auto& e : copy.mut().mutElems()) e = withAbsentAsEmpty(e);
    return copy;
}

// How many seeds the random round trips run: KALVEX_ROUNDTRIP_SEEDS, 60 by default. A count
// under 3 would leave some of them with none to run, so it is refused rather than passed.
inline int seedCount() {
    // An unset variable and an empty one both give the default.
    const char* s = std::getenv("KALVEX_ROUNDTRIP_SEEDS");
    if (!s || !*s) return 60;
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    // The end pointer catches text with no number ("abc") and trailing text ("60x"). A number too
    // large for long is clamped by strtol to its limit, which the upper bound refuses; that bound
    // also keeps the cast to int in range.
    if (*end != '\0' || n < 3 || n > 100000) {
        // ADD_FAILURE does not leave the function, so the test goes on with 60 seeds but is still
        // reported as failed.
        ADD_FAILURE() << "KALVEX_ROUNDTRIP_SEEDS is '" << s << "': give a whole number from 3 to 100000";
        return 60;
    }
    return static_cast<int>(n);
}

// Where a variable holding a random value is surely saved, when arrays may hold at most
// maxElements elements: true for the KVD-file (a function handle, an empty other than 0x0),
// false for code (a full numeric or logical array within the limit, a 0x0 double, char or
// cell), nullopt for what depends on more (nested values, texts, sparse arrays, objects).
inline std::optional<bool> surelyInKvdFile(const vxArray& v, vxSize maxElements) {
    if (v.isNull()) return std::nullopt;
    const vxClassID cls = v.classID();
    if (cls == vxFUNCTION_CLASS) return true;
    const bool zeroByZero = v.dims().size() == 2 && v.dims()[0] == 0 && v.dims()[1] == 0;
    // This must come before the size comparison, which looks only at arrays with elements. A 1x0
    // double gives true here, while a 0x0 int16 passes both this line and the next and ends as
    // nullopt.
    if (v.numel() == 0 && !zeroByZero) return true;
    if (zeroByZero && (cls == vxDOUBLE_CLASS || cls == vxCHAR_CLASS || cls == vxCELL_CLASS)) return false;
    if ((v.isNumeric() || cls == vxLOGICAL_CLASS) && !v.isSparse() && v.numel() > 0)
        return v.numel() > maxElements;
    return std::nullopt;
}

// All draws come from one engine, so a seed fixes the whole sequence of values. Adding, removing
// or reordering a draw changes everything generated after it for every seed.
class RandomValues {
public:
    explicit RandomValues(std::uint64_t seed) : rng_(seed) {}

    vxArray any(int depth = 0) {
        // Kinds 9 to 11 are the containers, so cells and structs are made only at depths 0 and 1.
        // A handle can still capture a value at a deeper level, but that takes kind 8 of 9 and
        // then 3 of 4, a chance of 1 in 36 per level, so such chains soon end.
        int kind = pick(depth < 2 ? 12 : 9);
        switch (kind) {
        case 0: case 1: return numeric(vxDOUBLE_CLASS);
        // This relies on the eight integer classes following vxSINGLE_CLASS without a break in the
        // enumeration.
        case 2: return numeric(static_cast<vxClassID>(vxSINGLE_CLASS + pick(9)));  // single and integers
        case 3: return logical();
        case 4: return chars();
        case 5: return strings();
        case 6: return sparse();
        case 7: return empty();
        case 8: return handle(depth);
        case 9: case 10: return cell(depth);
        default: return structs(depth);
        }
    }

private:
    std::mt19937_64 rng_;

    // Gives 0 to n - 1. n must be positive, since the remainder by zero is undefined.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

    // No dimension is ever 0; empties come from empty() alone. The last dimension of the 3-D and
    // 4-D shapes is at least 2, so it is never a trailing 1. The largest shapes have 36 elements
    // (6x6 or 3x3x4), and the smallest 4-D one has 8.
    std::vector<vxSize> shape() {
        switch (pick(6)) {
        case 0: return {1, 1};
        case 1: return {1, static_cast<vxSize>(2 + pick(30))};
        case 2: return {static_cast<vxSize>(2 + pick(6)), 1};
        case 3: return {static_cast<vxSize>(2 + pick(5)), static_cast<vxSize>(2 + pick(5))};
        case 4: return {static_cast<vxSize>(1 + pick(3)), static_cast<vxSize>(1 + pick(3)), static_cast<vxSize>(2 + pick(3))};
        default: return {static_cast<vxSize>(1 + pick(2)), 2, 2, static_cast<vxSize>(2 + pick(2))};
        }
    }

    double specialDouble() {
        // Two draws in three pick a listed case; the other third gives an ordinary fraction
        // between -1e6 and 1e6.
        switch (pick(12)) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return -0.0;
        case 4: return std::numeric_limits<double>::denorm_min();
        case 5: return std::numeric_limits<double>::max();
        case 6: return static_cast<double>(pick(2000) - 1000);
        case 7: return 1e300 * (pick(2) ? 1 : -1);
        default: {
            std::uniform_real_distribution<double> d(-1e6, 1e6);
            return d(rng_);
        }
        }
    }

    template <class T> T integer() {
        switch (pick(5)) {
        case 0: return std::numeric_limits<T>::min();
        case 1: return std::numeric_limits<T>::max();
        default: {
            // Every bit pattern is a valid integer, so copying the first bytes of a 64-bit draw
            // covers the full range of T, negative values included.
            std::uint64_t bits = rng_();
            T v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        }
    }

    void fillElement(vxArray& a, vxSize k) {
        // k counts stored parts, not elements: for a complex array numeric() runs it to twice
        // numel().
        std::uint8_t* p = a.mut().bytes.data() + k * kalvex::classElementSize(a.classID());
        // Writes as many bytes as the argument's type has, so each case must pass exactly the type
        // of its class. That is why the single case casts to float.
        auto put = [&](auto v) { std::memcpy(p, &v, sizeof v); };
        switch (a.classID()) {
        case vxDOUBLE_CLASS: put(specialDouble()); break;
        case vxSINGLE_CLASS: put(static_cast<float>(specialDouble())); break;
        case vxINT8_CLASS: put(integer<std::int8_t>()); break;
        case vxUINT8_CLASS: put(integer<std::uint8_t>()); break;
        case vxINT16_CLASS: put(integer<std::int16_t>()); break;
        case vxUINT16_CLASS: put(integer<std::uint16_t>()); break;
        case vxINT32_CLASS: put(integer<std::int32_t>()); break;
        case vxUINT32_CLASS: put(integer<std::uint32_t>()); break;
        case vxINT64_CLASS: put(integer<std::int64_t>()); break;
        case vxUINT64_CLASS: put(integer<std::uint64_t>()); break;
        default: break;
        }
    }

    vxArray numeric(vxClassID cls) {
        bool complex = pick(4) == 0;
        vxArray a = vxArray::numeric(cls, shape(), complex);
        vxSize n = a.numel() * (complex ? 2 : 1);
        for (vxSize k = 0; k < n; ++k) fillElement(a, k);
        return a;
    }

    // A function handle. Anonymous ones are made by the interpreter when it is there, and most of
    // them capture values (numbers, or any value that a call gives back inside a cell), which a
    // round trip must keep.
    vxArray handle(int depth) {
        kalvex::Runtime& rt = kalvex::Runtime::instance();
        const int kind = pick(4);
        if (kind == 0) return vxArray::functionHandle("@sin");
        // Without an interpreter nothing can be captured, so kinds 1 to 3 all become the same
        // plain handle.
        if (!rt.makeFunctionHandle) return vxArray::functionHandle("@(x) x + 1");
        kalvex::Workspace captured;
        std::string text = "@(x) x + 1";
        if (kind == 2) {
            captured.set("k", numeric(vxDOUBLE_CLASS));
            captured.set("m", vxArray::scalar(specialDouble()));
            text = "@(x) x .* k + m";
        } else if (kind == 3) {
            // The body only puts c in a cell, so it works for a captured value of any class, where
            // arithmetic would not.
            captured.set("c", any(depth + 1));
            text = "@(x) {x, c}";
        }
        return rt.makeFunctionHandle(text, captured);
    }

    vxArray logical() {
        vxArray a = vxArray::logical(shape());
        for (vxSize k = 0; k < a.numel(); ++k) a.mutableElements<std::uint8_t>()[k] = static_cast<std::uint8_t>(pick(2));
        return a;
    }

    char16_t unit() {
        // Quotes, control characters, non-ASCII letters, direction controls and line separators.
        // None is a surrogate, so any sequence of units is valid UTF-16.
        static const char16_t special[] = {u'\'', u'"', u'\n', u'\t', u'%', u'.', 0, 127, 0xE9, 0x20AC, 0x4E2D,
                                           0x202E, 0x2066, 0x2028, 0x2029};
        if (pick(4) == 0) return special[pick(sizeof special / sizeof special[0])];
        // Codes 32 to 126, the printable ASCII characters.
        return static_cast<char16_t>(u' ' + pick(95));
    }

    vxArray chars() {
        std::vector<vxSize> dims = pick(3) ? std::vector<vxSize>{1, static_cast<vxSize>(1 + pick(40))} : shape();
        vxArray a = vxArray::chars(dims);
        for (vxSize k = 0; k < a.numel(); ++k) a.mutableElements<char16_t>()[k] = unit();
        return a;
    }

    vxArray strings() {
        vxArray a = vxArray::stringArray(pick(2) ? std::vector<vxSize>{1, 1} : shape());
        for (auto& s : a.mut().mutStrings()) {
            // The element must hold a string before push_back goes through it. When pick(12) gives
            // 0 it stays an empty string, which differs from a missing element.
            s = std::u16string();
            for (int i = pick(12); i > 0; --i) s->push_back(unit());
        }
        if (pick(5) == 0) a.mut().mutStrings()[0].reset();  // a missing element
        return a;
    }

    vxArray sparse() {
        vxSize m = 1 + pick(6), n = 1 + pick(6);
        bool isLogical = pick(4) == 0;
        bool complex = !isLogical && pick(4) == 0;
        // Compressed columns: ir lists the row of each stored element, ascending within a column,
        // and jc[j] to jc[j + 1] bounds column j, so jc has n + 1 entries. A 3x2 matrix with rows
        // 0 and 2 stored in column 0 has ir {0, 2} and jc {0, 2, 2}.
        std::vector<vxIndex> ir, jc{0};
        for (vxSize j = 0; j < n; ++j) {
            for (vxSize i = 0; i < m; ++i)
                if (pick(3) == 0) ir.push_back(i);
            jc.push_back(ir.size());
        }
        vxArray a = vxArray::sparseMatrix(isLogical ? vxLOGICAL_CLASS : vxDOUBLE_CLASS, m, n, ir.size(), complex);
        auto& d = a.mut();
        std::copy(ir.begin(), ir.end(), d.mutIr().begin());
        d.mutJc() = jc;
        for (std::size_t k = 0; k < ir.size(); ++k) {
            if (isLogical) {
                d.bytes[k] = 1;
            } else {
                for (int part = 0; part < (complex ? 2 : 1); ++part) {
                    // Never zero, so no stored element is an explicit zero. A draw of 4 gives 5 or
                    // -2.5.
                    double v = static_cast<double>(1 + pick(99)) * (pick(2) ? 1 : -0.5);
                    // Real and imaginary parts alternate: the imaginary part of element 2 starts
                    // at byte (2 * 2 + 1) * 8 = 40.
                    std::memcpy(d.bytes.data() + (k * (complex ? 2 : 1) + part) * 8, &v, 8);
                }
            }
        }
        return a;
    }

    vxArray empty() {
        // These cover each answer of surelyInKvdFile: false for the 0x0 double, char and cell,
        // nullopt for the 0x0 int16 and struct, true for 1x0 and 0x3.
        switch (pick(7)) {
        case 0: return vxArray::numeric(vxDOUBLE_CLASS, {0, 0});
        case 1: return vxArray::numeric(vxINT16_CLASS, {0, 0});
        case 2: return vxArray::chars({0, 0});
        case 3: return vxArray::cell({0, 0});
        case 4: return vxArray::structArray({0, 0}, {"a", "b"});
        case 5: return vxArray::numeric(vxDOUBLE_CLASS, {1, 0});
        default: return vxArray::logical({0, 3});
        }
    }

    vxArray cell(int depth) {
        vxArray c = vxArray::cell(pick(3) ? std::vector<vxSize>{1, static_cast<vxSize>(1 + pick(4))} : shape());
        for (vxSize k = 0; k < c.numel(); ++k)
            if (pick(8) != 0) c.setCell(k, any(depth + 1));  // some elements stay absent
        return c;
    }

    vxArray structs(int depth) {
        std::vector<std::string> fields;
        // Makes one to four fields. The running number keeps the names distinct whether or not the
        // "x" is added, as in f0, f1x, f2.
        for (int f = pick(4); f >= 0; --f) fields.push_back("f" + std::to_string(fields.size()) + (pick(2) ? "x" : ""));
        std::vector<vxSize> dims = pick(2) ? std::vector<vxSize>{1, 1} : std::vector<vxSize>{1, static_cast<vxSize>(2 + pick(3))};
        vxArray s = vxArray::structArray(dims, fields);
        for (vxSize k = 0; k < s.numel(); ++k)
            for (int f = 0; f < s.fieldCount(); ++f)
                if (pick(6) != 0) s.setFieldAt(k, f, any(depth + 1));
        return s;
    }
};

}  // namespace roundtrip
