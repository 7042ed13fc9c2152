// When a file last changed and how big it is: the stamp by which the interpreter and the class
// system notice that a file they read before has changed.
#pragma once

#include <cstdint>
#include <string>

namespace kalvex {

struct FileStamp {
    std::int64_t mtimeNs = -1;  // modification time in nanoseconds since the epoch; -1: no file
    std::int64_t size = -1;
    bool exists() const { return mtimeNs >= 0; }
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file; a stamp that does not exist for a missing path or a folder.
FileStamp stampOfFile(const std::string& path);

// The whole content of a file; raises HostUserError "KALVEX:FileNotFound" when it cannot be read.
std::string readWholeFile(const std::string& path);

}  // namespace kalvex
