// The folders a commit works in, opened once: an entry of one of them is reached by its name
// against the folder's descriptor (openat, renameat, linkat, unlinkat, fstatat), so that a folder
// of the path swapped for a link after the save looked at it is never followed. A path outside
// them is reached by its path.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace SaveVars::files {

class Folders {
public:
    Folders() = default;
    ~Folders();
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    // Opens the folder (links in its path followed now, once); nothing when it is open already
    // or cannot be opened.
    void add(const std::string& folder);
    // Keeps an open descriptor of the folder (it closes it).
    void adopt(const std::string& folder, int fd);

    // Where an operation on `path` goes: the descriptor of its open folder and its last part, or
    // the current folder's stand-in and the path itself.
    struct Place {
        int folder;
        std::string name;
    };
    Place locate(const std::string& path) const;

private:
    std::vector<std::pair<std::string, int>> open_;
};

}  // namespace SaveVars::files
