// libFuzzer target: reads arbitrary bytes as a KVD-file. A HostUserError is an answer; a crash,
// a sanitizer report or any other exception is a failure.
#include "host/messages.hpp"
#include "refhost/kvd/KvdFile.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

std::string& dataPath() {
    static std::string path = [] {
        char folder[] = "/tmp/fuzz-kvd-XXXXXX";
        if (!::mkdtemp(folder)) std::abort();
        return std::string(folder) + "/d.kvd";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(dataPath().c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    try {
        kalvex::kvd::KvdContents contents = kalvex::kvd::readKvdFile(dataPath());
        // What was read must be writable again.
        kalvex::kvd::writeKvdFile(dataPath() + ".out", contents.variables, kalvex::kvd::Version::V6);
    } catch (const HostUserError&) {
    }
    return 0;
}
