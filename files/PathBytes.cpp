// Lossless conversion between the host's UTF-16 path texts and the platform's path bytes.
#include "files/PathBytes.hpp"

namespace SaveVars::files {

namespace {

// Each branch puts the high bits in the lead byte and six bits in each later one: U+00E9 becomes
// C3 A9. Surrogates are not checked for here, so pathBytes sorts them out first.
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
        len = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, c = b & 0x07, min = 0x10000;
    } else {
        // Continuation bytes land here, as do C0 and C1, which could only begin overlong forms,
        // and F5 upwards, which would exceed U+10FFFF.
        return 0;
    }
    // This must come before the loop, which reads up to s[i + len - 1].
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // The minimum catches overlong forms that the lead byte lets through: E0 80 AF decodes to
    // 0x2F, below 0x800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string pathBytes(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // Pairs are tested first, because a low half in DC80..DCFF would otherwise be taken for a
        // raw byte. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            // This undoes the escape made by pathText: DCE9 becomes the single byte E9, bypassing
            // the encoder.
            out += static_cast<char>(c - 0xDC00);  // a byte that is not UTF-8
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Any other lone surrogate has no byte form, so it becomes U+FFFD and does not convert
            // back.
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string pathText(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t c = 0;
        const std::size_t len = validSequence(bytes, i, c);
        if (len == 0) {
            // ASCII is always valid, so the byte is at least 0x80 and the unit falls in
            // DC80..DCFF, the range pathBytes turns back. Only one byte is consumed, so decoding
            // resumes right after it: 61 FF 62 gives 0061 DCFF 0062.
            out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        i += len;
        if (c >= 0x10000) {
            // The 20 bits left are split in two tens: U+1F600 leaves 0xF600, giving D83D and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string folderOf(const std::string& path) {
    // A bare name yields "." so that joinPath(folderOf(p), x) stays relative; an empty folder
    // would make joinPath return /x.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    // A path ending in a slash has an empty name: /a/b/ splits into /a/b and nothing.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    // The root already ends in a slash, so "/" and x give /x, not //x.
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace SaveVars::files
