// Getting files to the disk: a sync now, syncs begun together and waited for later, writeback
// begun while a file is still being written, and holds on replaced files. The library starts no
// threads: a begun sync hands the file's data to the disk at once (the system writes it while the
// call goes on) and the wait for it is the later finishSync. Every wait for the disk is one of
// syncDescriptor, finishSync and syncFolder.
#pragma once

#include <cstdio>
#include <string>

namespace SaveVars::files {

// Forces the file's content to the disk; false (recorded) on a disk error. A file system that
// cannot sync is not an error.
bool syncDescriptor(int fd);
// Flushes the stream and syncs its file; false on a write or disk error.
bool syncFile(std::FILE* file);
// Forces a folder's entries (renames, new and removed files) to the disk.
void syncFolder(const std::string& folder);

// A sync begun: the file's data is on its way to the disk; finishSync waits for the rest and
// tells whether it succeeded (a folder's sync always does). The stream must stay open and
// untouched until then.
struct PendingSync;
PendingSync* startSync(std::FILE* file);
PendingSync* startSyncDescriptor(int fd);  // fd stays open until finishSync
PendingSync* startSyncFolder(const std::string& folder);
bool finishSync(PendingSync* sync);  // null: nothing to wait for, true
// Gives up a sync begun for a file that is not kept: nothing is waited for.
void abandonSync(PendingSync* sync);  // null: nothing to give up

// Starts writing to the disk what has been written to the stream so far, without waiting for
// it, so that its final sync has little left to do. Cheap to call after every piece of output:
// it does nothing until enough new content has gathered.
void startWriteback(std::FILE* file);
// Cuts the stream's file to `length` bytes and puts the stream there; false on failure.
bool truncateStream(std::FILE* file, long long length);

// A hold on the file at a path, taken before the path is renamed over: the file's blocks are
// freed only when its last name and its last hold are gone, which release() does once the call
// has no more waits for the disk. Null when nothing is at the path.
struct FileHold;
FileHold* holdFile(const std::string& path);
void release(FileHold* hold);  // null: nothing to release

}  // namespace SaveVars::files
