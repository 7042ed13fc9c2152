// The bodies that write a script: Create writes every selected variable after the header and
// the KVD-file load statement.
#pragma once

#include "driver/Selection.hpp"
#include "generator/LineBuffer.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace SaveVars {

class SaveVarsStream;

// What becomes of the KVD-file once the new script is in place: one the new script no longer
// needs is deleted (never earlier, so that a failed call never leaves a script whose KVD-file is
// gone), and one it loads is announced only once it is saved.
struct KvdCleanup {
    bool pending = false;
    bool cleanupWarning = true;  // KALVEX:savevars:SaveVarsKVDFileCleanup, else ...Deletion
    // The script loads the KVD-file: once it is saved, KALVEX:savevars:SaveVarsKVDFileCreation.
    bool announceKvdFile = false;
};

void writeCreateBody(SaveVarsStream& gen, std::FILE* script, std::vector<std::string>& writtenNames,
                     std::vector<std::string>& kvdNames, const std::u16string& scriptName,
                     const std::u16string& kvdPath, const std::vector<SelectedVariable>& selected,
                     KvdCleanup& cleanup);

// One empty line through the line buffer.
void writeEmptyLine(std::FILE* file, LineBuffer& lines);

}  // namespace SaveVars
