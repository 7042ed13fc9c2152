#include "refhost/core/Registration.hpp"
#include "refhost/core/Runtime.hpp"

namespace kalvex {

void registerScriptLayoutFunctions(Runtime&) {}

}  // namespace kalvex
