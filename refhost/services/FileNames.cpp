// File-name expansion and file opening.
#include "host/services.hpp"
#include "host/vxarray.hpp"
#include "refhost/services/PathUtil.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kalvex {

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

std::u16string ioExpandFileName(const std::u16string& name) {
    return kalvex::pathText(kalvex::expandPath(kalvex::pathBytes(name)));
}

std::FILE* ioFopenErrorChk(const std::u16string& path, const char* mode) {
    if (path.empty() || !mode) return nullptr;
    return std::fopen(kalvex::pathBytes(path).c_str(), mode);
}
