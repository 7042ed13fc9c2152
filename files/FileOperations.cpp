// Exclusive creation, descriptor-based rewrites and copies, renames, links, removals and folder
// entries on POSIX.
#include "files/FileOperations.hpp"

#include "files/FaultInjection.hpp"
#include "files/FileFailure.hpp"
#include "files/FileSync.hpp"
#include "files/PathBytes.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SaveVars::files {

namespace {

// Writes all of `size` bytes at `offset`; false (recorded) on an error.
bool writeAllAt(int fd, const char* data, std::size_t size, off_t offset) {
    // pwrite may accept less than it was given. If 65536 of 100000 bytes are taken, the next round
    // writes the other 34464 at offset + 65536.
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Only the descriptor is known here, so the failure is recorded with an empty path.
            return recordFailure("");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

constexpr std::size_t kCopyBlock = std::size_t{1} << 16;

}  // namespace

unsigned defaultFileMode() {
    // The mask can only be read by setting it, hence the second call that puts it back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A mask of 022 gives 0644.
    return 0666u & ~static_cast<unsigned>(mask);
}

FileStatus statusOfEntry(const std::string& path, const Folders* at) {
    if (!at) return statusOfLink(path);
    const Folders::Place p = at->locate(path);
    struct stat st {};
    if (::fstatat(p.folder, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        recordFailure(path);
        // A missing entry also comes here: the caller gets a default FileStatus, and the error
        // number is in the recorded failure.
        return {};
    }
    return statusFromStat(st);
}

std::FILE* createExclusive(const std::string& path, unsigned mode, const Folders* at) {
    const Folders::Place p = at ? at->locate(path) : Folders::Place{AT_FDCWD, path};
    // O_EXCL makes the call fail when the name is taken, even by a link, so an existing file is
    // neither opened nor emptied.
    const int fd = ::openat(p.folder, p.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (fd < 0) {
        recordFailure(path);
        return nullptr;
    }
    // The mask may have narrowed the bits; they are set exactly, never wider than asked.
    if (::fchmod(fd, mode & 0777) != 0) recordFailure(path);
    std::FILE* f = ::fdopen(fd, "w+");
    // Without a stream the new file is removed again, so a failed call leaves no empty file that
    // would block the next exclusive creation.
    if (!f) {
        recordFailure(path);
        ::close(fd);
        ::unlinkat(p.folder, p.name.c_str(), 0);
    }
    return f;
}

int openRegularFile(const std::string& path, bool forWriting, const Folders* at) {
    const Folders::Place p = at ? at->locate(path) : Folders::Place{AT_FDCWD, path};
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; the type is checked only
    // afterwards, through the descriptor.
    const int fd =
        ::openat(p.folder, p.name.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        recordFailure(path);
        return -1;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 ? S_ISREG(st.st_mode) : recordFailure(path);
    if (!regular) {
        // A nonzero mode shows that fstat succeeded and the type is wrong. After a failed fstat
        // the mode is still 0, and the error already recorded is kept.
        if (S_ISREG(st.st_mode) == 0 && st.st_mode != 0) recordFailure(path, EINVAL);
        ::close(fd);
        return -1;
    }
    // Reads and writes of a regular file wait for the disk as they should.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Replaces the content of an open file in place. With a 20-byte guard and 100 new bytes, the guard
// is written and synced, then bytes 20 to 99, and bytes 0 to 19 last, so an interruption before
// that last step leaves the guard at the front.
bool rewriteContent(int file, int from, const std::string& guard) {
    struct stat source {};
    if (::fstat(from, &source) != 0) return recordFailure("");
    const off_t size = source.st_size;
    // The guard stands first only where the new content is at least as long, so that the
    // content that follows it never has to move.
    const bool guarded = !guard.empty() && static_cast<off_t>(guard.size()) <= size;
    const off_t start = guarded ? static_cast<off_t>(guard.size()) : 0;
    if (guarded) {
        // The guard alone first: nothing of the old content is left behind it.
        if (!writeAllAt(file, guard.data(), guard.size(), 0) || ::ftruncate(file, start) != 0 ||
            !syncDescriptor(file))
            return recordFailure("");
        faultinjection::commitStep("script-guarded");
    } else if (::ftruncate(file, 0) != 0) {
        return recordFailure("");
    }
    std::string buffer(kCopyBlock, '\0');
    for (off_t at = start; at < size;) {
        const ssize_t n = ::pread(from, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        // End of input before `size` means the source became shorter. read sets no errno for that,
        // so EIO is recorded.
        if (n <= 0) return recordFailure("", n < 0 ? errno : EIO);
        if (!writeAllAt(file, buffer.data(), static_cast<std::size_t>(n), at)) return false;
        at += n;
    }
    // Reads ask for whole blocks, so a source that grew meanwhile could add bytes beyond `size`;
    // they are cut off here.
    if (::ftruncate(file, size) != 0) return recordFailure("");
    // The body must be on the disk before the head replaces the guard; otherwise a crash could
    // leave a valid head over an incomplete body.
    if (!syncDescriptor(file)) return false;
    if (guarded) {
        faultinjection::commitStep("script-body-written");
        // The head of the new content last: only now is the file the new content.
        std::string head(guard.size(), '\0');
        for (std::size_t got = 0; got < head.size();) {
            const ssize_t n = ::pread(from, head.data() + got, head.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return recordFailure("", n < 0 ? errno : EIO);
            got += static_cast<std::size_t>(n);
        }
        if (!writeAllAt(file, head.data(), head.size(), 0) || !syncDescriptor(file)) return false;
    }
    return true;
}

bool readHead(int fd, std::size_t length, std::string& head) {
    head.assign(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, head.data() + got, length - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return recordFailure("");
        // A file shorter than `length` is no failure: with 4 bytes in the file and 10 asked for,
        // head ends up 4 bytes long.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    return true;
}

bool copyContent(int from, std::FILE* to) {
    std::string buffer(kCopyBlock, '\0');
    // pread takes its own offset, so copying starts at byte 0 and leaves the position of `from`
    // alone; the output goes to wherever `to` stands.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(from, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return recordFailure("");
        if (n == 0) break;
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), to) != static_cast<std::size_t>(n))
            return recordFailure("");
        at += n;
    }
    // Buffered bytes can still fail to be written, so the flush decides the result. It does not
    // sync the file to the disk.
    return std::fflush(to) == 0 || recordFailure("");
}

namespace {

Folders::Place placeOf(const std::string& path, const Folders* at) {
    return at ? at->locate(path) : Folders::Place{AT_FDCWD, path};
}

}  // namespace

bool renameFile(const std::string& from, const std::string& to, const Folders* at) {
    const Folders::Place f = placeOf(from, at), t = placeOf(to, at);
    // An existing `to` is replaced in one step. The failure names the target, not the source.
    return ::renameat(f.folder, f.name.c_str(), t.folder, t.name.c_str()) == 0 || recordFailure(to);
}

bool renameNoReplace(const std::string& from, const std::string& to, const Folders* at) {
    const Folders::Place f = placeOf(from, at), t = placeOf(to, at);
#ifdef RENAME_NOREPLACE
    if (::renameat2(f.folder, f.name.c_str(), t.folder, t.name.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL and ENOSYS mean the flag or the call is not supported, and the link below is tried;
    // another error, such as EEXIST for a taken name, is final.
    if (errno != EINVAL && errno != ENOSYS) return recordFailure(to);
#endif
    // A file system without the flag: a second name cannot replace anything either.
    if (::linkat(f.folder, f.name.c_str(), t.folder, t.name.c_str(), 0) != 0) return recordFailure(to);
    ::unlinkat(f.folder, f.name.c_str(), 0);
    return true;
}

bool linkFile(const std::string& existing, const std::string& newPath, const Folders* at) {
    const Folders::Place e = placeOf(existing, at), n = placeOf(newPath, at);
    // Fails when newPath exists. With flags 0, a symbolic link is itself linked, not the file it
    // points to.
    return ::linkat(e.folder, e.name.c_str(), n.folder, n.name.c_str(), 0) == 0 || recordFailure(newPath);
}

bool removeFile(const std::string& path, const Folders* at) {
    const Folders::Place p = placeOf(path, at);
    // A file that is already gone counts as removed, so a cleanup can be repeated.
    if (::unlinkat(p.folder, p.name.c_str(), 0) == 0 || errno == ENOENT) return true;
    return recordFailure(path);
}

bool removeOwnFile(const std::string& path, const Folders* at) {
    const Folders::Place p = placeOf(path, at);
    struct stat st {};
    if (::fstatat(p.folder, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT || recordFailure(path);
    // A symbolic link of this user is accepted because unlink removes the link and leaves its
    // target.
    if (st.st_uid != ::geteuid() || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return recordFailure(path, EPERM);
    return removeFile(path, at);
}

bool copyAttributes(const FileStatus& like, int fd) {
    bool kept = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return recordFailure("", EINVAL);
    // A negative owner skips the ownership step, and the result then stays true.
    if (like.owner >= 0 &&
        (static_cast<long long>(st.st_uid) != like.owner || static_cast<long long>(st.st_gid) != like.group)) {
        if (::fchown(fd, static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0) {
            recordFailure("");
            kept = false;
            // The group alone may still be given (a group this user belongs to).
            if (::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like.group)) == 0 &&
                static_cast<long long>(st.st_uid) == like.owner)
                kept = true;
        }
    }
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(fd, like.mode & 07777) != 0) recordFailure("");
    // The result speaks of owner and group only; a mode that could not be set is just recorded.
    return kept;
}

// Names come in the order readdir gives them, unsorted. A folder that cannot be opened yields an
// empty list, as an empty folder does, but records a failure.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        recordFailure(folder);
        return out;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(d);
    return out;
}

long long processId() { return static_cast<long long>(::getpid()); }

bool processRunning(long long pid) {
    // kill takes 0 and negative numbers as process groups, and a number above INT_MAX would change
    // in the cast to pid_t.
    if (pid <= 0 || pid > INT_MAX) return false;
    // Signal 0 delivers nothing and only tests for existence; EPERM means that the process exists
    // but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Creates or reuses a per-user folder, "kalvex-savevars-1000" for user 1000. An existing one is
// accepted only after the checks on its open descriptor: mode 0750, for example, is refused
// because 0750 & 077 is 050. Failure gives an empty string.
std::string privateFolderIn(const std::string& parent, Folders* keep) {
    if (parent.empty()) return recordFailure(parent, ENOENT), std::string();
    const std::string folder = joinPath(parent, "kalvex-savevars-" + std::to_string(::geteuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return recordFailure(folder), std::string();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link or a non-folder under this name is reported as EPERM, the same error as a folder of
    // another user.
    if (fd < 0) return recordFailure(folder, errno == ENOTDIR || errno == ELOOP ? EPERM : errno), std::string();
    struct stat st {};
    // Someone else's folder, a link or a folder others may enter is not this user's own.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return recordFailure(folder, EPERM), std::string();
    }
    // With `keep` the open descriptor is handed over and must not be closed here; without it the
    // descriptor has served its purpose.
    if (keep) keep->adopt(folder, fd);
    else ::close(fd);
    return folder;
}

}  // namespace SaveVars::files
