// The components of the reference host that add functions to the run-time when it starts.
#pragma once

namespace kalvex {

class Runtime;

void registerBuiltinFunctions(Runtime& rt);   // refhost/builtins: the language's built-in functions
void registerDataFileFunctions(Runtime& rt);  // refhost/kvd: save and load
void registerFileFunctions(Runtime& rt);      // refhost/services: fileparts, tempdir, dir, delete, ...
void installInterpreter(Runtime& rt);         // refhost/interp: the interpreter's hooks and its functions
void registerScriptLayoutFunctions(Runtime& rt);  // refhost/layout: the script layout reader

inline void registerHostComponents(Runtime& rt) {
    registerBuiltinFunctions(rt);
    registerDataFileFunctions(rt);
    registerFileFunctions(rt);
    installInterpreter(rt);
    registerScriptLayoutFunctions(rt);
}

}  // namespace kalvex
