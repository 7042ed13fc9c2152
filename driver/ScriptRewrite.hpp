// Update and Append: the existing script is read back through the host's layout reader, then
// copied line by line into the new version; the code of every selected variable it already
// defines is generated afresh in place, comments and other lines are carried over unchanged,
// the header is renewed and the KVD-file load statement is put back at its place. Append then
// adds the selected variables the script did not define.
//
// The functions write only to the new version of the script (call.out.file) and read the old script
// strictly forward; the old script and the KVD-file are never changed here. A KVD-file that the
// new script no longer needs is not deleted here either: it is marked in call.cleanup, for the
// driver to delete once the new script is in place.
#pragma once

#include "driver/NewScriptWriter.hpp"
#include "driver/SaveCall.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace SaveVars {

inline constexpr const char* kScriptLayoutFunction = "kalvex.io.savevars.internal.getVariableCodelineRangefromKFile";

// The largest existing script Update and Append read.
inline constexpr std::int64_t kMaxExistingScriptBytes = std::int64_t{256} << 20;

// The existing script, read once: its bytes, and a stream over them from which the rewrite
// copies its lines, so that the layout and the copied lines come from the same bytes.
class OldScript {
public:
    OldScript() = default;
    OldScript(const OldScript&) = delete;
    OldScript& operator=(const OldScript&) = delete;
    ~OldScript();
    const std::string& text() const { return text_; }
    // A stream that reads the bytes from the start; null until read().
    std::FILE* stream() const { return stream_; }
    // Opens the script once, without waiting (a FIFO or a device is refused before anything is
    // read), checks through that descriptor that it is a regular file of at most
    // kMaxExistingScriptBytes, and reads it whole. Raises KALVEX:savevars:SaveVarsKFileOpenW
    // with the script path and the reason, or SaveVarsKFileReadError when reading fails or the
    // path no longer names the file that was read.
    void read(const std::u16string& scriptPath, const char* mode);
    // Raises KALVEX:savevars:SaveVarsKFileReadError when the file was changed since it was read
    // (its size or times differ) or its path names another file now: its new version would
    // lose that change.
    void checkUnchanged() const;

private:
    std::string path_;
    std::string text_;
    std::FILE* stream_ = nullptr;
    int fd_ = -1;
    std::int64_t size_ = 0, modifiedNs_ = 0, changedNs_ = 0;
    std::uint64_t device_ = 0, inode_ = 0;
};

// Asks the host function kScriptLayoutFunction for the layout of the script's bytes (through
// the interpreter directly, so an error of that function ends the call with its own error); the
// path names the script in the host function's errors. Raises
// KALVEX:savevars:SaveVarsKFileReadError when the reported layout does not describe a script
// that can be read forward (ranges out of order, overlapping, or reaching into the header). A
// load line without a "saveVarsKvd" range is taken as 0.
ScriptLayout readScriptLayout(const std::u16string& scriptPath, const std::string& scriptText);
// The same for the script as it is on the disk (read once, as above).
ScriptLayout readScriptLayout(const std::u16string& scriptPath);

// Update and Append: reads the existing script once into `old`, then its layout into
// call.layout, and refuses what cannot be changed: Update of a script with no variable code it
// can replace (KALVEX:savevars:SaveVarsNoVariables, with the reason), Append to a script whose
// end never runs (SaveVarsAppendUnreachable). Nothing is opened for writing before.
void readExistingScript(SaveCall& call, bool update, OldScript& old);

// Reads lines first..last (1-based, inclusive) of `in` from where it stands, in pieces of at
// most 255 characters, writing each piece to `out` unless `out` is null. Returns 0 for an empty
// range and when skipping; when copying, 2 if the last line ended with a line feed and 1 if the
// input ended first. Skipping raises KALVEX:savevars:SaveVarsKFileReadError on an input error;
// copying raises KALVEX:savevars:SaveVarsKFileWriteError on an error of either file.
int copyLines(std::FILE* out, std::int32_t first, std::int32_t last, std::FILE* in);

// The common part of both bodies, from call.layout and call.oldScript to call.out: header,
// load statement, every range (regenerated when a selected variable has that name and a value,
// carried over otherwise), the lines after the last range up to the last kept line, and the
// closing empty line. Marks the selected variables found in the script; call.freshKvd becomes
// false when the carried code still reads the KVD-file. Returns true when what it wrote ends
// with an empty line.
bool rewriteExistingScript(SaveCall& call);

// Update: only variables the script defines are written. Warns
// KALVEX:savevars:SaveVarsNoVariablesUpdated when nothing was written and the kept code does not
// need the KVD-file.
void writeUpdateBody(SaveCall& call);

// Append: as Update, then the selected variables the script did not define, after the old
// content, separated by an empty line and each followed by one.
void writeAppendBody(SaveCall& call);

}  // namespace SaveVars
