#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"

namespace kalvex::builtins {

void registerMath(Runtime&) {}

}  // namespace kalvex::builtins
