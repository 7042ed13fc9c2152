// Update and Append: the existing script is copied line by line into the new version, the code
// of every selected variable it already defines is generated afresh in place, and Append adds
// the selected variables it did not define after the old content.
#pragma once

#include "driver/CreateBody.hpp"
#include "driver/Selection.hpp"
#include "generator/LineBuffer.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace SaveVars {

class SaveVarsStream;

// Line numbers are 1-based; 0 means absent.
struct ScriptLayout {
    std::int32_t headerLine = 0;     // first line of the four-line header
    std::int32_t loadLine = 0;       // the KVD-file load statement
    std::int32_t firstCodeLine = 0;  // first line of the variables' code
    std::int32_t lastKeptLine = 0;   // last line carried over
    std::int32_t endLine = 0;        // lastKeptLine >= endLine: the carried text ends with an empty line
};

struct VariableCodeRange {
    std::string name;
    std::int32_t firstLine = 0;
    std::int32_t lastLine = 0;
    bool inCode = false;  // false: the script takes the variable from the KVD-file
};

inline constexpr const char* kLayoutFunction = "kalvex.io.savevars.internal.getVariableCodelineRangefromKFile";

// Asks the host for the layout of the script; an error of the host function ends the call.
void readScriptLayout(std::vector<VariableCodeRange>& ranges, ScriptLayout& layout, bool& flag,
                      const std::u16string& scriptPath);

// Reads lines first..last of `in` (from where it stands); copies them to `out` unless it is
// null. Copying returns 2 when the last line ended with a line feed and 1 when the input ended
// first; skipping, or an empty range, returns 0.
int copyLines(std::FILE* out, std::int32_t first, std::int32_t last, std::FILE* in);

void rewriteExistingScript(SaveVarsStream& gen, std::FILE* temp, std::vector<std::string>& writtenNames,
                           std::vector<std::string>& kvdNames, std::vector<std::string>& runTimePropertyNames,
                           bool& freshKvd, std::int32_t& loadPosition, std::string& blank, bool& keepKvd,
                           LineBuffer& lines, const std::u16string& scriptName, const ScriptLayout& layout,
                           const std::vector<VariableCodeRange>& ranges, std::vector<SelectedVariable>& selected,
                           std::FILE* oldScript);

void writeUpdateBody(SaveVarsStream& gen, std::FILE* temp, std::vector<std::string>& writtenNames,
                     std::vector<std::string>& kvdNames, bool& freshKvd, const std::u16string& scriptName,
                     const std::u16string& kvdPath, const ScriptLayout& layout,
                     const std::vector<VariableCodeRange>& ranges, std::vector<SelectedVariable>& selected,
                     std::FILE* oldScript, KvdCleanup& cleanup);

void writeAppendBody(SaveVarsStream& gen, std::FILE* temp, std::vector<std::string>& writtenNames,
                     std::vector<std::string>& kvdNames, bool& freshKvd, const std::u16string& scriptName,
                     const std::u16string& kvdPath, const ScriptLayout& layout,
                     const std::vector<VariableCodeRange>& ranges, std::vector<SelectedVariable>& selected,
                     std::FILE* oldScript, KvdCleanup& cleanup);

}  // namespace SaveVars
