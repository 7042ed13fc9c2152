// Path helpers shared by the reference host's services (POSIX paths, "/" as separator).
#pragma once

#include <string>
#include <string_view>

namespace kalvex {

std::string homeFolder();     // $HOME, or "/" when it is not set
std::string currentFolder();  // the process's current folder
// An absolute path with repeated slashes, "." and ".." resolved lexically; no trailing slash
// except for the root itself.
std::string normalizeAbsolute(const std::string& path);
// The full path of a file name: relative names from the current folder, "~" and "~/..." from
// $HOME, then normalised as above.
std::string expandPath(const std::string& name);

}  // namespace kalvex

namespace kalvex {

// Paths as texts and as the platform's bytes, without loss: a byte that is not part of valid
// UTF-8 becomes the lone surrogate U+DC00 + byte in the text, and such a surrogate becomes the
// byte again. Every other text converts as UTF-8.
std::string pathBytes(std::u16string_view text);
std::u16string pathText(std::string_view bytes);

}  // namespace kalvex
