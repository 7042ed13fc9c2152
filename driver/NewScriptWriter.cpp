// Create mode: writes the whole new script, header, load statement and each selected variable.
#include "driver/NewScriptWriter.hpp"

#include "driver/KvdFallback.hpp"
#include "driver/RunReports.hpp"
#include "driver/ScriptHeader.hpp"
#include "generator/SaveOneVariable.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "generator/VariableOrder.hpp"


namespace SaveVars {

void writeEmptyLine(std::FILE* file, LineBuffer& lines) {
    lines.push_back(std::string_view());
    writeLines(file, lines);
}

void writeVariables(SaveCall& call, const std::set<std::string>& assignedBefore, bool onlyNotFound) {
    std::vector<VariableCode> codes;
    for (const SelectedVariable& v : call.selected) {
        if (onlyNotFound && v.foundInScript) continue;
        codes.push_back(generateVariable(call.gen, v.value, v.name, call.out.runTimePropertyNames));
    }
    for (std::size_t i : arrangeVariables(call.gen, codes, assignedBefore)) {
        writeVariable(call.out, codes[i]);
        writeEmptyLine(call.out.file, call.out.lines);
        failIfWriteError(call.out.file);
    }
}

void writeCreateBody(SaveCall& call) {
    call.gen.getRefTable().clear();
    ScriptOutput& out = call.out;
    std::FILE* script = out.file;

    writeScriptHeader(script, out.lines);
    call.load = writeLoadStatement(script, ustring_to_utf8(call.fileNames.scriptName));
    writeEmptyLine(script, out.lines);

    writeVariables(call, {});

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
