#include "driver/RewriteScript.hpp"

#include "driver/CmdLineArguments.hpp"
#include "driver/Diagnostics.hpp"
#include "driver/KvdFile.hpp"
#include "driver/ScriptHeader.hpp"
#include "generator/SaveOneVariable.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/interpreter.hpp"
#include "host/vxarray.hpp"

#include <algorithm>
#include <cmath>

namespace SaveVars {

namespace {

// Turns a host number into a line number, where 0 stands for none. NaN, infinities and negative
// values give 0, fractions are cut (7.9 gives 7), and large values are clamped first because
// casting a double outside the int32 range is undefined.
std::int32_t toLine(double v) {
    if (!std::isfinite(v) || v < 0) return 0;
    return v > 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(v);
}

void failIfWriteError(std::FILE* f) {
    if (std::ferror(f)) raiseError("SaveVarsKFileWriteError");
}

void writeText(std::FILE* f, const char* text) {
    std::fputs(text, f);
    failIfWriteError(f);
}

}  // namespace

// Runs the layout function in the host and unpacks its three outputs: a struct with one field per
// variable, a vector of line numbers and a logical flag. A missing or empty struct just means no
// ranges, while a missing or short number vector raises, because no rewrite can be placed without
// it.
void readScriptLayout(std::vector<VariableCodeRange>& ranges, ScriptLayout& layout, bool& flag,
                      const std::u16string& scriptPath) {
    vxArrayPtr path(create(scriptPath));
    const vxArray* inputs[] = {path.get()};
    vxArray* outputs[3] = {nullptr, nullptr, nullptr};
    // Frees whichever outputs were set on leaving the function, including when an exception leaves
    // it early.
    struct Release {
        vxArray** out;
        ~Release() {
            for (int i = 0; i < 3; ++i)
                if (out[i]) destroyArray(out[i]);
        }
    } release{outputs};
    inCallFcn(3, outputs, 1, inputs, kLayoutFunction);

    ranges.clear();
    const vxArray* variables = outputs[0];
    if (variables && vxIsStruct(variables) && vxGetNumberOfElements(variables) > 0) {
        const std::vector<std::string> fields = get_struct_field_names(variables);
        for (int f = 0; f < static_cast<int>(fields.size()); ++f) {
            const vxArray* v = vxGetFieldByNumber(variables, 0, f);
            // A range the reader could not describe is not one this rewrite can use.
            if (!v || !vxIsNumeric(v) || vxGetNumberOfElements(v) < 4) raiseError("SaveVarsKFileReadError");
            // The field name is the variable's name; its first two numbers are the first and last
            // line, and a third above 0 marks the value as held in code rather than loaded from
            // the KVD-file.
            ranges.push_back(VariableCodeRange{fields[static_cast<std::size_t>(f)],
                                               toLine(numericElementValue(v, 0)), toLine(numericElementValue(v, 1)),
                                               numericElementValue(v, 2) > 0});
        }
    }
    const vxArray* numbers = outputs[1];
    if (!numbers || !vxIsNumeric(numbers) || vxGetNumberOfElements(numbers) < 5) raiseError("SaveVarsKFileReadError");
    layout.headerLine = toLine(numericElementValue(numbers, 0));
    layout.loadLine = toLine(numericElementValue(numbers, 1));
    layout.firstCodeLine = toLine(numericElementValue(numbers, 2));
    layout.lastKeptLine = toLine(numericElementValue(numbers, 3));
    layout.endLine = toLine(numericElementValue(numbers, 4));
    flag = outputs[2] && vxIsLogicalScalarTrue(outputs[2]);
}

// Reads lines first to last from the current position of in; the numbers only set how many lines
// are read, nothing seeks. With a null out the lines are skipped and the result is 0, as it is for
// an empty range. Otherwise the result describes the last line: 2 when it ended with a line feed,
// 1 when the input ran out before one.
int copyLines(std::FILE* out, std::int32_t first, std::int32_t last, std::FILE* in) {
    if (first > last) return 0;
    char piece[256];
    int result = 0;
    for (std::int32_t line = first; line <= last; ++line) {
        result = 1;
        // A line longer than the buffer arrives in pieces of up to 255 characters, and only the
        // piece with the line feed ends it. A line of 600 characters plus its line feed takes
        // three: 255, 255 and 91.
        while (std::fgets(piece, sizeof piece, in)) {
            if (out && std::fputs(piece, out) == EOF) raiseError("SaveVarsKFileWriteError");
            const std::size_t n = std::char_traits<char>::length(piece);
            if (n > 0 && piece[n - 1] == '\n') {
                result = 2;
                break;
            }
        }
        if (out) {
            if (std::ferror(in) || std::ferror(out)) raiseError("SaveVarsKFileWriteError");
        } else if (std::ferror(in)) {
            raiseError("SaveVarsKFileReadError");
        }
    }
    return out ? result : 0;
}

// Merges the old script with fresh code. Throughout, cursor is the last old line already read,
// whether copied or skipped; each copyLines call relies on it matching the stream's real position.
// On return loadPosition and blank describe the load statement for the caller, and selected
// variables that have a range are marked foundInScript.
void rewriteExistingScript(SaveVarsStream& gen, std::FILE* temp, std::vector<std::string>& writtenNames,
                           std::vector<std::string>& kvdNames, std::vector<std::string>& runTimePropertyNames,
                           bool& freshKvd, std::int32_t& loadPosition, std::string& blank, bool& keepKvd,
                           LineBuffer& lines, const std::u16string& scriptName, const ScriptLayout& layout,
                           const std::vector<VariableCodeRange>& ranges, std::vector<SelectedVariable>& selected,
                           std::FILE* oldScript) {
    const std::string script = ustring_to_utf8(scriptName);
    const std::int32_t header = layout.headerLine;
    const std::int32_t firstCode = layout.firstCodeLine;

    // A load statement that no range stands for could never be put back (nor blanked): such a
    // script is rewritten as if it had none.
    const bool loadRangeListed = std::any_of(ranges.begin(), ranges.end(),
                                             [](const VariableCodeRange& r) { return r.name == kKvdVarName; });
    const bool loadInScript = layout.loadLine != 0 && loadRangeListed;

    // 1. The header, renewed.
    std::int32_t cursor;
    if (header == 0) {
        copyLines(temp, 1, firstCode - 1, oldScript);
        writeScriptHeader(temp, lines);
        cursor = firstCode - 1;
    } else {
        copyLines(temp, 1, header - 1, oldScript);
        writeScriptHeader(temp, lines);
        copyLines(nullptr, header, header + 3, oldScript);
        cursor = header + 3;
    }

    // 2. The load statement, where the old one stood or directly after the header.
    bool loadWritten = false;
    if (!loadInScript) {
        loadPosition = writeLoadStatement(temp, blank, script);
        loadWritten = true;
        writeEmptyLine(temp, lines);
        if (header != 0) {
            if (header + 5 < firstCode) {
                copyLines(nullptr, header + 4, header + 5, oldScript);
                cursor = header + 5;
            } else {
                copyLines(nullptr, header + 4, firstCode - 1, oldScript);
                cursor = firstCode - 1;
            }
        }
    } else {
        cursor = header != 0 ? header + 3 : firstCode - 1;
    }

    // 3.
    freshKvd = true;
    // Result of the latest copy of a range or of the tail, which step 6 uses to see how the
    // carried text ends.
    int lastCopy = 0;

    // 4. Each variable's code: generated afresh when selected, carried over otherwise.
    for (const VariableCodeRange& range : ranges) {
        copyLines(temp, cursor + 1, range.firstLine - 1, oldScript);
        auto found = std::find_if(selected.begin(), selected.end(),
                                  [&](const SelectedVariable& v) { return v.name == range.name; });
        // Comes before the test for a selected variable, so the first range with this name becomes
        // the renewed load statement. Once one has been written, a further range of that name is
        // treated like any other variable.
        if (!loadWritten && range.name == kKvdVarName) {
            loadPosition = writeLoadStatement(temp, blank, script);
            loadWritten = true;
            copyLines(nullptr, range.firstLine, range.lastLine, oldScript);
        } else {
            // Set even when there is no value to write, so that writeAppendBody does not add the
            // variable a second time.
            if (found != selected.end()) found->foundInScript = true;
            if (found != selected.end() && found->value) {
                saveOneVariable(gen, temp, lines, writtenNames, kvdNames, runTimePropertyNames, found->value,
                                found->name);
                writeLines(temp, lines);
                copyLines(nullptr, range.firstLine, range.lastLine, oldScript);
                // Fresh code counts as ending with a complete line.
                lastCopy = 2;
            } else {
                lastCopy = copyLines(temp, range.firstLine, range.lastLine, oldScript);
                if (!range.inCode) {
                    // The carried code still loads this variable from the existing KVD-file, so
                    // that file stays and is extended rather than replaced.
                    keepKvd = true;
                    freshKvd = false;
                }
            }
        }
        cursor = range.lastLine;
    }

    // 5. What follows the last variable, up to the last kept line.
    if (cursor + 1 <= layout.lastKeptLine) lastCopy = copyLines(temp, cursor + 1, layout.lastKeptLine, oldScript);

    // 6. The carried text ends with a complete line and an empty one.
    if (layout.lastKeptLine >= layout.endLine) {
        // After a complete line one line feed makes the empty line; after an unfinished one the
        // first line feed closes the line and the second makes the empty one. Nothing is added
        // when nothing was copied.
        if (lastCopy == 2) writeText(temp, "\n");
        if (lastCopy == 1) writeText(temp, "\n\n");
    }
    failIfWriteError(temp);
}

// Update mode: selected variables without a range in the script are not written.
void writeUpdateBody(SaveVarsStream& gen, std::FILE* temp, std::vector<std::string>& writtenNames,
                     std::vector<std::string>& kvdNames, bool& freshKvd, const std::u16string& scriptName,
                     const std::u16string& kvdPath, const ScriptLayout& layout,
                     const std::vector<VariableCodeRange>& ranges, std::vector<SelectedVariable>& selected,
                     std::FILE* oldScript, KvdCleanup& cleanup) {
    gen.getRefTable().clear();
    LineBuffer lines;
    std::vector<std::string> runTimePropertyNames;
    std::int32_t loadPosition = 0;
    std::string blank;
    bool keepKvd = false;
    rewriteExistingScript(gen, temp, writtenNames, kvdNames, runTimePropertyNames, freshKvd, loadPosition, blank,
                          keepKvd, lines, scriptName, layout, ranges, selected, oldScript);

    // The load statement may go only if no variable was newly sent to the KVD-file and no carried
    // code still reads from it.
    if (kvdNames.empty() && !keepKvd) {
        blankLoadStatement(temp, loadPosition, blank);
        // The old KVD-file is marked for deletion only if some variable was written; otherwise the
        // call just warns that nothing was updated.
        if (!writtenNames.empty()) {
            cleanup.pending = true;
            cleanup.cleanupWarning = false;
        } else {
            // The script path is derived from the KVD path by its ending: "dir/ab.kvd" becomes
            // "dir/ab.k". A path with another ending is reported as it is.
            std::u16string scriptPath = kvdPath;
            if (scriptPath.size() >= 4 && scriptPath.compare(scriptPath.size() - 4, 4, u".kvd") == 0)
                scriptPath.replace(scriptPath.size() - 4, 4, u".k");
            issueWarning("SaveVarsNoVariablesUpdated", {scriptPath});
        }
    } else {
        writeClearStatement(temp, lines);
        issueWarning("SaveVarsKVDFileCreation", {kvdPath});
    }
    failIfWriteError(temp);

    reportRunTimeProperties(runTimePropertyNames);
    reportSharedReferences(gen.getRefTable());
}

// Append mode: rewrites like an update, then adds the selected variables that had no range.
void writeAppendBody(SaveVarsStream& gen, std::FILE* temp, std::vector<std::string>& writtenNames,
                     std::vector<std::string>& kvdNames, bool& freshKvd, const std::u16string& scriptName,
                     const std::u16string& kvdPath, const ScriptLayout& layout,
                     const std::vector<VariableCodeRange>& ranges, std::vector<SelectedVariable>& selected,
                     std::FILE* oldScript, KvdCleanup& cleanup) {
    gen.getRefTable().clear();
    LineBuffer lines;
    std::vector<std::string> runTimePropertyNames;
    std::int32_t loadPosition = 0;
    std::string blank;
    bool keepKvd = false;
    rewriteExistingScript(gen, temp, writtenNames, kvdNames, runTimePropertyNames, freshKvd, loadPosition, blank,
                          keepKvd, lines, scriptName, layout, ranges, selected, oldScript);

    bool first = true;
    for (const SelectedVariable& v : selected) {
        // Relies on the marks set by rewriteExistingScript, so this loop has to run after it.
        if (v.foundInScript) continue;
        if (first) writeText(temp, "\n");
        first = false;
        saveOneVariable(gen, temp, lines, writtenNames, kvdNames, runTimePropertyNames, v.value, v.name);
        writeEmptyLine(temp, lines);
        failIfWriteError(temp);
    }

    // Tested after the loop because an appended variable may also need the KVD-file.
    if (!kvdNames.empty() || keepKvd) {
        writeClearStatement(temp, lines);
        issueWarning("SaveVarsKVDFileCreation", {kvdPath});
    } else {
        blankLoadStatement(temp, loadPosition, blank);
        cleanup.pending = true;
        cleanup.cleanupWarning = false;
    }
    failIfWriteError(temp);

    reportRunTimeProperties(runTimePropertyNames);
    reportSharedReferences(gen.getRefTable());
}

}  // namespace SaveVars
