// The file operations of a commit, over POSIX: new files made exclusively (never through a link,
// never an existing file) with their final permissions, existing files opened once and then used
// through that descriptor, renames, second names, removals that leave other users' things alone,
// copies and the entries of a folder. Paths are bytes; failures are recorded (FileFailure.hpp).
// Given open folders (`at`), an operation on an entry of one of them goes through the folder's
// descriptor.
#pragma once

#include "files/FileStatus.hpp"
#include "files/Folders.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace SaveVars::files {

// The entry itself (no link followed), as statusOfLink.
FileStatus statusOfEntry(const std::string& path, const Folders* at = nullptr);

// Creates a new file that did not exist, not through a link (O_CREAT|O_EXCL|O_NOFOLLOW), owned by
// this user, with the permission bits `mode` exactly (the process's mask cannot widen or narrow
// them), open for reading and writing. Null when it cannot be created.
std::FILE* createExclusive(const std::string& path, unsigned mode, const Folders* at = nullptr);
// The permission bits a new file gets when nothing older decides them: 0666 less the mask.
unsigned defaultFileMode();

// Opens an existing regular file for reading and writing without following a link in its last
// part and without waiting on a FIFO; -1 (recorded as ELOOP, EINVAL, ...) when it is not one.
int openRegularFile(const std::string& path, bool forWriting, const Folders* at = nullptr);
// Replaces the content of the open file with the content of `from` (both descriptors; `from` is
// read from its start). With a guard (no longer than the new content), the file first holds the
// guard alone, then the guard followed by the rest of the new content, and only then gets the
// new content's first guard.size() bytes: a file whose write was cut short never looks complete.
// Each stage is synced. False on any error (then the file may be incomplete).
bool rewriteContent(int file, int from, const std::string& guard);
// The first `length` bytes of an open file (fewer when it is shorter).
bool readHead(int fd, std::size_t length, std::string& head);
// Appends the whole content of the open file `from` (from its start) to the stream.
bool copyContent(int from, std::FILE* to);

// Replaces `to` by `from` in one step; false (nothing changed) on failure.
bool renameFile(const std::string& from, const std::string& to, const Folders* at = nullptr);
// Gives `from` the name `to` only when nothing is at `to` yet; false (recorded EEXIST) otherwise.
bool renameNoReplace(const std::string& from, const std::string& to, const Folders* at = nullptr);
// A second name for an existing file (a hard link); false when the platform cannot make one.
bool linkFile(const std::string& existing, const std::string& newPath, const Folders* at = nullptr);
// Removes a file or a link (not its target); true when nothing is at the path afterwards.
bool removeFile(const std::string& path, const Folders* at = nullptr);
// Removes the entry only when it is a regular file (or link) of this user; another user's file,
// a FIFO, a device or a folder is left alone (false).
bool removeOwnFile(const std::string& path, const Folders* at = nullptr);

// Gives the open file the owner, group and permission bits of `like`. The permission bits are
// always set; false when the owner or group could not be kept (this user may not give them).
bool copyAttributes(const FileStatus& like, int fd);

// The names in a folder, without "." and "..".
std::vector<std::string> folderEntries(const std::string& folder);

// This process's id, and whether a process with the given id is running.
long long processId();
bool processRunning(long long pid);

// A folder of this user only (created 0700 when missing) for the files of a save that cannot
// stand beside the script; checked, through the descriptor it is opened with (not through a
// link), to be a folder of this user that no one else may enter, and kept open in `keep`. ""
// (failure recorded) when no such folder can be had.
std::string privateFolderIn(const std::string& parent, Folders* keep = nullptr);

}  // namespace SaveVars::files
