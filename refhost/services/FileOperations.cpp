// The file operations that saveVariablesToScript uses to replace a script and its KVD-file
// safely: status, exclusive creation, rename, links, copies, attributes and locks, on POSIX,
// with paths converted to bytes without loss. The syncs are in FileSync.cpp.
#include "host/services.hpp"
#include "refhost/services/FileErrors.hpp"
#include "refhost/core/PathNames.hpp"
#include "refhost/core/Utf.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using kalvex::folderOf;
using kalvex::pathBytes;
using kalvex::pathText;

namespace {

thread_local int lastError = 0;

bool failed() { return kalvex::services::recordFileError(); }

ioFileStatus statusFrom(const struct stat& st) {
    ioFileStatus s;
    s.exists = true;
    s.regular = S_ISREG(st.st_mode);
    s.mode = st.st_mode & 07777;
    s.owner = st.st_uid;
    s.group = st.st_gid;
    s.hardLinks = st.st_nlink;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    s.changedNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return s;
}

// Follows the links of the last part of a path by hand, so that a dangling link still gives
// the path of its target.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) return path;
        target.resize(static_cast<std::size_t>(n));
        path = target[0] == '/' ? target : folderOf(path) + "/" + target;
    }
    return path;
}

}  // namespace

ioFileStatus ioStatusOfPath(const std::u16string& path) {
    const std::string p = pathBytes(path);
    struct stat lst {};
    if (::lstat(p.c_str(), &lst) != 0) {
        failed();
        return {};
    }
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
        failed();
        ioFileStatus s;
        s.exists = s.link = s.dangling = S_ISLNK(lst.st_mode);
        return s;
    }
    ioFileStatus s = statusFrom(st);
    s.link = S_ISLNK(lst.st_mode);
    return s;
}

ioFileStatus ioStatusOfFile(std::FILE* file) {
    struct stat st {};
    if (!file || ::fstat(::fileno(file), &st) != 0) {
        failed();
        return {};
    }
    return statusFrom(st);
}

std::u16string ioResolvedPath(const std::u16string& path) {
    const std::string p = followLinks(pathBytes(path));
    // The folders resolved too; the last part stays, so that a file that does not exist yet
    // keeps its name.
    const auto slash = p.find_last_of('/');
    if (slash == std::string::npos) return pathText(p);
    char resolved[PATH_MAX];
    const std::string folder = slash == 0 ? std::string("/") : p.substr(0, slash);
    if (!::realpath(folder.c_str(), resolved)) return pathText(p);
    std::string out = resolved;
    if (out != "/") out += "/";
    return pathText(out + p.substr(slash + 1));
}

bool ioFolderWritable(const std::u16string& folder) {
    return ::access(pathBytes(folder).c_str(), W_OK | X_OK) == 0 || failed();
}

bool ioFileWritable(const std::u16string& path) { return ::access(pathBytes(path).c_str(), W_OK) == 0 || failed(); }

std::FILE* ioCreateExclusive(const std::u16string& path, unsigned mode) {
    const int fd = ::open(pathBytes(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
    if (fd < 0) {
        failed();
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "w+");
    if (!f) {
        failed();
        ::close(fd);
    }
    return f;
}

std::FILE* ioOpenForRewrite(const std::u16string& path) {
    std::FILE* f = std::fopen(pathBytes(path).c_str(), "r+");
    if (!f) {
        failed();
        return nullptr;
    }
    if (::ftruncate(::fileno(f), 0) != 0) {
        failed();
        std::fclose(f);
        return nullptr;
    }
    return f;
}

bool ioRenameFile(const std::u16string& from, const std::u16string& to) {
    return std::rename(pathBytes(from).c_str(), pathBytes(to).c_str()) == 0 || failed();
}

bool ioLinkFile(const std::u16string& existing, const std::u16string& newPath) {
    return ::link(pathBytes(existing).c_str(), pathBytes(newPath).c_str()) == 0 || failed();
}

bool ioRemoveFile(const std::u16string& path) {
    if (::unlink(pathBytes(path).c_str()) == 0 || errno == ENOENT) return true;
    return failed();
}

bool ioCopyFileContents(const std::u16string& from, std::FILE* to) {
    std::FILE* in = std::fopen(pathBytes(from).c_str(), "rb");
    if (!in) return failed();
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n > 0 && std::fwrite(buffer, 1, n, to) != n) {
            ok = failed();
            break;
        }
        if (n < sizeof buffer) {
            if (std::ferror(in)) ok = failed();
            break;
        }
    }
    std::fclose(in);
    if (ok && std::fflush(to) != 0) ok = failed();
    return ok;
}

bool ioCopyAttributes(const ioFileStatus& like, const std::u16string& path) {
    const std::string p = pathBytes(path);
    bool kept = true;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return failed();
    if (like.owner >= 0 &&
        (static_cast<long long>(st.st_uid) != like.owner || static_cast<long long>(st.st_gid) != like.group)) {
        if (::chown(p.c_str(), static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0) {
            failed();
            kept = false;
            // The group alone may still be given (a group this user belongs to).
            if (::chown(p.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(like.group)) == 0 &&
                static_cast<long long>(st.st_uid) == like.owner)
                kept = true;
        }
    }
    // After the owner: a change of owner clears the set-id bits.
    if (::chmod(p.c_str(), like.mode & 07777) != 0) failed();
    return kept;
}

std::vector<std::u16string> ioFolderEntries(const std::u16string& folder) {
    std::vector<std::u16string> out;
    DIR* d = ::opendir(pathBytes(folder).c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(pathText(name));
    }
    ::closedir(d);
    return out;
}

bool kalvex::services::recordFileError() {
    lastError = errno;
    return false;
}

std::string ioLastErrorText() { return lastError ? std::strerror(lastError) : "unknown error"; }

long long ioProcessId() { return static_cast<long long>(::getpid()); }

bool ioProcessRunning(long long pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

struct ioFileLock {
    int fd = -1;
    std::string path;  // the lock file to remove on release; empty when the folder is locked
};

ioFileLock* ioLockBeside(const std::u16string& lockPath, const std::u16string& folder) {
    const std::string p = pathBytes(lockPath);
    // flock locks belong to the open file, so threads of one process exclude each other too,
    // and the kernel releases them when the holder dies. The lock file is removed by its
    // holder; a waiter that then gets a removed file tries again with the new one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) break;
        int r;
        while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r != 0) {
            ::close(fd);
            break;
        }
        struct stat held {}, now {};
        if (::fstat(fd, &held) == 0 && ::stat(p.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
            held.st_dev == now.st_dev)
            return new ioFileLock{fd, p};
        ::close(fd);
    }
    // No lock file can be made there (a folder that is not writable): lock the folder.
    const int fd = ::open(pathBytes(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        failed();
        return nullptr;
    }
    int r;
    while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
        failed();
        ::close(fd);
        return nullptr;
    }
    return new ioFileLock{fd, std::string()};
}

void ioUnlock(ioFileLock* lock) {
    if (!lock) return;
    if (!lock->path.empty()) ::unlink(lock->path.c_str());
    ::close(lock->fd);  // releases the lock
    delete lock;
}
