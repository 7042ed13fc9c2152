// The UDD system's part of the host's start-up.
#pragma once

namespace kalvex {

class Runtime;

namespace udd_system {
// Fills the object-model slots for arrays of class identifier 17, registers defineUDDClass and
// addUDDInstanceProperty, and defines the class Vantorel.CustomQGXInfo.
void registerUddSystem(Runtime& rt);
}  // namespace udd_system

}  // namespace kalvex
