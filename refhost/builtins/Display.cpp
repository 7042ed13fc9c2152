// The display of values at the console ("x =" blocks), disp and who.
#include "refhost/builtins/Display.hpp"
#include "refhost/core/Characters.hpp"
#include "refhost/core/Interrupt.hpp"
#include "refhost/core/Output.hpp"
#include "refhost/core/Wildcards.hpp"

#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"
#include "refhost/classes/Classes.hpp"
#include "refhost/udd/Udd.hpp"

#include "host/messages.hpp"
#include "host/vxarray.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kalvex {

namespace {

using builtins::dimsText;
using builtins::imagAt;
using builtins::realAt;

std::string sizeText(const vxArray& a) { return dimsText(a.dims(), "x"); }

// Ctrl-C stops a long display: every loop over the elements of a value asks at element 0 and
// then every 4096 elements.
void stopIfInterruptedAt(vxSize k) {
    if (k % 4096 == 0) throwIfInterrupted();
}

// How the numbers of one array are written: as integers, in fixed point, in fixed point after a
// common scale factor ("1.0e+03 *"), or each with an exponent.
enum class Style { Integer, Fixed, Scaled, Exponent };

struct NumberLayout {
    Style style = Style::Integer;
    int decimals = 4;
    int scaleExponent = 0;  // Scaled: every number is shown divided by 10^scaleExponent
};

struct DisplaySettings {
    DisplayFormat format = DisplayFormat::Short;
    std::size_t width = 80;
};

// The one set of settings shared by all display code; the setters below write through this
// reference, and layouts and line widths read it at each call.
DisplaySettings& settings() {
    static DisplaySettings s;
    return s;
}

// Digits after the decimal point, not significant digits. The long format stays near the precision
// of each type: 7 for single and 15 for the rest.
int decimalsFor(vxClassID cls) {
    if (settings().format == DisplayFormat::Short) return 4;
    return cls == vxSINGLE_CLASS ? 7 : 15;
}

NumberLayout layoutFor(const vxArray& a) {
    NumberLayout l;
    l.decimals = decimalsFor(a.classID());
    if (isIntegerClass(a.classID()) || a.classID() == vxLOGICAL_CLASS || a.classID() == vxCHAR_CLASS) return l;
    double maxAbs = 0, minAbs = 0;
    bool whole = true, any = false;
    for (vxSize k = 0; k < a.numel(); ++k) {
        stopIfInterruptedAt(k);
        for (double v : {realAt(a, k), imagAt(a, k)}) {
            if (!std::isfinite(v)) continue;
            if (v != std::trunc(v)) whole = false;
            double m = std::fabs(v);
            if (m == 0) continue;
            if (!any || m > maxAbs) maxAbs = m;
            if (!any || m < minAbs) minAbs = m;
            any = true;
        }
    }
    if (whole && maxAbs < 1e9) return l;
    if (!any || (maxAbs >= 1e-3 && maxAbs < 1e3)) {
        l.style = Style::Fixed;
        return l;
    }
    // One number, or numbers too far apart for a common factor, each get an exponent.
    if (a.numel() == 1 || maxAbs / minAbs >= 1e5) {
        l.style = Style::Exponent;
        return l;
    }
    l.style = Style::Scaled;
    l.scaleExponent = static_cast<int>(std::floor(std::log10(maxAbs)));
    return l;
}

// A layout for a number shown on its own (inside a cell or a field line): never scaled.
NumberLayout unscaled(NumberLayout l) {
    // A common factor needs a heading line of its own, which a one-line text has no room for.
    // Without this change the numbers would appear divided by a factor nobody sees.
    if (l.style == Style::Scaled) l.style = Style::Exponent;
    return l;
}

std::string numberText(double v, const NumberLayout& l) {
    // NaN and Inf are dealt with before any formatting, since what printf writes for them differs
    // from the spelling wanted here.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    if (v == 0) v = 0;  // no "-0"
    char buf[128];
    switch (l.style) {
    case Style::Integer: std::snprintf(buf, sizeof buf, "%.0f", v); break;
    case Style::Fixed: std::snprintf(buf, sizeof buf, "%.*f", l.decimals, v); break;
    // The division only makes sense together with the line from scaleHeader, so whoever uses the
    // Scaled style has to print that line as well.
    case Style::Scaled: std::snprintf(buf, sizeof buf, "%.*f", l.decimals, v / std::pow(10.0, l.scaleExponent)); break;
    case Style::Exponent: std::snprintf(buf, sizeof buf, "%.*e", l.decimals, v); break;
    }
    std::string t = buf;
    // A tiny negative number rounded to zero shows no sign.
    if (t[0] == '-' && t.find_first_not_of("-0.") == std::string::npos) t.erase(0, 1);
    return t;
}

std::string scaleHeader(const NumberLayout& l) {
    char buf[32];
    // The exponent is written with its sign and at least two digits, so 3 gives "1.0e+03 *".
    std::snprintf(buf, sizeof buf, "   1.0e%+03d *\n\n", l.scaleExponent);
    return buf;
}

std::string elementText(const vxArray& a, vxSize k, const NumberLayout& l) {
    // The 64-bit integer classes ignore the layout and are written digit for digit, because going
    // through a double would round values beyond 2^53.
    if (a.classID() == vxINT64_CLASS) {
        std::string t = std::to_string(builtins::int64At(a, k));
        if (a.isComplex()) {
            std::int64_t im;
            // Complex elements hold the real and imaginary part side by side, 8 bytes each, so the
            // imaginary part of element k is the value at index 2k + 1.
            std::memcpy(&im, a.data().bytes.data() + (2 * k + 1) * 8, 8);
            // Negating the smallest int64 would overflow, so 1 is added before the negation and
            // again afterwards in unsigned arithmetic: -5 becomes -4, then 4, then 5. The smallest
            // value gives 2^63, which fits only the unsigned type.
            std::uint64_t magnitude = im < 0 ? static_cast<std::uint64_t>(-(im + 1)) + 1 : static_cast<std::uint64_t>(im);
            t += (im < 0 ? " - " : " + ") + std::to_string(magnitude) + "i";
        }
        return t;
    }
    if (a.classID() == vxUINT64_CLASS) {
        std::string t = std::to_string(builtins::uint64At(a, k));
        if (a.isComplex()) {
            std::uint64_t im;
            std::memcpy(&im, a.data().bytes.data() + (2 * k + 1) * 8, 8);
            t += " + " + std::to_string(im) + "i";
        }
        return t;
    }
    std::string t = numberText(realAt(a, k), l);
    if (a.isComplex()) {
        double im = imagAt(a, k);
        // The sign bit is used so that a negative zero shows as " - 0". NaN can carry a sign bit
        // too, but it means nothing there, so NaN gets a plus.
        bool negative = std::signbit(im) && !std::isnan(im);
        t += negative ? " - " : " + ";
        t += numberText(std::fabs(im), l) + "i";
    }
    return t;
}

// "  Columns 9 through 16" (or "  Column 17") above each group of a matrix split to fit the width.
std::string columnsHeading(vxSize first, vxSize last) {
    if (first == last) return "  Column " + std::to_string(first) + "\n\n";
    return "  Columns " + std::to_string(first) + " through " + std::to_string(last) + "\n\n";
}

// The rows of a 2-D numeric, logical or char (as numbers) matrix, right-aligned in columns;
// a matrix wider than the display is shown in groups of columns.
std::string matrixLines(const vxArray& a) {
    NumberLayout l = layoutFor(a);
    vxSize m = a.rows(), n = a.cols();
    std::vector<std::string> texts(a.numel());
    std::size_t w = 0, unsignedWidth = 0;
    for (vxSize k = 0; k < a.numel(); ++k) {
        stopIfInterruptedAt(k);
        texts[k] = elementText(a, k, l);
        w = std::max(w, texts[k].size());
        unsignedWidth = std::max(unsignedWidth, texts[k].size() - (texts[k][0] == '-' ? 1 : 0));
    }
    // Integer classes and logical are packed closely; doubles keep a column for the sign.
    bool narrow = isIntegerClass(a.classID()) || a.classID() == vxLOGICAL_CLASS;
    std::size_t width = narrow ? w + 2 : (l.style == Style::Integer ? std::max<std::size_t>(unsignedWidth + 3, 6) : unsignedWidth + 4);
    if (a.isComplex()) width = w + 3;
    width = std::max(width, w + 1);
    vxSize perGroup = std::max<vxSize>(1, settings().width / width);
    std::string out = l.style == Style::Scaled ? scaleHeader(l) : "";
    for (vxSize first = 0; first < n; first += perGroup) {
        vxSize last = std::min(n, first + perGroup);
        if (n > perGroup) out += (first ? "\n" : "") + columnsHeading(first + 1, last);
        for (vxSize r = 0; r < m; ++r) {
            stopIfInterruptedAt(r);  // at every column group, and every 4096 rows of one
            for (vxSize c = first; c < last; ++c) {
                const std::string& t = texts[c * m + r];
                out += std::string(width - t.size(), ' ') + t;
            }
            out += "\n";
        }
    }
    return out;
}

std::u16string charRowText(const vxArray& a, vxSize r) {
    vxSize m = a.rows(), n = a.cols();
    std::u16string t(n, u' ');
    for (vxSize c = 0; c < n; ++c) t[c] = a.elements<char16_t>()[c * m + r];
    return t;
}

std::string handleText(const vxArray& h) { return h.data().text(); }

std::string emptyKind(const vxArray& a) {
    if (a.dims().size() > 2) return "array";
    if (a.isNumeric()) {
        // The row test comes first: 1-by-0 is a row vector, 0-by-1 a column vector, and 0-by-0 or
        // 0-by-3 a matrix.
        if (a.rows() == 1) return "row vector";
        if (a.cols() == 1) return "column vector";
        return "matrix";
    }
    return "array";
}

// One-line summary of a value inside a cell ({...}) or a struct field line.
std::string summary(const vxArray& v, bool inCell) {
    // The inCell flag chooses the notation: inside a cell everything is wrapped in braces, while
    // on a field line scalars and texts stand bare and sizes go in square brackets. The text never
    // descends into nested cells, structs or objects, so it stays on one line.
    if (v.isNull()) return inCell ? "{0x0 double}" : "[]";
    vxClassID c = v.classID();
    auto wrap = [&](const std::string& inner) { return inCell ? "{" + inner + "}" : inner; };
    auto sized = [&](const std::string& cls) {
        return inCell ? "{" + sizeText(v) + " " + cls + "}" : "[" + sizeText(v) + " " + cls + "]";
    };
    // Tested ahead of the class, so that even a 1-by-1 sparse value shows its size and class and
    // not its number.
    if (v.isSparse()) return sized(std::string("sparse ") + v.className());
    switch (c) {
    case vxCHAR_CLASS:
        // Only a single row can be quoted on one line. A 1-by-0 char also passes here and gives
        // '', while 3-by-0 shows as a size.
        if (v.dims().size() == 2 && v.rows() == 1) return wrap("'" + ustring_to_utf8(charRowText(v, 0)) + "'");
        if (v.numel() == 0 && v.dims().size() == 2 && v.rows() == 0 && v.cols() == 0) return wrap("''");
        return sized("char");
    case vxSTRING_CLASS:
        if (v.numel() == 1) {
            const auto& s = v.data().strings()[0];
            // A missing string has no quotes, which sets it apart from a string whose text happens
            // to be <missing>.
            std::string t = s ? "\"" + ustring_to_utf8(*s) + "\"" : "<missing>";
            return inCell ? "{[" + t + "]}" : t;
        }
        return sized("string");
    case vxCELL_CLASS: return inCell ? "{" + sizeText(v) + " cell}" : "{" + sizeText(v) + " cell}";
    case vxSTRUCT_CLASS: return sized("struct");
    case vxFUNCTION_CLASS: return wrap(handleText(v));
    case vxOBJECT_CLASS: case vxOPAQUE_CLASS: return sized(v.className());
    default: break;
    }
    if (v.numel() == 0) {
        if (c == vxDOUBLE_CLASS && v.dims() == std::vector<vxSize>{0, 0}) return inCell ? "{0x0 double}" : "[]";
        return sized(v.className());
    }
    if (v.numel() == 1) {
        std::string t = elementText(v, 0, unscaled(layoutFor(v)));
        return inCell ? "{[" + t + "]}" : t;
    }
    // A field line writes out short real row vectors, up to 10 elements, with one layout for all
    // of them: [1 2.5] appears as [1.0000 2.5000]. Inside cells, and for longer or complex
    // vectors, the size is given.
    if (!inCell && v.dims().size() == 2 && v.rows() == 1 && v.numel() <= 10 && !v.isComplex()) {
        NumberLayout l = unscaled(layoutFor(v));
        std::string t = "[";
        for (vxSize k = 0; k < v.numel(); ++k) t += (k ? " " : "") + elementText(v, k, l);
        return t + "]";
    }
    return sized(v.className());
}

// Columns are padded to the widest text by the columns a terminal shows (a wide character
// takes two), not by bytes.
std::string alignedGrid(const std::vector<std::string>& texts, vxSize m, vxSize n) {
    std::vector<std::size_t> columns(texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) columns[k] = displayColumns(texts[k]);
    std::vector<std::size_t> widths(n, 0);
    for (vxSize c = 0; c < n; ++c)
        for (vxSize r = 0; r < m; ++r) widths[c] = std::max(widths[c], columns[c * m + r]);
    std::string out;
    for (vxSize r = 0; r < m; ++r) {
        std::string line;
        for (vxSize c = 0; c < n; ++c) {
            const std::string& t = texts[c * m + r];
            line += "    " + t + std::string(c + 1 < n ? widths[c] - columns[c * m + r] : 0, ' ');
        }
        out += line + "\n";
    }
    return out;
}

std::string classHeader(const vxArray& a) {
    vxClassID c = a.classID();
    // Double is the default class and shows its numbers without a class line; other classes are
    // named above them.
    if (c == vxDOUBLE_CLASS) return "";
    return "  " + a.className() + "\n\n";
}

std::string fieldLines(const std::vector<std::string>& names, const std::vector<std::string>& values) {
    std::size_t w = 0;
    for (const auto& n : names) w = std::max(w, n.size());
    std::string out;
    // Names are padded on the left so that the colons line up. Entry i of values belongs to entry
    // i of names, so both lists must be built in step.
    for (std::size_t i = 0; i < names.size(); ++i)
        out += "    " + std::string(w - names[i].size(), ' ') + names[i] + ": " + values[i] + "\n";
    return out;
}

std::string nameList(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += "    " + n + "\n";
    return out;
}

// The value part of a display, for a 2-D value (N-D values are shown page by page).
std::string body(const vxArray& v) {
    if (v.isNull()) return "     []\n";
    vxClassID c = v.classID();
    if (v.isSparse()) {
        vxSize nz = builtins::storedCount(v);
        if (nz == 0) return "   All zero sparse: " + sizeText(v) + "\n";
        const ArrayData& d = v.data();
        std::vector<std::string> idx, vals;
        vxArray values = vxArray::numeric(d.cls, {nz, 1}, d.complex);
        std::memcpy(values.mut().bytes.data(), d.bytes.data(), nz * v.elementSize());
        NumberLayout l = unscaled(layoutFor(values));
        std::size_t iw = 0, vw = 0;
        for (vxSize col = 0; col + 1 < d.jc().size(); ++col)
            for (vxIndex k = d.jc()[col]; k < d.jc()[col + 1]; ++k) {
                stopIfInterruptedAt(static_cast<vxSize>(k));
                idx.push_back("(" + std::to_string(d.ir()[k] + 1) + "," + std::to_string(col + 1) + ")");
                vals.push_back(elementText(values, k, l));
                iw = std::max(iw, idx.back().size());
                vw = std::max(vw, vals.back().size());
            }
        std::string out;
        for (std::size_t i = 0; i < idx.size(); ++i)
            out += "   " + idx[i] + std::string(iw - idx[i].size(), ' ') + std::string(vw - vals[i].size() + 4, ' ') + vals[i] + "\n";
        return out;
    }
    switch (c) {
    case vxCHAR_CLASS: {
        if (v.numel() == 0) return "  " + sizeText(v) + " empty char array\n";
        if (v.rows() == 1) return "    '" + ustring_to_utf8(charRowText(v, 0)) + "'\n";
        std::string out = "  " + sizeText(v) + " char array\n\n";
        for (vxSize r = 0; r < v.rows(); ++r) out += "    '" + ustring_to_utf8(charRowText(v, r)) + "'\n";
        return out;
    }
    case vxSTRING_CLASS: {
        if (v.numel() == 0) return "  " + sizeText(v) + " empty string array\n";
        std::vector<std::string> texts;
        for (const auto& s : v.data().strings()) texts.push_back(s ? "\"" + ustring_to_utf8(*s) + "\"" : "<missing>");
        if (v.numel() == 1) return "    " + texts[0] + "\n";
        return "  " + sizeText(v) + " string array\n\n" + alignedGrid(texts, v.rows(), v.cols());
    }
    case vxCELL_CLASS: {
        if (v.numel() == 0) return "  " + sizeText(v) + " empty cell array\n";
        std::vector<std::string> texts;
        for (vxSize k = 0; k < v.numel(); ++k) {
            stopIfInterruptedAt(k);
            texts.push_back(summary(v.cellAt(k), true));
        }
        return "  " + sizeText(v) + " cell array\n\n" + alignedGrid(texts, v.rows(), v.cols());
    }
    case vxSTRUCT_CLASS: {
        const auto& f = v.data().fields();
        if (v.numel() == 1) {
            if (f.empty()) return "  struct with no fields.\n";
            std::vector<std::string> values;
            for (std::size_t i = 0; i < f.size(); ++i) values.push_back(summary(v.fieldAt(0, static_cast<int>(i)), false));
            return "  struct with fields:\n\n" + fieldLines(f, values);
        }
        std::string head = "  " + sizeText(v) + (v.numel() == 0 ? " empty" : "") + " struct array with ";
        if (f.empty()) return head + "no fields.\n";
        return head + "fields:\n\n" + nameList(f);
    }
    case vxFUNCTION_CLASS: return "  function_handle with value:\n\n    " + handleText(v) + "\n";
    case vxOBJECT_CLASS:
    case vxOPAQUE_CLASS: {
        const auto& objs = v.data().objects();
        if (const ObjectClass* cls = classes::definedClass(v.className()); cls && cls->enumeration) {
            if (v.numel() == 1) return "  " + v.className() + " enumeration\n\n    " + cls->getEnumerationMemberName(&v, 0) + "\n";
            std::string s = "  " + sizeText(v) + " " + v.className() + " enumeration array\n\n   ";
            for (vxSize k = 0; k < v.numel(); ++k) s += " " + cls->getEnumerationMemberName(&v, k);
            return s + "\n";
        }
        if (v.numel() == 1 && objs[0]) {
            std::vector<std::string> names, values;
            std::vector<std::string> shown = classes::visibleProperties(v);
            if (c == vxOPAQUE_CLASS) {
                // UDD objects: every property that can be read from outside.
                shown.clear();
                for (const auto& p : objs[0]->properties)
                    if (const auto* d = udd_system::propertyOf(objs[0], p.first); !d || d->publicGet) shown.push_back(p.first);
            }
            for (const auto& p : objs[0]->properties) {
                if (std::find(shown.begin(), shown.end(), p.first) == shown.end()) continue;
                names.push_back(p.first);
                values.push_back(summary(p.second, false));
            }
            if (names.empty()) return "  " + v.className() + " with no properties.\n";
            return "  " + v.className() + " with properties:\n\n" + fieldLines(names, values);
        }
        return "  " + sizeText(v) + (v.numel() == 0 ? " empty " : " ") + v.className() + " array\n";
    }
    default: break;
    }
    if (v.numel() == 0) {
        if (c == vxDOUBLE_CLASS && v.dims() == std::vector<vxSize>{0, 0}) return "     []\n";
        return "  " + sizeText(v) + " empty " + v.className() + " " + (c == vxLOGICAL_CLASS ? "array" : emptyKind(v)) + "\n";
    }
    return classHeader(v) + matrixLines(v);
}

// Page k of an N-D array as a 2-D array.
vxArray page(const vxArray& a, vxSize k) {
    // A page takes its column count from the second dimension alone. Pages follow one another in
    // storage, so page k starts at offset k * m * n: in a 2-by-3-by-2 array, page 1 starts at 6.
    vxSize m = a.rows(), n = a.dims()[1];
    vxArray p = builtins::emptyLike(a, {m, n});
    for (vxSize i = 0; i < m * n; ++i) builtins::copyElement(a, k * m * n + i, p, i);
    return p;
}

std::string pageSuffix(const std::vector<vxSize>& dims, vxSize k) {
    std::string s = "(:,:";
    // Splits the page number into one subscript for each dimension from the third on, the third
    // changing fastest. With dims 2-by-2-by-3-by-2 and k = 4, 4 % 3 + 1 gives 2, then k becomes 1
    // and gives 2, so the result is (:,:,2,2).
    for (std::size_t i = 2; i < dims.size(); ++i) {
        s += "," + std::to_string(k % dims[i] + 1);
        k /= dims[i];
    }
    return s + ")";
}

bool showsPages(const vxArray& v) {
    // Empty arrays are ruled out here, which also means that callers may divide by the page size
    // without meeting a zero.
    if (v.isNull() || v.dims().size() <= 2 || v.numel() == 0) return false;
    vxClassID c = v.classID();
    return builtins::isNumberLike(v) || c == vxCELL_CLASS || c == vxSTRING_CLASS;
}

}  // namespace

std::string displayValue(const std::string& name, const vxArray& v) {
    if (showsPages(v)) {
        std::string out;
        vxSize pages = v.numel() / (v.rows() * v.dims()[1]);
        for (vxSize k = 0; k < pages; ++k) out += name + pageSuffix(v.dims(), k) + " =\n\n" + body(page(v, k)) + "\n";
        return out;
    }
    return name + " =\n\n" + body(v) + "\n";
}

void setDisplayFormat(DisplayFormat f) { settings().format = f; }
void setDisplayWidth(std::size_t columns) { settings().width = columns < 20 ? 20 : columns; }

namespace {

std::string dispText(const vxArray& v) {
    if (v.isNull()) return "";
    if (v.classID() == vxCHAR_CLASS && v.dims().size() == 2) {
        std::string out;
        for (vxSize r = 0; r < v.rows() && v.numel() > 0; ++r) out += ustring_to_utf8(charRowText(v, r)) + "\n";
        return out;
    }
    if (v.classID() == vxSTRING_CLASS && v.numel() == 1) {
        const auto& s = v.data().strings()[0];
        return (s ? ustring_to_utf8(*s) : std::string("<missing>")) + "\n";
    }
    if (builtins::isNumberLike(v) && v.numel() == 0 && !v.isSparse()) return "";
    // disp shows the contents without the class or size line of the display.
    if (builtins::isNumberLike(v) && !v.isSparse() && v.dims().size() == 2) return matrixLines(v);
    if (v.classID() == vxCELL_CLASS && v.numel() > 0 && v.dims().size() == 2) {
        std::vector<std::string> texts;
        for (vxSize k = 0; k < v.numel(); ++k) {
            stopIfInterruptedAt(k);
            texts.push_back(summary(v.cellAt(k), true));
        }
        return alignedGrid(texts, v.rows(), v.cols());
    }
    if (v.classID() == vxSTRUCT_CLASS && v.numel() == 1 && v.fieldCount() > 0) {
        const auto& f = v.data().fields();
        std::vector<std::string> values;
        for (std::size_t i = 0; i < f.size(); ++i) values.push_back(summary(v.fieldAt(0, static_cast<int>(i)), false));
        return fieldLines(f, values);
    }
    if (showsPages(v)) {
        std::string out;
        vxSize pages = v.numel() / (v.rows() * v.dims()[1]);
        for (vxSize k = 0; k < pages; ++k) {
            if (k) out += "\n";
            out += pageSuffix(v.dims(), k) + " =\n\n" + body(page(v, k));
        }
        return out;
    }
    return body(v);
}

void print(const std::string& s) { writeOutput(s); }

builtins::Results fnDisp(CallContext&, builtins::Args& args) {
    builtins::checkArgs("disp", args, 1, 1);
    print(dispText(args[0]));
    return {};
}

builtins::Results fnDisplay(CallContext&, builtins::Args& args) {
    builtins::checkArgs("display", args, 1, 2);
    std::string name = args.size() == 2 ? builtins::requireText("display", args[1], "The name") : "ans";
    print(displayValue(name, args[0]));
    return {};
}

builtins::Results fnWho(CallContext& ctx, builtins::Args& args) {
    builtins::checkArgs("who", args, 0, 1000);
    builtins::checkNargout("who", ctx, 1);
    std::vector<std::string> patterns;
    for (const auto& a : args) patterns.push_back(builtins::requireText("who", a, "A name pattern"));
    std::vector<std::string> names;
    for (const auto& n : ctx.caller.names()) {
        bool keep = patterns.empty();
        for (const auto& p : patterns) keep = keep || wildcardMatch(p, n);
        if (keep) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    if (ctx.nargout == 0) {
        if (names.empty()) return {};
        std::string out = "Your variables are:\n\n";
        for (const auto& n : names) out += n + "  ";
        print(out + "\n\n");
        return {};
    }
    if (names.empty()) return {vxArray::cell({0, 1})};
    return {builtins::cellColumnOfTexts(names)};
}

// format short | format long | format (back to short).
builtins::Results fnFormat(CallContext&, builtins::Args& args) {
    builtins::checkArgs("format", args, 0, 1);
    // Calling format without an argument goes back to short. An unknown word throws before
    // anything is set, so the current format stays in force.
    std::string style = args.empty() ? "short" : builtins::requireText("format", args[0], "The display format");
    if (builtins::equalsIgnoreCase(style, "short")) setDisplayFormat(DisplayFormat::Short);
    else if (builtins::equalsIgnoreCase(style, "long")) setDisplayFormat(DisplayFormat::Long);
    else
        throw HostUserError("KALVEX:format:UnknownFormat",
                            "'" + style + "' is not a known display format; use 'short' or 'long'.");
    return {};
}

// The size check keeps the unsigned subtraction from wrapping when the text is already wider than
// the column.
std::string padRight(const std::string& s, std::size_t w) { return s + std::string(w > s.size() ? w - s.size() : 0, ' '); }
std::string padLeft(const std::string& s, std::size_t w) { return std::string(w > s.size() ? w - s.size() : 0, ' ') + s; }

// whos: name, size, bytes and class of the caller's variables (those matching the patterns).
builtins::Results fnWhos(CallContext& ctx, builtins::Args& args) {
    builtins::checkArgs("whos", args, 0, 1000);
    builtins::checkNargout("whos", ctx, 0);
    std::vector<std::string> patterns;
    for (const auto& a : args) patterns.push_back(builtins::requireText("whos", a, "A name pattern"));
    struct Row {
        std::string name, size, bytes, cls, attributes;
    };
    std::vector<Row> rows;
    for (const auto& [name, value] : ctx.caller.entries()) {
        bool keep = patterns.empty();
        for (const auto& p : patterns) keep = keep || wildcardMatch(p, name);
        if (!keep) continue;
        std::string attributes = value.isSparse() ? "sparse" : "";
        if (value.isComplex()) attributes += attributes.empty() ? "complex" : ", complex";
        rows.push_back({name, value.isNull() ? "0x0" : sizeText(value), std::to_string(valueBytes(value)),
                        value.isNull() ? "double" : value.className(), attributes});
    }
    if (rows.empty()) return {};
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    Row head{"Name", "Size", "Bytes", "Class", "Attributes"};
    std::size_t nw = head.name.size(), sw = head.size.size(), bw = head.bytes.size(), cw = head.cls.size();
    for (const auto& r : rows) {
        nw = std::max(nw, r.name.size());
        sw = std::max(sw, r.size.size());
        bw = std::max(bw, r.bytes.size());
        cw = std::max(cw, r.cls.size());
    }
    auto line = [&](const Row& r) {
        std::string l = "  " + padRight(r.name, nw) + "    " + padRight(r.size, sw) + "    " + padLeft(r.bytes, bw) +
                        "  " + padRight(r.cls, cw) + (r.attributes.empty() ? "" : "    " + r.attributes);
        while (!l.empty() && l.back() == ' ') l.pop_back();
        return l + "\n";
    };
    std::string out = line(head) + "\n";
    for (const auto& r : rows) out += line(r);
    print(out + "\n");
    return {};
}

}  // namespace

std::size_t valueBytes(const vxArray& v) {
    if (v.isNull()) return 0;
    const ArrayData& d = v.data();
    if (v.isSparse()) {
        // Counts the room reserved for entries, not the nonzeros in use: each slot costs a value
        // and a row index, and the column table is added on top. With 3 slots and a table of 5,
        // that is 3 values and 8 indices.
        std::size_t nzmax = d.ir().size();
        return nzmax * (v.elementSize() + sizeof(vxIndex)) + d.jc().size() * sizeof(vxIndex);
    }
    switch (v.classID()) {
    case vxCELL_CLASS:
    case vxSTRUCT_CLASS: {
        std::size_t total = 0;
        // Containers count only what their elements hold, with nothing added for the container or
        // its field names, so an empty cell takes 0 bytes.
        for (const auto& e : d.elems()) total += valueBytes(e);
        return total;
    }
    case vxSTRING_CLASS: {
        std::size_t total = 0;
        // Text is held in 16-bit units, so "abc" counts as 6 bytes; a missing string counts as
        // none.
        for (const auto& s : d.strings()) total += s ? 2 * s->size() : 0;
        return total;
    }
    case vxFUNCTION_CLASS: return d.text().size();
    case vxOBJECT_CLASS:
    case vxOPAQUE_CLASS: {
        std::size_t total = 0;
        // Handle objects add nothing. Their contents can be shared or refer back to themselves,
        // and following them could count data twice or never end.
        for (const auto& o : d.objects())
            if (o && !o->isHandle)
                for (const auto& p : o->properties) total += valueBytes(p.second);
        return total;
    }
    default: return static_cast<std::size_t>(v.numel()) * v.elementSize();
    }
}

namespace builtins {

void registerDisplay(Runtime& rt) {
    // Of these five functions only who can return a value; the others print or change a setting
    // and return an empty result.
    define(rt, "disp", fnDisp, 0);
    define(rt, "display", fnDisplay, 0);
    define(rt, "who", fnWho);
    define(rt, "whos", fnWhos, 0);
    define(rt, "format", fnFormat, 0);
}

}  // namespace builtins

}  // namespace kalvex
