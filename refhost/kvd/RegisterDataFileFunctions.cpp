// The host functions save and load, which write and read KVD-files (refhost/kvd/KvdFile.hpp).
//
//   save(filename)                  every variable of the caller's workspace
//   save(filename, name1, ...)      the named ones
//   options, in any letter case:    -append  -v4  -v6  -v7 (the default)  -v7.3
//   load(filename)                  every variable into the caller's workspace
//   s = load(filename)              a 1x1 struct with one field per variable, in file order
//   load(filename, name1, ...)      only those
//
// An empty text argument stands for no argument, so a caller can pass an option it does not
// need as ''. A file name without extension gets ".kvd".
#include "host/messages.hpp"
#include "host/services.hpp"
#include "refhost/core/PathNames.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/core/Text.hpp"
#include "refhost/core/Utf.hpp"
#include "refhost/kvd/KvdFile.hpp"
#include "refhost/kvd/Registration.hpp"
#include "refhost/services/Warnings.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kalvex {

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::vector<std::string> textArguments(const char* function, const std::vector<vxArray>& args) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!isText(args[i]))
            throw HostUserError("KALVEX:" + std::string(function) + ":invalidArgument",
                                "Argument " + std::to_string(i + 1) + " of " + function +
                                    " must be a character vector or a string scalar.");
        // File names are path bytes, kept as they are (see refhost/core/Utf.hpp); names of variables
        // are ASCII, the same in both.
        out.push_back(pathBytes(utextOf(args[i])));
    }
    return out;
}

bool hasExtension(const std::string& path) {
    std::string base = fileNameOf(path);
    auto dot = base.find_last_of('.');
    return dot != std::string::npos && dot > 0;
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file load reads: the name as given, then with ".kvd" when it has no extension. A relative
// name is looked for in the folder of the running file first, so that a script run from another
// folder reads its own KVD-file and not one of the same name in the current folder, and then in
// the current folder.
std::string findFileToLoad(const std::string& name) {
    std::vector<std::string> candidates{name};
    if (!hasExtension(name)) candidates.push_back(name + kvd::kExtension);
    if (!name.empty() && name[0] == '/') {
        for (const auto& c : candidates)
            if (isRegularFile(c)) return c;
        throw HostUserError("KALVEX:load:fileNotFound", "Unable to find file " + quoted(name) +
                                                            (candidates.size() > 1 ? " or " + quoted(candidates[1]) : "") + ".");
    }
    const std::string running = Runtime::instance().folderOfRunningFile();
    std::vector<std::string> folders;
    if (!running.empty()) folders.push_back(running);
    folders.push_back("");
    for (const auto& folder : folders)
        for (const auto& c : candidates) {
            std::string p = folder.empty() ? c : folder + "/" + c;
            if (isRegularFile(p)) return p;
        }
    std::string where = "the current folder " + quoted(currentFolder());
    if (!running.empty()) where = "the folder of the running file " + quoted(running) + " or in " + where;
    throw HostUserError("KALVEX:load:fileNotFound",
                        "Unable to find file " + quoted(name) +
                            (candidates.size() > 1 ? " or " + quoted(candidates[1]) : "") + " in " + where + ".");
}

// The host's temporary folder (what tempdir answers) without its trailing separator.
std::u16string temporaryFolder() {
    std::vector<vxArray> out = callFunction("tempdir", {}, 1);
    std::u16string folder = out.empty() ? std::u16string() : utextOf(out[0]);
    while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
    return folder;
}

// Where a save of the script <base>.k in <folder> keeps its commit journal: beside the script,
// or, when that folder takes no new file, in the saver's own folder of the temporary folder,
// under a name made of a hash of the path the journal would have beside the script (folders
// resolved). This is the library's naming rule, repeated here: the host only reads it.
std::string journalBeside(const std::string& folder, const std::string& base) {
    return folder + "TMP_" + base + ".commit";
}

std::string journalInTemporaryFolder(const std::string& folder, const std::string& base) {
    char resolved[PATH_MAX];
    const std::string scriptFolder = folder.empty() ? std::string(".") : folder.substr(0, folder.size() - 1);
    std::string beside = ::realpath(scriptFolder.c_str(), resolved) ? std::string(resolved) : scriptFolder;
    beside += (beside == "/" ? "" : "/") + std::string("TMP_") + base + ".commit";
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : beside) hash = (hash ^ c) * 1099511628211ULL;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return pathBytes(temporaryFolder()) + "/kalvex-savevars-" + std::to_string(::geteuid()) + "/TMP_" + base + "." +
           hex + ".commit";
}

// Whether a journal stands at the path: a regular file of the loading user, of the KVD-file's
// owner or of root (what anyone else could put there proves nothing about the pair).
bool journalAt(const std::string& journal, const struct stat& kvd) {
    struct stat st;
    if (::lstat(journal.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return st.st_uid == ::geteuid() || st.st_uid == kvd.st_uid || st.st_uid == 0;
}

// A save of the script that loads this KVD-file died while it put the pair in place: the file
// may hold the new data while the script is still the old one. The next save of the script
// repairs the pair; until then the data is not handed out.
void refuseInterruptedSave(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string extension = kvd::kExtension;
    if (base.size() <= extension.size() || base.compare(base.size() - extension.size(), std::string::npos, extension) != 0)
        return;
    base.resize(base.size() - extension.size());
    struct stat kvdStatus;
    if (::stat(path.c_str(), &kvdStatus) != 0) return;
    std::string journal = journalBeside(folder, base);
    if (!journalAt(journal, kvdStatus)) {
        const std::string scriptFolder = folder.empty() ? std::string(".") : folder;
        if (::access(scriptFolder.c_str(), W_OK | X_OK) == 0) return;
        journal = journalInTemporaryFolder(folder, base);
        if (!journalAt(journal, kvdStatus)) return;
    }
    throw HostUserError("KALVEX:load:interruptedSave",
                        "The KVD-file " + quoted(path) + " may not belong to its script: a save of '" + base +
                            ".k' was interrupted while it replaced the script and this file (" + quoted(journal) +
                            " is still there). The next saveVariablesToScript call on that script restores "
                            "the pair.");
}

std::vector<vxArray> saveFunction(CallContext& ctx, std::vector<vxArray>& args) {
    if (args.empty()) throw HostUserError("KALVEX:save:noFileName", "save needs a file name.");
    const std::vector<std::string> texts = textArguments("save", args);
    std::string file = texts[0];
    if (file.empty()) throw HostUserError("KALVEX:save:noFileName", "save needs a file name, and the first argument is empty.");

    bool append = false;
    std::optional<kvd::Version> version;
    std::vector<std::string> names;
    for (std::size_t i = 1; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        if (t.empty()) continue;
        if (t[0] == '-') {
            std::string lower = t;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == "-append") {
                append = true;
            } else if (auto v = kvd::parseVersionOption(t)) {
                if (version && *version != *v)
                    throw HostUserError("KALVEX:save:conflictingOptions",
                                        "save was given the versions " + kvd::versionOption(*version) + " and " +
                                            kvd::versionOption(*v) + "; give only one.");
                version = v;
            } else {
                throw HostUserError("KALVEX:save:unknownOption",
                                    "save does not know the option " + quoted(t) +
                                        "; it takes -append, -v4, -v6, -v7 and -v7.3.");
            }
            continue;
        }
        if (std::find(names.begin(), names.end(), t) == names.end()) names.push_back(t);
    }
    if (!hasExtension(file)) file += kvd::kExtension;

    kvd::VariableList vars;
    if (names.empty()) {
        vars = ctx.caller.entries();
    } else {
        for (const auto& n : names) {
            const vxArray* v = ctx.caller.find(n);
            if (!v)
                throw HostUserError("KALVEX:save:variableNotFound",
                                    "Unable to save to " + quoted(file) + ": the variable " + quoted(n) + " does not exist.");
            vars.emplace_back(n, *v);
        }
    }
    kvd::writeKvdFile(file, vars, version, append);
    return {};
}

std::vector<vxArray> loadFunction(CallContext& ctx, std::vector<vxArray>& args) {
    if (ctx.nargout > 1) throw HostUserError("KALVEX:load:tooManyOutputs", "load returns at most one output.");
    if (args.empty()) throw HostUserError("KALVEX:load:noFileName", "load needs a file name.");
    const std::vector<std::string> texts = textArguments("load", args);
    if (texts[0].empty()) throw HostUserError("KALVEX:load:noFileName", "load needs a file name, and the first argument is empty.");

    kvd::ReadOptions options;
    for (std::size_t i = 1; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        if (t.empty()) continue;
        if (t[0] == '-') throw HostUserError("KALVEX:load:unknownOption", "load does not know the option " + quoted(t) + ".");
        if (std::find(options.names.begin(), options.names.end(), t) == options.names.end()) options.names.push_back(t);
    }
    options.handleWorkspace = &ctx.caller;
    const std::string path = findFileToLoad(texts[0]);
    refuseInterruptedSave(path);
    kvd::KvdContents contents = kvd::readKvdFile(path, options);

    for (const auto& n : options.names) {
        bool found = std::any_of(contents.variables.begin(), contents.variables.end(),
                                 [&](const auto& e) { return e.first == n; });
        if (!found)
            issueWarning("KALVEX:load:variableNotFound", "Variable " + quoted(n) + " not found in " + quoted(path) + ".");
    }

    if (ctx.nargout == 0) {
        for (auto& [name, value] : contents.variables) ctx.caller.set(name, std::move(value));
        return {};
    }
    std::vector<std::string> fields;
    for (const auto& e : contents.variables) fields.push_back(e.first);
    vxArray s = vxArray::structArray({1, 1}, fields);
    for (std::size_t f = 0; f < contents.variables.size(); ++f)
        s.setFieldAt(0, static_cast<int>(f), std::move(contents.variables[f].second));
    return {s};
}

}  // namespace

void registerDataFiles(Runtime& rt) {
    rt.registerFunction("save", saveFunction);
    rt.registerFunction("load", loadFunction);
}

}  // namespace kalvex
