// The files of one call: the new script version and KVD-file written beside the old ones and
// put in place by rename at the end.
#include "driver/ScriptFile.hpp"

#include "generator/SaveVarsBasics.hpp"
#include "driver/FaultInjection.hpp"
#include "host/vxarray.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SaveVars {

namespace faultinjection {

namespace {
std::atomic<StreamOpener> streamOpener{nullptr};
std::atomic<Renamer> renamer{nullptr};
}  // namespace

StreamOpener setScriptStreamOpener(StreamOpener opener) { return streamOpener.exchange(opener); }
Renamer setRenamer(Renamer r) { return renamer.exchange(r); }

}  // namespace faultinjection

namespace {

std::FILE* openStream(int fd) {
    if (faultinjection::StreamOpener opener = faultinjection::streamOpener.load()) return opener(fd);
    return ::fdopen(fd, "w");
}

int renameFile(const std::string& from, const std::string& to) {
    if (faultinjection::Renamer r = faultinjection::renamer.load()) return r(from.c_str(), to.c_str());
    return std::rename(from.c_str(), to.c_str());
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Where a path really lives: the target of a symbolic link, so that replacing the file keeps
// the link (as writing through it would).
std::string resolveLink(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    return path;  // a dangling link: the new file takes the link's place
}

bool isRegularFile(const std::string& path, struct stat* out = nullptr) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (out) *out = st;
    return true;
}

// A name beside `target` that no file has: "TMP_<name>.<pid>-<n>-<random><suffix>".
std::string candidateName(const std::string& folder, const std::string& name, const char* suffix) {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char unique[64];
    std::snprintf(unique, sizeof unique, "%ld-%u-%08llx", static_cast<long>(::getpid()), counter.fetch_add(1),
                  static_cast<unsigned long long>(rng() & 0xffffffffULL));
    return folder + "/TMP_" + name + "." + unique + suffix;
}

// Creates a new file exclusively; returns its descriptor (and path), or -1.
int createExclusive(const std::string& folder, const std::string& name, const char* suffix, std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = candidateName(folder, name, suffix);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    path.clear();
    return -1;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool copyInto(const std::string& from, int toFd) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!writeAll(toFd, buffer, static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    return ok;
}

// A disk error shows in fsync; a file system that cannot sync is not one.
bool syncFailed(int fd) {
    if (fd < 0) return false;
    if (::fsync(fd) == 0) return false;
    return errno == EIO || errno == ENOSPC || errno == EDQUOT;
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

ScriptFiles::ScriptFiles(std::u16string scriptPath, std::u16string kvdPath, std::u16string scriptName)
    : scriptPath_(ustring_to_utf8(scriptPath)),
      kvdPath_(ustring_to_utf8(kvdPath)),
      scriptName_(ustring_to_utf8(scriptName)),
      scriptTarget_(resolveLink(scriptPath_)) {}

ScriptFiles::~ScriptFiles() { discard(); }

void ScriptFiles::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!newScript_.empty()) ::unlink(newScript_.c_str());
    if (!newKvd_.empty()) ::unlink(newKvd_.c_str());
    newScript_.clear();
    newKvd_.clear();
}

bool ScriptFiles::scriptExists() const {
    struct stat st {};
    return ::stat(scriptTarget_.c_str(), &st) == 0;
}

bool ScriptFiles::scriptReplaceable() const {
    struct stat st {};
    if (::stat(scriptTarget_.c_str(), &st) != 0) return true;
    // The script is replaced only where it could have been written in place.
    return S_ISREG(st.st_mode) && ::access(scriptTarget_.c_str(), W_OK) == 0;
}

std::FILE* ScriptFiles::createNewScript() {
    const int fd = createExclusive(folderOf(scriptTarget_), scriptName_, ".k.tmp", newScript_);
    if (fd < 0) {
        attempted_ = candidateName(folderOf(scriptTarget_), scriptName_, ".k.tmp");
        return nullptr;
    }
    struct stat old {};
    if (isRegularFile(scriptTarget_, &old)) (void)::fchmod(fd, old.st_mode & 07777);
    stream_ = openStream(fd);
    if (!stream_) {
        ::close(fd);
        ::unlink(newScript_.c_str());
        newScript_.clear();
    }
    return stream_;
}

std::u16string ScriptFiles::newScriptPath() const {
    return utf8_to_ustring(newScript_.empty() ? attempted_ : newScript_);
}

void ScriptFiles::finishNewScript() {
    if (!stream_) return;
    std::FILE* f = stream_;
    stream_ = nullptr;
    bool failed = std::fflush(f) != 0 || std::ferror(f) != 0;
    if (!failed) failed = syncFailed(::fileno(f));
    if (std::fclose(f) != 0) failed = true;
    if (failed) raiseError("SaveVarsKFileWriteError");
}

bool ScriptFiles::prepareNewKvdFile(bool appendToExisting, bool& copiedExisting) {
    copiedExisting = false;
    const std::string target = resolveLink(kvdPath_);
    const int fd = createExclusive(folderOf(target), scriptName_, ".kvd", newKvd_);
    if (fd < 0) return false;
    bool ok = true;
    struct stat old {};
    if (isRegularFile(target, &old)) {
        (void)::fchmod(fd, old.st_mode & 07777);
        if (appendToExisting) ok = copiedExisting = copyInto(target, fd);
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        ::unlink(newKvd_.c_str());
        newKvd_.clear();
    }
    return ok;
}

std::u16string ScriptFiles::newKvdPath() const { return utf8_to_ustring(newKvd_); }

bool ScriptFiles::commit() {
    if (newScript_.empty() || stream_) return false;
    const std::string kvdTarget = resolveLink(kvdPath_);
    std::string backup;
    const bool haveKvd = !newKvd_.empty();
    if (haveKvd) {
        if (isRegularFile(kvdTarget)) {
            // Keep the old KVD-file under a second name until the script is in place, so that
            // it can be restored if the script cannot be.
            const int fd = createExclusive(folderOf(kvdTarget), scriptName_, ".kvd.old", backup);
            if (fd < 0) return false;
            const bool copied = copyInto(kvdTarget, fd);
            if (::close(fd) != 0 || !copied) {
                ::unlink(backup.c_str());
                return false;
            }
        }
        if (renameFile(newKvd_, kvdTarget) != 0) {
            if (!backup.empty()) ::unlink(backup.c_str());
            return false;
        }
        newKvd_.clear();
    }
    if (renameFile(newScript_, scriptTarget_) != 0) {
        if (haveKvd) {
            if (!backup.empty())
                (void)std::rename(backup.c_str(), kvdTarget.c_str());
            else
                ::unlink(kvdTarget.c_str());
        }
        return false;
    }
    newScript_.clear();
    if (!backup.empty()) ::unlink(backup.c_str());
    syncFolder(folderOf(scriptTarget_));
    return true;
}

}  // namespace SaveVars
