// The one rule for names of variables, fields, properties and captured values.
#include "refhost/core/Names.hpp"

#include <array>

namespace kalvex {

namespace {

constexpr std::array<std::string_view, 20> kReservedWords = {
    "break", "case",     "catch",  "classdef", "continue",  "else",       "elseif", "end",  "for",    "function",
    "global", "if", "otherwise", "parfor", "persistent", "return", "spmd", "switch", "try", "while"};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

bool isReservedWord(std::string_view word) {
    for (std::string_view w : kReservedWords)
        if (w == word) return true;
    return false;
}

std::string invalidNameReason(std::string_view name) {
    if (name.empty()) return "it is empty";
    if (!isLetter(name[0])) return "it does not begin with a letter";
    for (char c : name)
        if (!isNameChar(c)) return "it holds characters other than letters, digits and underscores";
    if (name.size() > kMaxNameLength)
        return "it is longer than " + std::to_string(kMaxNameLength) + " characters";
    if (isReservedWord(name)) return "it is a keyword";
    return "";
}

bool isValidName(std::string_view name) { return invalidNameReason(name).empty(); }

}  // namespace kalvex
