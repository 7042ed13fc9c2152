// Conversion between UTF-8 (the host's byte strings) and UTF-16 (the elements of char arrays
// and strings). What has no form in the other encoding becomes U+FFFD; paths convert without loss.
#pragma once

#include <string>
#include <string_view>

namespace kalvex {

// A lone surrogate becomes U+FFFD.
std::string utf8Of(std::u16string_view text);
// Bytes that do not form a UTF-8 sequence become U+FFFD, one for each bad lead byte.
std::u16string utf16Of(std::string_view utf8);

// Paths as texts and as the platform's bytes, without loss: a byte that is not part of valid
// UTF-8 becomes the lone surrogate U+DC00 + byte in the text, and such a surrogate becomes the
// byte again. Every other text converts as above.
std::string pathBytes(std::u16string_view text);
std::u16string pathText(std::string_view bytes);

}  // namespace kalvex
