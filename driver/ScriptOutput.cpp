// Writing a variable's lines to the script.
#include "driver/ScriptOutput.hpp"

#include "files/FileSync.hpp"

namespace SaveVars {

void writeVariable(ScriptOutput& out, VariableCode& code) {
    if (!code.asCode) out.lines.clear();
    writeLines(out.file, out.lines);
    writeLines(out.file, code.lines);
    files::startWriteback(out.file);  // the disk writes while the next variable is generated
    (code.asCode ? out.writtenNames : out.kvdNames).push_back(code.name);
}

}  // namespace SaveVars
