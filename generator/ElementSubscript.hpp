// The subscript text of an element of an object array, and (through generator/CodeNames.hpp)
// the valid-name checks of the names the object writers put into code: a class name, dotted
// for classes in namespaces, a property name, an enumeration member.
#pragma once

#include "generator/CodeNames.hpp"
#include "host/vxarray.hpp"

#include <string>
#include <string_view>

namespace SaveVars {

// "(k)" for a row, otherwise every subscript joined by ", " ("(2, 1)", "(1, 1, 2)").
inline std::string elementSubscript(const vxArray* a, vxSize k, bool row) {
    if (row) return "(" + std::to_string(k + 1) + ")";
    std::string out = "(";
    const vxSize nd = vxGetNumberOfDimensions(a);
    const vxSize* d = vxGetDimensions(a);
    for (vxSize i = 0; i < nd; ++i) {
        if (i) out += ", ";
        out += std::to_string(k % d[i] + 1);
        k /= d[i];
    }
    return out + ")";
}

}  // namespace SaveVars
