#include "refhost/core/Registration.hpp"
#include "refhost/core/Runtime.hpp"

namespace kalvex {

void registerFileFunctions(Runtime&) {}

}  // namespace kalvex
