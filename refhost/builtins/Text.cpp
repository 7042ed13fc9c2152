// Text functions: strcmp, strcmpi, upper, lower, strrep, strtrim, strsplit, strjoin, num2str,
// sprintf and fprintf, and the formatting engine they share with error and warning.
#include "refhost/builtins/Text.hpp"

#include "refhost/builtins/Builtins.hpp"
#include "refhost/core/Characters.hpp"
#include "refhost/core/Output.hpp"

#include "host/vxarray.hpp"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <functional>
#include <cstring>
#include <limits>
#include <optional>

namespace kalvex::builtins {

// ---- number texts -----------------------------------------------------------------------------

namespace {

// Formats numbers and texts and compares, replaces, splits and joins texts. formatText is the
// centre: it resolves the escapes, parses the format into Specs, flattens the arguments into Items
// and pairs the two, starting the format again while items remain. sprintf, fprintf and num2str
// with a format go through it, while plain num2str picks its digits itself and lays the results
// out in columns. The functions that change texts mostly hand a small function to mapTexts, which
// applies it to char, string and cell arrays alike. Texts are handled as UTF-16 units and
// formatted output is built as UTF-8.
std::string specialText(double v) {
    if (std::isnan(v)) return "NaN";
    // The callers pass only values that are not finite, so after NaN just the two infinities are
    // left.
    return v > 0 ? "Inf" : "-Inf";
}

// fmt must hold one conversion for a double. The buffer is ample: the largest double printed with
// %.0f has 309 digits, and floatText asks for at most 100 significant ones.
std::string printfText(const char* fmt, double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// Significant digits num2str uses for a number of the given magnitude.
int defaultDigits(double maxAbs) {
    // Takes the digits before the decimal point, at least one, plus four. 3.14159 has a rounded-up
    // logarithm of 1, so it gets 5 digits and shows as 3.1416; 123.456 gets 7. Zero is kept away
    // from log10, and the result stops at 17, enough to tell any two doubles apart.
    double l = maxAbs > 0 ? std::ceil(std::log10(maxAbs)) : 0;
    int d = static_cast<int>(std::max(l, 1.0)) + 4;
    return std::min(d, 17);
}

// v must be whole, or %.0f would round it.
std::string integerText(double v) {
    if (v == 0) return "0";  // also -0
    return printfText("%.0f", v);
}

std::string floatText(double v, int digits) {
    if (!std::isfinite(v)) return specialText(v);
    char fmt[16];
    // The doubled percent sign leaves one behind: 5 digits give "%.5g", which also drops trailing
    // zeros.
    std::snprintf(fmt, sizeof fmt, "%%.%dg", digits);
    return printfText(fmt, v);
}

}  // namespace

std::string shortNumberText(double v) {
    if (!std::isfinite(v)) return specialText(v);
    // Larger whole numbers go to floatText, where %g may switch to an exponent: 1e20 shows as
    // 1e+20, not as 21 digits.
    if (isIntegerValued(v) && std::fabs(v) < 1e15) return integerText(v);
    return floatText(v, defaultDigits(std::fabs(v)));
}

// ---- the format engine ------------------------------------------------------------------------

namespace {

// One value for a conversion to take. A char array is a single item with its whole text, while a
// numeric array gives one item per element.
struct Item {
    bool isText = false;
    // For 64-bit integers this may be rounded; i64 or u64 then holds the exact value.
    double value = 0;
    int exact = 0;  // 1: int64 value in i64, 2: uint64 value in u64
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    std::u16string text;
};

// One piece of a parsed format, either a literal text or a conversion. The width and precision
// stay as markers when '*' asks for an argument, since the items are known only during formatting.
struct Spec {
    std::string literal;  // literal text when conv is 0
    char conv = 0;
    std::string flags;
    int width = -1;       // -1 none, -2 from an argument
    int precision = -1;   // -1 none, -2 from an argument
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// unit must fit 16 bits, which the callers see to: four hex digits, three octal digits or a value
// held to 65535.
void appendUnit(std::string& out, unsigned unit) {
    char16_t u = static_cast<char16_t>(unit);
    out += ustring_to_utf8(std::u16string_view(&u, 1));
}

// Escapes of a format text (\n \t \\ \r \a \b \f \v \xHH \NNN); other backslashes are kept.
std::string processEscapes(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 >= s.size()) {
            out += c;
            continue;
        }
        char n = s[++i];
        switch (n) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        // Reads up to four hex digits, enough for one UTF-16 unit: \x41 gives A. Without a digit
        // the two characters stay as they are.
        case 'x': {
            unsigned v = 0;
            std::size_t j = i + 1;
            while (j < s.size() && hexDigit(s[j]) >= 0 && j < i + 5) v = v * 16 + static_cast<unsigned>(hexDigit(s[j++]));
            if (j == i + 1) {
                out += "\\x";
            } else {
                appendUnit(out, v);
                // j stands just past the digits, and the loop's own increment moves there.
                i = j - 1;
            }
            break;
        }
        default:
            // Reads up to three octal digits, the first being n itself, so j starts at i. \101
            // gives 65, the letter A.
            if (n >= '0' && n <= '7') {
                unsigned v = 0;
                std::size_t j = i;
                while (j < s.size() && j < i + 3 && s[j] >= '0' && s[j] <= '7') v = v * 8 + static_cast<unsigned>(s[j++] - '0');
                appendUnit(out, v);
                i = j - 1;
            } else {
                out += '\\';
                out += n;
            }
        }
    }
    return out;
}

// Literal text gathers in lit until a conversion or the end flushes it, which keeps the pieces in
// order. "a=%5.2f!" becomes the literal "a=", an f conversion with width 5 and precision 2, and
// the literal "!".
std::vector<Spec> parseFormat(const std::string& fn, const std::string& f) {
    std::vector<Spec> specs;
    std::string lit;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            lit += f[i];
            continue;
        }
        // A doubled percent sign is plain text and takes no item.
        if (i + 1 < f.size() && f[i + 1] == '%') {
            lit += '%';
            ++i;
            continue;
        }
        Spec s;
        // Flags are read greedily before the width, so in %08d the 0 is a flag and the width is 8.
        std::size_t j = i + 1;
        while (j < f.size() && std::strchr("-+ 0#", f[j])) s.flags += f[j++];
        if (j < f.size() && f[j] == '*') {
            s.width = -2;
            ++j;
        } else if (j < f.size() && std::isdigit(static_cast<unsigned char>(f[j]))) {
            // The limit of 100000 is applied after each digit, so a long run of digits can't
            // overflow the int.
            s.width = 0;
            while (j < f.size() && std::isdigit(static_cast<unsigned char>(f[j]))) s.width = std::min(s.width * 10 + (f[j++] - '0'), 100000);
        }
        if (j < f.size() && f[j] == '.') {
            ++j;
            if (j < f.size() && f[j] == '*') {
                s.precision = -2;
                ++j;
            } else {
                // A dot without digits means precision 0, as in C.
                s.precision = 0;
                while (j < f.size() && std::isdigit(static_cast<unsigned char>(f[j])))
                    s.precision = std::min(s.precision * 10 + (f[j++] - '0'), 100000);
            }
        }
        // Length modifiers are accepted and ignored.
        while (j < f.size() && std::strchr("lhtLqjz", f[j])) ++j;
        if (j >= f.size() || !std::strchr("diuoxXfFeEgGcs", f[j])) {
            // Not a conversion: the text stays as it is (the host prints such formats literally).
            (void)fn;
            lit += f.substr(i, j - i);
            // The character that ended the attempt is read again, since it may start a conversion:
            // "%5%d" gives the literal "%5" and then a %d.
            i = j - 1;
            continue;
        }
        s.conv = f[j];
        if (!lit.empty()) {
            specs.push_back(Spec{lit, 0, "", -1, -1});
            lit.clear();
        }
        specs.push_back(s);
        i = j;
    }
    if (!lit.empty()) specs.push_back(Spec{lit, 0, "", -1, -1});
    return specs;
}

// Appends the argument's values in storage order, that is column by column. A null or empty
// numeric array adds nothing, so its conversion takes the next argument's value.
void collectItems(const std::string& fn, const vxArray& a0, std::vector<Item>& items) {
    if (a0.isNull()) return;
    // Made full so that the zeros a sparse array doesn't store count as items too.
    vxArray a = sparseToFull(a0);
    switch (a.classID()) {
    case vxCHAR_CLASS: {
        Item it;
        it.isText = true;
        // All characters form one text, column by column for a matrix. An empty char array still
        // adds an item with an empty text.
        it.text = std::u16string(a.elements<char16_t>(), a.numel());
        items.push_back(std::move(it));
        return;
    }
    case vxSTRING_CLASS:
        for (const auto& s : a.data().strings()) {
            Item it;
            it.isText = true;
            it.text = s ? *s : u"<missing>";
            items.push_back(std::move(it));
        }
        return;
    default:
        if (!isNumberLike(a)) fail(fn, "InvalidArgument", "arguments of class " + a.className() + " cannot be formatted.");
        for (vxSize k = 0; k < a.numel(); ++k) {
            Item it;
            it.value = realAt(a, k);
            if (a.classID() == vxINT64_CLASS) {
                it.exact = 1;
                it.i64 = int64At(a, k);
            } else if (a.classID() == vxUINT64_CLASS) {
                it.exact = 2;
                it.u64 = uint64At(a, k);
            }
            items.push_back(it);
        }
    }
}

// Assembles a C format, leaving out a negative width or precision: flags "-", width 8, precision
// 3, "ll" and 'd' give "%-8.3lld". The conversion is a parameter because formatNumber may replace
// the one in s.
std::string cFormat(const Spec& s, int width, int precision, const char* length, char conv) {
    std::string f = "%" + s.flags;
    if (width >= 0) f += std::to_string(width);
    if (precision >= 0) f += "." + std::to_string(precision);
    f += length;
    f += conv;
    return f;
}

// units is the length in UTF-16 units, not in UTF-8 bytes, so a letter of two bytes still takes
// one place. Blanks are the only filling; the 0 flag has no effect here.
std::string pad(const std::string& text, std::size_t units, const Spec& s, int width) {
    if (width < 0 || units >= static_cast<std::size_t>(width)) return text;
    std::string fill(static_cast<std::size_t>(width) - units, ' ');
    return s.flags.find('-') != std::string::npos ? text + fill : fill + text;
}

template <class T> std::string cPrint(const std::string& fmt, T v) {
    // The first call only measures, because a width or precision of up to 100000 fits no fixed
    // buffer. The second writes the text with its terminator, which the resize then drops. The
    // type of v must match fmt: long long types for "ll", double for e, f and g.
    int n = std::snprintf(nullptr, 0, fmt.c_str(), v);
    if (n < 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt.c_str(), v);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string formatNumber(const Spec& s, int width, int precision, const Item& it) {
    char conv = s.conv;
    double v = it.value;
    if (conv == 'c') {
        std::string t;
        // Held to the range of one unit before the cast, which would be undefined outside it.
        // Negative values and NaN give 0.
        appendUnit(t, static_cast<unsigned>(std::max(0.0, std::min(v, 65535.0))));
        return pad(t, 1, s, width);
    }
    if (conv == 's') {
        // A whole number from 0 to 65535 is taken as a character code, so 65 with %s gives A. Of
        // the rest, fractions use %e with its default precision (0.5 gives 5.000000e-01), and
        // others, such as -3, go on as %d.
        if (it.exact == 0 && isIntegerValued(v) && v >= 0 && v < 65536) {
            std::string t;
            appendUnit(t, static_cast<unsigned>(v));
            return pad(t, 1, s, width);
        }
        if (it.exact == 0 && !isIntegerValued(v) && std::isfinite(v)) conv = 'e';
        else conv = 'd';
        if (conv == 'e') precision = -1;
    }
    bool integerConv = conv == 'd' || conv == 'i' || conv == 'u' || conv == 'x' || conv == 'X' || conv == 'o';
    if (integerConv) {
        // Prints from i64, as the double in v may have lost low digits. %u becomes %d so that a
        // negative number keeps its sign instead of wrapping to a huge one.
        if (it.exact == 1) {
            bool neg = it.i64 < 0;
            if (neg && (conv == 'x' || conv == 'X' || conv == 'o')) return cPrint(cFormat(s, width, -1, "", 'e'), v);
            char c = (conv == 'u') ? 'd' : conv == 'i' ? 'd' : conv;
            return cPrint(cFormat(s, width, precision, "ll", c), static_cast<long long>(it.i64));
        }
        if (it.exact == 2) {
            // Values above the largest signed 64-bit number would print as negative with %d, so %d
            // and %i become %u.
            char c = (conv == 'd' || conv == 'i') ? 'u' : conv;
            return cPrint(cFormat(s, width, precision, "ll", c), static_cast<unsigned long long>(it.u64));
        }
        // The infinities and NaN have no integer form and are padded as text. NaN fails v > 0, so
        // the + flag marks only Inf.
        if (!std::isfinite(v)) {
            std::string t = specialText(v);
            if (v > 0 && s.flags.find('+') != std::string::npos) t = "+" + t;
            return pad(t, t.size(), s, width);
        }
        bool whole = isIntegerValued(v);
        bool unsignedConv = conv == 'x' || conv == 'X' || conv == 'o';
        if (!whole || (unsignedConv && v < 0)) return cPrint(cFormat(s, width, precision, "", 'e'), v);
        // The bound lies just under 2^63, about 9.223e18, so the casts below stay in range. A
        // larger whole number is printed with %.0f instead: 1e20 gives 1 followed by 20 zeros.
        // Negative values for %x and %o have already left through %e.
        if (std::fabs(v) < 9.2e18) {
            if (unsignedConv)
                return cPrint(cFormat(s, width, precision, "ll", conv), static_cast<unsigned long long>(v));
            return cPrint(cFormat(s, width, precision, "ll", 'd'), static_cast<long long>(v));
        }
        return cPrint(cFormat(s, width, 0, "", 'f'), v);
    }
    // f e g (and upper-case forms)
    double x = it.exact == 1 ? static_cast<double>(it.i64) : it.exact == 2 ? static_cast<double>(it.u64) : v;
    // C would write these as inf and nan, so they take the same texts as in the integer
    // conversions.
    if (!std::isfinite(x)) {
        std::string t = specialText(x);
        if (x > 0 && s.flags.find('+') != std::string::npos) t = "+" + t;
        return pad(t, t.size(), s, width);
    }
    return cPrint(cFormat(s, width, precision, "", conv), x);
}

// The precision cuts the text before the width pads it: "abcd" with %5.2s gives three blanks and
// "ab".
std::string formatTextItem(const Spec& s, int width, int precision, const std::u16string& text) {
    std::u16string t = text;
    if (precision >= 0 && static_cast<std::size_t>(precision) < t.size()) t.resize(static_cast<std::size_t>(precision));
    return pad(ustring_to_utf8(t), t.size(), s, width);
}

}  // namespace

std::string formatText(const std::string& fn, const std::string& format, const Args& args, std::size_t firstArg) {
    // Escapes are resolved before parsing, so a percent sign written as \45 starts a conversion
    // like a plain one.
    std::vector<Spec> specs = parseFormat(fn, processEscapes(format));
    std::vector<Item> items;
    for (std::size_t i = firstArg; i < args.size(); ++i) collectItems(fn, args[i], items);
    bool anyConversion = std::any_of(specs.begin(), specs.end(), [](const Spec& s) { return s.conv != 0; });
    std::string out;
    // Without items the literals are printed once and the conversions leave nothing: "a%db" gives
    // "ab". Without conversions the arguments go unused, as no pass over the format could take
    // them.
    if (!anyConversion || items.empty()) {
        for (const Spec& s : specs)
            if (s.conv == 0) out += s.literal;
        return out;
    }
    // Shared by the loop and takeNumber: everything before next has been used.
    std::size_t next = 0;
    // Takes the next item as a number for '*' or a numeric conversion; a text item met there is
    // spread into its characters.
    auto takeNumber = [&](Item& dest) -> bool {
        // %d with 'AB' turns the item into 65 and 66, and the repeated format prints 6566. It is a
        // loop because an empty text leaves no characters and the item after it may be text again.
        // next stays put, as the characters take the place of the text.
        while (next < items.size() && items[next].isText) {
            std::u16string t = items[next].text;
            std::vector<Item> chars;
            for (char16_t c : t) {
                Item it;
                it.value = c;
                chars.push_back(it);
            }
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(next));
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(next), chars.begin(), chars.end());
        }
        if (next >= items.size()) return false;
        dest = items[next++];
        return true;
    };
    // The format starts again while items remain: "%d," with [1 2 3] gives "1,2,3,".
    while (true) {
        std::size_t before = next;
        for (const Spec& s : specs) {
            if (s.conv == 0) {
                out += s.literal;
                continue;
            }
            // Output ends at the first conversion without an item, after the literals before it:
            // "%d and %d" with 1 gives "1 and ".
            if (next >= items.size()) return out;
            int width = s.width, precision = s.precision;
            Item tmp;
            // Items are taken in the order width, precision, value. Both numbers are held between
            // 0 and 100000, which also keeps the casts to int in range.
            if (width == -2) {
                if (!takeNumber(tmp)) return out;
                width = static_cast<int>(std::max(0.0, std::min(tmp.value, 100000.0)));
            }
            if (precision == -2) {
                if (!takeNumber(tmp)) return out;
                precision = static_cast<int>(std::max(0.0, std::min(tmp.value, 100000.0)));
            }
            // The width or precision may have used up the last item.
            if (next >= items.size()) return out;
            // Only %s takes a text whole; for other conversions takeNumber spreads it into
            // character codes.
            if (s.conv == 's' && items[next].isText) {
                out += formatTextItem(s, width, precision, items[next++].text);
                continue;
            }
            Item it;
            if (!takeNumber(it)) return out;
            out += formatNumber(s, width, precision, it);
        }
        // A pass that took no item would repeat without end, so it stops the loop too.
        if (next >= items.size() || next == before) break;
    }
    return out;
}

// ---- num2str ----------------------------------------------------------------------------------

namespace {

// A char array is rectangular, so shorter rows are filled with blanks on the right. Storage runs
// by column: rows "ab" and "c" are stored as a, c, b, blank. Without rows, or with only empty
// ones, the result is 0-by-0.
vxArray rowsToChar(const std::vector<std::string>& rows8) {
    std::vector<std::u16string> rows;
    std::size_t width = 0;
    for (const auto& r : rows8) {
        rows.push_back(utf8_to_ustring(r));
        width = std::max(width, rows.back().size());
    }
    if (rows.empty() || width == 0) return vxArray::chars({0, 0});
    vxArray c = vxArray::chars({rows.size(), width});
    char16_t* p = c.mutableElements<char16_t>();
    vxSize m = rows.size();
    for (vxSize r = 0; r < m; ++r)
        for (vxSize k = 0; k < width; ++k) p[k * m + r] = k < rows[r].size() ? rows[r][k] : u' ';
    return c;
}

// Lays out element texts in columns of a common width, two spaces apart, and removes the
// leading blanks all rows share.
vxArray layoutColumns(const vxArray& a, const std::vector<std::string>& texts) {
    // texts holds one entry per element, in the array's column order.
    vxSize m = a.rows(), n = a.cols();
    std::size_t w = 0;
    for (const auto& t : texts) w = std::max(w, t.size());
    std::vector<std::string> rows(m);
    for (vxSize r = 0; r < m; ++r)
        for (vxSize c = 0; c < n; ++c) {
            const std::string& t = texts[c * m + r];
            // Each text is right-aligned in w + 2 places. For 1 and 20, w is 2 and the row is "
            // 1  20"; removing the three leading blanks gives "1  20".
            rows[r] += std::string(w + 2 - t.size(), ' ') + t;
        }
    std::size_t common = std::string::npos;
    // The smallest indent is taken from each row, which keeps the columns aligned: 5 above 10
    // gives " 5" and "10". With no rows it stays npos and is set to 0 below.
    for (const auto& r : rows) common = std::min(common, r.find_first_not_of(' '));
    if (common == std::string::npos) common = 0;
    for (auto& r : rows) r = r.substr(common);
    return rowsToChar(rows);
}

}  // namespace

// Works in two passes: the first finds the largest magnitude and whether all values are whole, the
// second writes the texts. All elements share one digit count, set by the largest. A char array
// comes back unchanged.
vxArray num2strValue(const vxArray& a0) {
    vxArray a = sparseToFull(a0);
    if (a.classID() == vxCHAR_CLASS) return a;
    if (!isNumberLike(a)) fail("num2str", "InvalidInput", "the input must be numeric, logical or char, not " + a.className() + ".");
    if (a.numel() == 0) return vxArray::chars({0, 0});
    // layoutColumns knows only rows and columns, so an array with more dimensions first takes the
    // shape rows() by cols().
    if (a.dims().size() > 2) {
        vxArray b = a;
        b.mut().dims = {a.rows(), a.cols()};
        a = b;
    }
    vxSize n = a.numel();
    std::vector<std::string> texts(n);
    bool integerClass = isIntegerClass(a.classID()) || a.classID() == vxLOGICAL_CLASS;
    double maxAbs = 0;
    bool allWhole = true;
    for (vxSize k = 0; k < n; ++k) {
        double v = realAt(a, k);
        // Inf and NaN are left out: an infinity has no digit count, and [1 Inf] should still print
        // as whole numbers.
        if (std::isfinite(v)) maxAbs = std::max(maxAbs, std::fabs(v));
        if (std::isfinite(v) && !isIntegerValued(v)) allWhole = false;
        if (a.isComplex()) {
            double im = imagAt(a, k);
            if (std::isfinite(im)) maxAbs = std::max(maxAbs, std::fabs(im));
            if (std::isfinite(im) && !isIntegerValued(im)) allWhole = false;
        }
    }
    int digits = defaultDigits(maxAbs);
    auto one = [&](double v) -> std::string {
        if (!std::isfinite(v)) return specialText(v);
        if (integerClass || allWhole) return integerText(v);
        return floatText(v, digits);
    };
    for (vxSize k = 0; k < n; ++k) {
        // The 64-bit classes are written from their exact integers, not through a double.
        if (a.classID() == vxINT64_CLASS) texts[k] = std::to_string(int64At(a, k));
        else if (a.classID() == vxUINT64_CLASS) texts[k] = std::to_string(uint64At(a, k));
        else texts[k] = one(realAt(a, k));
        if (a.isComplex()) {
            double im = imagAt(a, k);
            std::string t = one(std::fabs(im));
            // The sign comes from the sign bit and the digits from the absolute value, so 3-4i
            // doesn't turn into 3+-4i.
            texts[k] += (std::signbit(im) ? "-" : "+") + t + "i";
        }
    }
    return layoutColumns(a, texts);
}

namespace {

// A text as second argument is a format, any other value a number of significant digits. Without
// one the digits follow from the values.
Results fnNum2str(CallContext&, Args& args) {
    checkArgs("num2str", args, 1, 2);
    if (args.size() == 1) return {num2strValue(args[0])};
    vxArray a = sparseToFull(args[0]);
    if (!isNumberLike(a)) fail("num2str", "InvalidInput", "the input must be numeric, logical or char.");
    if (isText(args[1])) {
        // A format: applied to each row.
        std::string fmt = textOf(args[1]);
        std::vector<std::string> rows;
        vxSize m = a.rows(), n = a.cols();
        for (vxSize r = 0; r < m; ++r) {
            // Gathers row r from column storage and formats it alone, so the format starts afresh
            // for each row: [1 2; 3 4] with "%d," gives the rows "1,2," and "3,4,".
            vxArray rowValues = vxArray::numeric(vxDOUBLE_CLASS, {1, n});
            for (vxSize c = 0; c < n; ++c) storeElement(rowValues, c, realAt(a, c * m + r));
            rows.push_back(formatText("num2str", fmt, {rowValues}, 0));
        }
        return {rowsToChar(rows)};
    }
    double p = requireScalar("num2str", args[1], "The precision");
    if (!isIntegerValued(p) || p < 1) fail("num2str", "InvalidPrecision", "the precision must be a positive integer.");
    // The limit keeps the cast in range and the text within printfText's buffer.
    int digits = static_cast<int>(std::min(p, 100.0));
    vxSize n = a.numel();
    if (a.dims().size() > 2) a.mut().dims = {a.rows(), a.cols()};
    std::vector<std::string> texts(n);
    for (vxSize k = 0; k < n; ++k) {
        double v = realAt(a, k);
        // Integer classes ignore the precision; for the others pi with 3 digits gives 3.14.
        texts[k] = isIntegerClass(a.classID()) ? integerText(v) : floatText(v, digits);
        if (a.isComplex()) {
            double im = imagAt(a, k);
            texts[k] += (std::signbit(im) ? "-" : "+") + floatText(std::fabs(im), digits) + "i";
        }
    }
    if (n == 0) return {vxArray::chars({0, 0})};
    return {layoutColumns(a, texts)};
}

// ---- sprintf, fprintf -------------------------------------------------------------------------

Results fnSprintf(CallContext&, Args& args) {
    checkArgs("sprintf", args, 1, 100000);
    std::string fmt = requireText("sprintf", args[0], "The format");
    std::string out = formatText("sprintf", fmt, args, 1);
    // The result has the class of the format: a string format gives a string, a char format a char
    // array.
    if (args[0].classID() == vxSTRING_CLASS) return {vxArray::stringScalar(utf8_to_ustring(out))};
    return {charResult(out)};
}

Results fnFprintf(CallContext& ctx, Args& args) {
    checkArgs("fprintf", args, 1, 100000);
    std::size_t formatAt = 0;
    std::FILE* stream = nullptr;  // null: the console's output writer
    // A leading number is the file identifier and moves the format one place on. The class test
    // keeps a char format from being read as one.
    if (isNumberLike(args[0]) && args[0].classID() != vxCHAR_CLASS) {
        double fid = requireScalar("fprintf", args[0], "The file identifier");
        if (fid == 1) stream = nullptr;
        else if (fid == 2) stream = stderr;
        else fail("fprintf", "InvalidFileId", "the file identifier must be 1 (standard output) or 2 (standard error).");
        if (args.size() < 2) fail("fprintf", "NotEnoughInputs", "the format is missing.");
        formatAt = 1;
    }
    std::string fmt = requireText("fprintf", args[formatAt], "The format");
    std::string out = formatText("fprintf", fmt, args, formatAt + 1);
    if (stream) {
        // Written by length, so a null character inside the text doesn't end the output.
        std::fwrite(out.data(), 1, out.size(), stream);
        std::fflush(stream);
    } else {
        writeOutput(out);
    }
    // The count is in UTF-8 bytes, not characters, and is returned only when an output is asked
    // for.
    if (ctx.nargout > 0) return {vxArray::scalar(static_cast<double>(out.size()))};
    return {};
}

// ---- comparisons and changes of texts ---------------------------------------------------------

// One side of strcmp: a single value (char array or string scalar) or an array of values.
struct TextSide {
    // Set for a cell array, even of one element, and for a string array whose element count isn't
    // 1; such a side can give the result its shape.
    bool array = false;
    std::vector<vxSize> dims{1, 1};
    // nullopt: not text; a char array's dimensions count, so they are kept alongside the text.
    std::vector<std::optional<std::pair<std::vector<vxSize>, std::u16string>>> items;
};

// Brings both kinds of argument to one form, so strcmpGeneric needs no cases by class. A single
// value gives exactly one item.
TextSide textSide(const vxArray& a) {
    TextSide s;
    auto charItem = [](const vxArray& c) -> std::optional<std::pair<std::vector<vxSize>, std::u16string>> {
        std::vector<vxSize> d = c.dims();
        // All empty char arrays count as 0-by-0, whatever their shape.
        if (c.numel() == 0) d = {0, 0};
        return std::make_pair(d, std::u16string(c.elements<char16_t>(), c.numel()));
    };
    if (a.classID() == vxCELL_CLASS || (a.classID() == vxSTRING_CLASS && a.numel() != 1)) {
        s.array = true;
        s.dims = a.dims();
        for (vxSize k = 0; k < a.numel(); ++k) {
            if (a.classID() == vxSTRING_CLASS) {
                const auto& t = a.data().strings()[k];
                // A string gets the dimensions of a row of its length, so "abc" and 'abc' both
                // have 1-by-3.
                if (t) s.items.emplace_back(std::make_pair(std::vector<vxSize>{1, t->size()}, *t));
                else s.items.emplace_back();
                continue;
            }
            const vxArray& e = a.cellAt(k);
            if (!e.isNull() && e.classID() == vxCHAR_CLASS) s.items.push_back(charItem(e));
            else if (!e.isNull() && e.classID() == vxSTRING_CLASS && e.numel() == 1 && e.data().strings()[0])
                s.items.emplace_back(std::make_pair(std::vector<vxSize>{1, e.data().strings()[0]->size()}, *e.data().strings()[0]));
            else s.items.emplace_back();
        }
        return s;
    }
    if (a.classID() == vxCHAR_CLASS) s.items.push_back(charItem(a));
    else if (a.classID() == vxSTRING_CLASS && a.data().strings()[0])
        s.items.emplace_back(std::make_pair(std::vector<vxSize>{1, a.data().strings()[0]->size()}, *a.data().strings()[0]));
    else s.items.emplace_back();
    return s;
}

Results strcmpGeneric(const std::string& fn, Args& args, bool ignoreCase) {
    checkArgs(fn, args, 2, 2);
    TextSide x = textSide(args[0]), y = textSide(args[1]);
    auto same = [ignoreCase](const auto& p, const auto& q) {
        // What isn't text equals nothing, not even another value that isn't text.
        if (!p || !q) return false;
        const auto& [dp, tp] = *p;
        const auto& [dq, tq] = *q;
        if (tp.size() != tq.size()) return false;
        // A column of the letters a and b stores the same units as 'ab', but its first dimension
        // is 2, so the two differ.
        if (dp != dq && !(tp.empty() && tq.empty())) {
            // Rows of text compare equal whatever the orientation only for 1xN and string values.
            if (!(dp.size() == 2 && dq.size() == 2 && dp[0] <= 1 && dq[0] <= 1)) return false;
        }
        return ignoreCase ? lowerText(tp) == lowerText(tq) : tp == tq;
    };
    if (!x.array && !y.array) return {vxArray::logicalScalar(same(x.items[0], y.items[0]))};
    if (x.array && y.array && x.items.size() != 1 && y.items.size() != 1 && x.dims != y.dims)
        fail(fn, "SizeMismatch", "the cell or string arrays must have the same size, or one of them one element.");
    // Chooses the side that shapes the result. A one-element array gives way to another array but
    // not to a single value: a 1-by-1 cell against a 2-by-3 cell gives 2-by-3.
    const TextSide& big = (x.array && (x.items.size() != 1 || !y.array)) ? x : y;
    vxArray r = vxArray::logical(big.dims);
    for (vxSize k = 0; k < big.items.size(); ++k) {
        // A side with one item is compared with every item of the other. An empty array gives an
        // empty result, as the loop doesn't run.
        const auto& p = x.items.size() == 1 ? x.items[0] : x.items[k];
        const auto& q = y.items.size() == 1 ? y.items[0] : y.items[k];
        r.mut().bytes[k] = same(p, q) ? 1 : 0;
    }
    return {r};
}

// Applies f to every text of a char array, string array or cell array of texts.
vxArray mapTexts(const std::string& fn, const vxArray& a, const std::function<std::u16string(const std::u16string&)>& f,
                 bool keepShape) {
    if (a.classID() == vxCHAR_CLASS) {
        // Here f gets all characters of the array at once and must return equally many, because
        // the result is copied over the same storage. That is how a char matrix keeps its shape.
        if (keepShape) {
            std::u16string t(a.elements<char16_t>(), a.numel());
            std::u16string u = f(t);
            vxArray r = a;
            if (!u.empty()) std::memcpy(r.mut().bytes.data(), u.data(), u.size() * 2);
            return r;
        }
        // The length may change here, so the input must be a single text and the result is built
        // anew.
        if (!isText(a)) fail(fn, "NotText", "the input must be a character vector.");
        return charResult16(f(utextOf(a)));
    }
    if (a.classID() == vxSTRING_CLASS) {
        vxArray r = a;
        // Missing strings stay missing; f never sees them.
        for (auto& s : r.mut().mutStrings())
            if (s) s = f(*s);
        return r;
    }
    if (a.classID() == vxCELL_CLASS) {
        vxArray r = a;
        for (vxSize k = 0; k < a.numel(); ++k) {
            const vxArray& e = a.cellAt(k);
            // Only char and string elements are allowed, so the recursion goes one level deep and
            // a nested cell is an error.
            if (e.isNull() || (e.classID() != vxCHAR_CLASS && e.classID() != vxSTRING_CLASS))
                fail(fn, "NotText", "every cell element must be a text.");
            r.setCell(k, mapTexts(fn, e, f, keepShape));
        }
        return r;
    }
    fail(fn, "NotText", "the input must be a char array, a string array or a cell array of texts, not " + a.className() + ".");
}

Results fnCase(const std::string& fn, Args& args, bool upper) {
    checkArgs(fn, args, 1, 1);
    const vxArray& a = args[0];
    // Numbers and logical values have no case and come back unchanged.
    if (a.isNumeric() || a.classID() == vxLOGICAL_CLASS) return {a};
    return {mapTexts(fn, a, [upper](const std::u16string& s) { return upper ? upperText(s) : lowerText(s); }, true)};
}

Results fnStrrep(CallContext&, Args& args) {
    checkArgs("strrep", args, 3, 3);
    for (int i = 1; i < 3; ++i)
        if (!isText(args[i])) fail("strrep", "NotText", "the old and new texts must be character vectors or string scalars.");
    std::u16string from = utextOf(args[1]), to = utextOf(args[2]);
    // Every occurrence is replaced, overlapping ones included: strrep('2222', '22', '*') is '***'.
    auto replace = [&](const std::u16string& s) {
        // An empty text would match at every position, so it replaces nothing.
        if (from.empty() || s.size() < from.size()) return s;
        std::u16string out;
        std::size_t coveredUntil = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // The scan moves one unit at a time, even inside a match, which is how overlapping
            // matches are found. coveredUntil marks the end of the latest match, and units before
            // it are dropped. In '2222' matches start at 0, 1 and 2, and the last 2 is covered.
            if (s.compare(i, from.size(), from) == 0) {
                out += to;
                coveredUntil = i + from.size();
            } else if (i >= coveredUntil) {
                out += s[i];
            }
        }
        return out;
    };
    return {mapTexts("strrep", args[0], replace, false)};
}

// The null character counts as blank too.
bool isSpaceUnit(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0; }

Results fnStrtrim(CallContext&, Args& args) {
    checkArgs("strtrim", args, 1, 1);
    auto trim = [](const std::u16string& s) {
        // A text of blanks alone ends with b equal to e and gives an empty text. Blanks between
        // other characters stay.
        std::size_t b = 0, e = s.size();
        while (b < e && isSpaceUnit(s[b])) ++b;
        while (e > b && isSpaceUnit(s[e - 1])) --e;
        return s.substr(b, e - b);
    };
    return {mapTexts("strtrim", args[0], trim, false)};
}

// A single text gives a list of one. In a string array a missing element is an error, as there is
// no text to use for it.
std::vector<std::u16string> textList(const std::string& fn, const vxArray& a, const std::string& what) {
    std::vector<std::u16string> out;
    if (isText(a)) {
        out.push_back(utextOf(a));
        return out;
    }
    if (a.classID() == vxCELL_CLASS) {
        for (vxSize k = 0; k < a.numel(); ++k) {
            if (!isText(a.cellAt(k))) fail(fn, "NotText", what + " must be texts.");
            out.push_back(utextOf(a.cellAt(k)));
        }
        return out;
    }
    if (a.classID() == vxSTRING_CLASS) {
        for (const auto& s : a.data().strings()) {
            if (!s) fail(fn, "MissingString", what + " must not be missing.");
            out.push_back(*s);
        }
        return out;
    }
    fail(fn, "NotText", what + " must be a text or a cell array of texts.");
}

Results fnStrsplit(CallContext&, Args& args) {
    checkArgs("strsplit", args, 1, 4);
    if (!isText(args[0])) fail("strsplit", "NotText", "the input must be a character vector or a string scalar.");
    std::u16string s = utextOf(args[0]);
    std::vector<std::u16string> delims;
    bool collapse = true;
    std::size_t i = 1;
    // Only with an odd argument count can the second argument be the option's name, since its
    // value must follow. With two arguments the same word is taken as a delimiter.
    if (args.size() >= 2 && !(args.size() % 2 == 1 && isText(args[1]) && equalsIgnoreCase(textOf(args[1]), "CollapseDelimiters"))) {
        // Escapes work in delimiters, so the two characters \t mean a tab.
        for (auto& d : textList("strsplit", args[1], "The delimiters")) delims.push_back(utf8_to_ustring(processEscapes(ustring_to_utf8(d))));
        i = 2;
    }
    for (; i < args.size(); i += 2) {
        if (i + 1 >= args.size() || !isText(args[i]) || !equalsIgnoreCase(textOf(args[i]), "CollapseDelimiters"))
            fail("strsplit", "InvalidOption", "the only option is 'CollapseDelimiters' with a logical value.");
        collapse = truthOf(args[i + 1]);
    }
    if (delims.empty()) delims = {u" ", u"\f", u"\n", u"\r", u"\t", u"\v"};
    // Longest first, so that at one position ", " wins over ",": 'a, b' then gives 'a' and 'b',
    // not 'a' and ' b'.
    std::sort(delims.begin(), delims.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::vector<std::u16string> parts;
    std::u16string cur;
    bool lastWasDelim = false;
    for (std::size_t k = 0; k < s.size();) {
        std::size_t len = 0;
        for (const auto& d : delims)
            if (!d.empty() && s.compare(k, d.size(), d) == 0) {
                len = d.size();
                break;
            }
        if (len) {
            // With collapsing, a delimiter right after another closes no part: 'a,,b' gives 'a'
            // and 'b', and without it also an empty part between them. The flag starts false, so a
            // leading delimiter still gives an empty first part.
            if (!(collapse && lastWasDelim)) {
                parts.push_back(cur);
                cur.clear();
            }
            lastWasDelim = true;
            k += len;
        } else {
            cur += s[k++];
            lastWasDelim = false;
        }
    }
    // The last part is added even when empty, so an empty text gives one part and a trailing
    // delimiter an empty one at the end.
    parts.push_back(cur);
    bool asString = args[0].classID() == vxSTRING_CLASS;
    if (asString) {
        vxArray r = vxArray::stringArray({1, parts.size()});
        for (std::size_t k = 0; k < parts.size(); ++k) r.mut().mutStrings()[k] = parts[k];
        return {r};
    }
    // The parts follow the input's class: a string array above, here a cell of char rows with
    // empty parts as 1-by-0.
    vxArray r = vxArray::cell({1, parts.size()});
    for (std::size_t k = 0; k < parts.size(); ++k)
        r.setCell(k, parts[k].empty() ? vxArray::chars({1, 0}) : vxArray::charRow(parts[k]));
    return {r};
}

Results fnStrjoin(CallContext&, Args& args) {
    checkArgs("strjoin", args, 1, 2);
    std::vector<std::u16string> parts = textList("strjoin", args[0], "The texts to join");
    // textList accepts a lone char vector as a list of one, so it is turned away here; a string
    // scalar stays allowed.
    if (isText(args[0]) && args[0].classID() == vxCHAR_CLASS) fail("strjoin", "NotCell", "the texts must be in a cell array.");
    std::u16string delim = u" ";
    if (args.size() == 2) delim = utf8_to_ustring(processEscapes(requireText("strjoin", args[1], "The delimiter")));
    std::u16string out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        // The delimiter goes before each part but the first: 'a' and 'b' with ', ' give 'a, b',
        // and no parts give an empty text.
        if (k) out += delim;
        out += parts[k];
    }
    if (args[0].classID() == vxSTRING_CLASS) return {vxArray::stringScalar(out)};
    return {charResult16(out)};
}

}  // namespace

// strcmp and strcmpi, like upper and lower, share one function and differ in a flag; the name is
// passed along for the error messages.
void registerText(Runtime& rt) {
    define(rt, "num2str", fnNum2str);
    define(rt, "sprintf", fnSprintf);
    define(rt, "fprintf", fnFprintf);
    define(rt, "strcmp", [](CallContext&, Args& a) { return strcmpGeneric("strcmp", a, false); });
    define(rt, "strcmpi", [](CallContext&, Args& a) { return strcmpGeneric("strcmpi", a, true); });
    define(rt, "upper", [](CallContext&, Args& a) { return fnCase("upper", a, true); });
    define(rt, "lower", [](CallContext&, Args& a) { return fnCase("lower", a, false); });
    define(rt, "strrep", fnStrrep);
    define(rt, "strtrim", fnStrtrim);
    define(rt, "strsplit", fnStrsplit);
    define(rt, "strjoin", fnStrjoin);
}

}  // namespace kalvex::builtins
