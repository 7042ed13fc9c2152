// Arithmetic, comparison and logic operators, element-wise with implicit expansion, and the
// matrix operators * / \ ^.
#include "refhost/ops/Internal.hpp"
#include "refhost/ops/Operations.hpp"

#include <algorithm>
#include <complex>
#include <cstring>
#include <optional>

namespace kalvex::ops {

using namespace detail;
using cd = std::complex<double>;

// Evaluates the binary and unary operators of the array model. binary picks the route: strings and
// object pairs have kernels of their own, matrix operators with a suitable scalar operand become
// element-wise, and sparse operands are tried on their stored entries before being expanded to
// full. Element-wise work reads real doubles in place and loads other classes into a wider working
// type; forEachPair walks both operands, and the result is converted to its class once, at the
// end. 64-bit integers work in long double, whose mantissa must hold each of their values exactly,
// hence the assertion.
static_assert(std::numeric_limits<long double>::digits >= 64, "64-bit integer arithmetic needs a 64-bit mantissa");

namespace {

// Wide enough for wideDivide to hold any int64 or uint64 value with its sign and to double a
// remainder without overflow. __extension__ keeps pedantic builds from warning about the
// non-standard type.
__extension__ typedef __int128 i128;


// A range test on the enumerator values: Eq to Ge must stay consecutive in BinaryOp, with nothing
// but comparisons between them.
bool isComparison(BinaryOp op) { return op >= BinaryOp::Eq && op <= BinaryOp::Ge; }
bool isLogicOp(BinaryOp op) { return op == BinaryOp::And || op == BinaryOp::Or; }

[[noreturn]] void unsupported(BinaryOp op, const vxArray& a, const vxArray& b) {
    fail("UnsupportedOperands", std::string("Operator '") + operatorText(op) + "' is not supported for operands of type '" +
                                    classText(a) + "' and '" + classText(b) + "'.");
}

// ---- implicit expansion -----------------------------------------------------------------------

Dims expandDims(BinaryOp op, const Dims& a, const Dims& b) {
    // The shorter list is padded with ones, so a 3x4 operand pairs with a 3x4x2 one.
    std::size_t n = std::max(a.size(), b.size());
    Dims out(n);
    for (std::size_t k = 0; k < n; ++k) {
        vxSize x = k < a.size() ? a[k] : 1, y = k < b.size() ? b[k] : 1;
        // A size of 1 stretches to the other operand's size, and that includes 0: sizes 1 and 0
        // give 0, so a scalar with an empty array gives an empty result. 3x1 with 1x4 gives 3x4,
        // while 3 against 2 is an error.
        if (x == y || y == 1) out[k] = x;
        else if (x == 1) out[k] = y;
        else
            fail("SizeMismatch", std::string("Arrays have incompatible sizes for operator '") + operatorText(op) + "': " +
                                     dimsText(a) + " and " + dimsText(b) + ".");
    }
    return normalizeDims(out);
}

// Calls f(i, ia, ib) for every element of the result in column-major order: i is the linear index
// in the result, ia and ib those of the elements of a and b that meet there. out must come from
// expandDims for the same da and db. The equal-size and scalar cases get plain loops, and the rest
// uses strides.
template <class F> void forEachPair(const Dims& out, const Dims& da, const Dims& db, F&& f) {
    vxSize n = product(out);
    // Besides saving work, this return keeps the division by out[0] further down from dividing by
    // zero.
    if (n == 0) return;
    if (da == db) {
        for (vxSize i = 0; i < n; ++i) f(i, i, i);
        return;
    }
    vxSize na = product(da), nb = product(db);
    if (na == 1) {
        if (nb == n) {
            for (vxSize i = 0; i < n; ++i) f(i, 0, i);
            return;
        }
    } else if (nb == 1 && na == n) {
        for (vxSize i = 0; i < n; ++i) f(i, i, 0);
        return;
    }
    std::size_t nd = out.size();
    std::vector<vxSize> sa(nd), sb(nd), sub(nd, 0);
    vxSize acc_a = 1, acc_b = 1;
    for (std::size_t k = 0; k < nd; ++k) {
        vxSize x = k < da.size() ? da[k] : 1, y = k < db.size() ? db[k] : 1;
        // A stretched dimension gets stride 0, so moving along it reads the same element again.
        // For 3x1 with 1x4, sa is {1, 0} and sb is {0, 1}; result element 7 (row 1, column 2) then
        // reads a[1] and b[2].
        sa[k] = x == 1 ? 0 : acc_a;
        sb[k] = y == 1 ? 0 : acc_b;
        acc_a *= x;
        acc_b *= y;
    }
    // The result is walked as runs along the first dimension. Start offsets are worked out once
    // per run, and inside a run only the two first strides are applied.
    vxSize d0 = out[0], runs = n / d0, i = 0;
    for (vxSize r = 0; r < runs; ++r) {
        vxSize ia = 0, ib = 0;
        for (std::size_t k = 1; k < nd; ++k) {
            ia += sub[k] * sa[k];
            ib += sub[k] * sb[k];
        }
        for (vxSize j = 0; j < d0; ++j, ++i) f(i, ia + j * sa[0], ib + j * sb[0]);
        // Advances the subscripts of dimensions 1 and up like an odometer: one that reaches its
        // size returns to 0 and carries into the next. Dimension 0 is left out because the run
        // loop covers it.
        for (std::size_t k = 1; k < nd; ++k) {
            if (++sub[k] < out[k]) break;
            sub[k] = 0;
        }
    }
}

// ---- operand loading and result packing ------------------------------------------------------

template <class W> std::vector<W> loadPart(const vxArray& a, int part) {
    // part 0 is the real part and part 1 the imaginary part. Complex elements lie as interleaved
    // pairs, so one part is every second number, starting at offset part.
    vxSize n = a.numel();
    std::vector<W> v(n);
    // A real array has no imaginary numbers to read; the zero-filled vector stands for them. This
    // lets loadComplex take one real and one complex operand alike.
    if (part == 1 && !a.isComplex()) return v;
    std::size_t stride = a.isComplex() ? 2 : 1;
    visitStorage(a.classID(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* p = a.elements<T>() + part;
        for (vxSize i = 0; i < n; ++i) v[i] = static_cast<W>(p[i * stride]);
    });
    return v;
}

std::vector<cd> loadComplex(const vxArray& a) {
    std::vector<double> re = loadPart<double>(a, 0), im = loadPart<double>(a, 1);
    std::vector<cd> v(re.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = cd(re[i], im[i]);
    return v;
}

// r holds working values in column-major order and must not have more elements than dims allows,
// since the loop runs over r and writes into the new array. cvt does the one conversion to the
// element type.
template <class W> vxArray packReal(const std::vector<W>& r, const Dims& dims, vxClassID cls) {
    vxArray out = vxArray::numeric(cls, dims);
    visitStorage(cls, [&](auto tag) {
        using T = typename decltype(tag)::type;
        T* p = out.template mutableElements<T>();
        for (std::size_t i = 0; i < r.size(); ++i) p[i] = cvt<T>(r[i]);
    });
    return out;
}

// With demote set, a result whose imaginary parts are all zero is stored as real, so (1+2i) +
// (1-2i) gives the real value 2. A single non-zero or NaN imaginary part keeps the whole array
// complex. An empty result counts as real.
vxArray packComplex(const std::vector<cd>& r, const Dims& dims, vxClassID cls, bool demote) {
    bool allReal = true;
    for (const cd& z : r)
        if (z.imag() != 0 || std::isnan(z.imag())) {
            allReal = false;
            break;
        }
    if (allReal && demote) {
        std::vector<double> re(r.size());
        for (std::size_t i = 0; i < r.size(); ++i) re[i] = r[i].real();
        return packReal(re, dims, cls);
    }
    vxArray out = vxArray::numeric(cls, dims, true);
    visitStorage(cls, [&](auto tag) {
        using T = typename decltype(tag)::type;
        T* p = out.template mutableElements<T>();
        for (std::size_t i = 0; i < r.size(); ++i) {
            p[2 * i] = cvt<T>(r[i].real());
            p[2 * i + 1] = cvt<T>(r[i].imag());
        }
    });
    return out;
}

// ---- class of an arithmetic result -------------------------------------------------------------

vxClassID arithClass(BinaryOp op, const vxArray& a, const vxArray& b) {
    // An integer class wins over everything but a different integer class, which is an error: int8
    // with double gives int8, int8 with int16 fails. Without integers, single wins over double,
    // and logical and char operands give double.
    vxClassID ca = a.classID(), cb = b.classID();
    bool ia = isIntegerClass(ca), ib = isIntegerClass(cb);
    if (ia && ib && ca != cb)
        fail("MixedIntegers", std::string("Integers can only be combined with integers of the same class or with doubles; "
                                          "operator '") + operatorText(op) + "' has operands of class " + classNameOf(ca) + " and " +
                                  classNameOf(cb) + ".");
    if (ia) return ca;
    if (ib) return cb;
    if (ca == vxSINGLE_CLASS || cb == vxSINGLE_CLASS) return vxSINGLE_CLASS;
    return vxDOUBLE_CLASS;
}

// ---- scalar kernels ---------------------------------------------------------------------------

bool integral(long double x) { return std::fabs(x) <= 18446744073709551616.0L && x == std::trunc(x); }

// Division of 64-bit class values: exact when both are whole numbers.
long double wideDivide(long double x, long double y) {
    // The bound in integral is 2^64, which covers both 64-bit classes and keeps the casts to i128
    // in range. NaN and infinities fail its test and go to the plain division at the end.
    if (integral(x) && integral(y)) {
        i128 p = static_cast<i128>(x), q = static_cast<i128>(y);
        // Integer division by zero is undefined in C++, so it is answered first: 0/0 gives 0, and
        // anything else gives infinity with the sign of the dividend.
        if (q == 0) return p == 0 ? 0.0L : (p > 0 ? HUGE_VALL : -HUGE_VALL);
        i128 t = p / q, r = p % q;
        i128 ar = r < 0 ? -r : r, aq = q < 0 ? -q : q;
        // The quotient was cut toward zero; a remainder of at least half the divisor moves it one
        // step away from zero. So 7/2 has t = 3, r = 1 and becomes 4, and -7/2 goes from -3 to -4.
        // Doing this on integers avoids a second rounding of an already rounded quotient.
        if (2 * ar >= aq) t += ((p < 0) != (q < 0)) ? -1 : 1;
        return static_cast<long double>(t);
    }
    return x / y;
}

// Power of 64-bit class values: repeated multiplication, exact while the result is in range.
long double widePower(long double x, long double y) {
    if (integral(x) && integral(y) && y >= 0) {
        // Bases 0, 1 and -1 are answered up front because their powers never grow: the loop's size
        // test would not stop it, and it would run y times. For any other whole base the magnitude
        // at least doubles each time, so the loop ends after 65 multiplications at most, whatever
        // y is.
        if (x == 0) return y == 0 ? 1.0L : 0.0L;
        if (x == 1) return 1.0L;
        if (x == -1) return std::fmod(y, 2.0L) == 0 ? 1.0L : -1.0L;
        long double r = 1;
        for (long double k = 0; k < y; k += 1) {
            r *= x;
            if (std::fabs(r) > 1.9e19L) break;  // beyond every 64-bit integer; saturates
        }
        return r;
    }
    return std::pow(x, y);
}

// Whole exponents up to 1024 in magnitude use repeated squaring instead of std::pow, so that small
// powers come from plain products: i squared is exactly -1. For e = 5 (binary 101) r takes a,
// skips a^2 and takes a^4. A negative exponent returns the reciprocal of the positive power.
cd complexPower(const cd& a, const cd& b) {
    if (b.imag() == 0 && b.real() == std::trunc(b.real()) && std::fabs(b.real()) <= 1024) {
        long long k = static_cast<long long>(b.real());
        bool neg = k < 0;
        unsigned long long e = static_cast<unsigned long long>(neg ? -k : k);
        cd r(1, 0), base = a;
        while (e) {
            if (e & 1) r *= base;
            base *= base;
            e >>= 1;
        }
        return neg ? cd(1, 0) / r : r;
    }
    // Zero has no finite logarithm, so a zero base with an exponent whose real part is positive is
    // answered as 0 before the general power is tried.
    if (a == cd(0, 0)) {
        if (b.real() > 0) return cd(0, 0);
    }
    return std::pow(a, b);
}

// Applies one operator to two real values. Comparisons and logic give 1 or 0 in the working type.
// wide selects the exact 64-bit kernels and has an effect only when W is long double. And and Or
// count NaN as true, so elementwise rejects NaN operands before it gets here.
template <class W> W realOp(BinaryOp op, W x, W y, bool wide) {
    switch (op) {
    case BinaryOp::Add: return x + y;
    case BinaryOp::Sub: return x - y;
    case BinaryOp::Times: return x * y;
    case BinaryOp::RDivide:
        if constexpr (std::is_same_v<W, long double>) return wide ? wideDivide(x, y) : x / y;
        else return x / y;
    case BinaryOp::LDivide:
        if constexpr (std::is_same_v<W, long double>) return wide ? wideDivide(y, x) : y / x;
        else return y / x;
    case BinaryOp::Power:
        if constexpr (std::is_same_v<W, long double>) return wide ? widePower(x, y) : std::pow(x, y);
        else return std::pow(x, y);
    case BinaryOp::Eq: return x == y;
    case BinaryOp::Ne: return x != y;
    case BinaryOp::Lt: return x < y;
    case BinaryOp::Le: return x <= y;
    case BinaryOp::Gt: return x > y;
    case BinaryOp::Ge: return x >= y;
    case BinaryOp::And: return (x != 0) && (y != 0);
    case BinaryOp::Or: return (x != 0) || (y != 0);
    default: return 0;
    }
}

cd complexOp(BinaryOp op, const cd& x, const cd& y) {
    switch (op) {
    case BinaryOp::Add: return x + y;
    case BinaryOp::Sub: return x - y;
    case BinaryOp::Times:
        // With a purely real operand the parts are scaled separately, because the full formula
        // would multiply its zero imaginary part by the other operand's infinities. 2 * (Inf+1i)
        // gives Inf+2i here, where 0*Inf would turn the imaginary part into NaN. The two divisions
        // below do the same for a real divisor.
        if (x.imag() == 0) return cd(x.real() * y.real(), x.real() * y.imag());
        if (y.imag() == 0) return cd(x.real() * y.real(), x.imag() * y.real());
        return x * y;
    case BinaryOp::RDivide:
        if (y.imag() == 0) return cd(x.real() / y.real(), x.imag() / y.real());
        return x / y;
    case BinaryOp::LDivide:
        if (x.imag() == 0) return cd(y.real() / x.real(), y.imag() / x.real());
        return y / x;
    case BinaryOp::Power: return complexPower(x, y);
    case BinaryOp::Eq: return x == y ? 1 : 0;
    case BinaryOp::Ne: return x != y ? 1 : 0;
    // The ordering operators look at the real parts alone, so 1+5i < 2 is true, while == and ~=
    // above compare both parts.
    case BinaryOp::Lt: return x.real() < y.real() ? 1 : 0;
    case BinaryOp::Le: return x.real() <= y.real() ? 1 : 0;
    case BinaryOp::Gt: return x.real() > y.real() ? 1 : 0;
    case BinaryOp::Ge: return x.real() >= y.real() ? 1 : 0;
    case BinaryOp::And: return (x != cd(0, 0)) && (y != cd(0, 0)) ? 1 : 0;
    case BinaryOp::Or: return (x != cd(0, 0)) || (y != cd(0, 0)) ? 1 : 0;
    default: return 0;
    }
}

// Runs op over two loaded operands and returns the results still in W, so that packReal rounds to
// the result class just once.
template <class W>
std::vector<W> runReal(BinaryOp op, const std::vector<W>& A, const Dims& da, const std::vector<W>& B, const Dims& db,
                       const Dims& out, bool wide) {
    std::vector<W> r(product(out));
    // One instantiation of the loop per operator keeps the inner loop free of the switch.
    auto run = [&](auto opc) {
        constexpr BinaryOp o = decltype(opc)::value;
        forEachPair(out, da, db, [&](vxSize i, vxSize ia, vxSize ib) { r[i] = realOp<W>(o, A[ia], B[ib], wide); });
    };
    switch (op) {
    case BinaryOp::Add: run(std::integral_constant<BinaryOp, BinaryOp::Add>{}); break;
    case BinaryOp::Sub: run(std::integral_constant<BinaryOp, BinaryOp::Sub>{}); break;
    case BinaryOp::Times: run(std::integral_constant<BinaryOp, BinaryOp::Times>{}); break;
    case BinaryOp::Eq: run(std::integral_constant<BinaryOp, BinaryOp::Eq>{}); break;
    case BinaryOp::Lt: run(std::integral_constant<BinaryOp, BinaryOp::Lt>{}); break;
    case BinaryOp::Gt: run(std::integral_constant<BinaryOp, BinaryOp::Gt>{}); break;
    // The remaining operators, power and division among them, go through the switch in realOp for
    // each element.
    default: forEachPair(out, da, db, [&](vxSize i, vxSize ia, vxSize ib) { r[i] = realOp<W>(op, A[ia], B[ib], wide); });
    }
    return r;
}

// Guards & and |, which would otherwise take NaN as true. Classes other than double and single
// cannot hold NaN and return at once. For a sparse array the last column pointer is the number of
// stored values, and the implied zeros need no test; complex values have both parts tested.
void checkNoNaN(const vxArray& a) {
    if (a.classID() != vxDOUBLE_CLASS && a.classID() != vxSINGLE_CLASS) return;
    vxSize n = a.isSparse() ? a.data().jc().back() : a.numel();
    std::size_t stride = a.isComplex() ? 2 : 1;
    visitStorage(a.classID(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* p = reinterpret_cast<const T*>(a.data().bytes.data());
        for (vxSize i = 0; i < n * stride; ++i)
            if (std::isnan(p[i])) fail("NaNToLogical", "NaN values cannot be converted to logical.");
    });
}

// ---- element-wise on full arrays ---------------------------------------------------------------

vxArray elementwise(BinaryOp op, const vxArray& a, const vxArray& b) {
    // Sizes are checked before classes, so operands wrong in both ways report the size error.
    Dims out = expandDims(op, a.dims(), b.dims());
    bool cmp = isComparison(op), logic = isLogicOp(op);
    if (logic) {
        checkNoNaN(a);
        checkNoNaN(b);
    }
    vxClassID cls = (cmp || logic) ? vxLOGICAL_CLASS : arithClass(op, a, b);
    bool cplx = a.isComplex() || b.isComplex();
    if (cplx) {
        if (op == BinaryOp::Power && isIntegerClass(cls))
            fail("IntegerComplexPower", "Complex integer powers are not supported.");
        // If either operand is complex, both are worked on as complex double; packComplex turns
        // the result back into a real array when no imaginary part is left.
        std::vector<cd> A = loadComplex(a), B = loadComplex(b), r(product(out));
        forEachPair(out, a.dims(), b.dims(), [&](vxSize i, vxSize ia, vxSize ib) { r[i] = complexOp(op, A[ia], B[ib]); });
        return packComplex(r, out, cls, true);
    }
    // Power is kept out of this path because two real doubles can have a complex power, which the
    // scan further down must find first.
    if (a.classID() == vxDOUBLE_CLASS && b.classID() == vxDOUBLE_CLASS && op != BinaryOp::Power) {
        // Real doubles: straight from the operands into the result.
        const double* A = a.elements<double>();
        const double* B = b.elements<double>();
        vxArray r = vxArray::numeric(cls, out);
        auto run = [&](auto opc, auto* p) {
            constexpr BinaryOp o = decltype(opc)::value;
            using P = std::remove_pointer_t<decltype(p)>;
            forEachPair(out, a.dims(), b.dims(), [&](vxSize i, vxSize ia, vxSize ib) {
                p[i] = static_cast<P>(realOp<double>(o, A[ia], B[ib], false));
            });
        };
        // The operator is chosen once, outside the loop, and p's type follows the result class:
        // bytes for comparisons and logic, doubles for arithmetic.
        auto dispatch = [&](auto* p) {
            switch (op) {
            case BinaryOp::Add: run(std::integral_constant<BinaryOp, BinaryOp::Add>{}, p); break;
            case BinaryOp::Sub: run(std::integral_constant<BinaryOp, BinaryOp::Sub>{}, p); break;
            case BinaryOp::Times: run(std::integral_constant<BinaryOp, BinaryOp::Times>{}, p); break;
            case BinaryOp::RDivide: run(std::integral_constant<BinaryOp, BinaryOp::RDivide>{}, p); break;
            case BinaryOp::LDivide: run(std::integral_constant<BinaryOp, BinaryOp::LDivide>{}, p); break;
            case BinaryOp::Eq: run(std::integral_constant<BinaryOp, BinaryOp::Eq>{}, p); break;
            case BinaryOp::Ne: run(std::integral_constant<BinaryOp, BinaryOp::Ne>{}, p); break;
            case BinaryOp::Lt: run(std::integral_constant<BinaryOp, BinaryOp::Lt>{}, p); break;
            case BinaryOp::Le: run(std::integral_constant<BinaryOp, BinaryOp::Le>{}, p); break;
            case BinaryOp::Gt: run(std::integral_constant<BinaryOp, BinaryOp::Gt>{}, p); break;
            case BinaryOp::Ge: run(std::integral_constant<BinaryOp, BinaryOp::Ge>{}, p); break;
            case BinaryOp::And: run(std::integral_constant<BinaryOp, BinaryOp::And>{}, p); break;
            case BinaryOp::Or: run(std::integral_constant<BinaryOp, BinaryOp::Or>{}, p); break;
            default: break;
            }
        };
        if (cls == vxLOGICAL_CLASS) dispatch(r.mutableElements<std::uint8_t>());
        else dispatch(r.mutableElements<double>());
        return r;
    }
    // One 64-bit operand is enough to need long double. An int64 of 9007199254740993 (2^53 + 1)
    // would load into a double as 9007199254740992 and then compare equal to that value.
    bool wide = is64(a.classID()) || is64(b.classID());
    if (wide) {
        std::vector<long double> A = loadPart<long double>(a, 0), B = loadPart<long double>(b, 0);
        return packReal(runReal<long double>(op, A, a.dims(), B, b.dims(), out, true), out, cls);
    }
    std::vector<double> A = loadPart<double>(a, 0), B = loadPart<double>(b, 0);
    if (op == BinaryOp::Power && (cls == vxDOUBLE_CLASS || cls == vxSINGLE_CLASS)) {
        // A negative base with a fractional exponent gives a complex result.
        bool needComplex = false;
        forEachPair(out, a.dims(), b.dims(), [&](vxSize, vxSize ia, vxSize ib) {
            // trunc differs from the exponent for fractions and also for NaN; isfinite leaves NaN
            // out, so it does not make the result complex.
            if (A[ia] < 0 && B[ib] != std::trunc(B[ib]) && std::isfinite(B[ib])) needComplex = true;
        });
        if (needComplex) {
            // One such element makes the whole array be recomputed as complex, since an array is
            // either real or complex throughout: in [-8 8] .^ (1/3) the second element is stored
            // with an imaginary part too.
            std::vector<cd> r(product(out));
            forEachPair(out, a.dims(), b.dims(), [&](vxSize i, vxSize ia, vxSize ib) { r[i] = complexPower(cd(A[ia]), cd(B[ib])); });
            return packComplex(r, out, cls, true);
        }
    }
    return packReal(runReal<double>(op, A, a.dims(), B, b.dims(), out, false), out, cls);
}

// ---- sparse element-wise without expanding -----------------------------------------------------

bool sparseFriendly(const vxArray& x) {
    return !x.isComplex() && (x.classID() == vxDOUBLE_CLASS || x.classID() == vxLOGICAL_CLASS) &&
           (x.isSparse() || x.isScalar());
}

// Reads stored value k of a double or logical array as a double; a full scalar is read with k = 0.
// memcpy reads the eight bytes without assuming that the byte buffer may be accessed as doubles.
double sparseValue(const ArrayData& d, vxSize k) {
    if (d.cls == vxLOGICAL_CLASS) return d.bytes[k];
    double v;
    std::memcpy(&v, d.bytes.data() + 8 * k, 8);
    return v;
}

// Works on stored entries only, for real double or logical operands that are sparse or scalar.
// nullopt means that this way does not apply, and binary then expands both operands to full.
std::optional<vxArray> sparseElementwise(BinaryOp op, const vxArray& a, const vxArray& b) {
    if (!sparseFriendly(a) || !sparseFriendly(b)) return std::nullopt;
    bool sa = a.isSparse(), sb = b.isSparse();
    // Two sparse operands of different sizes need implicit expansion or are an error; the full
    // route deals with both.
    if (sa && sb && a.dims() != b.dims()) return std::nullopt;
    if (sa && sb && a.isScalar() != b.isScalar()) return std::nullopt;
    if (op == BinaryOp::MatMul || op == BinaryOp::MatLeftDiv || op == BinaryOp::MatRightDiv || op == BinaryOp::MatPow)
        return std::nullopt;
    // sp gives the result its size. If both are sparse their sizes are equal by now, so either
    // would do.
    const vxArray& sp = sa ? a : b;
    // The value an operand has wherever it stores no entry: 0 for a sparse one, the scalar itself
    // for a full scalar.
    double sva = sa ? 0.0 : sparseValue(a.data(), 0), svb = sb ? 0.0 : sparseValue(b.data(), 0);
    if (op == BinaryOp::And || op == BinaryOp::Or) {
        if (std::isnan(sva) || std::isnan(svb)) fail("NaNToLogical", "NaN values cannot be converted to logical.");
        checkNoNaN(sp);
    }
    // Applies op to the two values that meet where nothing is stored. S .* 3 gives 0 and can go
    // on; S + 1 gives 1, S == 0 gives 1 and S ./ 0 gives NaN, so those go the full way.
    if (realOp<double>(op, sva, svb, false) != 0) return std::nullopt;  // the zeros would not stay zero
    bool logicalOut = isComparison(op) || isLogicOp(op);
    vxClassID cls = logicalOut ? vxLOGICAL_CLASS : vxDOUBLE_CLASS;
    vxSize m = sp.rows(), n = sp.cols();
    const ArrayData& A = a.data();
    const ArrayData& B = b.data();
    std::vector<vxIndex> ir, jc(n + 1, 0);
    std::vector<double> vals;
    for (vxSize c = 0; c < n; ++c) {
        // A full scalar gets the empty range 0 to 0, so it never contributes an entry and keeps
        // supplying its value.
        vxIndex ka = sa ? A.jc()[c] : 0, ea = sa ? A.jc()[c + 1] : 0;
        vxIndex kb = sb ? B.jc()[c] : 0, eb = sb ? B.jc()[c + 1] : 0;
        while (ka < ea || kb < eb) {
            // Merges the two columns by row, which relies on row indices rising within a column.
            // m, one past the last row, marks a side that has run out and loses every min. With a
            // storing rows 1 and 4 and b storing row 4, row 1 pairs a's value with svb and row 4
            // pairs both stored values.
            vxIndex ra = ka < ea ? A.ir()[ka] : m, rb = kb < eb ? B.ir()[kb] : m;
            vxIndex row = std::min(ra, rb);
            double x = sva, y = svb;
            if (ra == row) x = sparseValue(A, ka++);
            if (rb == row) y = sparseValue(B, kb++);
            double v = realOp<double>(op, x, y, false);
            // Results that cancel, such as 2 - 2, are dropped so that no explicit zero is stored;
            // NaN is kept.
            if (v != 0 || std::isnan(v)) {
                ir.push_back(row);
                vals.push_back(v);
            }
        }
        // Column pointers are running totals: entries of column c lie from jc[c] up to, not
        // including, jc[c + 1]. An empty column repeats the previous total.
        jc[c + 1] = ir.size();
    }
    vxArray r = vxArray::sparseMatrix(cls, m, n, ir.size());
    ArrayData& d = r.mut();
    d.mutJc() = jc;
    std::copy(ir.begin(), ir.end(), d.mutIr().begin());
    for (std::size_t k = 0; k < vals.size(); ++k) {
        if (logicalOut) d.bytes[k] = 1;
        else std::memcpy(d.bytes.data() + 8 * k, &vals[k], 8);
    }
    return r;
}

// Decides whether a result computed on expanded operands goes back to sparse storage. The choice
// follows the operator and the operands' storage, not how many zeros came out: S == 0 stays sparse
// although most of its elements may be true, and S plus a full matrix is full.
bool keepsSparse(BinaryOp op, bool sa, bool sb, const vxArray& a, const vxArray& b) {
    switch (op) {
    case BinaryOp::Add: case BinaryOp::Sub: case BinaryOp::Or: return sa && sb;
    case BinaryOp::Times: case BinaryOp::And: return sa || sb;
    case BinaryOp::RDivide: return sa && !b.isSparse() && b.isScalar();
    case BinaryOp::LDivide: return sb && !a.isSparse() && a.isScalar();
    case BinaryOp::Power: return sa && b.isScalar();
    case BinaryOp::MatMul: return sa && sb;
    default: return isComparison(op) && (sa || sb);
    }
}

// ---- matrix operators --------------------------------------------------------------------------

template <class T> std::vector<T> matmulT(const std::vector<T>& A, const std::vector<T>& B, vxSize m, vxSize n, vxSize p) {
    // Starts from zeros, so with n = 0 the result is an m x p matrix of zeros.
    std::vector<T> C(m * p, T(0));
    for (vxSize j = 0; j < p; ++j)
        for (vxSize k = 0; k < n; ++k) {
            T b = B[k + j * n];
            // Each non-zero B(k,j) adds a multiple of column k of A to column j of C, which walks
            // memory in storage order. Skipping zeros saves a pass over the column, at the price
            // of the second loop nest.
            if (b == T(0)) continue;
            const T* a = &A[k * m];
            T* c = &C[j * m];
            for (vxSize i = 0; i < m; ++i) c[i] += a[i] * b;
        }
    // A zero in B skipped above still multiplies Inf or NaN in A; redo such columns exactly.
    for (vxSize j = 0; j < p; ++j)
        for (vxSize k = 0; k < n; ++k) {
            if (!(B[k + j * n] == T(0))) continue;
            for (vxSize i = 0; i < m; ++i) {
                T a = A[i + k * m];
                // Inf or NaN times zero is NaN and has to reach the result. For finite a the
                // skipped term was zero, so C needs no change.
                if (!std::isfinite(std::abs(a))) C[i + j * m] += a * B[k + j * n];
            }
        }
    return C;
}

template <class T> double magnitude(const T& v) { return std::abs(v); }

// Solves A X = B for square A (n x n) by Gaussian elimination with partial pivoting.
template <class T> std::vector<T> solveT(std::vector<T> A, std::vector<T> B, vxSize n, vxSize p) {
    for (vxSize k = 0; k < n; ++k) {
        // A and B are private copies, overwritten during elimination. The row with the largest
        // magnitude in column k becomes the pivot row, which keeps the factors f at magnitude 1 or
        // less. Rows of B move along with those of A, so the solution needs no reordering. A zero
        // pivot raises no error: it is divided by, and Inf or NaN reach the result.
        vxSize piv = k;
        double best = magnitude(A[k + k * n]);
        for (vxSize i = k + 1; i < n; ++i)
            if (magnitude(A[i + k * n]) > best) {
                best = magnitude(A[i + k * n]);
                piv = i;
            }
        if (piv != k) {
            for (vxSize j = 0; j < n; ++j) std::swap(A[k + j * n], A[piv + j * n]);
            for (vxSize j = 0; j < p; ++j) std::swap(B[k + j * n], B[piv + j * n]);
        }
        T d = A[k + k * n];
        for (vxSize i = k + 1; i < n; ++i) {
            T f = A[i + k * n] / d;
            if (f == T(0)) continue;
            for (vxSize j = k; j < n; ++j) A[i + j * n] -= f * A[k + j * n];
            for (vxSize j = 0; j < p; ++j) B[i + j * n] -= f * B[k + j * n];
        }
    }
    std::vector<T> X(n * p);
    // Back substitution from the last row up, as each row needs the unknowns below it. For A = [2
    // 1; 1 3] and B = [3; 5], elimination leaves 2.5 and 3.5 in the last row, so the second
    // unknown is 1.4 and the first is (3 - 1.4) / 2 = 0.8.
    for (vxSize j = 0; j < p; ++j)
        for (vxSize ii = n; ii-- > 0;) {
            T s = B[ii + j * n];
            for (vxSize k = ii + 1; k < n; ++k) s -= A[ii + k * n] * X[k + j * n];
            X[ii + j * n] = s / A[ii + ii * n];
        }
    return X;
}

vxClassID matrixClass(BinaryOp op, const vxArray& a, const vxArray& b) {
    // Integer operands reach this point only when binary could not turn the operator into an
    // element-wise one, so they are refused here. Logical and char count as double.
    if (isIntegerClass(a.classID()) || isIntegerClass(b.classID()))
        fail("IntegerMatrixOp", std::string("Operator '") + operatorText(op) + "' on integer classes needs a scalar operand; the operands are " +
                                    dimsText(a.dims()) + " " + a.className() + " and " + dimsText(b.dims()) + " " + b.className() + ".");
    return (a.classID() == vxSINGLE_CLASS || b.classID() == vxSINGLE_CLASS) ? vxSINGLE_CLASS : vxDOUBLE_CLASS;
}

void need2D(BinaryOp op, const vxArray& x) {
    if (x.dims().size() > 2)
        fail("MatrixND", std::string("Operator '") + operatorText(op) + "' is not defined for N-D arrays (" + dimsText(x.dims()) + ").");
}

// The two overloads let the matrix functions pack their result the same way whether they worked in
// complex or in double.
vxArray fromWork(const std::vector<cd>& r, const Dims& dims, vxClassID cls) { return packComplex(r, dims, cls, true); }
vxArray fromWork(const std::vector<double>& r, const Dims& dims, vxClassID cls) { return packReal(r, dims, cls); }

vxArray matmul(const vxArray& a, const vxArray& b) {
    need2D(BinaryOp::MatMul, a);
    need2D(BinaryOp::MatMul, b);
    vxClassID cls = matrixClass(BinaryOp::MatMul, a, b);
    vxSize m = a.rows(), n = a.cols(), p = b.cols();
    if (b.rows() != n)
        fail("InnerDimensions", "Incorrect dimensions for matrix multiplication: " + dimsText(a.dims()) + " and " +
                                    dimsText(b.dims()) + " (the columns of the first must equal the rows of the second).");
    if (a.isComplex() || b.isComplex()) return fromWork(matmulT(loadComplex(a), loadComplex(b), m, n, p), {m, p}, cls);
    return fromWork(matmulT(loadPart<double>(a, 0), loadPart<double>(b, 0), m, n, p), {m, p}, cls);
}

vxArray leftDivide(const vxArray& a, const vxArray& b) {
    need2D(BinaryOp::MatLeftDiv, a);
    need2D(BinaryOp::MatLeftDiv, b);
    vxClassID cls = matrixClass(BinaryOp::MatLeftDiv, a, b);
    vxSize n = a.rows();
    // Solves a * X = b for square a only. b may have any number of columns, each of them a
    // right-hand side of its own.
    if (a.cols() != n)
        fail("NotSquare", "Only square systems can be solved with '\\'; the matrix is " + dimsText(a.dims()) + ".");
    if (b.rows() != n)
        fail("InnerDimensions", "Matrix dimensions must agree for '\\': " + dimsText(a.dims()) + " and " + dimsText(b.dims()) + ".");
    vxSize p = b.cols();
    if (a.isComplex() || b.isComplex()) return fromWork(solveT(loadComplex(a), loadComplex(b), n, p), {n, p}, cls);
    return fromWork(solveT(loadPart<double>(a, 0), loadPart<double>(b, 0), n, p), {n, p}, cls);
}

vxArray identity(vxSize n, vxClassID cls) {
    // Built as double and converted afterwards, so one loop serves each class asked for.
    vxArray r = vxArray::numeric(vxDOUBLE_CLASS, {n, n});
    double* p = r.mutableElements<double>();
    for (vxSize i = 0; i < n; ++i) p[i + i * n] = 1;
    return convertFull(r, cls);
}

vxArray matpow(const vxArray& a, const vxArray& b) {
    need2D(BinaryOp::MatPow, a);
    if (!b.isScalar() || b.isComplex())
        fail("MatrixPower", "Matrix power needs a real scalar exponent; the exponent is " + dimsText(b.dims()) + ".");
    // The exponent's class counts too: a double matrix raised to a single exponent gives single.
    vxClassID cls = matrixClass(BinaryOp::MatPow, a, b);
    if (a.rows() != a.cols()) fail("NotSquare", "Matrix power needs a square matrix; the matrix is " + dimsText(a.dims()) + ".");
    double e = loadPart<double>(b, 0)[0];
    // NaN differs from its own trunc and infinity exceeds the limit, so both are refused here and
    // the cast to long long is well defined.
    if (e != std::trunc(e) || std::fabs(e) > 1e9)
        fail("MatrixPower", "Matrix power supports whole-number exponents only.");
    vxArray base = convertFull(a, cls);
    long long k = static_cast<long long>(e);
    // A negative power is the positive power of the inverse, which is found by solving base * X =
    // identity.
    if (k < 0) {
        base = leftDivide(base, identity(a.rows(), cls));
        k = -k;
    }
    vxArray r = identity(a.rows(), cls);
    // Repeated squaring: for k = 6 (binary 110) r takes base^2 and then base^4. Exponent 0 skips
    // the loop and returns the identity. The test on k after the shift saves a last squaring that
    // nobody would use.
    while (k) {
        if (k & 1) r = matmul(r, base);
        k >>= 1;
        if (k) base = matmul(base, base);
    }
    return r;
}

// ---- strings ----------------------------------------------------------------------------------

vxArray stringBinary(BinaryOp op, const vxArray& a, const vxArray& b) {
    // Strings know + as concatenation and the six comparisons. The other operand may be char,
    // number-like or a cell array and is converted to strings first, so "a" + 1 joins two texts.
    if (op != BinaryOp::Add && !isComparison(op)) unsupported(op, a, b);
    auto asString = [&](const vxArray& x) {
        if (x.classID() == vxSTRING_CLASS) return x;
        if (x.classID() == vxCHAR_CLASS || isNumberLike(x.classID()) || x.classID() == vxCELL_CLASS) return toStringArray(x);
        unsupported(op, a, b);
    };
    vxArray A = asString(a), B = asString(b);
    Dims out = expandDims(op, A.dims(), B.dims());
    const auto& sa = A.data().strings();
    const auto& sb = B.data().strings();
    if (op == BinaryOp::Add) {
        vxArray r = vxArray::stringArray(out);
        auto& rs = r.mut().mutStrings();
        forEachPair(out, A.dims(), B.dims(), [&](vxSize i, vxSize ia, vxSize ib) {
            // An element without a value is a missing string, and joining anything with it gives a
            // missing string.
            if (!sa[ia] || !sb[ib]) rs[i].reset();
            else rs[i] = *sa[ia] + *sb[ib];
        });
        return r;
    }
    vxArray r = vxArray::logical(out);
    std::uint8_t* p = r.mutableElements<std::uint8_t>();
    forEachPair(out, A.dims(), B.dims(), [&](vxSize i, vxSize ia, vxSize ib) {
        if (!sa[ia] || !sb[ib]) {
            // A missing string behaves like NaN: every comparison with it is false except ~=,
            // which is true, even between two missing strings.
            p[i] = op == BinaryOp::Ne;
            return;
        }
        int c = sa[ia]->compare(*sb[ib]);
        bool v = false;
        switch (op) {
        case BinaryOp::Eq: v = c == 0; break;
        case BinaryOp::Ne: v = c != 0; break;
        case BinaryOp::Lt: v = c < 0; break;
        case BinaryOp::Le: v = c <= 0; break;
        case BinaryOp::Gt: v = c > 0; break;
        default: v = c >= 0; break;
        }
        p[i] = v;
    });
    return r;
}

// ---- objects ----------------------------------------------------------------------------------

// == and ~= on handle objects and enumeration members compare identity, element by element.
// Value objects have no such operators.
bool comparableByIdentity(const vxArray& x) {
    // Empty slots are accepted; a single value object that is not an enumeration member rules out
    // the whole array.
    for (const auto& o : x.data().objects())
        if (o && !o->isHandle && !o->isEnumerationMember) return false;
    return true;
}

vxArray objectIdentity(BinaryOp op, const vxArray& a, const vxArray& b) {
    if ((op != BinaryOp::Eq && op != BinaryOp::Ne) || a.classID() != b.classID() || !comparableByIdentity(a) ||
        !comparableByIdentity(b))
        unsupported(op, a, b);
    Dims out = expandDims(op, a.dims(), b.dims());
    const auto& oa = a.data().objects();
    const auto& ob = b.data().objects();
    vxArray r = vxArray::logical(out);
    std::uint8_t* p = r.mutableElements<std::uint8_t>();
    forEachPair(out, a.dims(), b.dims(), [&](vxSize i, vxSize ia, vxSize ib) {
        // An empty slot equals nothing, not even another empty slot. The next line gives same for
        // == and its opposite for ~=.
        bool same = oa[ia] && oa[ia] == ob[ib];
        p[i] = (op == BinaryOp::Eq) == same;
    });
    return r;
}

// A counting sort of the stored entries by row, since the rows of a become the columns of the
// result. It takes time proportional to the entries plus the rows and columns.
vxArray sparseTranspose(const vxArray& a, bool conjugate) {
    const ArrayData& s = a.data();
    vxSize m = a.rows(), n = a.cols(), nnz = s.jc().back();
    std::size_t es = classElementSize(s.cls) * (s.complex ? 2 : 1);
    vxArray r = vxArray::sparseMatrix(s.cls, n, m, nnz, s.complex);
    ArrayData& d = r.mut();
    std::vector<vxIndex> count(m + 1, 0);
    // Counts are shifted by one place so that the running sum turns them into column pointers. For
    // entries (0,0), (1,0) and (0,2) of a 2x3 matrix, count goes from {0, 2, 1} to {0, 2, 3}.
    for (vxSize k = 0; k < nnz; ++k) ++count[s.ir()[k] + 1];
    for (vxSize i = 0; i < m; ++i) count[i + 1] += count[i];
    d.mutJc().assign(count.begin(), count.end());
    // next[i] is the free position in result column i. Source columns are visited in rising order,
    // so the row indices within each result column come out sorted, which the merge in
    // sparseElementwise relies on.
    std::vector<vxIndex> next(count.begin(), count.end() - 1);
    for (vxSize c = 0; c < n; ++c)
        for (vxIndex k = s.jc()[c]; k < s.jc()[c + 1]; ++k) {
            vxIndex dst = next[s.ir()[k]]++;
            d.mutIr()[dst] = c;
            std::memcpy(d.bytes.data() + dst * es, s.bytes.data() + k * es, es);
        }
    if (conjugate && s.complex) {
        // Reads the values as pairs of doubles, so complex sparse arrays must have double
        // elements.
        double* p = reinterpret_cast<double*>(d.bytes.data());
        for (vxSize k = 0; k < nnz; ++k) p[2 * k + 1] = -p[2 * k + 1];
    }
    return r;
}

}  // namespace

// The order of the tests matters: strings and objects are not number-like and must be routed
// before that check, and the scalar rewrite must come before the sparse branch so that a sparse
// matrix times a scalar is tried as an element-wise product.
vxArray binary(BinaryOp op, const vxArray& a, const vxArray& b) {
    if (a.isNull() || b.isNull()) fail("UndefinedValue", std::string("Operator '") + operatorText(op) + "' needs two defined operands.");
    vxClassID ca = a.classID(), cb = b.classID();
    if (ca == vxSTRING_CLASS || cb == vxSTRING_CLASS) {
        BinaryOp eop = op == BinaryOp::MatMul ? BinaryOp::Times : op;
        return stringBinary(eop, a, b);
    }
    bool objects = ca == vxOBJECT_CLASS || ca == vxOPAQUE_CLASS;
    if (objects && (cb == vxOBJECT_CLASS || cb == vxOPAQUE_CLASS)) return objectIdentity(op, a, b);
    if (!isNumberLike(ca) || !isNumberLike(cb)) unsupported(op, a, b);
    // Matrix operators with a scalar operand act element by element.
    switch (op) {
    case BinaryOp::MatMul:
        if (a.isScalar() || b.isScalar()) op = BinaryOp::Times;
        break;
    case BinaryOp::MatRightDiv:
        if (b.isScalar()) op = BinaryOp::RDivide;
        break;
    case BinaryOp::MatLeftDiv:
        if (a.isScalar()) op = BinaryOp::LDivide;
        break;
    case BinaryOp::MatPow:
        if (a.isScalar() && b.isScalar()) op = BinaryOp::Power;
        break;
    default: break;
    }
    bool sa = a.isSparse(), sb = b.isSparse();
    if (sa || sb) {
        if (auto r = sparseElementwise(op, a, b)) return *r;
        bool keep = keepsSparse(op, sa, sb, a, b);
        // Both operands are full in this call, so the recursion goes one level deep. Sparse
        // storage exists for two dimensions and is restored here for double and logical results
        // only.
        vxArray r = binary(op, sparseToFull(a), sparseToFull(b));
        if (keep && r.dims().size() == 2 && (r.classID() == vxDOUBLE_CLASS || r.classID() == vxLOGICAL_CLASS)) r = fullToSparse(r);
        return r;
    }
    switch (op) {
    case BinaryOp::MatMul: return matmul(a, b);
    case BinaryOp::MatLeftDiv: return leftDivide(a, b);
    case BinaryOp::MatRightDiv: {
        need2D(op, a);
        need2D(op, b);
        if (a.cols() != b.cols())
            fail("InnerDimensions", "Matrix dimensions must agree for '/': " + dimsText(a.dims()) + " and " + dimsText(b.dims()) + ".");
        // X * b = a is the same system as b.' * X.' = a.', so the solver for '\' does the work on
        // the transposes. They are not conjugated, which keeps the identity true for complex
        // values.
        return transpose2(leftDivide(transpose2(b, false), transpose2(a, false)), false);
    }
    case BinaryOp::MatPow:
        // Two scalars have already become an element-wise power, so a scalar base here means that
        // the exponent is a matrix.
        if (a.isScalar()) fail("MatrixPower", "A scalar raised to a matrix power is not supported.");
        return matpow(a, b);
    default: return elementwise(op, a, b);
    }
}

vxArray unary(UnaryOp op, const vxArray& a) {
    if (a.isNull()) fail("UndefinedValue", "A unary operator needs a defined operand.");
    vxClassID c = a.classID();
    // Transposing only moves elements, so it comes before the check for number-like classes.
    if (op == UnaryOp::Transpose || op == UnaryOp::CTranspose) {
        if (a.isSparse()) return sparseTranspose(a, op == UnaryOp::CTranspose);
        return transpose2(a, op == UnaryOp::CTranspose);
    }
    if (!isNumberLike(c))
        fail("UnsupportedOperands", std::string("Operator '") + (op == UnaryOp::Not ? "~" : op == UnaryOp::Negate ? "-" : "+") +
                                        "' is not supported for an operand of type '" + a.className() + "'.");
    if (op == UnaryOp::Not) {
        if (a.isComplex()) fail("ComplexLogical", "Operator '~' needs real operands.");
        // The result goes back to sparse storage although the zeros of a turn into ones.
        if (a.isSparse()) return fullToSparse(unary(op, sparseToFull(a)));
        vxArray l = convertFull(a, vxLOGICAL_CLASS);
        vxArray r = vxArray::logical(a.dims());
        const std::uint8_t* p = l.elements<std::uint8_t>();
        std::uint8_t* q = r.mutableElements<std::uint8_t>();
        for (vxSize i = 0; i < a.numel(); ++i) q[i] = !p[i];
        return r;
    }
    vxArray x = a;
    // Logical and char values take part as double, for + as well: -true is -1 and +'a' is 97.
    if (c == vxLOGICAL_CLASS || c == vxCHAR_CLASS) x = a.isSparse() ? convert(a, vxDOUBLE_CLASS) : convertFull(a, vxDOUBLE_CLASS);
    if (op == UnaryOp::Plus) return x;
    vxArray r = x;
    ArrayData& d = r.mut();
    // Only stored values of a sparse array need a new sign, as the implied zeros stay zero. A
    // complex element counts as two numbers.
    vxSize n = d.sparse ? d.jc().back() : product(d.dims);
    if (d.complex) n *= 2;
    visitStorage(d.cls, [&](auto tag) {
        using T = typename decltype(tag)::type;
        T* p = reinterpret_cast<T*>(d.bytes.data());
        for (vxSize i = 0; i < n; ++i) {
            if constexpr (std::is_floating_point_v<T>) p[i] = -p[i];
            else if constexpr (std::is_signed_v<T>) p[i] = p[i] == std::numeric_limits<T>::min() ? std::numeric_limits<T>::max() : static_cast<T>(-p[i]);
            else p[i] = 0;
        }
    });
    return r;
}

// The operator as it is written in source code, used in the error messages. There is no default
// case, so compilers that check switches over enumerations can point out an operator without a
// text.
const char* operatorText(BinaryOp op) {
    switch (op) {
    case BinaryOp::Add: return "+";
    case BinaryOp::Sub: return "-";
    case BinaryOp::MatMul: return "*";
    case BinaryOp::MatRightDiv: return "/";
    case BinaryOp::MatLeftDiv: return "\\";
    case BinaryOp::MatPow: return "^";
    case BinaryOp::Times: return ".*";
    case BinaryOp::RDivide: return "./";
    case BinaryOp::LDivide: return ".\\";
    case BinaryOp::Power: return ".^";
    case BinaryOp::Eq: return "==";
    case BinaryOp::Ne: return "~=";
    case BinaryOp::Lt: return "<";
    case BinaryOp::Le: return "<=";
    case BinaryOp::Gt: return ">";
    case BinaryOp::Ge: return ">=";
    case BinaryOp::And: return "&";
    case BinaryOp::Or: return "|";
    }
    return "?";
}

}  // namespace kalvex::ops
