// The groups of built-in functions; registerBuiltins calls each of them once.
#pragma once

namespace kalvex {
class Runtime;
}

namespace kalvex::builtins {

void registerConstruction(Runtime& rt);  // zeros, ones, cell, struct, reshape, sparse, cat, constants
void registerConversion(Runtime& rt);    // double, int8, logical, char, string, typecast, ...
void registerPredicates(Runtime& rt);    // size, class, isa, isequal, is*, fieldnames, ...
void registerText(Runtime& rt);          // strcmp, upper, strrep, num2str, sprintf, fprintf, ...
void registerMath(Runtime& rt);          // real, abs, round, mod, sqrt, ...
void registerReductions(Runtime& rt);    // sum, max, any, find, sort, unique, ismember, ...
void registerRandom(Runtime& rt);        // rand, randn, randi, rng
void registerDisplay(Runtime& rt);       // disp, display, who, whos, format
void registerErrors(Runtime& rt);        // error, warning, lastwarn, assert
void registerFunctions(Runtime& rt);     // feval, cellfun, arrayfun, func2str, feature, tic, toc, ...

}  // namespace kalvex::builtins
