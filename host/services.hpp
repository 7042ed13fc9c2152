// General host services: feature switches, file names and file opening.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

void svRegisterFeature(const std::string& name, int defaultValue);
bool svIsFeatureRegistered(const std::string& name);
int svIsFeatureEnabled(const std::string& name);  // nonzero when on; 0 for an unknown switch
void svSetFeature(const std::string& name, int value);  // for users and tests

// The full path of a file name (relative names are taken from the current folder).
std::u16string ioExpandFileName(const std::u16string& name);
// Opens a file with a C mode text ("w", "r+", "r"); null when it cannot be opened.
std::FILE* ioFopenErrorChk(const std::u16string& path, const char* mode);

// ---- File operations for replacing a script and its KVD-file safely ----
// Paths are the texts ioExpandFileName returns. The host maps them to the platform's path bytes
// without loss: a folder whose name is not valid UTF-8 comes back as the same bytes.

struct ioFileStatus {
    bool exists = false;    // something is at the path (a dangling link counts)
    bool regular = false;   // the path, links followed, is a regular file
    bool link = false;      // the path itself is a symbolic link
    bool dangling = false;  // a symbolic link whose target does not exist
    unsigned mode = 0;      // permission bits, links followed
    long long owner = -1, group = -1;
    unsigned long long hardLinks = 0;
    unsigned long long device = 0, inode = 0;
    long long size = 0, modifiedNs = 0, changedNs = 0;
};
ioFileStatus ioStatusOfPath(const std::u16string& path);
ioFileStatus ioStatusOfFile(std::FILE* file);

// Where a path really lives: symbolic links resolved, also those of its folders. A dangling
// link gives the path its target would have; a path that does not exist is returned as given.
std::u16string ioResolvedPath(const std::u16string& path);
// Whether this process may create and remove entries in the folder.
bool ioFolderWritable(const std::u16string& folder);
// Whether this process may write the file.
bool ioFileWritable(const std::u16string& path);

// Creates a new file that did not exist (it never opens an existing one), with the permission
// bits `mode` less the process's mask, for writing and reading; null when it cannot be created.
std::FILE* ioCreateExclusive(const std::u16string& path, unsigned mode);
// Opens an existing file for writing in place (truncated to nothing); null on failure.
std::FILE* ioOpenForRewrite(const std::u16string& path);
// Flushes the stream and forces its content to the disk; false on a write or disk error.
bool ioSyncFile(std::FILE* file);
// Starts writing to the disk what has been written to the file so far, without waiting for it,
// so that a later ioSyncFile has little left to do. Cheap to call after every piece of output:
// it does nothing until enough new content has gathered.
void ioStartWriteback(std::FILE* file);
// Cuts the stream's file to `length` bytes and puts the stream there; false on failure.
bool ioTruncateStream(std::FILE* file, long long length);
// Forces a folder's entries (renames, new and removed files) to the disk.
void ioSyncFolder(const std::u16string& folder);
// The same two syncs begun without waiting for them, so that several run at once and the call
// goes on meanwhile. The stream must stay open and untouched until ioFinishSync, which waits and
// tells whether the sync succeeded (as ioSyncFile does; a folder sync always succeeds).
struct ioPendingSync;
ioPendingSync* ioStartSync(std::FILE* file);
ioPendingSync* ioStartSyncFolder(const std::u16string& folder);
bool ioFinishSync(ioPendingSync* sync);  // null: nothing to wait for, true
// A hold on the file at a path, taken before the path is renamed over or removed: the file's
// content and blocks are freed only when its last name and its last hold are gone, and
// ioReleaseInBackground lets the host do that freeing (tens of milliseconds for a large file)
// off the caller's thread. Null when nothing is at the path or it cannot be held.
struct ioFileHold;
ioFileHold* ioHoldFile(const std::u16string& path);
void ioReleaseInBackground(ioFileHold* hold);  // null: nothing to release
// Replaces `to` by `from` in one step; false (nothing changed) on failure.
bool ioRenameFile(const std::u16string& from, const std::u16string& to);
// A second name for an existing file (a hard link); false when the platform cannot make one.
bool ioLinkFile(const std::u16string& existing, const std::u16string& newPath);
// Removes a file (or a link, not its target); true when nothing is at the path afterwards.
bool ioRemoveFile(const std::u16string& path);
// Appends the whole content of the file at `from` to the stream; false on any error.
bool ioCopyFileContents(const std::u16string& from, std::FILE* to);
// Gives the file the permission bits, owner and group of `like`. The permission bits are always
// set; false when the owner or group could not be kept (this user may not give them).
bool ioCopyAttributes(const ioFileStatus& like, const std::u16string& path);
// The names in a folder, without "." and "..".
std::vector<std::u16string> ioFolderEntries(const std::u16string& folder);
// The text of the platform's last error, for messages.
std::string ioLastErrorText();

// This process's id, and whether a process with the given id is running.
long long ioProcessId();
bool ioProcessRunning(long long pid);

// An advisory lock that serialises writers of one file among processes and threads. The lock
// file is created beside the file and removed when the lock is released; a lock held by a
// process that died is released with it. Where the folder is not writable, the folder itself
// is locked. Blocks until the lock is held; null when no lock can be taken at all.
struct ioFileLock;
ioFileLock* ioLockBeside(const std::u16string& lockPath, const std::u16string& folder);
void ioUnlock(ioFileLock* lock);

// While a script and its KVD-file are being replaced, a commit journal stands beside the script
// under this name (the script's name without ".k"); it is removed when the pair is complete. A
// `load` of a KVD-file that has such a journal beside it may read data that does not belong to
// its script yet, and says so; the next save of that script repairs the pair.
inline std::u16string ioCommitJournalName(const std::u16string& scriptName) {
    return u"TMP_" + scriptName + u".commit";
}
// Where the script's folder takes no new file, the journal stands in the temporary folder
// (without a trailing separator) instead, under a name that also tells apart the folders it
// may come from: a hash of where the journal would stand beside the script, with the folders
// resolved, so that every way of naming the script's folder gives the same journal.
inline std::u16string ioCommitJournalInTemporaryFolder(const std::u16string& temporaryFolder,
                                                       const std::u16string& scriptFolder,
                                                       const std::u16string& scriptName) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (char16_t c : ioResolvedPath(scriptFolder + u"/" + ioCommitJournalName(scriptName)))
        hash = (hash ^ c) * 1099511628211ULL;
    std::u16string hex(16, u'0');
    for (int k = 15; k >= 0; --k, hash >>= 4) hex[static_cast<std::size_t>(k)] = u"0123456789abcdef"[hash & 15];
    return temporaryFolder + u"/TMP_" + scriptName + u"." + hex + u".commit";
}
