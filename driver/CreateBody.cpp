/*
 * Writes a complete new script in one pass: header, load statement, then each selected variable
 * followed by an empty line. Whether the load statement is needed is known only after the last
 * variable, so it is written up front and overwritten with blanks if kvdNames is still empty by
 * then.
 */
#include "driver/CreateBody.hpp"

#include "driver/Diagnostics.hpp"
#include "driver/KvdFile.hpp"
#include "driver/ScriptHeader.hpp"
#include "generator/SaveOneVariable.hpp"
#include "generator/SaveVarsStream.hpp"

#include <sstream>

namespace SaveVars {

void writeEmptyLine(std::FILE* file, LineBuffer& lines) {
    std::ostringstream empty;
    flushLine(lines, empty);
    writeLines(file, lines);
}

void writeCreateBody(SaveVarsStream& gen, std::FILE* script, std::vector<std::string>& writtenNames,
                     std::vector<std::string>& kvdNames, const std::u16string& scriptName,
                     const std::u16string& /*kvdPath*/, const std::vector<SelectedVariable>& selected,
                     KvdCleanup& cleanup) {
    // Cleared first so that the shared references reported at the end come from this call.
    gen.getRefTable().clear();
    LineBuffer lines;
    std::vector<std::string> runTimePropertyNames;

    writeScriptHeader(script, lines);
    std::string blank;
    const std::int32_t loadPosition = writeLoadStatement(script, blank, ustring_to_utf8(scriptName));
    writeEmptyLine(script, lines);

    for (const SelectedVariable& v : selected) {
        saveOneVariable(gen, script, lines, writtenNames, kvdNames, runTimePropertyNames, v.value, v.name);
        writeEmptyLine(script, lines);
        // Tested after each variable so that a failed write stops the run before more code is
        // generated.
        if (std::ferror(script)) raiseError("SaveVarsKFileWriteError");
    }

    if (kvdNames.empty()) {
        blankLoadStatement(script, loadPosition, blank);
        cleanup.pending = true;
        cleanup.cleanupWarning = true;
    } else {
        writeClearStatement(script, lines);
        cleanup.announceKvdFile = true;
    }
    if (std::ferror(script)) raiseError("SaveVarsKFileWriteError");

    reportRunTimeProperties(runTimePropertyNames);
    reportSharedReferences(gen.getRefTable());
}

}  // namespace SaveVars
