// Paths as texts and as the platform's bytes. The other path rules (parts of a path, home and
// current folder, expansion) are in refhost/core/PathNames.hpp.
#pragma once

#include <string>
#include <string_view>

namespace kalvex {

// Paths as texts and as the platform's bytes, without loss: a byte that is not part of valid
// UTF-8 becomes the lone surrogate U+DC00 + byte in the text, and such a surrogate becomes the
// byte again. Every other text converts as UTF-8.
std::string pathBytes(std::u16string_view text);
std::u16string pathText(std::string_view bytes);

}  // namespace kalvex
