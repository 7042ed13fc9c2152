// Class conversions: double, single, the integer classes, logical, char, string, cellstr,
// convertCharsToStrings, convertStringsToChars, newline, typecast.
#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"
#include "refhost/classes/Classes.hpp"
#include "refhost/builtins/Text.hpp"
#include "refhost/ops/Operations.hpp"

#include "host/vxarray.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kalvex::builtins {

namespace {

// The rows of a char matrix (2-D) as texts.
std::vector<std::u16string> charRows(const vxArray& a) {
    std::vector<std::u16string> rows;
    // An array with no rows gives no texts, but one with rows and no columns goes on to the loop:
    // a 3-by-0 array gives three empty texts.
    if (a.numel() == 0 && a.rows() == 0) return rows;
    vxSize m = a.rows(), n = a.cols();
    const char16_t* p = a.elements<char16_t>();
    for (vxSize r = 0; r < m; ++r) {
        std::u16string row(n, u' ');
        // Characters are stored column by column, so neighbours in a row lie m elements apart. In
        // a 2-by-3 array, row 1 is read from offsets 1, 3 and 5.
        for (vxSize c = 0; c < n; ++c) row[c] = p[c * m + r];
        rows.push_back(std::move(row));
    }
    return rows;
}

// Does the reverse of charRows: the longest text sets the width and shorter ones are filled with
// blanks on the right. "ab" and "c" become a 2-by-2 array stored as a, c, b, blank.
vxArray padRows(const std::vector<std::u16string>& rows) {
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    if (rows.empty()) return vxArray::chars({0, 0});
    vxArray c = vxArray::chars({rows.size(), width});
    char16_t* p = c.mutableElements<char16_t>();
    vxSize m = rows.size();
    for (vxSize r = 0; r < m; ++r)
        for (vxSize k = 0; k < width; ++k) p[k * m + r] = k < rows[r].size() ? rows[r][k] : u' ';
    return c;
}

// The rows char() makes of one argument.
void appendCharRows(const vxArray& a, std::vector<std::u16string>& rows, bool fromList) {
    switch (a.classID()) {
    case vxCHAR_CLASS:
        if (a.dims().size() > 2) fail("char", "NDInput", "N-D char arrays cannot be combined with other texts.");
        // With fromList set, an empty char value counts as one blank row whatever its shape. So
        // char('', 'ab') collects an empty text and "ab", and padRows widens the first to two
        // blanks.
        if (a.numel() == 0 && fromList) {
            rows.emplace_back();
            return;
        }
        for (auto& r : charRows(a)) rows.push_back(std::move(r));
        return;
    case vxSTRING_CLASS:
        // Each string element becomes one row, taken in storage order, so the shape of the string
        // array is lost. An empty string still gives a row, while a missing one stops the
        // conversion.
        for (vxSize k = 0; k < a.numel(); ++k) {
            if (!a.data().strings()[k]) fail("char", "MissingString", "a missing string cannot be converted to char.");
            rows.push_back(*a.data().strings()[k]);
        }
        return;
    case vxCELL_CLASS:
        for (vxSize k = 0; k < a.numel(); ++k) {
            const vxArray& e = a.cellAt(k);
            // An unset cell element must be caught before its class is asked for below; it counts
            // as a blank row, like an empty char.
            if (e.isNull()) {
                rows.emplace_back();
                continue;
            }
            if (e.classID() != vxCHAR_CLASS && e.classID() != vxSTRING_CLASS)
                fail("char", "InvalidCellElement", "every cell element must be a character vector or a string.");
            // The class test above lets only char and string elements through, so this recursion
            // goes one level deep and a cell inside a cell is rejected.
            appendCharRows(e, rows, true);
        }
        return;
    default: {
        if (!a.isNumeric() && a.classID() != vxLOGICAL_CLASS)
            fail("char", "InvalidInput", "cannot convert " + a.className() + " to char.");
        // Numbers and logicals are first turned into a char array of the same shape and then split
        // into rows like any other char value. charRows needs every element in place, hence the
        // full copy of a sparse input.
        vxArray c = ops::convert(sparseToFull(a), vxCHAR_CLASS);
        if (c.numel() == 0 && fromList) {
            rows.emplace_back();
            return;
        }
        for (auto& r : charRows(c)) rows.push_back(std::move(r));
    }
    }
}

Results fnChar(CallContext&, Args& args) {
    checkArgs("char", args, 0, 100000);
    if (args.empty()) return {vxArray::chars({0, 0})};
    // A single char, number, logical or scalar string is converted directly, which keeps the shape
    // of the array. Only cells, string arrays of other sizes and calls with several arguments are
    // taken apart into rows and padded to a common width.
    if (args.size() == 1) {
        const vxArray& a = args[0];
        if (a.classID() == vxCHAR_CLASS) return {a};
        if (a.isNumeric() || a.classID() == vxLOGICAL_CLASS) return {ops::convert(sparseToFull(a), vxCHAR_CLASS)};
        if (a.classID() == vxSTRING_CLASS && a.numel() == 1) {
            if (!a.data().strings()[0]) fail("char", "MissingString", "a missing string cannot be converted to char.");
            return {vxArray::charRow(*a.data().strings()[0])};
        }
    }
    std::vector<std::u16string> rows;
    for (const vxArray& a : args) appendCharRows(a, rows, args.size() > 1 || a.classID() != vxCHAR_CLASS);
    return {padRows(rows)};
}

// Reads a whole text as one double and answers NaN for whatever is not a number, so a string array
// converts element by element without an error.
double parseNumber(const std::u16string& text) {
    std::string s = ustring_to_utf8(text);
    std::size_t b = s.find_first_not_of(" \t\n");
    std::size_t e = s.find_last_not_of(" \t\n");
    // Text that is empty or all blanks has to leave here, because substr throws when its start is
    // npos.
    if (b == std::string::npos) return std::numeric_limits<double>::quiet_NaN();
    s = s.substr(b, e - b + 1);
    std::string lower;
    for (char c : s) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "inf" || lower == "+inf") return std::numeric_limits<double>::infinity();
    if (lower == "-inf") return -std::numeric_limits<double>::infinity();
    if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // The first test catches text where strtod found no number, the second catches leftovers: for
    // "12x" end stops at the x, so the result is NaN and not 12. Blanks at the end were cut above,
    // so "12 " still gives 12.
    if (end == s.c_str() || *end != 0) return std::numeric_limits<double>::quiet_NaN();
    return v;
}

Results fnConvertTo(const std::string& fn, vxClassID cls, Args& args) {
    checkArgs(fn, args, 1, 1);
    // Members of an enumeration derived from an integer class convert as their values.
    if (vxArray values = classes::enumerationValues(args[0]); !values.isNull()) args[0] = values;
    const vxArray& a = args[0];
    // Strings convert to double only; for the other target classes they fall through to the class
    // check below and fail. The result keeps the input's dimensions, with NaN for missing strings
    // and for texts that are not numbers.
    if (a.classID() == vxSTRING_CLASS && cls == vxDOUBLE_CLASS) {
        vxArray r = vxArray::numeric(vxDOUBLE_CLASS, a.dims());
        for (vxSize k = 0; k < a.numel(); ++k) {
            const auto& s = a.data().strings()[k];
            storeElement(r, k, s ? parseNumber(*s) : std::numeric_limits<double>::quiet_NaN());
        }
        return {r};
    }
    if (!(a.isNumeric() || a.classID() == vxLOGICAL_CLASS || a.classID() == vxCHAR_CLASS))
        fail(fn, "InvalidConversion", "cannot convert " + a.className() + " to " + classNameOf(cls) + ".");
    // This comes before the logical and sparse checks, so a value already of the target class
    // passes through as it is, including a sparse one.
    if (a.classID() == cls) return {a};
    if (cls == vxLOGICAL_CLASS) {
        // NaN has no truth value, so both parts of each element are checked before converting. The
        // full copy lets k run over every position of a sparse input. A complex input containing
        // NaN reports the NaN error, since that check runs first.
        vxArray f = sparseToFull(a);
        for (vxSize k = 0; k < f.numel(); ++k)
            if (std::isnan(realAt(f, k)) || std::isnan(imagAt(f, k)))
                fail(fn, "NaNConversion", "NaN cannot be converted to logical.");
        if (a.isComplex()) fail(fn, "ComplexConversion", "complex values cannot be converted to logical.");
    }
    // Of the target classes, only double and logical accept a sparse input, so for example int8 of
    // a sparse array is an error and is not silently made full.
    if (a.isSparse() && cls != vxDOUBLE_CLASS && cls != vxLOGICAL_CLASS)
        fail(fn, "SparseConversion", "a sparse array cannot be converted to " + std::string(classNameOf(cls)) + ".");
    return {ops::convert(a, cls)};
}

// Turns a value of any supported class into a string array. Cells call it again for each element,
// and fn is passed along so that errors carry the name of the function the user called.
vxArray toStringArray(const std::string& fn, const vxArray& a) {
    switch (a.classID()) {
    case vxSTRING_CLASS: return a;
    case vxCHAR_CLASS: {
        if (a.dims().size() > 2) fail(fn, "NDInput", "N-D char arrays cannot be converted to strings.");
        // Zero rows are treated like one row, so an empty char gives one string and not an empty
        // string array.
        if (a.rows() <= 1) return vxArray::stringScalar(utextOf(a));
        std::vector<std::u16string> rows = charRows(a);
        vxArray s = vxArray::stringArray({rows.size(), 1});
        // An m-row matrix gives an m-by-1 string array. The blanks that pad the shorter rows are
        // kept, unlike in cellstr.
        for (std::size_t r = 0; r < rows.size(); ++r) s.mut().mutStrings()[r] = rows[r];
        return s;
    }
    case vxCELL_CLASS: {
        vxArray s = vxArray::stringArray(a.dims());
        for (vxSize k = 0; k < a.numel(); ++k) {
            const vxArray& e = a.cellAt(k);
            if (e.isNull()) fail(fn, "InvalidCellElement", "an empty cell element cannot be converted to a string.");
            vxArray one = toStringArray(fn, e);
            // Each element has to fill exactly one place of the result. A number or a single row
            // of text does so, but a two-row char matrix converts to two strings and is rejected
            // here.
            if (one.numel() != 1) fail(fn, "InvalidCellElement", "every cell element must hold one text or number.");
            s.mut().mutStrings()[k] = one.data().strings()[0];
        }
        return s;
    }
    case vxLOGICAL_CLASS: {
        vxArray f = sparseToFull(a);
        vxArray s = vxArray::stringArray(f.dims());
        for (vxSize k = 0; k < f.numel(); ++k) s.mut().mutStrings()[k] = realAt(f, k) != 0 ? u"true" : u"false";
        return s;
    }
    default:
        if (a.isNumeric()) {
            vxArray f = sparseToFull(a);
            vxArray s = vxArray::stringArray(f.dims());
            for (vxSize k = 0; k < f.numel(); ++k) {
                std::string t;
                // The 64-bit classes are written from their integer values, because a double holds
                // whole numbers exactly only up to 2^53: 9007199254740993 would come out as
                // 9007199254740992.
                if (f.classID() == vxINT64_CLASS) t = std::to_string(int64At(f, k));
                else if (f.classID() == vxUINT64_CLASS) t = std::to_string(uint64At(f, k));
                else t = shortNumberText(realAt(f, k));
                if (f.isComplex()) {
                    double im = imagAt(f, k);
                    // The sign is written apart from the magnitude, so the text never holds "+-".
                    // A negative zero also counts as negative here and is found with signbit,
                    // since it compares equal to zero.
                    t += (im < 0 || (im == 0 && std::signbit(im)) ? "-" : "+") + shortNumberText(std::fabs(im)) + "i";
                }
                s.mut().mutStrings()[k] = utf8_to_ustring(t);
            }
            return s;
        }
        fail(fn, "InvalidInput", "cannot convert " + a.className() + " to string.");
    }
}

Results fnString(CallContext&, Args& args) {
    checkArgs("string", args, 0, 1);
    if (args.empty()) return {vxArray::stringScalar(u"")};
    return {toStringArray("string", args[0])};
}

// Converts char values and cells made up of single-row texts; everything else is handed back
// untouched, so callers can pass arguments of any class through it.
vxArray charsToStrings(const vxArray& a) {
    if (a.classID() == vxCHAR_CLASS) {
        if (a.dims().size() == 2 && a.rows() <= 1) return vxArray::stringScalar(utextOf(a));
        return toStringArray("convertCharsToStrings", a);
    }
    if (a.classID() == vxCELL_CLASS) {
        for (vxSize k = 0; k < a.numel(); ++k) {
            const vxArray& e = a.cellAt(k);
            // All elements are checked before any is converted: one number, unset element or
            // multi-row char among them returns the whole cell unchanged and not partly converted.
            if (e.isNull() || e.classID() != vxCHAR_CLASS || e.dims().size() > 2 || e.rows() > 1) return a;
        }
        vxArray s = vxArray::stringArray(a.dims());
        for (vxSize k = 0; k < a.numel(); ++k) s.mut().mutStrings()[k] = utextOf(a.cellAt(k));
        return s;
    }
    return a;
}

vxArray stringsToChars(const vxArray& a) {
    if (a.classID() != vxSTRING_CLASS) return a;
    auto one = [](const std::optional<std::u16string>& s) {
        // A char array has no missing value, so a missing string becomes a 0-by-0 char.
        return s ? vxArray::charRow(*s) : vxArray::chars({0, 0});
    };
    // Exactly one string gives a plain char row. Any other count, zero included, gives a cell with
    // the same dimensions.
    if (a.numel() == 1) return one(a.data().strings()[0]);
    vxArray c = vxArray::cell(a.dims());
    for (vxSize k = 0; k < a.numel(); ++k) c.setCell(k, one(a.data().strings()[k]));
    return c;
}

Results fnEach(const std::string& fn, CallContext& ctx, Args& args, vxArray (*convert)(const vxArray&)) {
    checkArgs(fn, args, 1, 100000);
    // Each input yields one output, so two inputs can serve at most two outputs. Checking this
    // first reports the mistake before any conversion is done.
    if (ctx.nargout > static_cast<int>(args.size())) fail(fn, "TooManyOutputs", "too many output arguments.");
    Results out;
    for (const vxArray& a : args) out.push_back(convert(a));
    return out;
}

Results fnCellstr(CallContext&, Args& args) {
    checkArgs("cellstr", args, 1, 1);
    const vxArray& a = args[0];
    if (a.classID() == vxCELL_CLASS) {
        if (!isCellOfTexts(a)) fail("cellstr", "InvalidInput", "every cell element must be a character vector.");
        return {a};
    }
    if (a.classID() == vxSTRING_CLASS) {
        vxArray c = vxArray::cell(a.dims());
        for (vxSize k = 0; k < a.numel(); ++k) {
            if (!a.data().strings()[k]) fail("cellstr", "MissingString", "a missing string cannot be converted.");
            c.setCell(k, vxArray::charRow(*a.data().strings()[k]));
        }
        return {c};
    }
    if (a.classID() == vxCHAR_CLASS) {
        if (a.dims().size() > 2) fail("cellstr", "NDInput", "the char array must be two-dimensional.");
        std::vector<std::u16string> rows = charRows(a);
        // A char array without rows still gives one element, a cell holding a 0-by-0 char, and not
        // an empty cell.
        if (rows.empty()) {
            vxArray c = vxArray::cell({1, 1});
            c.setCell(0, vxArray::chars({0, 0}));
            return {c};
        }
        vxArray c = vxArray::cell({rows.size(), 1});
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Works on a copy whose trailing blanks and null characters are removed, which takes
            // off the padding of a char matrix: rows "ab " and "abc" give "ab" and "abc". Leading
            // blanks stay, and the string branch above trims nothing.
            std::u16string t = rows[r];
            while (!t.empty() && (t.back() == u' ' || t.back() == u'\0')) t.pop_back();
            c.setCell(r, vxArray::charRow(t));
        }
        return {c};
    }
    fail("cellstr", "InvalidInput", "the input must be a char array, a string array or a cell array of texts.");
}

Results fnTypecast(CallContext&, Args& args) {
    checkArgs("typecast", args, 2, 2);
    const vxArray& a = args[0];
    std::string name = requireText("typecast", args[1], "The class name");
    vxClassID to = classIdFromName(name);
    if (!isNumericClass(to)) fail("typecast", "InvalidClass", "'" + name + "' is not a numeric class.");
    if (!a.isNumeric() || a.isComplex() || a.isSparse())
        fail("typecast", "InvalidInput", "the input must be a full, real numeric array.");
    // The result is one run of elements, so matrices are refused. Empty inputs are let through
    // even when neither dimension is 1, such as 0-by-0.
    if (a.dims().size() > 2 || (a.rows() != 1 && a.cols() != 1 && a.numel() != 0))
        fail("typecast", "NotVector", "the input must be a scalar or a vector.");
    std::size_t bytes = a.data().bytes.size();
    std::size_t es = classElementSize(to);
    // Bytes are never dropped or filled in: three int8 values cannot become uint16, because 3 % 2
    // leaves one byte over.
    if (bytes % es != 0)
        fail("typecast", "SizeMismatch", "the input's " + std::to_string(bytes) + " bytes do not make whole " + name + " elements.");
    vxSize n = bytes / es;
    bool column = a.cols() == 1 && a.rows() != 1;
    // The direction of the input is kept: an 8-by-1 uint8 column read as int32 gives 2-by-1, and a
    // 1-by-2 uint32 row read as uint8 gives 1-by-8. When there are no bytes the row count is
    // carried over, so 0-by-0 stays 0-by-0.
    vxArray r = vxArray::numeric(to, column ? std::vector<vxSize>{n, 1} : std::vector<vxSize>{n == 0 ? a.rows() : 1, n});
    // The bit patterns are copied as they are, in the machine's own byte order, with no numeric
    // conversion.
    if (bytes) std::memcpy(r.mut().bytes.data(), a.data().bytes.data(), bytes);
    return {r};
}

}  // namespace

void registerConversion(Runtime& rt) {
    define(rt, "char", fnChar);
    static const std::pair<const char*, vxClassID> classes[] = {
        {"double", vxDOUBLE_CLASS}, {"single", vxSINGLE_CLASS}, {"int8", vxINT8_CLASS},     {"uint8", vxUINT8_CLASS},
        {"int16", vxINT16_CLASS},   {"uint16", vxUINT16_CLASS}, {"int32", vxINT32_CLASS},   {"uint32", vxUINT32_CLASS},
        {"int64", vxINT64_CLASS},   {"uint64", vxUINT64_CLASS}, {"logical", vxLOGICAL_CLASS}};
    for (const auto& [name, cls] : classes) {
        // The lambda outlives the loop and so needs its own copies of the name and class. They go
        // through plain locals because a lambda cannot capture structured bindings before C++20.
        std::string fn = name;
        vxClassID c = cls;
        define(rt, fn, [fn, c](CallContext&, Args& a) { return fnConvertTo(fn, c, a); });
    }
    define(rt, "newline", [](CallContext&, Args& a) -> Results {
        checkArgs("newline", a, 0, 0);
        return {vxArray::charRow(u"\n")};
    });
    define(rt, "string", fnString);
    define(rt, "cellstr", fnCellstr);
    define(rt, "convertCharsToStrings",
           [](CallContext& ctx, Args& a) { return fnEach("convertCharsToStrings", ctx, a, charsToStrings); }, kAnyOutputs);
    define(rt, "convertStringsToChars",
           [](CallContext& ctx, Args& a) { return fnEach("convertStringsToChars", ctx, a, stringsToChars); }, kAnyOutputs);
    define(rt, "typecast", fnTypecast);
}

}  // namespace kalvex::builtins
