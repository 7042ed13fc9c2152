// Paths as the platform's bytes. The host hands the library paths as UTF-16 texts in which a byte
// that is not part of valid UTF-8 stands as the lone surrogate U+DC00 + byte; the conversion here
// gives the same bytes back, so that every path the host names is reached without loss.
#pragma once

#include <string>
#include <string_view>

namespace SaveVars::files {

std::string pathBytes(std::u16string_view text);
std::u16string pathText(std::string_view bytes);

// The folder of a path ("." for a bare name, "/" for a name in the root), its last part, and a
// name joined to a folder.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace SaveVars::files
