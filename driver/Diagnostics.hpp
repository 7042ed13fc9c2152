// Raising the library's errors and issuing its warnings under "KALVEX:savevars".
#pragma once

#include "host/messages.hpp"

#include <string>
#include <vector>

namespace SaveVars {

inline constexpr const char* kComponent = "KALVEX:savevars";

[[noreturn]] inline void raiseError(const char* name, std::vector<MessageArg> args = {}) {
    vxErrorMsgId(Message(kComponent, name, std::move(args)));
}

inline void issueWarning(const char* name, std::vector<MessageArg> args = {}) {
    vxWarningMsgId(Message(kComponent, name, std::move(args)));
}

}  // namespace SaveVars
