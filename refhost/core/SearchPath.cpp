// The search path: its folders and the lookup of "<name>.k" along it.
#include "refhost/core/SearchPath.hpp"

#include "refhost/core/FileStamp.hpp"
#include "refhost/core/Names.hpp"
#include "refhost/core/Runtime.hpp"

#include <unistd.h>

namespace kalvex {

namespace {
std::vector<std::string>& folders() {
    static std::vector<std::string> f;
    return f;
}
}  // namespace

void addSearchFolder(const std::string& folder) {
    auto& f = folders();
    for (const auto& x : f)
        if (x == folder) return;
    f.push_back(folder);
}

std::vector<std::string> searchFolders() { return folders(); }

std::string folderOfRunningFile() { return Runtime::instance().folderOfRunningFile(); }

std::string findFile(const std::string& name) {
    if (!isValidName(name)) return "";
    std::vector<std::string> dirs;
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) dirs.emplace_back(buf);
    std::string running = folderOfRunningFile();
    if (!running.empty()) dirs.push_back(running);
    for (const auto& f : folders()) dirs.push_back(f);
    for (const auto& d : dirs) {
        std::string p = d + "/" + name + ".k";
        if (stampOfFile(p).exists()) return p;
    }
    return "";
}

}  // namespace kalvex
