// The file side of writing a KVD-file: the temporary file the new file is written to and put in
// place by a rename, and the records written into it.
#pragma once

#include "refhost/kvd/KvdEncoding.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace kalvex::kvd::internal {

// Raises "KALVEX:save:<id>": "Unable to write file '<path>': <reason>."
[[noreturn]] void failSave(const std::string& id, const std::string& path, const std::string& reason);

// A file created exclusively beside the target; removed again unless committed.
class TempFile {
public:
    explicit TempFile(const std::string& target);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    FILE* file() const { return file_; }

    void write(const void* p, std::size_t n);
    void seek(std::uint64_t pos);
    std::uint64_t tell();
    [[noreturn]] void writeFailed();

    // Closes the file and renames it over the target. When that replaces a file that holds
    // data, the new data reaches the disk before the rename and the folder's entry after it: a
    // crash after an unsynced rename can leave the name with neither the old data nor the new.
    // Putting a file where there was none, or an empty one (a caller that makes the empty file
    // to have it filled syncs what it keeps itself), loses nothing and costs no disk flush.
    void commit(mode_t mode, bool replacesData);

private:
    std::string target_;
    std::string name_;
    FILE* file_ = nullptr;
    bool committed_ = false;
};

// Writes the record of the variable `name` whose value `enc` holds: stored as it is, or deflated.
void writeRecord(TempFile& out, const std::string& name, Encoder& enc, bool compress, bool definesObjects,
                 const std::string& path);

bool pathExists(const std::string& path, struct stat* st);
// The mode a new file gets: 0666 less the umask.
mode_t newFileMode();

}  // namespace kalvex::kvd::internal
