// Number texts: every numeric class formatted as the shortest text that reads back to the same
// value, and the complex forms.
#include "generator/NumberText.hpp"

#include "host/numberformat.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <strings.h>

namespace SaveVars {

namespace {

// Turns numbers in an array's raw data into source text, and answers questions that decide how
// complex arrays are written. formatNumber loads one number by kind, then uses a fixed text,
// integer digits or the host's formatter; the real and complex writers build on it. Complex data
// is interleaved, so the parts of element k are numbers 2k and 2k + 1, and indexes passed to the
// loaders count numbers, not elements. Loading copies the bytes, which needs no alignment of the
// data pointer.
template <class T>
T load(const void* data, vxSize index) {
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(data) + index * sizeof(T), sizeof(T));
    return v;
}

// The ending NUL is copied too but is not part of the returned length.
std::size_t copyText(char* buf, const char* text) {
    std::size_t n = std::strlen(text);
    std::memcpy(buf, text, n + 1);
    return n;
}

template <class I>
std::size_t formatInteger(char* buf, I v) {
    // to_chars writes no NUL, so one byte is kept back for it.
    auto r = std::to_chars(buf, buf + kNumberBufferSize - 1, v);
    *r.ptr = '\0';
    return static_cast<std::size_t>(r.ptr - buf);
}

template <class I>
std::size_t formatWrappedInteger(char* buf, const char* prefix, std::size_t prefixLen, I v) {
    std::memcpy(buf, prefix, prefixLen);
    std::size_t n = prefixLen + formatInteger(buf + prefixLen, v);
    // The parenthesis overwrites the NUL that formatInteger left. For int64 5 the prefix and digit
    // make 7 characters, and the returned length is 8.
    buf[n++] = ')';
    buf[n] = '\0';
    return n;
}

// NaN, infinities, negative zero and small integers have fixed texts; everything else goes to
// the host formatter. Returns 0 when the formatter has to be used.
std::size_t formatSpecial(char* buf, double wide, bool smallInteger) {
    if (std::isnan(wide)) return copyText(buf, "NaN");
    if (std::fabs(wide) > DBL_MAX) return copyText(buf, wide > 0 ? "Inf" : "-Inf");
    // This must come before the integer case, because negative zero counts as a small integer and
    // the conversion to int32 would drop its sign.
    if (wide == 0 && std::signbit(wide)) return copyText(buf, "-0");
    if (smallInteger) return formatInteger(buf, static_cast<std::int32_t>(wide));
    return 0;
}

std::size_t formatDouble(char* buf, double v) {
    // The bound keeps the later conversion to int32 in range. 250000 is written as an integer,
    // while 0.5 and 1000000 go to the host's formatter. NaN and the infinities fail the bound.
    const bool small = std::fabs(v) < 1000000.0 && v == std::trunc(v);
    std::size_t n = formatSpecial(buf, v, small);
    // Zero can mean "no text made" because every fixed text has at least one character.
    return n ? n : getDoubleValueStr(v, buf);
}

std::size_t formatSingle(char* buf, float v) {
    const bool small = std::fabs(v) < 1000000.0f && v == std::trunc(v);
    std::size_t n = formatSpecial(buf, static_cast<double>(v), small);
    // Widening to double is exact and serves only the special cases. The host gets the single
    // itself, since the digits of 0.1 as a single, widened, would run to 0.10000000149011612.
    return n ? n : getFloatValueStr(v, buf);
}

}  // namespace

// The match is exact and case-sensitive, and any other class name, such as logical, gives Unknown.
NumericKind numericKindOf(const char* c) {
    static const struct { const char* name; NumericKind kind; } table[] = {
        {"double", NumericKind::Double}, {"single", NumericKind::Single}, {"int8", NumericKind::Int8},
        {"int16", NumericKind::Int16},   {"int32", NumericKind::Int32},   {"uint8", NumericKind::UInt8},
        {"uint16", NumericKind::UInt16}, {"uint32", NumericKind::UInt32}, {"int64", NumericKind::Int64},
        {"uint64", NumericKind::UInt64}};
    for (const auto& e : table)
        if (std::strcmp(c, e.name) == 0) return e.kind;
    return NumericKind::Unknown;
}

bool is64BitClass(const char* className) {
    return strcasecmp(className, "int64") == 0 || strcasecmp(className, "uint64") == 0;
}

bool needsClassWrapper(const char* className) {
    // Plain number literals are double already, and formatNumber puts the class into each 64-bit
    // text itself, so neither needs a wrapper around the whole array.
    return std::strcmp(className, "double") != 0 && !is64BitClass(className);
}

// The buffer must hold kNumberBufferSize characters, and the result is the text's length. An
// Unknown kind does not fail: it yields a fixed text.
std::size_t formatNumber(char* buf, const void* data, vxSize index, NumericKind kind) {
    switch (kind) {
    case NumericKind::Double: return formatDouble(buf, load<double>(data, index));
    case NumericKind::Single: return formatSingle(buf, load<float>(data, index));
    case NumericKind::Int8: return formatInteger(buf, static_cast<int>(load<std::int8_t>(data, index)));
    case NumericKind::Int16: return formatInteger(buf, static_cast<int>(load<std::int16_t>(data, index)));
    case NumericKind::Int32: return formatInteger(buf, load<std::int32_t>(data, index));
    case NumericKind::UInt8: return formatInteger(buf, static_cast<unsigned>(load<std::uint8_t>(data, index)));
    case NumericKind::UInt16: return formatInteger(buf, static_cast<unsigned>(load<std::uint16_t>(data, index)));
    case NumericKind::UInt32: return formatInteger(buf, load<std::uint32_t>(data, index));
    case NumericKind::Int64: return formatWrappedInteger(buf, "int64(", 6, load<std::int64_t>(data, index));
    case NumericKind::UInt64: return formatWrappedInteger(buf, "uint64(", 7, load<std::uint64_t>(data, index));
    case NumericKind::Unknown: break;
    }
    return copyText(buf, "UNKNOWN NUMERIC TYPE");
}

// 64-bit integers beyond 2^53 may be rounded, but their sign and whether they are zero survive,
// and the callers here test nothing else of them.
double numberAsDouble(const void* data, vxSize index, NumericKind kind) {
    switch (kind) {
    case NumericKind::Double: return load<double>(data, index);
    case NumericKind::Single: return load<float>(data, index);
    case NumericKind::Int8: return load<std::int8_t>(data, index);
    case NumericKind::Int16: return load<std::int16_t>(data, index);
    case NumericKind::Int32: return load<std::int32_t>(data, index);
    case NumericKind::UInt8: return load<std::uint8_t>(data, index);
    case NumericKind::UInt16: return load<std::uint16_t>(data, index);
    case NumericKind::UInt32: return load<std::uint32_t>(data, index);
    case NumericKind::Int64: return static_cast<double>(load<std::int64_t>(data, index));
    case NumericKind::UInt64: return static_cast<double>(load<std::uint64_t>(data, index));
    case NumericKind::Unknown: break;
    }
    return 0.0;
}

std::string numberToText(const void* data, vxSize index, const char* className) {
    char buf[kNumberBufferSize];
    std::size_t n = formatNumber(buf, data, index, numericKindOf(className));
    return std::string(buf, n);
}

void appendComplexText(std::string& out, const void* re, const void* im, vxSize index, NumericKind kind,
                       const char* className) {
    char rbuf[kNumberBufferSize], ibuf[kNumberBufferSize];
    // Both parts use the same index, so im must point at the first imaginary number, one number
    // past re in interleaved data.
    const std::size_t rlen = formatNumber(rbuf, re, 2 * index, kind);
    const std::size_t ilen = formatNumber(ibuf, im, 2 * index, kind);
    const std::string_view R(rbuf, rlen), I(ibuf, ilen);
    if (kind == NumericKind::Int64 || kind == NumericKind::UInt64) {  // the 64-bit classes
        out.append("complex(").append(className).append("(").append(R).append("),");
        out.append(className).append("(").append(I).append("))");
        return;
    }
    // The texts read back to the values they were made from (the formatter's texts are
    // shortest round-trip ones), so the tests on sign and zero are made on the values.
    const double r = numberAsDouble(re, 2 * index, kind);
    const double i = numberAsDouble(im, 2 * index, kind);
    // Adding an imaginary term would not keep a negative zero, so complex() is written with both
    // parts.
    if (I == "-0") {
        out.append("complex(").append(R).append(",").append(I).append(")");
        return;
    }
    // A plain zero real part is left out, so 0 and 2 give "2i". Negative zero is kept, and so is
    // NaN, which compares unequal to zero.
    const bool shown = r != 0 || R == "-0";
    if (shown) out.append(R);
    if (I == "NaN") {
        if (shown) out.append(" + ");
        // A name followed by i would be another name, so NaN and Inf are multiplied by 1i.
        out.append("NaN*1i");
    } else if (I == "Inf") {
        if (shown) out.append(" + ");
        out.append("Inf*1i");
    } else if (I == "-Inf") {
        out.append(shown ? " - Inf*1i" : "-Inf*1i");
    } else if (i > 0) {
        if (shown) out.append(" + ");
        out.append(I).append("i");
    } else if (i < 0) {
        // The minus sign moves into the separator: 3 and -2 give "3 - 2i", while without a real
        // part the text keeps its own sign, "-2i".
        if (shown) out.append(" - ").append(I.substr(1)).append("i");
        else out.append(I).append("i");
    } else if (!shown) {
        // Both parts are zero and nothing has been written yet, so this supplies the whole text.
        out.append("0");
    }
}

std::string complexToText(const void* re, const void* im, vxSize index, const char* className) {
    std::string out;
    appendComplexText(out, re, im, index, numericKindOf(className), className);
    return out;
}

void writeComplexScalar(StatementStream& stmt, const vxArray* a, vxSize index, const char* className, bool wrap) {
    const NumericKind kind = numericKindOf(className);
    const void* data = vxGetData(a);
    char rbuf[kNumberBufferSize], ibuf[kNumberBufferSize];
    std::size_t rlen, ilen;
    if (vxIsComplex(a)) {
        rlen = formatNumber(rbuf, data, 2 * index, kind);
        ilen = formatNumber(ibuf, data, 2 * index + 1, kind);
    } else {
        rlen = formatNumber(rbuf, data, index, kind);
        // A real array has no imaginary numbers to read, so the part is taken as zero.
        ilen = copyText(ibuf, "0");
    }
    const std::string_view R(rbuf, rlen), I(ibuf, ilen);
    stmt.append("complex(");
    if (wrap) stmt.append(className).append("(").append(R).append(")");
    else stmt.append(R);
    // The test is on the text, so a negative zero, "-0", is still written. A plain zero is
    // dropped: 5 and 0 give complex(5).
    if (I != "0") {
        stmt.append(",");
        if (wrap) stmt.append(className).append("(").append(I).append(")");
        else stmt.append(I);
    }
    stmt.append(")");
}

bool needsComplexForm(const vxArray* a, vxSize n, const char* className) {
    if (strcasecmp(className, "double") != 0) return true;
    // A sparse array holds only its stored elements, and the last column's end is their count.
    // Using the caller's n could read past the data.
    if (vxIsSparse(a)) n = vxGetJc(a)[vxGetN(a)];
    const double* d = static_cast<const double*>(vxGetData(a));
    // Real and imaginary parts are tested alike, so one zero, of either sign, infinity or NaN
    // anywhere decides for the whole array.
    for (vxSize k = 0; k < 2 * n; ++k) {
        const double v = d[k];
        if (v == 0 || std::isinf(v) || std::isnan(v)) return true;
    }
    return false;
}

ImaginaryScan scanImaginaryParts(const vxArray* a) {
    ImaginaryScan scan;
    const NumericKind kind = numericKindOf(vxGetClassName(a));
    vxSize n = vxGetNumberOfElements(a);
    if (vxIsSparse(a)) {
        // Sparse data of any other kind is not read, and the scan is returned with its initial
        // values.
        if (kind != NumericKind::Double && kind != NumericKind::Single) return scan;
        n = vxGetJc(a)[vxGetN(a)];
    }
    const void* data = vxGetData(a);
    for (vxSize k = 0; k < n; ++k) {
        const double im = numberAsDouble(data, 2 * k + 1, kind);
        // Negative zero still counts as zero for allImagZero; it only sets the second flag as
        // well.
        if (std::isnan(im) || im != 0) scan.allImagZero = false;
        else if (std::signbit(im)) scan.someImagMinusZero = true;
        // Once both flags have changed no later element can alter them.
        if (!scan.allImagZero && scan.someImagMinusZero) break;
    }
    return scan;
}

}  // namespace SaveVars
