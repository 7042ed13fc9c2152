// Writing a new script (Create mode): the header, the KVD-file load statement and every
// selected variable.
#pragma once

#include "driver/Selection.hpp"
#include "generator/LineBuffer.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace SaveVars {

class SaveVarsStream;

// A KVD-file that the new script no longer needs. It is deleted only once the new script is in
// place, so that a failed call never leaves a script whose KVD-file is gone.
struct KvdCleanup {
    bool pending = false;
    bool cleanupWarning = true;  // KALVEX:savevars:SaveVarsKVDFileCleanup, else ...Deletion
};

void writeCreateBody(SaveVarsStream& gen, std::FILE* script, std::vector<std::string>& writtenNames,
                     std::vector<std::string>& kvdNames, const std::u16string& scriptName,
                     const std::u16string& kvdPath, const std::vector<SelectedVariable>& selected,
                     KvdCleanup& cleanup);

// One empty line through the line buffer.
void writeEmptyLine(std::FILE* file, LineBuffer& lines);

}  // namespace SaveVars
