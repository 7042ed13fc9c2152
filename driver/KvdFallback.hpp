// The KVD-file fallback: the load and clear statements of the script, saving the refused
// variables with the host's `save`, and deleting a KVD-file that is no longer needed.
#pragma once

#include "driver/SaveCall.hpp"
#include "generator/Outcome.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace SaveVars {

// "saveVarsKvd = load('<scriptName>.kvd');"
std::string loadStatementText(const std::string& scriptName);
inline constexpr const char* kClearKvdStatement = "clear saveVarsKvd;";

// Writes the load statement and its line feed; returns the position where it starts and the
// blank text (as many spaces as the statement has characters).
LoadStatementPlace writeLoadStatement(std::FILE* file, const std::string& scriptName);
// Overwrites the load statement in place with its blank text, keeping its line end; the file
// position is at the end of the file afterwards.
void blankLoadStatement(std::FILE* file, const LoadStatementPlace& place);
// Writes "clear saveVarsKvd;" as a line.
void writeClearStatement(ScriptOutput& out);

// Saves the named variables of the caller's workspace with the host `save`; a failure gives the
// error of `save`. The append text is "-append" when appendToExisting is set.
Outcome saveKvdFile(const std::u16string& kvdPath, const std::vector<std::string>& names,
                        bool appendToExisting, const std::string& versionOption);

// Deletes the KVD-file if it exists, with the cleanup warning (cleanup true) or the deletion
// warning; returns true when a file was deleted.
bool deleteKvdFile(const std::u16string& kvdPath, bool cleanup);

}  // namespace SaveVars
