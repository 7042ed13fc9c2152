// Host functions that look at or change files: dir, delete, exist, movefile.
#include "host/messages.hpp"
#include "refhost/core/PathNames.hpp"
#include "refhost/core/SearchPath.hpp"
#include "refhost/services/FileFunctions.hpp"
#include "refhost/services/FunctionSupport.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace kalvex::services {

namespace {

// ---- dir --------------------------------------------------------------------------------------

struct DirEntry {
    std::string name, folder, date;
    double bytes = 0, datenum = 0;
    bool isdir = false;
};

// Days from 1-Jan-1970 of a proleptic Gregorian date (month 1..12).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads the entry's size, kind and modification time (local time). False when it is gone.
bool describeEntry(const std::string& path, DirEntry& e) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    e.isdir = S_ISDIR(st.st_mode);
    e.bytes = e.isdir ? 0.0 : static_cast<double>(st.st_size);
    std::time_t t = st.st_mtime;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%s-%04d %02d:%02d:%02d", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    e.date = buf;
    // A serial date number counts days from the year 0: 1-Jan-1970 is day 719529.
    long long days = daysFromCivil(tm.tm_year + 1900LL, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday));
    e.datenum = static_cast<double>(days + 719529) + (tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec) / 86400.0;
    return true;
}

vxArray dirStruct(const std::vector<DirEntry>& entries) {
    vxArray s = vxArray::structArray({entries.size(), 1}, {"name", "folder", "date", "bytes", "isdir", "datenum"});
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const DirEntry& e = entries[k];
        s.setFieldAt(k, 0, charResult(e.name));
        s.setFieldAt(k, 1, charResult(e.folder));
        s.setFieldAt(k, 2, charResult(e.date));
        s.setFieldAt(k, 3, vxArray::scalar(e.bytes));
        s.setFieldAt(k, 4, vxArray::logicalScalar(e.isdir));
        s.setFieldAt(k, 5, vxArray::scalar(e.datenum));
    }
    return s;
}

// dir(), dir(folder), dir(file), dir(pattern): the entries as an N-by-1 struct array, sorted by
// name; a folder lists "." and ".." first. A name that matches nothing gives a 0-by-1 result.
Results dir(CallContext& ctx, Args& args) {
    checkInputs("dir", args, 0, 1);
    checkOutputs("dir", ctx, 1);
    std::string path = resolvePath(args.empty() ? std::string(".") : requireText("dir", args, 1));
    std::vector<DirEntry> entries;
    auto add = [&](const std::string& full, const std::string& name, const std::string& folder) {
        DirEntry e;
        if (!describeEntry(full, e)) return;
        e.name = name;
        e.folder = folder;
        entries.push_back(std::move(e));
    };
    std::error_code ec;
    if (hasWildcard(fileNameOf(path))) {
        for (const auto& full : expandWildcard(path)) add(full, fileNameOf(full), folderOf(full));
    } else if (fs::is_directory(path, ec)) {
        add(path, ".", path);
        add(folderOf(path), "..", path);
        std::vector<std::string> names;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        for (const auto& n : names) add(path == "/" ? "/" + n : path + "/" + n, n, path);
    } else {
        add(path, fileNameOf(path), folderOf(path));
    }
    if (ctx.nargout == 0) {
        std::string listing;
        for (const auto& e : entries) listing += e.name + "\n";
        std::fputs(listing.c_str(), stdout);
        return {};
    }
    return {dirStruct(entries)};
}

// ---- delete -------------------------------------------------------------------------------------

void deleteOne(const std::string& given, const std::string& full, bool fromWildcard) {
    std::error_code ec;
    if (fs::is_directory(full, ec)) {
        if (!fromWildcard) vxWarningMsgId(Message("KALVEX:delete", "IsFolder", {given}));
        return;
    }
    if (!fs::remove(full, ec) || ec)
        vxWarningMsgId(Message("KALVEX:delete", "CannotDelete", {given, ec ? ec.message() : std::string("no such file")}));
}

// delete(name, ...): removes files; * and ? select several. A name that selects no file gives a
// warning, as does a folder or a file that cannot be removed; none of them is an error.
Results deleteFiles(CallContext& ctx, Args& args) {
    if (args.empty()) fail("delete", "notEnoughInputs", "not enough input arguments (at least 1 needed).");
    checkOutputs("delete", ctx, 0);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < args.size(); ++i) names.push_back(requireText("delete", args, i + 1));
    for (const auto& given : names) {
        std::string full = resolvePath(given);
        if (hasWildcard(fileNameOf(full))) {
            std::vector<std::string> matches;
            std::error_code ec;
            for (const auto& m : expandWildcard(full))
                if (!fs::is_directory(m, ec)) matches.push_back(m);
            if (matches.empty()) vxWarningMsgId(Message("KALVEX:delete", "FileNotFound", {given}));
            for (const auto& m : matches) deleteOne(given, m, true);
            continue;
        }
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(full, ec))) {
            vxWarningMsgId(Message("KALVEX:delete", "FileNotFound", {given}));
            continue;
        }
        deleteOne(given, full, false);
    }
    return {};
}

// ---- exist ----------------------------------------------------------------------------------------

bool isFileAt(const std::string& path) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

// A file of that name: the name as given, or a script or function file that the interpreter
// would run for it (name + ".k" in the current folder, the folder of the running file or a
// search folder); "name.k" is also looked for there.
bool fileExists(const std::string& name) {
    if (name.empty()) return false;
    if (isFileAt(resolvePath(name))) return true;
    if (name.find('/') != std::string::npos) return false;
    std::string stem = name;
    if (stem.size() > 2 && stem.compare(stem.size() - 2, 2, ".k") == 0) stem.resize(stem.size() - 2);
    return !findFile(stem).empty();
}

bool folderExists(const std::string& name) {
    std::error_code ec;
    return !name.empty() && fs::is_directory(resolvePath(name), ec);
}

// exist(name): 1 variable, 2 file, 5 built-in function, 7 folder, 0 none; exist(name, kind)
// with kind "var", "file" (2, or 7 for a folder), "dir" or "builtin" asks about that kind only.
Results exist(CallContext& ctx, Args& args) {
    checkInputs("exist", args, 1, 2);
    checkOutputs("exist", ctx, 1);
    std::string name = requireText("exist", args, 1);
    std::string kind = args.size() > 1 ? requireText("exist", args, 2) : std::string();
    bool isVar = !name.empty() && ctx.caller.find(name) != nullptr;
    bool isBuiltin = !name.empty() && ctx.runtime.findFunction(name) != nullptr;
    double code = 0;
    if (kind.empty()) {
        code = isVar ? 1 : fileExists(name) ? 2 : isBuiltin ? 5 : folderExists(name) ? 7 : 0;
    } else if (kind == "var") {
        code = isVar ? 1 : 0;
    } else if (kind == "file") {
        code = fileExists(name) ? 2 : folderExists(name) ? 7 : 0;
    } else if (kind == "dir") {
        code = folderExists(name) ? 7 : 0;
    } else if (kind == "builtin") {
        code = isBuiltin ? 5 : 0;
    } else {
        fail("exist", "invalidKind", "unknown kind '" + kind + "'; use 'var', 'file', 'dir' or 'builtin'.");
    }
    return {vxArray::scalar(code)};
}

// ---- movefile ---------------------------------------------------------------------------------------

struct MoveFailure {
    std::string reason, text;
};

// Moves one entry; across file systems it copies and removes the original.
std::optional<MoveFailure> moveOne(const std::string& src, const std::string& target) {
    std::error_code ec;
    fs::rename(src, target, ec);
    if (!ec) return std::nullopt;
    if (ec == std::errc::cross_device_link) {
        std::error_code copyError;
        fs::copy(src, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, copyError);
        if (!copyError) {
            fs::remove_all(src, copyError);
            if (!copyError) return std::nullopt;
        }
        ec = copyError;
    }
    return MoveFailure{"cannotMove", "cannot move '" + src + "' to '" + target + "': " + ec.message() + "."};
}

// movefile(source, destination[, 'f']): moves (renames) files or folders; the source may hold
// wildcards, then the destination must be a folder. [status, msg, msgid] = movefile(...) reports a
// failure in its results; without outputs a failure is an error.
Results movefile(CallContext& ctx, Args& args) {
    checkInputs("movefile", args, 2, 3);
    checkOutputs("movefile", ctx, 3);
    std::string srcGiven = requireText("movefile", args, 1);
    std::string dstGiven = requireText("movefile", args, 2);
    if (args.size() == 3 && requireText("movefile", args, 3) != "f")
        fail("movefile", "invalidOption", "the third argument must be 'f' (force).");
    std::string src = resolvePath(srcGiven);
    std::string dst = resolvePath(dstGiven);
    std::optional<MoveFailure> failure;
    std::vector<std::string> sources;
    std::error_code ec;
    if (hasWildcard(fileNameOf(src)))
        sources = expandWildcard(src);
    else if (fs::exists(fs::symlink_status(src, ec)))
        sources.push_back(src);
    bool dstIsFolder = fs::is_directory(dst, ec);
    if (srcGiven.empty() || sources.empty()) {
        failure = MoveFailure{"noMatchingFiles", "no file or folder matches '" + srcGiven + "'."};
    } else if (sources.size() > 1 && !dstIsFolder) {
        failure = MoveFailure{"destinationNotFolder", "'" + dstGiven + "' must be an existing folder to move several files into."};
    } else {
        for (const auto& s : sources) {
            std::string target = dstIsFolder ? (dst == "/" ? "/" : dst + "/") + fileNameOf(s) : dst;
            if (target == s) continue;
            failure = moveOne(s, target);
            if (failure) break;
        }
    }
    if (ctx.nargout == 0) {
        if (failure) fail("movefile", failure->reason, failure->text);
        return {};
    }
    Results out{vxArray::logicalScalar(!failure)};
    if (ctx.nargout >= 2) out.push_back(charResult(failure ? "movefile: " + failure->text : std::string()));
    if (ctx.nargout >= 3) out.push_back(charResult(failure ? "KALVEX:movefile:" + failure->reason : std::string()));
    return out;
}

}  // namespace

void registerFileSystemFunctions(Runtime& rt) {
    rt.registerFunction("dir", dir);
    rt.registerFunction("delete", deleteFiles);
    rt.registerFunction("exist", exist);
    rt.registerFunction("movefile", movefile);
}

}  // namespace kalvex::services
