// The candidates of Tab completion.
#include "console/Completion.hpp"

#include "refhost/core/Runtime.hpp"
#include "refhost/core/SearchPath.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace kalvex::console {

namespace {

// The dot counts as part of a name, so a dotted name such as kalvex.io.saveVariablesToScript is
// completed as one word.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

bool isPathChar(char c) { return isNameChar(c) || c == '/' || c == '-' || c == '~' || c == '+'; }

// The word is a path when it holds a '/' or follows a quote.
bool isPathWord(const std::string& line, std::size_t start) {
    if (line.find('/', start) != std::string::npos) return true;
    return start > 0 && (line[start - 1] == '\'' || line[start - 1] == '"');
}

void addFolderEntries(const std::string& word, std::set<std::string>& out) {
    std::size_t slash = word.rfind('/');
    // The word splits at its last '/': "src/ma" lists folder "src" with prefix "src/" and stem
    // "ma", "/et" lists the root, and a word without '/' lists the current folder.
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : word.substr(0, slash));
    std::string prefix = slash == std::string::npos ? "" : word.substr(0, slash + 1);
    std::string stem = slash == std::string::npos ? word : word.substr(slash + 1);
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop just ends
    // and adds nothing.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Entries that start with a dot are offered only once part of a name has been typed.
        if (name.rfind(stem, 0) != 0 || (stem.empty() && name[0] == '.')) continue;
        bool dir = it->is_directory(ec);
        // The typed folder part is put back, so a candidate spans the same text as the word. The
        // final '/' lets the next completion go on inside that folder.
        out.insert(prefix + name + (dir ? "/" : ""));
    }
}

void addCodeFiles(const std::string& folder, const std::string& word, std::set<std::string>& out) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& p = it->path();
        if (p.extension() != ".k") continue;
        std::string name = p.stem().string();
        if (name.rfind(word, 0) == 0) out.insert(name);
    }
}

}  // namespace

std::size_t completionWordStart(const std::string& line) {
    std::size_t start = line.size();
    while (start > 0 && isPathChar(line[start - 1])) --start;
    // The first scan takes path characters too, some of which are operators in code. In "x=a-b" it
    // stops at "a-b", which has no '/' and no quote before it, so the second scan narrows the word
    // to "b".
    if (!isPathWord(line, start)) {
        start = line.size();
        while (start > 0 && isNameChar(line[start - 1])) --start;
    }
    return start;
}

std::vector<std::string> completionCandidates(const std::string& line) {
    std::size_t start = completionWordStart(line);
    std::string word = line.substr(start);
    std::set<std::string> out;
    // This repeats the choice made in completionWordStart: a narrowed word holds no '/' and has no
    // quote before it, so the answer is the same.
    if (isPathWord(line, start)) {
        addFolderEntries(word, out);
    } else {
        Runtime& rt = Runtime::instance();
        for (const auto& n : rt.base().names())
            if (n.rfind(word, 0) == 0) out.insert(n);
        for (const auto& n : rt.functionNames())
            if (n.rfind(word, 0) == 0 && n.find("internal") == std::string::npos) out.insert(n);
        if (word.find('.') == std::string::npos) {
            addCodeFiles(".", word, out);
            // The set merges a file seen in both the current folder and a search folder, or one
            // that shares its name with a variable or function.
            for (const auto& folder : searchFolders()) addCodeFiles(folder, word, out);
        }
    }
    return std::vector<std::string>(out.begin(), out.end());
}

std::string commonPrefix(const std::vector<std::string>& candidates) {
    if (candidates.empty()) return "";
    std::string prefix = candidates.front();
    // The prefix can only shrink: "plot" followed by "plus" cuts it to "pl". A single candidate is
    // returned whole.
    for (const auto& c : candidates) {
        std::size_t k = 0;
        while (k < prefix.size() && k < c.size() && prefix[k] == c[k]) ++k;
        prefix.resize(k);
    }
    return prefix;
}

}  // namespace kalvex::console
