// Status of paths and open files, links resolved under the protected-links rule, access checks.
#include "files/FileStatus.hpp"

#include "files/FileFailure.hpp"
#include "files/PathBytes.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace SaveVars::files {

namespace {

// Whether a link in `folder` may be followed: in a folder others may write, only a link of this
// user or of the folder's owner.
bool mayFollowLinkIn(const std::string& folder, const struct stat& link) {
    struct stat where {};
    if (::stat(folder.c_str(), &where) != 0) return true;  // nothing to protect
    // The sticky bit alone is enough: a folder with mode 01755 gets the owner test below just as
    // one with 0777 does, while 0755 is exempt.
    const bool shared = (where.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0;
    if (!shared) return true;
    return link.st_uid == ::geteuid() || link.st_uid == where.st_uid;
}

}  // namespace

FileStatus statusFromStat(const struct stat& st) {
    FileStatus s;
    s.exists = true;
    s.regular = S_ISREG(st.st_mode);
    s.folder = S_ISDIR(st.st_mode);
    s.link = S_ISLNK(st.st_mode);
    // The mask drops the file type and keeps setuid, setgid and sticky beside the nine access
    // bits: 0100644 becomes 0644.
    s.mode = st.st_mode & 07777;
    s.owner = st.st_uid;
    s.group = st.st_gid;
    s.hardLinks = st.st_nlink;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    // Seconds are widened before the multiplication so that the product is computed in 64 bits; 2
    // s and 5 ns give 2000000005.
    s.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    s.changedNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return s;
}

FileStatus statusOfPath(const std::string& path) {
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) != 0) {
        recordFailure(path);
        return {};
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        recordFailure(path);
        FileStatus s;
        // One answer sets all three flags: a link that stat cannot follow exists and is dangling,
        // while a plain entry that vanished between the two calls is reported as missing.
        s.exists = s.link = s.dangling = S_ISLNK(lst.st_mode);
        return s;
    }
    FileStatus s = statusFromStat(st);
    // stat described the target, so its link flag is false even for a link; the lstat result
    // restores it.
    s.link = S_ISLNK(lst.st_mode);
    return s;
}

FileStatus statusOfLink(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        recordFailure(path);
        return {};
    }
    return statusFromStat(st);
}

FileStatus statusOfDescriptor(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        recordFailure("");
        return {};
    }
    return statusFromStat(st);
}

// A null stream gives the empty status with no failure recorded. The stream is not flushed here,
// so bytes still in its buffer are not in the size.
FileStatus statusOfFile(std::FILE* file) { return file ? statusOfDescriptor(::fileno(file)) : FileStatus{}; }

long long effectiveUser() { return static_cast<long long>(::geteuid()); }

ResolvedPath resolvePath(const std::string& given) {
    ResolvedPath out;
    std::string path = given;
    // The bound ends a cycle such as a -> b -> a.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A missing entry stops the walk like a plain file does, which is how a dangling link ends
        // up as its target's path.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (!mayFollowLinkIn(folderOf(path), st)) {
            out.refusedLink = path;
            break;
        }
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) break;
        // readlink writes no terminator, so its count decides where the target ends.
        target.resize(static_cast<std::size_t>(n));
        // A relative target counts from the link's own folder: /a/b pointing to c gives /a/c.
        path = target[0] == '/' ? target : joinPath(folderOf(path), target);
    }
    // The folders resolved too; the last part stays, so that a file that does not exist yet
    // keeps its name.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        out.path = path;
        return out;
    }
    char resolved[PATH_MAX];
    // For /x the slash is at 0 and the substring would be empty, so the root is named outright.
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (!::realpath(folder.c_str(), resolved)) {
        // A folder that cannot be resolved is no error here: the path goes back as the link walk
        // left it.
        out.path = path;
        return out;
    }
    out.path = joinPath(resolved, path.substr(slash + 1));
    return out;
}

bool folderWritable(const std::string& folder) {
    // Changing entries takes search permission as well as write permission, hence both bits.
    return ::access(folder.c_str(), W_OK | X_OK) == 0 || recordFailure(folder);
}

bool fileWritable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0 || recordFailure(path); }

}  // namespace SaveVars::files
