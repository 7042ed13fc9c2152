// Host functions about paths and folders: fileparts, fullfile, tempdir, pwd, cd, and addpath
// and rmpath for the search path.
#include "refhost/services/FileFunctions.hpp"
#include "refhost/services/FunctionSupport.hpp"
#include "refhost/services/Warnings.hpp"
#include "refhost/core/PathNames.hpp"
#include "refhost/core/SearchPath.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kalvex::services {

namespace {

struct PathParts {
    std::string folder, name, ext;
};

// POSIX rules: the folder is everything before the last "/" (the root stays "/"); the
// extension starts at the last "." of the rest, so ".profile" has no name and the extension
// ".profile", and "a.b.c" has the name "a.b".
PathParts splitPath(const std::string& s) {
    PathParts p;
    std::string rest = s;
    auto slash = s.find_last_of('/');
    if (slash != std::string::npos) {
        p.folder = slash == 0 ? std::string("/") : s.substr(0, slash);
        rest = s.substr(slash + 1);
    }
    auto dot = rest.find_last_of('.');
    if (dot == std::string::npos) {
        p.name = rest;
    } else {
        p.name = rest.substr(0, dot);
        p.ext = rest.substr(dot);
    }
    return p;
}

Results fileparts(CallContext& ctx, Args& args) {
    checkInputs("fileparts", args, 1, 1);
    checkOutputs("fileparts", ctx, 3);
    std::string s = requireText("fileparts", args, 1);
    bool asString = isStringScalar(args[0]);
    PathParts p = splitPath(s);
    auto make = [&](const std::string& t) { return asString ? stringResult(t) : charResult(t); };
    Results out{make(p.folder)};
    if (ctx.nargout >= 2) out.push_back(make(p.name));
    if (ctx.nargout >= 3) out.push_back(make(p.ext));
    return out;
}

// Joins the non-empty parts with "/", with one separator between parts, and folds repeated
// separators and "/./" inside the result.
Results fullfile(CallContext& ctx, Args& args) {
    if (args.empty()) fail("fullfile", "notEnoughInputs", "not enough input arguments (at least 1 needed).");
    checkOutputs("fullfile", ctx, 1);
    bool asString = false;
    std::string joined;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string part = requireText("fullfile", args, i + 1);
        asString = asString || isStringScalar(args[i]);
        if (part.empty()) continue;
        if (!joined.empty() && joined.back() != '/' && part.front() != '/') joined += '/';
        joined += part;
    }
    std::string out;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == '/' && !out.empty() && out.back() == '/') continue;
        if (joined[i] == '.' && !out.empty() && out.back() == '/' && i + 1 < joined.size() && joined[i + 1] == '/') {
            ++i;  // "/./" becomes "/"
            continue;
        }
        out += joined[i];
    }
    return {asString ? stringResult(out) : charResult(out)};
}

Results tempdir(CallContext& ctx, Args& args) {
    checkInputs("tempdir", args, 0, 0);
    checkOutputs("tempdir", ctx, 1);
    const char* env = std::getenv("TMPDIR");
    std::string folder = env && *env ? std::string(env) : std::string("/tmp");
    if (folder.back() != '/') folder += '/';
    return {charResult(folder)};
}

Results pwd(CallContext& ctx, Args& args) {
    checkInputs("pwd", args, 0, 0);
    checkOutputs("pwd", ctx, 1);
    return {charResult(currentFolder())};
}

Results cd(CallContext& ctx, Args& args) {
    checkInputs("cd", args, 0, 1);
    checkOutputs("cd", ctx, 1);
    std::string old = currentFolder();
    if (args.empty()) return {charResult(old)};
    std::string target = resolvePath(requireText("cd", args, 1));
    std::error_code ec;
    if (!std::filesystem::is_directory(target, ec))
        fail("cd", "folderNotFound", "cannot change the current folder to '" + target + "': no such folder.");
    std::filesystem::current_path(target, ec);
    if (ec) fail("cd", "cannotChangeFolder", "cannot change the current folder to '" + target + "': " + ec.message() + ".");
    if (ctx.nargout >= 1) return {charResult(old)};
    return {};
}

// The search folders joined with ':' (the path as addpath and rmpath return it).
vxArray pathText() {
    std::string text;
    for (const auto& f : searchFolders()) text += (text.empty() ? "" : ":") + f;
    return charResult(text);
}

// addpath(folder, ...) puts the folders at the front of the search path, the first given
// first; addpath(..., '-end') appends them instead. A folder that does not exist is an error
// and nothing is added.
Results addpath(CallContext& ctx, Args& args) {
    checkOutputs("addpath", ctx, 1);
    if (args.empty()) fail("addpath", "notEnoughInputs", "not enough input arguments (at least 1 needed).");
    std::vector<std::string> add;
    bool atEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string t = requireText("addpath", args, i + 1);
        if (t == "-end" || t == "-END") {
            atEnd = true;
            continue;
        }
        if (t == "-begin" || t == "-BEGIN") {
            atEnd = false;
            continue;
        }
        // "a:b" names two folders.
        std::size_t q = 0;
        while (q <= t.size()) {
            std::size_t c = t.find(':', q);
            if (c == std::string::npos) c = t.size();
            if (c > q) add.push_back(resolvePath(t.substr(q, c - q)));
            q = c + 1;
        }
    }
    for (const auto& f : add) {
        std::error_code ec;
        if (!std::filesystem::is_directory(f, ec))
            fail("addpath", "folderNotFound", "cannot add '" + f + "' to the search path: no such folder.");
    }
    vxArray old = pathText();
    if (atEnd) {
        for (const auto& f : add) addSearchFolder(f);
    } else {
        for (auto it = add.rbegin(); it != add.rend(); ++it) addSearchFolderFirst(*it);
    }
    if (ctx.nargout >= 1) return {old};
    return {};
}

// rmpath(folder, ...) takes folders off the search path; one that is not on it draws a warning.
Results rmpath(CallContext& ctx, Args& args) {
    checkOutputs("rmpath", ctx, 1);
    if (args.empty()) fail("rmpath", "notEnoughInputs", "not enough input arguments (at least 1 needed).");
    vxArray old = pathText();
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string f = resolvePath(requireText("rmpath", args, i + 1));
        if (!removeSearchFolder(f)) issueWarning("KALVEX:rmpath:notFound", "'" + f + "' is not on the search path.");
    }
    if (ctx.nargout >= 1) return {old};
    return {};
}

}  // namespace

void registerPathFunctions(Runtime& rt) {
    rt.registerFunction("addpath", addpath);
    rt.registerFunction("rmpath", rmpath);
    rt.registerFunction("fileparts", fileparts);
    rt.registerFunction("fullfile", fullfile);
    rt.registerFunction("tempdir", tempdir);
    rt.registerFunction("pwd", pwd);
    rt.registerFunction("cd", cd);
}

}  // namespace kalvex::services
