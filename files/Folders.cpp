// Open folders and the places of paths in them.
#include "files/Folders.hpp"

#include "files/PathBytes.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace SaveVars::files {

Folders::~Folders() {
    for (const auto& [path, fd] : open_) ::close(fd);
}

// Folders are compared as text, so two spellings of one folder are opened separately, and locate
// finds only the spelling given here.
void Folders::add(const std::string& folder) {
    for (const auto& [path, fd] : open_)
        if (path == folder) return;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) open_.emplace_back(folder, fd);
}

void Folders::adopt(const std::string& folder, int fd) {
    // Ownership of fd passes in every case: for a folder already held, the new descriptor is
    // closed at once and the earlier one stays in use.
    for (const auto& [path, open] : open_)
        if (path == folder) {
            ::close(fd);
            return;
        }
    open_.emplace_back(folder, fd);
}

Folders::Place Folders::locate(const std::string& path) const {
    const std::string folder = folderOf(path);
    for (const auto& [open, fd] : open_)
        if (open == folder) return {fd, nameOf(path)};
    return {AT_FDCWD, path};
}

}  // namespace SaveVars::files
