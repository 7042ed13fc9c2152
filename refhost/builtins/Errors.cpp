#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"

namespace kalvex::builtins {

void registerErrors(Runtime&) {}

}  // namespace kalvex::builtins
