#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"

namespace kalvex::builtins {

void registerFunctions(Runtime&) {}

}  // namespace kalvex::builtins
