// Seams for fault tests: how the stream over a newly created script version is made, how a
// finished file is renamed into place, and a hook called at each step of putting the script and
// its KVD-file in place. Tests put failing versions there (or stop the process at a step) to
// check that a failed or killed call leaves a pair of files that belong together.
#pragma once

#include <cstdio>
#include <string>

namespace SaveVars::files {
class Folders;
}

namespace SaveVars::faultinjection {

// Takes the stream of a newly created script version and returns the stream to write through
// (owning the given one: closing the result closes it). Null when no stream can be made.
using StreamOpener = std::FILE* (*)(std::FILE* created);
// Renames a file like files::renameFile (paths as bytes): true on success.
using Renamer = bool (*)(const std::string& from, const std::string& to);
// Called with the name of each commit step once it is done: "new-files-synced", "backups-made",
// "journal-written", "kvd-in-place", "script-guarded" (a script written in place has its first
// line replaced by one that fails), "script-in-place", "journal-done", "cleaned-up".
using CommitStepHook = void (*)(const char* step);

// Each setter replaces the function (null restores the default) and returns the previous one.
StreamOpener setScriptStreamOpener(StreamOpener opener);
Renamer setRenamer(Renamer renamer);
CommitStepHook setCommitStepHook(CommitStepHook hook);

// What the file layer and the commit call through the seams.
std::FILE* openScriptStream(std::FILE* created);
bool renameIntoPlace(const std::string& from, const std::string& to, const files::Folders* at);
void commitStep(const char* step);

}  // namespace SaveVars::faultinjection
