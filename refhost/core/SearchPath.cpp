// The search path: its folders and the lookup of "<name>.k" along it.
#include "refhost/core/SearchPath.hpp"

#include "refhost/core/FileStamp.hpp"
#include "refhost/core/Names.hpp"
#include "refhost/core/Runtime.hpp"

#include <unistd.h>

namespace kalvex {

namespace {
// Keeps one ordered list of folders for the whole process and resolves a dotted name to the first
// existing file along it. Both adding functions keep each folder in the list at most once,
// compared as exact text. findFile builds the relative path once, then tries it under the current
// folder, the running file's folder and the list in turn.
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

void addSearchFolderFirst(const std::string& folder) {
    // Taking out the old entry first keeps the list free of duplicates: with a, b, c, putting c
    // first gives c, a, b.
    removeSearchFolder(folder);
    folders().insert(folders().begin(), folder);
}

bool removeSearchFolder(const std::string& folder) {
    auto& f = folders();
    for (auto it = f.begin(); it != f.end(); ++it)
        if (*it == folder) {
            f.erase(it);
            return true;
        }
    return false;
}

std::vector<std::string> searchFolders() { return folders(); }

std::string folderOfRunningFile() { return Runtime::instance().folderOfRunningFile(); }

namespace {
// "a.b.Name" as the relative path "+a/+b/Name.k"; "" when a part is not a valid name.
std::string relativePathOf(const std::string& name) {
    std::string rel;
    std::size_t q = 0;
    while (true) {
        std::size_t dot = name.find('.', q);
        std::string part = name.substr(q, dot == std::string::npos ? std::string::npos : dot - q);
        if (!isValidName(part)) return "";
        if (dot == std::string::npos) return rel + part + ".k";
        rel += "+" + part + "/";
        q = dot + 1;
    }
}
}  // namespace

std::string findFile(const std::string& name) {
    std::string rel = relativePathOf(name);
    if (rel.empty()) return "";
    std::vector<std::string> dirs;
    char buf[4096];
    // When getcwd fails, the current folder is left out and the search goes on with the others.
    if (::getcwd(buf, sizeof buf)) dirs.emplace_back(buf);
    std::string running = folderOfRunningFile();
    if (!running.empty()) dirs.push_back(running);
    for (const auto& f : folders()) dirs.push_back(f);
    for (const auto& d : dirs) {
        // With folder "/w" and name "pkg.Name" this is "/w/+pkg/Name.k".
        std::string p = d + "/" + rel;
        if (stampOfFile(p).exists()) return p;
    }
    return "";
}

}  // namespace kalvex
