#include "generator/LineBuffer.hpp"

#include "host/messages.hpp"

namespace SaveVars {

void flushLine(LineBuffer& lines, std::ostringstream& stream) {
    lines.push_back(stream.str());
    stream.str(std::string());
    stream.clear();
}

void writeLines(std::FILE* file, LineBuffer& lines) {
    for (const std::string& line : lines) std::fprintf(file, "%s\n", line.c_str());
    lines.clear();
    if (std::ferror(file)) vxErrorMsgId(Message("KALVEX:savevars", "SaveVarsKFileWriteError"));
}

}  // namespace SaveVars
