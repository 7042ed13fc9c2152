#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"

namespace kalvex::builtins {

void registerDisplay(Runtime&) {}

}  // namespace kalvex::builtins

#include "refhost/builtins/Display.hpp"

namespace kalvex {
std::string displayValue(const std::string& name, const vxArray& v) { return name + " =\n\n  " + describe(v) + "\n"; }
}  // namespace kalvex
