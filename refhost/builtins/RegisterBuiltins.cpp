#include "refhost/core/Registration.hpp"
#include "refhost/core/Runtime.hpp"

namespace kalvex {

void registerBuiltinFunctions(Runtime&) {}

}  // namespace kalvex
