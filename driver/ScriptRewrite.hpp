// Update and Append: the existing script is read back through the host's layout reader, then
// copied line by line into the new version; the code of every selected variable it already
// defines is generated afresh in place, comments and other lines are carried over unchanged,
// the header is renewed and the KVD-file load statement is put back at its place. Append then
// adds the selected variables the script did not define.
//
// The functions write only to the new version of the script (`temp`) and read the old script
// strictly forward; the old script and the KVD-file are never changed here. A KVD-file that the
// new script no longer needs is not deleted here either: it is marked in the KvdCleanup, for the
// driver to delete once the new script is in place.
#pragma once

#include "driver/NewScriptWriter.hpp"
#include "driver/Selection.hpp"
#include "generator/LineBuffer.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace SaveVars {

class SaveVarsStream;

inline constexpr const char* kScriptLayoutFunction = "kalvex.io.savevars.internal.getVariableCodelineRangefromKFile";

// Line numbers are 1-based; 0 means absent.
struct ScriptLayout {
    std::int32_t headerLine = 0;     // first line of the old four-line header
    std::int32_t loadLine = 0;       // the old KVD-file load statement (0: blanked or missing)
    std::int32_t firstCodeLine = 0;  // first line of the old code
    std::int32_t lastKeptLine = 0;   // last line of the old script carried over
    std::int32_t endLine = 0;        // lastKeptLine >= endLine: the carried text ends with an empty line
    // Output 3 of the layout reader: lines outside the variable ranges read saveVarsKvd, so the
    // existing KVD-file stays needed whatever is regenerated.
    bool carriedTextReadsKvd = false;
};

struct VariableCodeRange {
    std::string name;  // the load statement is the range of "saveVarsKvd"
    std::int32_t firstLine = 0;
    std::int32_t lastLine = 0;
    bool inCode = true;  // false: the old code takes the variable from the KVD-file
};

// Asks the host function kScriptLayoutFunction for the layout of the script (through the
// interpreter directly, so an error of that function ends the call with its own error). flag
// receives its third output. Raises KALVEX:savevars:SaveVarsKFileReadError when the reported
// layout does not describe a script that can be read forward (ranges out of order, overlapping,
// or reaching into the header). A load line without a "saveVarsKvd" range is taken as 0.
void readScriptLayout(std::vector<VariableCodeRange>& ranges, ScriptLayout& layout, bool& flag,
                      const std::u16string& scriptPath);

// Reads lines first..last (1-based, inclusive) of `in` from where it stands, in pieces of at
// most 255 characters, writing each piece to `out` unless `out` is null. Returns 0 for an empty
// range and when skipping; when copying, 2 if the last line ended with a line feed and 1 if the
// input ended first. Skipping raises KALVEX:savevars:SaveVarsKFileReadError on an input error;
// copying raises KALVEX:savevars:SaveVarsKFileWriteError on an error of either file.
int copyLines(std::FILE* out, std::int32_t first, std::int32_t last, std::FILE* in);

// The common part of both bodies: header, load statement, every range (regenerated when a
// selected variable has that name and a value, carried over otherwise), the lines after the
// last range up to layout.lastKeptLine, and the closing empty line. Marks the selected
// variables found in the script. Returns true when what it wrote ends with an empty line.
bool rewriteExistingScript(SaveVarsStream& gen, std::FILE* temp, std::vector<std::string>& writtenNames,
                           std::vector<std::string>& kvdNames, std::vector<std::string>& runTimePropertyNames,
                           bool& freshKvd, std::int32_t& loadPosition, std::string& blank, bool& keepKvd,
                           LineBuffer& lines, const std::u16string& scriptName, const ScriptLayout& layout,
                           const std::vector<VariableCodeRange>& ranges, std::vector<SelectedVariable>& selected,
                           std::FILE* oldScript);

// Update: only variables the script defines are written. Warns
// KALVEX:savevars:SaveVarsNoVariablesUpdated when nothing was written and the kept code does not
// need the KVD-file.
void writeUpdateBody(SaveVarsStream& gen, std::FILE* temp, std::vector<std::string>& writtenNames,
                     std::vector<std::string>& kvdNames, bool& freshKvd, const std::u16string& scriptName,
                     const std::u16string& kvdPath, const ScriptLayout& layout,
                     const std::vector<VariableCodeRange>& ranges, std::vector<SelectedVariable>& selected,
                     std::FILE* oldScript, KvdCleanup& cleanup);

// Append: as Update, then the selected variables the script did not define, after the old
// content, separated by an empty line and each followed by one.
void writeAppendBody(SaveVarsStream& gen, std::FILE* temp, std::vector<std::string>& writtenNames,
                     std::vector<std::string>& kvdNames, bool& freshKvd, const std::u16string& scriptName,
                     const std::u16string& kvdPath, const ScriptLayout& layout,
                     const std::vector<VariableCodeRange>& ranges, std::vector<SelectedVariable>& selected,
                     std::FILE* oldScript, KvdCleanup& cleanup);

}  // namespace SaveVars
