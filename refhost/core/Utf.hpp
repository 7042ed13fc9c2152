// Conversion between UTF-8 (the host's byte strings) and UTF-16 (the elements of char arrays
// and strings). Nothing is lost silently: what has no form in the other encoding becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace kalvex {

// A lone surrogate becomes U+FFFD.
std::string utf8Of(std::u16string_view text);
// Bytes that do not form a UTF-8 sequence become U+FFFD, one for each bad lead byte.
std::u16string utf16Of(std::string_view utf8);

}  // namespace kalvex
