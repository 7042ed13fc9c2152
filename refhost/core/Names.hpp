// What the host language accepts as a name: of a variable, a struct field, a property or a
// captured value. Every part of the reference host that takes a name from outside (the
// interpreter, struct building functions, the array interface, KVD-files) checks it here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvex {

// The longest name the host accepts.
inline constexpr std::size_t kMaxNameLength = 63;

// The words the language reserves (what iskeyword answers true for).
bool isReservedWord(std::string_view word);

// A letter, then letters, digits and underscores; at most kMaxNameLength characters; not a
// reserved word.
bool isValidName(std::string_view name);

// Why a name is not valid ("it is empty", "it is a keyword", ...); "" for a valid name.
std::string invalidNameReason(std::string_view name);

}  // namespace kalvex
