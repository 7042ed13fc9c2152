// The language's rules for names: its keywords and what a valid name of a variable, a function
// or a file on the search path is.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kalvex {

// The keywords of the language, which can never be names.
inline constexpr std::array<std::string_view, 20> kKeywords = {
    "break",  "case",      "catch",  "classdef",   "continue", "else", "elseif", "end",    "for",    "function",
    "global", "if",        "otherwise", "parfor",  "persistent", "return", "spmd", "switch", "try", "while"};

// The longest valid name.
inline constexpr std::size_t kMaxNameLength = 63;

bool isKeyword(std::string_view word);

// A letter, then letters, digits and underscores; at most kMaxNameLength characters. The names
// of struct fields follow this rule.
bool isValidFieldName(std::string_view name);

// A valid field name that is not a keyword: the names of variables, functions and files on the
// search path.
bool isValidName(std::string_view name);

}  // namespace kalvex
