// The keyword test and the valid-name rule.
#include "refhost/core/Names.hpp"

namespace kalvex {

bool isKeyword(std::string_view word) {
    for (auto k : kKeywords)
        if (word == k) return true;
    return false;
}

bool isValidFieldName(std::string_view s) {
    if (s.empty() || s.size() > kMaxNameLength) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(s[0])) return false;
    for (char c : s)
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    return true;
}

bool isValidName(std::string_view s) { return isValidFieldName(s) && !isKeyword(s); }

}  // namespace kalvex
