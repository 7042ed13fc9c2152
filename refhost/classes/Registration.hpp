// The class system's part of the host's start-up.
#pragma once

namespace kalvex {

class Runtime;

// Fills the run-time's object-model slots and registers the class-system functions (isobject, properties, methods, ismethod, isprop, addprop) and the built-in class handle.
void registerClasses(Runtime& rt);

}  // namespace kalvex
