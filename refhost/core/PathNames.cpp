// The path rules: file name and folder of a path, the home and current folders, expansion.
#include "refhost/core/PathNames.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kalvex {

std::string fileNameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) : std::string("/");
}

std::string currentFolder() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::current_path(ec);
    return ec ? std::string("/") : p.string();
}

// Resolves "." and ".." and repeated slashes without looking at the file system, so that a
// name that does not exist yet expands as well. ".." above the root stays at the root.
std::string normalizeAbsolute(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        std::size_t j = i;
        while (j < path.size() && path[j] != '/') ++j;
        if (j > i) {
            std::string part = path.substr(i, j - i);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (part != ".") {
                parts.push_back(std::move(part));
            }
        }
        i = j;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? std::string("/") : out;
}

std::string expandPath(const std::string& name) {
    std::string path;
    if (name == "~" || name.rfind("~/", 0) == 0)
        path = homeFolder() + "/" + name.substr(1);
    else if (!name.empty() && name[0] == '/')
        path = name;
    else
        path = currentFolder() + "/" + name;
    return normalizeAbsolute(path);
}

}  // namespace kalvex
