// KVD-files: the reference host's binary data files, written by save and read by load.
// The layout is described in docs/kvd-format.md. Every value of the array model is stored
// bit for bit; handle objects shared within one file keep their sharing when read back.
#pragma once

#include "refhost/core/Array.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvex {
class Workspace;
}

namespace kalvex::kvd {

// The save versions. The number is what the file header records.
enum class Version : std::uint16_t {
    V4 = 4,     // uncompressed; only 2-D numeric, char and logical values, full or sparse
    V6 = 6,     // uncompressed; every value; at most 2 GiB per variable
    V7 = 7,     // compressed (zlib); every value; at most 2 GiB per variable (the default)
    V7_3 = 73,  // compressed (zlib); every value; no size limit per variable
};

using VariableList = std::vector<std::pair<std::string, vxArray>>;

inline constexpr const char* kExtension = ".kvd";
// The most a variable may take in a -v4, -v6 or -v7 file (its uncompressed record size).
inline constexpr std::uint64_t kVariableSizeLimit = std::uint64_t{2} << 30;

// "-v4", "-v6", "-v7", "-v7.3" in any letter case; nullopt for anything else.
std::optional<Version> parseVersionOption(std::string_view text);
// The option text of a version: "-v4", "-v6", "-v7", "-v7.3".
std::string versionOption(Version v);

// A valid variable name: a letter, then letters, digits and underscores, at most 63 characters.
bool isValidVariableName(std::string_view name);

// Writes the variables to the file at `path`, in order. The file is written to a temporary
// file beside it and renamed over it when complete, so a failed write leaves an existing file
// as it was; when the rename replaces a file that holds data, the new data is on the disk
// first, so a crash does not lose both. A name that occurs twice keeps its first position and its last value.
// version: nullopt means -v7 for a new file and the existing file's version for an append.
// append: the existing file's variables are kept, one of the same name is replaced in place,
// new ones are added at the end; an append to a file that does not exist creates it.
// Errors are HostUserError with identifiers "KALVEX:save:..." (and "KALVEX:load:..." when an
// existing file to append to cannot be read).
void writeKvdFile(const std::string& path, const VariableList& vars,
                  std::optional<Version> version = std::nullopt, bool append = false);

struct ReadOptions {
    // The variables wanted, by name; empty: every variable. Names the file does not hold are
    // left out of the result.
    std::vector<std::string> names;
    // The workspace function handles are recreated in (through the interpreter's
    // makeFunctionHandle hook). Null, or no hook installed: handles keep only their text.
    Workspace* handleWorkspace = nullptr;
};

struct KvdContents {
    Version version = Version::V7;
    VariableList variables;  // in file order
};

// Reads a KVD-file. A file that is not a KVD-file, truncated, corrupt, fails a checksum or has
// a newer format raises HostUserError "KALVEX:load:..." naming the file and the fault.
KvdContents readKvdFile(const std::string& path, const ReadOptions& options = {});

namespace detail {
// The size limit of -v4, -v6 and -v7 variables in force (kVariableSizeLimit unless lowered).
std::uint64_t variableSizeLimit();
// Sets the limit and returns the previous one; tests lower it instead of allocating 2 GiB.
std::uint64_t setVariableSizeLimit(std::uint64_t bytes);
// How many records have been inflated in parallel chunks so far, all the way through; tests
// see from it which way a record was read.
std::uint64_t chunkedInflations();
// Called at each step by which a finished file is put in place: "data-synced" (only when it
// replaces a file that holds data), "renamed", "folder-synced" (likewise); tests see from it
// what was made to reach the disk, and in which order. Returns the previous observer.
using ReplaceStepObserver = void (*)(const char* step);
ReplaceStepObserver setReplaceStepObserver(ReplaceStepObserver observer);
}  // namespace detail

}  // namespace kalvex::kvd
