#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"

namespace kalvex::builtins {

void registerRandom(Runtime&) {}

}  // namespace kalvex::builtins
