// Element-wise mathematics: real, imag, conj, abs, sign, round, floor, ceil, fix, sqrt, exp, log,
// mod, rem, isnan, isinf, isfinite.
#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"
#include "refhost/builtins/Elementwise.hpp"

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>

namespace kalvex::builtins {

// Works dimension by dimension, taking dimensions missing from the shorter list as 1. Sizes must
// match unless one of them is 1, so 3x1 with 1x4 gives 3x4, while 3x1 with 2x4 fails.
std::vector<vxSize> broadcastDims(const std::string& fn, const std::vector<vxSize>& a, const std::vector<vxSize>& b) {
    std::size_t nd = std::max(a.size(), b.size());
    std::vector<vxSize> out(nd);
    for (std::size_t i = 0; i < nd; ++i) {
        vxSize x = i < a.size() ? a[i] : 1, y = i < b.size() ? b[i] : 1;
        if (x != y && x != 1 && y != 1)
            fail(fn, "SizeMismatch", "the sizes " + dimsText(a) + " and " + dimsText(b) + " are not compatible.");
        // A size of 1 yields to the other size even when that is 0, so 1 against 0 gives an empty
        // dimension.
        out[i] = x == 1 ? y : x;
    }
    return normalizeDims(out);
}

// Maps linear index k of the broadcast result to the matching element of one input, first
// dimension fastest. With out {3,4} and k = 7 the subscripts are 1 and 2. An input {3,1} then
// gives index 1, and an input {1,4} gives index 2, because a dimension of size 1 adds nothing.
vxSize broadcastIndex(vxSize k, const std::vector<vxSize>& out, const std::vector<vxSize>& in) {
    vxSize index = 0, stride = 1;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Divides by the output size, so this must not be called for an empty result. fnModRem
        // meets this because its loop runs zero times when there are no elements.
        vxSize sub = k % out[i];
        k /= out[i];
        vxSize d = i < in.size() ? in[i] : 1;
        if (d != 1) index += sub * stride;
        stride *= d;
    }
    return index;
}

// Picks the result class of a two-operand operation. Logical and char count as double, an integer
// class wins over single and double, and single wins over double. Two different integer classes
// are an error, so int8 with int16 fails while int8 with double gives int8.
vxClassID arithmeticClass(const std::string& fn, const vxArray& a, const vxArray& b) {
    vxClassID x = a.classID(), y = b.classID();
    auto asDouble = [](vxClassID c) { return c == vxLOGICAL_CLASS || c == vxCHAR_CLASS ? vxDOUBLE_CLASS : c; };
    x = asDouble(x);
    y = asDouble(y);
    if (!isNumericClass(x) || !isNumericClass(y))
        fail(fn, "InvalidInput", "the inputs must be numeric, logical or char, not " + a.className() + " and " + b.className() + ".");
    if (x == y) return x;
    if (isIntegerClass(x) && isIntegerClass(y))
        fail(fn, "IntegerClassMismatch", "integers of different classes (" + a.className() + " and " + b.className() +
                                             ") cannot be combined.");
    if (isIntegerClass(x)) return x;
    if (isIntegerClass(y)) return y;
    if (x == vxSINGLE_CLASS || y == vxSINGLE_CLASS) return vxSINGLE_CLASS;
    return vxDOUBLE_CLASS;
}

namespace {

// Logical and char become double. Every other class is kept, integers included, so abs of an int8
// array stays int8.
vxClassID floatResultClass(const vxArray& a) {
    vxClassID c = a.classID();
    return (c == vxLOGICAL_CLASS || c == vxCHAR_CLASS) ? vxDOUBLE_CLASS : c;
}

void requireNumeric(const std::string& fn, const vxArray& a) {
    if (!isNumberLike(a)) fail(fn, "InvalidInput", "the input must be numeric, logical or char, not " + a.className() + ".");
}

// Drops the imaginary parts of a complex array whose imaginary parts are all zero.
vxArray realIfZeroImag(const vxArray& a) {
    if (!a.isComplex()) return a;
    for (vxSize k = 0; k < a.numel(); ++k)
        if (imagAt(a, k) != 0 || std::isnan(imagAt(a, k))) return a;
    vxArray r = vxArray::numeric(a.classID(), a.dims());
    for (vxSize k = 0; k < a.numel(); ++k) storeElement(r, k, realAt(a, k));
    return r;
}

// Copies one part (0 real, 1 imaginary) of every element, bit for bit.
vxArray copyPart(const vxArray& a, int part) {
    vxClassID cls = floatResultClass(a);
    vxArray r = vxArray::numeric(cls, a.dims());
    // Logical and char change element width on the way to double, so they are converted one by one
    // instead of copied as bytes. Their imaginary part is zero.
    if (cls != a.classID()) {
        for (vxSize k = 0; k < a.numel(); ++k) storeElement(r, k, part ? 0.0 : realAt(a, k));
        return r;
    }
    // A real array is its own real part. For the imaginary part the new array is returned
    // unfilled, which relies on it starting out as zeros.
    if (!a.isComplex()) {
        if (part == 0) return a;
        return r;
    }
    std::size_t es = classElementSize(cls);
    // Complex elements are stored as real, imaginary, real, imaginary, so the wanted part of
    // element k is at slot 2k + part. With 8-byte elements, k = 3 and part = 1 start at byte 56.
    // Copying bytes keeps 64-bit integers exact where a double would round them.
    for (vxSize k = 0; k < a.numel(); ++k)
        std::memcpy(r.mut().bytes.data() + k * es, a.data().bytes.data() + (2 * k + static_cast<vxSize>(part)) * es, es);
    return r;
}

// Makes the result sparse again if the input was sparse. The caller passes keepsZero = false when
// the function turns zero into something else, since the result would then be mostly nonzero.
// Results that are not 2-D, or not double or logical, stay full.
Results withSparse(const vxArray& in, vxArray out, bool keepsZero) {
    if (in.isSparse() && keepsZero && out.dims().size() == 2 &&
        (out.classID() == vxDOUBLE_CLASS || out.classID() == vxLOGICAL_CLASS))
        return {fullToSparse(out)};
    return {out};
}

Results fnRealImag(const std::string& fn, Args& args, int part) {
    checkArgs(fn, args, 1, 1);
    requireNumeric(fn, args[0]);
    vxArray a = sparseToFull(args[0]);
    return withSparse(args[0], copyPart(a, part), true);
}

Results fnConj(CallContext&, Args& args) {
    checkArgs("conj", args, 1, 1);
    requireNumeric("conj", args[0]);
    vxArray a = sparseToFull(args[0]);
    // Nothing to negate in a real array, but copyPart still turns logical and char into double.
    if (!a.isComplex()) return withSparse(args[0], copyPart(a, 0), true);
    vxArray r = a;
    // Negates the imaginary parts as 64-bit integers, because a double holds whole numbers exactly
    // only up to 2^53.
    if (a.classID() == vxINT64_CLASS) {
        for (vxSize k = 0; k < a.numel(); ++k) {
            std::int64_t v;
            std::memcpy(&v, a.data().bytes.data() + (2 * k + 1) * 8, 8);
            // The lowest int64 has no positive counterpart and negating it would overflow, so it
            // saturates to the highest value.
            v = v == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -v;
            std::memcpy(r.mut().bytes.data() + (2 * k + 1) * 8, &v, 8);
        }
    } else if (a.classID() == vxUINT64_CLASS || a.classID() == vxUINT8_CLASS || a.classID() == vxUINT16_CLASS ||
               a.classID() == vxUINT32_CLASS) {
        // A negated unsigned value would be below the range of its class, so the imaginary parts
        // become 0.
        for (vxSize k = 0; k < a.numel(); ++k) {
            std::size_t es = classElementSize(a.classID());
            std::memset(r.mut().bytes.data() + (2 * k + 1) * es, 0, es);
        }
    } else {
        for (vxSize k = 0; k < a.numel(); ++k) storeElement(r, k, realAt(a, k), -imagAt(a, k));
    }
    return withSparse(args[0], r, true);
}

Results fnAbs(CallContext&, Args& args) {
    checkArgs("abs", args, 1, 1);
    requireNumeric("abs", args[0]);
    vxArray a = sparseToFull(args[0]);
    vxClassID cls = floatResultClass(a);
    vxArray r = vxArray::numeric(cls, a.dims());
    for (vxSize k = 0; k < a.numel(); ++k) {
        // Real 64-bit integers avoid the route through double so that large values keep their low
        // digits. The lowest int64 saturates to the highest, as in fnConj.
        if (cls == vxINT64_CLASS && !a.isComplex()) {
            std::int64_t v = int64At(a, k);
            v = v == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : (v < 0 ? -v : v);
            std::memcpy(r.mut().bytes.data() + 8 * k, &v, 8);
        } else if (cls == vxUINT64_CLASS && !a.isComplex()) {
            std::uint64_t v = uint64At(a, k);
            std::memcpy(r.mut().bytes.data() + 8 * k, &v, 8);
        } else {
            // The magnitude of a complex element, so 3+4i gives 5. std::hypot avoids the overflow
            // that squaring large parts could cause.
            storeElement(r, k, a.isComplex() ? std::hypot(realAt(a, k), imagAt(a, k)) : std::fabs(realAt(a, k)));
        }
    }
    return withSparse(args[0], r, true);
}

// Rounding and sign: integers are unchanged by rounding; both parts of complex values are rounded.
Results fnRounding(const std::string& fn, Args& args, double (*f)(double)) {
    checkArgs(fn, args, 1, 1);
    requireNumeric(fn, args[0]);
    vxArray a = sparseToFull(args[0]);
    // Rounding leaves integers as they are, so the original argument is returned, sparse or not.
    // Only sign has work to do on them.
    if (isIntegerClass(a.classID()) && fn != "sign") return {args[0]};
    vxClassID cls = floatResultClass(a);
    vxArray r = vxArray::numeric(cls, a.dims(), a.isComplex());
    // The sign of a real 64-bit integer is read from the integer itself; an unsigned value can
    // only give 0 or 1.
    if (isIntegerClass(cls) && (cls == vxINT64_CLASS || cls == vxUINT64_CLASS) && !a.isComplex()) {
        for (vxSize k = 0; k < a.numel(); ++k) {
            std::int64_t v = cls == vxINT64_CLASS ? int64At(a, k) : (uint64At(a, k) ? 1 : 0);
            std::int64_t s = v > 0 ? 1 : v < 0 ? -1 : 0;
            storeElement(r, k, static_cast<double>(s));
        }
        return {r};
    }
    for (vxSize k = 0; k < a.numel(); ++k) storeElement(r, k, f(realAt(a, k)), f(imagAt(a, k)));
    // Each function passed in by registerMath maps 0 to 0, so a sparse input can give a sparse
    // result.
    return withSparse(args[0], r, true);
}

// NaN passes through unchanged, and both zeros give 0.0.
double signOf(double v) { return std::isnan(v) ? v : v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; }

// sqrt, exp, log: double or single; results turn complex where the real function has none.
Results fnTranscendental(const std::string& fn, Args& args, std::complex<double> (*cf)(std::complex<double>),
                         double (*rf)(double), bool (*needsComplex)(double), bool keepsZero) {
    checkArgs(fn, args, 1, 1);
    requireNumeric(fn, args[0]);
    vxArray a = sparseToFull(args[0]);
    if (isIntegerClass(a.classID())) fail(fn, "IntegerInput", "the input must be double or single, not " + a.className() + ".");
    vxClassID cls = floatResultClass(a);
    bool cplx = a.isComplex();
    // One element outside the real domain makes the whole result complex, since an array has a
    // single storage form. sqrt of [4 -9] is computed with complex numbers throughout and gives 2
    // and 3i. The scan stops at the first such element.
    if (!cplx)
        for (vxSize k = 0; k < a.numel() && !cplx; ++k) cplx = needsComplex(realAt(a, k));
    vxArray r = vxArray::numeric(cls, a.dims(), cplx);
    for (vxSize k = 0; k < a.numel(); ++k) {
        if (!cplx) {
            storeElement(r, k, rf(realAt(a, k)));
            continue;
        }
        std::complex<double> z = cf(std::complex<double>(realAt(a, k), imagAt(a, k)));
        storeElement(r, k, z.real(), z.imag());
    }
    // Complex input can still give purely real results, such as sqrt of 4+0i, and these are
    // returned as a real array.
    return withSparse(args[0], realIfZeroImag(r), keepsZero);
}

// The two functions differ in sign and in division by zero. rem follows the dividend and mod
// follows the divisor: for -7 and 3 the remainder is -1, which rem returns, while mod adds 3 and
// returns 2.
Results fnModRem(const std::string& fn, Args& args, bool isMod) {
    checkArgs(fn, args, 2, 2);
    vxArray a = sparseToFull(args[0]), b = sparseToFull(args[1]);
    requireNumeric(fn, a);
    requireNumeric(fn, b);
    if (a.isComplex() || b.isComplex()) fail(fn, "ComplexInput", "the inputs must be real.");
    vxClassID cls = arithmeticClass(fn, a, b);
    std::vector<vxSize> dims = broadcastDims(fn, a.dims(), b.dims());
    vxArray r = vxArray::numeric(cls, dims);
    vxSize n = r.numel();
    // Integer arithmetic is used only if both operands already have the 64-bit result class. A mix
    // such as int64 with double takes the double path below.
    bool exact = (cls == vxINT64_CLASS || cls == vxUINT64_CLASS) && a.classID() == cls && b.classID() == cls;
    for (vxSize k = 0; k < n; ++k) {
        vxSize ka = broadcastIndex(k, dims, a.dims()), kb = broadcastIndex(k, dims, b.dims());
        if (exact && cls == vxINT64_CLASS) {
            std::int64_t x = int64At(a, ka), y = int64At(b, kb), m;
            // Divisors 0 and -1 are handled before the % operator: the first is undefined in C++,
            // and the second overflows for the lowest int64.
            if (y == 0) m = isMod ? x : 0;
            else if (y == -1) m = 0;
            else {
                m = x % y;
                if (isMod && m != 0 && ((m < 0) != (y < 0))) m += y;
            }
            std::memcpy(r.mut().bytes.data() + 8 * k, &m, 8);
            continue;
        }
        if (exact) {
            std::uint64_t x = uint64At(a, ka), y = uint64At(b, kb);
            std::uint64_t m = y == 0 ? (isMod ? x : 0) : x % y;
            std::memcpy(r.mut().bytes.data() + 8 * k, &m, 8);
            continue;
        }
        double x = realAt(a, ka), y = realAt(b, kb), m;
        // In a mix such as int8 with double, both operands go through one-element arrays of the
        // result class, so the remainder is taken from values that class can hold.
        if (isIntegerClass(cls)) {
            // Integer operands are whole numbers after conversion to the class.
            vxArray tx = vxArray::numeric(cls, {1, 1}), ty = vxArray::numeric(cls, {1, 1});
            storeElement(tx, 0, x);
            storeElement(ty, 0, y);
            x = realAt(tx, 0);
            y = realAt(ty, 0);
        }
        // Tested before the infinity cases, so mod(x, 0) is x even for infinite x. rem gives NaN,
        // or 0 for integer classes, which have no NaN.
        if (y == 0) {
            m = isMod ? x : (isIntegerClass(cls) ? 0 : std::numeric_limits<double>::quiet_NaN());
        } else if (!std::isfinite(x)) {
            m = std::numeric_limits<double>::quiet_NaN();
        } else if (std::isinf(y)) {
            // A finite x is its own remainder for an infinite divisor. mod returns the divisor
            // instead when the signs differ, so mod(-5, Inf) is Inf.
            m = isMod ? ((x == 0 || (x < 0) == (y < 0)) ? x : y) : x;
        } else {
            m = std::fmod(x, y);
            if (isMod && m != 0 && ((m < 0) != (y < 0))) m += y;
            // Turns negative zero into plain zero: std::fmod(-6, 3) is -0.0.
            if (m == 0) m = 0.0;
        }
        storeElement(r, k, m);
    }
    return {r};
}

// The selector is 0 for isnan, 1 for isinf and 2 for isfinite. For complex elements one NaN or
// infinite part is enough for the first two, while isfinite needs both parts finite.
Results fnTest(const std::string& fn, Args& args, int which) {
    checkArgs(fn, args, 1, 1);
    vxArray a = sparseToFull(args[0]);
    if (!isNumberLike(a)) fail(fn, "InvalidInput", "the input must be numeric, logical or char, not " + a.className() + ".");
    vxArray r = vxArray::logical(a.dims());
    for (vxSize k = 0; k < a.numel(); ++k) {
        double x = realAt(a, k), y = imagAt(a, k);
        bool v = which == 0 ? (std::isnan(x) || std::isnan(y))
                 : which == 1 ? (std::isinf(x) || std::isinf(y))
                              : (std::isfinite(x) && std::isfinite(y));
        r.mut().bytes[k] = v ? 1 : 0;
    }
    // isfinite is true for zero, so its result would be dense and is left full.
    return withSparse(args[0], r, which != 2);
}

}  // namespace

void registerMath(Runtime& rt) {
    define(rt, "real", [](CallContext&, Args& a) { return fnRealImag("real", a, 0); });
    define(rt, "imag", [](CallContext&, Args& a) { return fnRealImag("imag", a, 1); });
    define(rt, "conj", fnConj);
    define(rt, "abs", fnAbs);
    // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    define(rt, "round", [](CallContext&, Args& a) { return fnRounding("round", a, [](double v) { return std::round(v); }); });
    define(rt, "floor", [](CallContext&, Args& a) { return fnRounding("floor", a, [](double v) { return std::floor(v); }); });
    define(rt, "ceil", [](CallContext&, Args& a) { return fnRounding("ceil", a, [](double v) { return std::ceil(v); }); });
    define(rt, "fix", [](CallContext&, Args& a) { return fnRounding("fix", a, [](double v) { return std::trunc(v); }); });
    define(rt, "sign", [](CallContext&, Args& a) { return fnRounding("sign", a, signOf); });
    define(rt, "sqrt", [](CallContext&, Args& a) {
        return fnTranscendental(
            "sqrt", a, [](std::complex<double> z) { return std::sqrt(z); }, [](double v) { return std::sqrt(v); },
            [](double v) { return v < 0; }, true);
    });
    // exp of a real number is always real, so only complex input leads to complex work. As exp(0)
    // is 1, the result is not made sparse.
    define(rt, "exp", [](CallContext&, Args& a) {
        return fnTranscendental(
            "exp", a, [](std::complex<double> z) { return std::exp(z); }, [](double v) { return std::exp(v); },
            [](double) { return false; }, false);
    });
    // The test is strictly below zero: log(0) is -Inf and stays real, whereas log(-1) needs the
    // complex form.
    define(rt, "log", [](CallContext&, Args& a) {
        return fnTranscendental(
            "log", a, [](std::complex<double> z) { return std::log(z); }, [](double v) { return std::log(v); },
            [](double v) { return v < 0; }, false);
    });
    define(rt, "mod", [](CallContext&, Args& a) { return fnModRem("mod", a, true); });
    define(rt, "rem", [](CallContext&, Args& a) { return fnModRem("rem", a, false); });
    define(rt, "isnan", [](CallContext&, Args& a) { return fnTest("isnan", a, 0); });
    define(rt, "isinf", [](CallContext&, Args& a) { return fnTest("isinf", a, 1); });
    define(rt, "isfinite", [](CallContext&, Args& a) { return fnTest("isfinite", a, 2); });
}

}  // namespace kalvex::builtins
