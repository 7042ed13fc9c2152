// The line buffer: lines of the script on their way to the file.
#include "generator/LineBuffer.hpp"

#include "generator/SaveVarsBasics.hpp"

namespace SaveVars {

void flushLine(LineBuffer& lines, std::ostringstream& stream) {
    lines.push_back(stream.str());
    stream.str(std::string());
    stream.clear();
}

void writeLines(std::FILE* file, LineBuffer& lines) {
    for (const std::string& line : lines) std::fprintf(file, "%s\n", line.c_str());
    lines.clear();
    failIfWriteError(file);
}

}  // namespace SaveVars
