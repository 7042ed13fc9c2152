// The methods class authors call on the VarStream they receive: each finds the generator
// behind the stream and forwards to one of its operations.
#pragma once

#include "host/classsystem.hpp"

#include <memory>
#include <vector>

namespace SaveVars {

// The methods in the order the class adds them (after the constructor).
std::vector<std::shared_ptr<kcos::COSMethodInfo>> makeVarStreamMethods();

}  // namespace SaveVars
