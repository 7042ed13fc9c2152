// The line buffer: lines of the script on their way to the file.
#include "driver/LineBuffer.hpp"

#include "generator/SaveVarsBasics.hpp"

#include <cstring>

namespace SaveVars {

void writeLines(std::FILE* file, LineBuffer& lines) {
    const std::string_view text = lines.text();
    if (text.empty()) {
        // Nothing to write.
    } else if (std::memchr(text.data(), '\0', text.size()) == nullptr) {
        // The list's text is every line followed by a line feed: one write.
        std::fwrite(text.data(), 1, text.size(), file);
    } else {
        // A line has always ended at a NUL byte, as a C string does.
        for (std::string_view line : lines) {
            const void* nul = std::memchr(line.data(), '\0', line.size());
            const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()) : line.size();
            std::fwrite(line.data(), 1, n, file);
            std::fputc('\n', file);
        }
    }
    lines.clear();
    failIfWriteError(file);
}

}  // namespace SaveVars
