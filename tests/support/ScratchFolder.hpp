// A fresh folder of a test's own under the temporary folder, and its removal.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

// Makes a new, uniquely named folder "<prefix>-XXXXXX" in the temporary folder.
inline std::string makeScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder " + pattern);
    return pattern;
}

// Removes the folder and everything in it, also when a test took its write permission away.
inline void removeScratchFolder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(folder, ec);
}

}  // namespace testsupport
