#include "refhost/builtins/Builtins.hpp"
#include "refhost/classes/Classes.hpp"
#include "refhost/core/Registration.hpp"
#include "refhost/core/Runtime.hpp"

namespace kalvex {

void registerBuiltinFunctions(Runtime& rt) {
    builtins::registerConstruction(rt);
    builtins::registerConversion(rt);
    builtins::registerPredicates(rt);
    builtins::registerText(rt);
    builtins::registerMath(rt);
    builtins::registerReductions(rt);
    builtins::registerRandom(rt);
    builtins::registerDisplay(rt);
    builtins::registerErrors(rt);
    builtins::registerFunctions(rt);
    classes::registerClassFunctions(rt);
}

}  // namespace kalvex
