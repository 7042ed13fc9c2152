// Create mode: writes the whole new script, header, load statement and each selected variable.
#include "driver/NewScriptWriter.hpp"

#include "driver/KvdFallback.hpp"
#include "driver/RunReports.hpp"
#include "driver/ScriptHeader.hpp"
#include "generator/SaveOneVariable.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"

#include <sstream>

namespace SaveVars {

void writeEmptyLine(std::FILE* file, LineBuffer& lines) {
    std::ostringstream empty;
    flushLine(lines, empty);
    writeLines(file, lines);
}

void writeCreateBody(SaveCall& call) {
    call.gen.getRefTable().clear();
    ScriptOutput& out = call.out;
    std::FILE* script = out.file;

    writeScriptHeader(script, out.lines);
    call.load = writeLoadStatement(script, ustring_to_utf8(call.fileNames.scriptName));
    writeEmptyLine(script, out.lines);

    for (const SelectedVariable& v : call.selected) {
        saveOneVariable(call.gen, out, v.value, v.name);
        writeEmptyLine(script, out.lines);
        failIfWriteError(script);
    }

    if (out.kvdNames.empty()) {
        blankLoadStatement(script, call.load);
        call.cleanup.pending = true;
        call.cleanup.cleanupWarning = true;
    } else {
        writeClearStatement(out);
        call.cleanup.announceKvdFile = true;
    }
    failIfWriteError(script);

    reportRunTimeProperties(out.runTimePropertyNames);
    reportSharedReferences(call.gen.getRefTable());
}

}  // namespace SaveVars
