// The language's rule for names: its keywords and what a valid name of a variable, a struct
// field, a property, a captured value, a function or a file on the search path is. Every part of
// the host that takes a name from outside (the interpreter, struct building functions, the array
// interface, KVD-files) checks it here.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kalvex {

// The keywords of the language, which can never be names.
inline constexpr std::array<std::string_view, 20> kKeywords = {
    "break",  "case",      "catch",  "classdef",   "continue", "else", "elseif", "end",    "for",    "function",
    "global", "if",        "otherwise", "parfor",  "persistent", "return", "spmd", "switch", "try", "while"};

// The longest valid name.
inline constexpr std::size_t kMaxNameLength = 63;

bool isKeyword(std::string_view word);

// A letter, then letters, digits and underscores; at most kMaxNameLength characters; not a
// keyword: the names of variables, functions and files on the search path.
bool isValidName(std::string_view name);

// The same rule: a field (or property) name is written as code (s.name), so a keyword or any
// other text would be code of its own or not parse.
bool isValidFieldName(std::string_view name);

// A class name: valid names joined by dots ("Point", "shapes.Circle").
bool isValidClassName(std::string_view name);

// Why a name is not valid ("it is empty", "it is a keyword", ...), for error messages; "" for a
// valid name.
std::string invalidNameReason(std::string_view name);

// A name for a message, quoted: at most 64 characters shown, control and non-ASCII bytes as
// \xNN, so that a hostile name cannot garble the message or hide in it.
std::string shownName(std::string_view name);

// Raises HostUserError "KALVEX:InvalidFieldName" naming the field and saying why, unless the
// name is a valid field name: for every way a new field gets its name from a text (a dynamic
// field name, the array interface).
void requireValidFieldName(std::string_view name);

}  // namespace kalvex
