// Names that the object writers put into generated code: a class name (dotted for classes in
// namespaces), a property name, an enumeration member. A name that is not valid code would
// make the script fail, so the variable is refused instead.
#pragma once

#include "host/vxarray.hpp"

#include <string>
#include <string_view>

namespace SaveVars {

inline bool isCodeName(std::string_view name) { return !name.empty() && vxIsValidKvdName(std::string(name).c_str()); }

inline bool isDottedCodeName(std::string_view name) {
    if (name.empty()) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = name.find('.', start);
        if (!isCodeName(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
            return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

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
