// The helpers of the file and session functions: their argument checks, results, and the
// resolution of file names and wildcards.
#include "refhost/services/FunctionSupport.hpp"

#include "host/messages.hpp"
#include "refhost/core/PathNames.hpp"
#include "refhost/core/Utf.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kalvex::services {

void checkInputs(const std::string& fn, const Args& args, std::size_t minCount, std::size_t maxCount) {
    if (args.size() < minCount) fail(fn, "notEnoughInputs", "not enough input arguments (at least " + std::to_string(minCount) + " needed).");
    if (args.size() > maxCount)
        fail(fn, "tooManyInputs", "too many input arguments (at most " + std::to_string(maxCount) + " allowed).");
}

// nargout is the number of outputs the caller asked for: deleteFiles passes 0 here, so even one
// requested output is an error, while movefile passes 3.
void checkOutputs(const std::string& fn, const CallContext& ctx, int maxCount) {
    if (ctx.nargout > maxCount)
        fail(fn, "tooManyOutputs", "too many output arguments (at most " + std::to_string(maxCount) + " returned).");
}

std::string textOf(const vxArray& a) {
    // File names are path bytes: a byte of a name that is not valid UTF-8 comes back as itself.
    return isText(a) ? pathBytes(utextOf(a)) : std::string();
}

// Callers run their count check first, so that a required argument is known to be there before
// args.at reads it; position 1 reads args.at(0).
std::string requireText(const std::string& fn, const Args& args, std::size_t position) {
    const vxArray& a = args.at(position - 1);
    if (!isText(a))
        fail(fn, "invalidInput", "argument " + std::to_string(position) +
                                     " must be a character vector or a string scalar, but it is " +
                                     (a.isNull() ? std::string("absent") : "of class " + a.className()) + ".");
    return textOf(a);
}

vxArray charResult(const std::string& utf8) {
    if (utf8.empty()) return vxArray::charRowUtf8(utf8);
    return vxArray::charRow(pathText(utf8));
}

vxArray stringResult(const std::string& utf8) { return vxArray::stringScalar(pathText(utf8)); }

std::string resolvePath(const std::string& name) {
    std::string n = name;
    // The size test also admits a bare ".\", which leaves an empty name for expandPath.
    if (n.size() >= 2 && n[0] == '.' && n[1] == '\\') n = n.substr(2);
    return expandPath(n);
}

// Only the last part is a pattern. The folder is opened literally, so a * in a folder name selects
// nothing unless a folder really has that name.
std::vector<std::string> expandWildcard(const std::string& resolved) {
    std::vector<std::string> out;
    std::string folder = folderOf(resolved);
    std::string pattern = fileNameOf(resolved);
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // A folder that cannot be opened looks like one without matches: deleteFiles then warns
    // FileNotFound and movefile reports noMatchingFiles.
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        // An error in mid-listing ends the loop but keeps the matches found so far.
        if (ec) break;
        std::string entry = it->path().filename().string();
        // The root already ends in a slash: entry "a" must give "/a", not "//a".
        if (wildcardMatch(pattern, entry)) out.push_back(folder == "/" ? "/" + entry : folder + "/" + entry);
    }
    // Directory order is unspecified. The paths share one folder prefix, so sorting them sorts by
    // name, byte by byte.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kalvex::services
