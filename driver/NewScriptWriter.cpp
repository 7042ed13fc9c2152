// Create mode: writes the whole new script, header, load statement and each selected variable.
#include "driver/NewScriptWriter.hpp"

#include "driver/KvdFallback.hpp"
#include "driver/RunReports.hpp"
#include "driver/ScriptHeader.hpp"
#include "generator/Interruption.hpp"
#include "generator/SaveOneVariable.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "generator/VariableOrder.hpp"
#include "files/FileSync.hpp"

#include <cassert>
#include <cstring>


namespace SaveVars {

void writeEmptyLine(std::FILE* file, LineBuffer& lines) {
    lines.push_back(std::string_view());
    writeLines(file, lines);
}

namespace {

// What a variable's code was when it went to the file ahead of the arrangement.
struct WrittenAhead {
    std::uint64_t serial;
    bool asCode;
    std::size_t bytes;
};

// Writes the variable's lines as writeVariable does, but keeps them: the arrangement still reads
// them. False (nothing written) for lines that writeLines would have to cut at a NUL byte.
bool writeAhead(ScriptOutput& out, const VariableCode& code) {
    const std::string_view text = code.lines.text();
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) return false;
    std::fwrite(text.data(), 1, text.size(), out.file);
    writeEmptyLine(out.file, out.lines);
    failIfWriteError(out.file);
    files::startWriteback(out.file);
    return true;
}

}  // namespace

void writeVariables(SaveCall& call, const std::set<std::string>& assignedBefore, bool onlyNotFound) {
    ScriptOutput& out = call.out;
    // Each variable goes to the file as soon as its code is made, so that the disk writes while
    // the next one is made, and the sync at the end has little left to wait for. The
    // arrangement can only be made once every variable's code is known; where it changes the
    // order, or makes a variable anew or sends it to the KVD-file (the only changes it makes),
    // the variables are written again from where they began.
    std::fflush(out.file);
    const long long start = std::ftell(out.file);
    bool ahead = start >= 0 && out.lines.empty();
    std::vector<VariableCode> codes;
    codes.reserve(call.selected.size());
    std::vector<WrittenAhead> written;
    for (const SelectedVariable& v : call.selected) {
        if (onlyNotFound && v.foundInScript) continue;
        codes.push_back(saveOneVariable(call.gen, v.value, v.name, out.runTimePropertyNames));
        if (ahead && (ahead = writeAhead(out, codes.back())))
            written.push_back({codes.back().serial, codes.back().asCode, codes.back().lines.text().size()});
    }
    const std::vector<std::size_t> order = arrangeVariables(call.gen, codes, assignedBefore);
    // The arrangement places every variable once; ahead of it, every variable went to the file.
    assert(order.size() == codes.size());
    assert(!ahead || written.size() == codes.size());
    bool unchanged = ahead;
    for (std::size_t k = 0; unchanged && k < order.size(); ++k) {
        const VariableCode& code = codes[order[k]];
        unchanged = order[k] == k && code.serial == written[k].serial && code.asCode == written[k].asCode &&
                    code.lines.text().size() == written[k].bytes;
    }
    if (unchanged) {
        for (const VariableCode& code : codes) (code.asCode ? out.writtenNames : out.kvdNames).push_back(code.name);
        return;
    }
    if (!written.empty() && !files::truncateStream(out.file, start)) raiseError("SaveVarsKFileWriteError");
    for (std::size_t i : order) {
        stopIfInterrupted();
        writeVariable(out, codes[i]);
        writeEmptyLine(out.file, out.lines);
        failIfWriteError(out.file);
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
