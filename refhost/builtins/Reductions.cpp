#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"

namespace kalvex::builtins {

void registerReductions(Runtime&) {}

}  // namespace kalvex::builtins
