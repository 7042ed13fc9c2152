// The fault-injection seams and their defaults.
#include "files/FaultInjection.hpp"

#include "files/FileOperations.hpp"

#include <atomic>

namespace SaveVars::faultinjection {

namespace {
// Holds three process-wide function pointers through which opening a script stream, renaming a
// file and finishing a commit step can be diverted. A null pointer selects the default: the stream
// unchanged, files::renameFile, or nothing.
std::atomic<StreamOpener> streamOpener{nullptr};
std::atomic<Renamer> renamer{nullptr};
std::atomic<CommitStepHook> commitStepHook{nullptr};
}  // namespace

StreamOpener setScriptStreamOpener(StreamOpener opener) { return streamOpener.exchange(opener); }
Renamer setRenamer(Renamer r) { return renamer.exchange(r); }
CommitStepHook setCommitStepHook(CommitStepHook hook) { return commitStepHook.exchange(hook); }

std::FILE* openScriptStream(std::FILE* created) {
    // Loaded once into a local, so the pointer tested is the pointer called even if a setter runs
    // in between.
    if (StreamOpener opener = streamOpener.load()) return opener(created);
    return created;
}

bool renameIntoPlace(const std::string& from, const std::string& to, const files::Folders* at) {
    // A replacement receives the two paths only; the open folders in `at` serve the default
    // rename.
    if (Renamer r = renamer.load()) return r(from, to);
    return files::renameFile(from, to, at);
}

void commitStep(const char* step) {
    if (CommitStepHook hook = commitStepHook.load()) hook(step);
}

}  // namespace SaveVars::faultinjection
