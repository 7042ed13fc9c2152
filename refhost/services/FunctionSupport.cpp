#include "refhost/services/FunctionSupport.hpp"

#include "host/messages.hpp"
#include "refhost/services/PathUtil.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kalvex::services {

void fail(const std::string& fn, const std::string& reason, const std::string& text) {
    throw HostUserError("KALVEX:" + fn + ":" + reason, fn + ": " + text);
}

void checkInputs(const std::string& fn, const Args& args, std::size_t minCount, std::size_t maxCount) {
    if (args.size() < minCount) fail(fn, "notEnoughInputs", "not enough input arguments (at least " + std::to_string(minCount) + " needed).");
    if (args.size() > maxCount)
        fail(fn, "tooManyInputs", "too many input arguments (at most " + std::to_string(maxCount) + " allowed).");
}

void checkOutputs(const std::string& fn, const CallContext& ctx, int maxCount) {
    if (ctx.nargout > maxCount)
        fail(fn, "tooManyOutputs", "too many output arguments (at most " + std::to_string(maxCount) + " returned).");
}

bool isStringScalar(const vxArray& a) {
    return !a.isNull() && a.classID() == vxSTRING_CLASS && a.isScalar() && a.data().strings[0].has_value();
}

bool isText(const vxArray& a) {
    if (a.isNull()) return false;
    if (isStringScalar(a)) return true;
    if (a.classID() != vxCHAR_CLASS) return false;
    const auto& d = a.dims();
    return d.size() == 2 && (d[0] == 1 || (d[0] == 0 && d[1] == 0));
}

std::string textOf(const vxArray& a) {
    if (!isText(a)) return "";
    // File names are path bytes: a byte of a name that is not valid UTF-8 comes back as itself.
    if (a.classID() == vxSTRING_CLASS) return pathBytes(*a.data().strings[0]);
    return pathBytes(std::u16string_view(a.elements<char16_t>(), a.numel()));
}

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
    if (n.size() >= 2 && n[0] == '.' && n[1] == '\\') n = n.substr(2);
    return expandPath(n);
}

bool hasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

bool wildcardMatch(const std::string& pattern, const std::string& name) {
    // Iterative matching with backtracking to the last star.
    std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> expandWildcard(const std::string& resolved) {
    std::vector<std::string> out;
    auto slash = resolved.find_last_of('/');
    std::string folder = slash == 0 ? std::string("/") : resolved.substr(0, slash);
    std::string pattern = resolved.substr(slash + 1);
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string entry = it->path().filename().string();
        if (wildcardMatch(pattern, entry)) out.push_back(folder == "/" ? "/" + entry : folder + "/" + entry);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kalvex::services
