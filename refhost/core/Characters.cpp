// Display columns and letter case from the C library's UTF-8 character tables.
#include "refhost/core/Characters.hpp"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

namespace kalvex {

namespace {

// The UTF-8 locale whose tables are used, made once; null when the system has none.
locale_t utf8Locale() {
    // A static local is initialised once even when threads race to it; the locale is never freed
    // because later calls keep using it.
    static const locale_t loc = [] {
        // The first name the system knows wins, and only the character-type category is loaded.
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (locale_t l = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
        return static_cast<locale_t>(nullptr);
    }();
    return loc;
}

// The code point of the UTF-8 sequence at s[i] and its length; a byte that starts no valid
// sequence is one character of its own.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 0xE2 >> 4 is 14, so three bytes. A stray
    // continuation byte such as 0x82 gives 0.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        length = 1;
        return 0xFFFD;
    }
    // Masks off the length bits. For E2 82 AC the lead leaves 0x2, and the loop adds six bits at a
    // time: 0x82, then 0x20AC.
    char32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 2) {
            // Advancing one byte lets the next call start at the byte that broke the sequence,
            // which may begin a valid character.
            length = 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    length = n;
    return cp;
}

// Runs `work` with the UTF-8 locale as this thread's locale (wcwidth has no form that takes one).
template <class F>
auto inUtf8Locale(locale_t loc, F&& work) {
    const locale_t previous = ::uselocale(loc);
    // The destructor puts the old locale back after work() has run, also when it throws.
    struct Restore {
        locale_t to;
        ~Restore() { ::uselocale(to); }
    } restore{previous};
    return work();
}

bool isSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

template <class Map>
std::u16string mapCase(std::u16string_view text, Map map, char16_t (*ascii)(char16_t)) {
    std::u16string out(text);
    const locale_t loc = utf8Locale();
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char16_t u = out[i];
        // Without a locale every unit takes the ASCII mapping, which leaves units outside its
        // letter range alone.
        if (u < 0x80 || !loc) {
            out[i] = ascii(u);
            continue;
        }
        if (!isSurrogate(u)) {
            const auto mapped = static_cast<char32_t>(map(static_cast<wint_t>(u), loc));
            // A result that needs two units is dropped, since the text is changed in place and
            // must keep its length.
            if (mapped <= 0xFFFF && !isSurrogate(static_cast<char16_t>(mapped))) out[i] = static_cast<char16_t>(mapped);
            continue;
        }
        if (u <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
            // Joins the surrogate pair: D801 DC28 gives 0x10000 + 0x400 + 0x28 = 0x10428. Its
            // capital 0x10400 is split back into D801 DC00.
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (out[i + 1] - 0xDC00);
            const auto mapped = static_cast<char32_t>(map(static_cast<wint_t>(cp), loc));
            if (mapped > 0xFFFF && mapped <= 0x10FFFF) {
                out[i] = static_cast<char16_t>(0xD800 + ((mapped - 0x10000) >> 10));
                out[i + 1] = static_cast<char16_t>(0xDC00 + ((mapped - 0x10000) & 0x3FF));
            }
            // Steps over the low half, which has been handled with its partner. A lone surrogate
            // stays as it is.
            ++i;
        }
    }
    return out;
}

char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }
char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

std::size_t displayColumns(std::string_view utf8) {
    const locale_t loc = utf8Locale();
    std::size_t columns = 0;
    bool ascii = true;
    for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii || !loc) {
        // Plain ASCII takes one column per byte, so it needs neither decoding nor a locale switch.
        if (ascii) return utf8.size();
        for (std::size_t i = 0, n = 0; i < utf8.size(); i += n, ++columns) decodeAt(utf8, i, n);
        return columns;
    }
    return inUtf8Locale(loc, [&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < utf8.size(); i += n) {
            const char32_t cp = decodeAt(utf8, i, n);
            const int w = ::wcwidth(static_cast<wchar_t>(cp));
            // wcwidth gives -1 for a character it cannot print; added as it is, that would shrink
            // the total.
            columns += w < 0 ? 1 : static_cast<std::size_t>(w);
        }
        return columns;
    });
}

std::u16string upperText(std::u16string_view text) { return mapCase(text, ::towupper_l, asciiUpper); }
std::u16string lowerText(std::u16string_view text) { return mapCase(text, ::towlower_l, asciiLower); }

}  // namespace kalvex
