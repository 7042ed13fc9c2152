// File stamps (modification time and size) and reading a whole file.
#include "refhost/core/FileStamp.hpp"

#include "host/messages.hpp"

#include <sys/stat.h>

#include <fstream>

namespace kalvex {

// Reads a file's stamp and its content directly from the file system, keeping nothing between
// calls.
FileStamp stampOfFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
    return {static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_size)};
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostUserError("KALVEX:FileNotFound", "Cannot open file '" + path + "'.");
    std::string s;
    in.seekg(0, std::ios::end);
    auto n = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg gives -1 on failure, which leaves the text empty.
    if (n > 0) {
        s.resize(static_cast<std::size_t>(n));
        in.read(s.data(), n);
        // Cuts the text to the bytes really read, in case the file shrank meanwhile.
        s.resize(static_cast<std::size_t>(in.gcount()));
    }
    return s;
}

}  // namespace kalvex
