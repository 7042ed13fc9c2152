// The keyword test and the valid-name rule.
#include "refhost/core/Names.hpp"

#include "host/messages.hpp"

#include <cstdio>

namespace kalvex {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

bool isKeyword(std::string_view word) {
    for (auto k : kKeywords)
        if (word == k) return true;
    return false;
}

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

std::string shownName(std::string_view name) {
    std::string out = "'";
    for (std::size_t i = 0; i < name.size() && i < 64; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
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
