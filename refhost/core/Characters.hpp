// Characters beyond ASCII: how many terminal columns a text takes and the case of letters. Both
// follow the C library's character tables for UTF-8 (the locale C.UTF-8, which every glibc system
// has built in), whatever locale the process runs in; without such a locale, every character
// takes one column and only ASCII letters change case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvex {

// The columns a terminal gives the UTF-8 text: two for a wide character (CJK, most emoji), none
// for a combining mark, one for any other character (control characters and bytes that are not
// UTF-8 included).
std::size_t displayColumns(std::string_view utf8);

// The text with every letter in upper or lower case, character by character (a character whose
// case form is a different number of UTF-16 units, or several characters, stays as it is:
// upper('ß') is 'ß').
std::u16string upperText(std::u16string_view text);
std::u16string lowerText(std::u16string_view text);

}  // namespace kalvex
