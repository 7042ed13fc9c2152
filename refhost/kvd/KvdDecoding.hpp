// Decoding a KVD-file: reading and checking its header and records, inflating their payloads
// and turning the tagged nodes back into values.
#pragma once

#include "refhost/kvd/KvdFile.hpp"

#include <string>

namespace kalvex::kvd::internal {

// A fault found while reading; turned into a HostUserError naming the file.
struct LoadFault {
    std::string id;
    std::string what;
};

// Reads the file at `path`; every fault of the file is raised as a LoadFault.
KvdContents readContents(const std::string& path, const ReadOptions& options);

}  // namespace kalvex::kvd::internal
