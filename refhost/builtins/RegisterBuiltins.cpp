// The built-in functions' registration: every group of built-in functions and the display of values.
#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Display.hpp"
#include "refhost/builtins/Registration.hpp"
#include "refhost/core/Runtime.hpp"

namespace kalvex {

void registerBuiltins(Runtime& rt) {
    rt.displayValue = displayValue;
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
}

}  // namespace kalvex
