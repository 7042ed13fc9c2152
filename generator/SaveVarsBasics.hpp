// What every part of the library shares: the message component and raising errors and
// warnings under it, the reserved names of generated code, and the two failures any step can
// meet (no memory for a host array, a write error on the script).
#pragma once

#include "host/messages.hpp"
#include "host/vxarray.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace SaveVars {

inline constexpr const char* kComponent = "KALVEX:savevars";

// The variable the generated script loads the KVD-file into, and the prefix of temporary
// variables; no workspace variable of these names is saved.
inline constexpr const char* kKvdVarName = "saveVarsKvd";
inline constexpr const char* kTempVarPrefix = "saveVarsTmp";

[[noreturn]] inline void raiseError(const char* name, std::vector<MessageArg> args = {}) {
    vxErrorMsgId(Message(kComponent, name, std::move(args)));
}

inline void issueWarning(const char* name, std::vector<MessageArg> args = {}) {
    vxWarningMsgId(Message(kComponent, name, std::move(args)));
}

// The host could not make an array.
[[noreturn]] inline void raiseOutOfMemory() { vxErrorMsgId(Message("KALVEX:legacy_two_part", "nomem")); }

// KALVEX:savevars:SaveVarsKFileWriteError when the file reports an error.
inline void failIfWriteError(std::FILE* file) {
    if (std::ferror(file)) raiseError("SaveVarsKFileWriteError");
}

// A catalogue message of the component in the host's locale, as UTF-8.
inline std::string catalogueText(const char* name, std::vector<MessageArg> args = {}) {
    return ustring_to_utf8(get_message(Message(kComponent, name, std::move(args))));
}

}  // namespace SaveVars
