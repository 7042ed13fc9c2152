// What a path or an open file is: the status the commit compares and keeps (owner, group,
// permissions, links, identity, size and times), links resolved under the protected-links rule,
// and whether this process may write a file or a folder. Paths are bytes.
#pragma once

#include <cstdio>
#include <string>

struct stat;

namespace SaveVars::files {

struct FileStatus {
    bool exists = false;    // something is at the path (a dangling link counts)
    bool regular = false;   // the path, links followed, is a regular file
    bool folder = false;    // the path, links followed, is a folder
    bool link = false;      // the path itself is a symbolic link
    bool dangling = false;  // a symbolic link whose target does not exist
    unsigned mode = 0;      // permission bits, links followed
    long long owner = -1, group = -1;
    unsigned long long hardLinks = 0;
    unsigned long long device = 0, inode = 0;
    long long size = 0, modifiedNs = 0, changedNs = 0;

    bool sameFileAs(const FileStatus& other) const {
        return exists && other.exists && device == other.device && inode == other.inode;
    }
};

FileStatus statusFromStat(const struct ::stat& st);  // what the system said of a file

FileStatus statusOfPath(const std::string& path);  // links followed
FileStatus statusOfLink(const std::string& path);  // the entry itself (lstat)
FileStatus statusOfDescriptor(int fd);
FileStatus statusOfFile(std::FILE* file);

// The user this process acts as (the owner its new files get).
long long effectiveUser();

// Where a path really lives: the links of its last part followed one by one, the folders
// resolved by the system. A dangling link gives the path its target would have; a path that does
// not exist is returned as given. A link that stands in a folder other users may write (sticky,
// group- or world-writable) is followed only when it belongs to this user or to the folder's
// owner, as the kernel's protected-links rule has it: otherwise `refusedLink` names it and
// `path` is the link itself.
struct ResolvedPath {
    std::string path;
    std::string refusedLink;
};
ResolvedPath resolvePath(const std::string& path);

// Whether this process may create and remove entries in the folder, and write the file.
bool folderWritable(const std::string& folder);
bool fileWritable(const std::string& path);

}  // namespace SaveVars::files
