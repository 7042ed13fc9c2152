// The KVD-file fallback: load and clear statements, the host `save` of the refused variables,
// and deleting a KVD-file the new script no longer needs.
#include "driver/KvdFallback.hpp"

#include "objects/HostCall.hpp"
#include "driver/Selection.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "host/vxarray.hpp"

#include <cassert>


namespace SaveVars {

// For the script name "ab" this gives "saveVarsKvd = load('ab.kvd');", 29 characters. The name
// goes in as it is, without quoting.
std::string loadStatementText(const std::string& scriptName) {
    return std::string(kKvdVarName) + " = load('" + scriptName + ".kvd');";
}

namespace {

// True when `dir` reports a file at the path; raises when `dir` itself fails.
bool kvdFileListed(const std::u16string& kvdPath) {
    vxArrayPtr path(create(kvdPath));
    const vxArray* inputs[] = {path.get()};
    vxArray* out[1] = {nullptr};
    const Outcome listed = callHostFunction(1, out, 1, inputs, "dir");
    vxArrayPtr listing(out[0]);
    if (listed.failed()) raiseError("SaveVarsDirCommandFailed", {kvdPath});
    return listing && !vxIsEmpty(listing.get());
}

}  // namespace

// Finds the statement's extent by asking for the file position before and after writing it, so the
// blank text matches what reached the file: 29 spaces for a 29-character statement.
LoadStatementPlace writeLoadStatement(std::FILE* file, const std::string& scriptName) {
    std::fflush(file);
    const long start = std::ftell(file);
    std::fputs(loadStatementText(scriptName).c_str(), file);
    failIfWriteError(file);
    std::fflush(file);
    const long end = std::ftell(file);
    // ftell returns -1 on failure, and a negative length must not reach the size_t cast below.
    if (start < 0 || end < start) raiseError("SaveVarsKFileWriteError");
    LoadStatementPlace place;
    place.position = static_cast<std::int32_t>(start);
    place.blank.assign(static_cast<std::size_t>(end - start), ' ');
    // Written after the end was measured, so blanking the statement later leaves the line feed
    // alone and the line count of the script unchanged.
    std::fputc('\n', file);
    failIfWriteError(file);
    return place;
}

void blankLoadStatement(std::FILE* file, const LoadStatementPlace& place) {
    // The place writeLoadStatement gave: where the statement starts, and spaces as many as it has
    // characters.
    assert(place.position >= 0 && place.blank.size() > loadStatementText("").size());
    assert(place.blank.find_first_not_of(' ') == std::string::npos);
    if (std::fseek(file, place.position, SEEK_SET) != 0) raiseError("SaveVarsKFileWriteError");
    std::fputs(place.blank.c_str(), file);
    failIfWriteError(file);
    if (std::fseek(file, 0, SEEK_END) != 0) raiseError("SaveVarsKFileWriteError");
}

void writeClearStatement(ScriptOutput& out) {
    out.lines.push_back(kClearKvdStatement);
    writeLines(out.file, out.lines);
}

Outcome saveKvdFile(const std::u16string& kvdPath, const std::vector<std::string>& names,
                        bool appendToExisting, const std::string& versionOption) {
    std::vector<vxArrayPtr> owned;
    owned.emplace_back(create(kvdPath));
    for (const std::string& name : names) owned.emplace_back(vxCreateString(name.c_str()));
    owned.emplace_back(vxCreateString(appendToExisting ? "-append" : ""));
    owned.emplace_back(vxCreateString(versionOption.c_str()));
    std::vector<const vxArray*> inputs;
    for (const auto& a : owned) {
        if (!a) raiseOutOfMemory();
        inputs.push_back(a.get());
    }
    return callHostFunction(0, nullptr, static_cast<int>(inputs.size()), inputs.data(), "save");
}

// Returns false both when there was no file to begin with, which gives no warning, and when the
// file is still listed after the attempt, which does. A failing dir raises instead of returning.
bool deleteKvdFile(const std::u16string& kvdPath, bool cleanup) {
    if (!kvdFileListed(kvdPath)) return false;
    {
        vxArrayPtr path(create(kvdPath));
        const vxArray* inputs[] = {path.get()};
        // What counts is whether the file is gone afterwards, asked of `dir` below.
        (void)callHostFunction(0, nullptr, 1, inputs, "delete");
    }
    if (!kvdFileListed(kvdPath)) {
        issueWarning(cleanup ? "SaveVarsKVDFileCleanup" : "SaveVarsKVDFileDeletion", {kvdPath});
        return true;
    }
    issueWarning("SaveVarsKVDFileDeletionFail", {kvdPath});
    return false;
}

}  // namespace SaveVars
