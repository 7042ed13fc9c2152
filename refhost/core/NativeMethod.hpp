// Calling a method-info object (a function or method implemented in C++ against the host
// interface) with the run-time's values.
#pragma once

#include "host/classsystem.hpp"
#include "refhost/core/Array.hpp"

#include <vector>

namespace kalvex {

// Hands the arguments to the method as borrowed arrays and takes over the outputs it made.
std::vector<vxArray> invokeMethodInfo(kcos::COSMethodInfo& method, std::vector<vxArray>& args, int nargout);

}  // namespace kalvex
