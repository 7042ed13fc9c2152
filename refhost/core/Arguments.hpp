// The helper layer for the functions that the host's components register: defining a function,
// raising its errors, checking its argument and output counts, and reading text arguments.
#pragma once

#include "refhost/core/Runtime.hpp"
#include "refhost/core/Text.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace kalvex {

using Args = std::vector<vxArray>;
using Results = std::vector<vxArray>;

// Registers fn under name in the run-time's function table. A call asking for more than maxOut
// outputs is an error; results beyond max(nargout, 1) are dropped.
constexpr int kAnyOutputs = 1 << 20;
void define(Runtime& rt, const std::string& name, NativeFunction fn, int maxOut = 1);

// Raises HostUserError "KALVEX:<fn>:<reason>" with the text "<fn>: <text>".
[[noreturn]] void fail(const std::string& fn, const std::string& reason, const std::string& text);

// Argument and output counts ("NotEnoughInputs", "TooManyInputs", "UndefinedInput",
// "TooManyOutputs").
void checkArgs(const std::string& fn, const Args& args, std::size_t minCount, std::size_t maxCount);
void checkNargout(const std::string& fn, const CallContext& ctx, int maxOut);

// The text of an argument (see isText), or the error "<fn>: <what> must be a character vector
// or a string scalar." ("NotText").
std::string requireText(const std::string& fn, const vxArray& a, const std::string& what);

}  // namespace kalvex
