// The keyword test and the valid-name rule.
#include "refhost/core/Names.hpp"

#include "host/messages.hpp"

#include <array>
#include <cstdint>
#include <cstdio>

namespace kalvex {

namespace {

// Plain ASCII ranges, so the answer does not depend on the locale and every byte of a multi-byte
// character is refused.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

namespace {

// For each length, the first letters of the keywords of that length: most names are told apart
// from every keyword by these alone (scripts check every statement's first name).
constexpr std::size_t kLongestKeyword = 16;
// Indexed by length, with bit 0 standing for 'a': "end", "for" and "try" set bits 4, 5 and 19 of
// entry 3. A keyword longer than kLongestKeyword would index past the array and stop the
// compilation.
constexpr std::array<std::uint32_t, kLongestKeyword + 1> kKeywordInitials = [] {
    std::array<std::uint32_t, kLongestKeyword + 1> initials{};
    for (auto k : kKeywords) initials[k.size()] |= 1u << (k[0] - 'a');
    return initials;
}();

}  // namespace

bool isKeyword(std::string_view word) {
    // The length and first-letter tests must come first: they keep the table index and the shift
    // count in range.
    if (word.size() > kLongestKeyword || word.empty() || word[0] < 'a' || word[0] > 'z' ||
        !(kKeywordInitials[word.size()] & (1u << (word[0] - 'a'))))
        return false;
    for (auto k : kKeywords)
        if (word == k) return true;
    return false;
}

// The first rule broken gives the reason; isValidName relies on "" being returned for valid names
// alone.
std::string invalidNameReason(std::string_view name) {
    if (name.empty()) return "it is empty";
    if (!isLetter(name[0])) return "it does not begin with a letter";
    for (char c : name)
        if (!isNameChar(c)) return "it holds characters other than letters, digits and underscores";
    if (name.size() > kMaxNameLength) return "it is longer than " + std::to_string(kMaxNameLength) + " characters";
    if (isKeyword(name)) return "it is a keyword";
    return "";
}

bool isValidName(std::string_view name) { return invalidNameReason(name).empty(); }

bool isValidFieldName(std::string_view name) { return isValidName(name); }

bool isValidClassName(std::string_view name) {
    // Checks one part per turn, so the length limit holds for each part, not the whole. "a..b" and
    // "a." fail because they leave an empty part.
    for (;;) {
        const std::size_t dot = name.find('.');
        if (!isValidName(name.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        name.remove_prefix(dot + 1);
    }
}

std::string shownName(std::string_view name) {
    std::string out = "'";
    for (std::size_t i = 0; i < name.size() && i < 64; ++i) {
        // Unsigned, since a negative char would be sign-extended and print as more than two hex
        // digits.
        const auto c = static_cast<unsigned char>(name[i]);
        // The backslash is escaped too (\x5C), so a name containing the literal text \x0A cannot
        // pass for an escaped newline.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out + (name.size() > 64 ? "...'" : "'");
}

void requireValidFieldName(std::string_view name) {
    const std::string why = invalidNameReason(name);
    if (!why.empty()) throw HostUserError("KALVEX:InvalidFieldName", "Invalid field name " + shownName(name) + ": " + why + ".");
}

}  // namespace kalvex
