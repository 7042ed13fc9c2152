// Conversion between UTF-8 and UTF-16, for texts and, without loss, for paths.
#include "refhost/core/Utf.hpp"

namespace kalvex {

namespace {

// Converts between UTF-8 and UTF-16 by way of single code points. One encoder serves both utf8Of
// and pathBytes, with a flag that turns escaped surrogates back into raw bytes. pathText decodes
// through validSequence and escapes each byte it rejects. That strictness lets a path survive
// pathText followed by pathBytes: an overlong form accepted there would come back as a shorter,
// different sequence.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD, except that with escapedBytes the
// surrogates U+DC80..U+DCFF stand for the bytes 0x80..0xFF.
std::string encode(std::u16string_view s, bool escapedBytes) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // Pairs are tested before escaped bytes, because the low half of a pair may itself lie in
        // U+DC80..U+DCFF. D83D DC80 is U+1F480 and must give F0 9F 92 80, not a replacement
        // character and a raw byte 80.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (escapedBytes && c >= 0xDC80 && c <= 0xDCFF) {
            // Written directly, since appendUtf8 would encode the value as a character: DCE9 must
            // give the single byte E9, not C3 A9.
            out += static_cast<char>(c - 0xDC00);  // an escaped byte
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        appendUtf8(out, c);
    }
    return out;
}

// The length of the valid UTF-8 sequence at s[i] and its code point; 0 when it is not valid
// (overlong forms, encoded surrogates and code points above U+10FFFF are not).
std::size_t validSequence(std::string_view s, std::size_t i, char32_t& c) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    std::size_t len;
    char32_t min;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        // C0 and C1 are left out as lead bytes because they could only begin overlong forms of
        // ASCII.
        len = 2;
        c = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        c = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        c = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop so that byte(i + k) stays inside the view.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // The length alone does not prove the form valid: E0 80 AF decodes to 2F, below the minimum
    // 800, and F4 90 80 80 decodes to 110000, above the last code point.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string utf8Of(std::u16string_view s) { return encode(s, false); }

std::u16string utf16Of(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c;
        std::size_t len;
        if (b < 0x80) { c = b; len = 1; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; len = 2; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; len = 3; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; len = 4; }
        else { out += char16_t(0xFFFD); ++i; continue; }
        if (i + len > s.size()) { out += char16_t(0xFFFD); break; }
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (t & 0x3F);
        }
        // Only the lead byte is passed over, so the byte that broke the sequence is read afresh:
        // C3 41 gives U+FFFD and then "A".
        if (!ok) { out += char16_t(0xFFFD); ++i; continue; }
        i += len;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string pathBytes(std::u16string_view text) { return encode(text, true); }

std::u16string pathText(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t c = 0;
        const std::size_t len = validSequence(bytes, i, c);
        if (len == 0) {
            // A rejected byte is at least 0x80, as ASCII is accepted, so the result falls in the
            // range that encode turns back into bytes. E2 82 41 becomes DCE2 DC82 0041.
            out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        i += len;
        if (c >= 0x10000) {
            // validSequence caps c at 10FFFF, so 20 bits remain, ten for each surrogate: U+1F600
            // leaves F600 and gives D83D DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

}  // namespace kalvex
