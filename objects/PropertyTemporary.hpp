// Which property values the default property writers build in a temporary variable first
// ("saveVarsTmp{N} = ...;" then "obj.p = saveVarsTmp{N};"): cells, structs, opaque values and
// objects, whose code takes more than one statement; an empty one is written in place.
#pragma once

#include "host/classsystem.hpp"
#include "host/vxarray.hpp"

namespace SaveVars {

inline bool needsPropertyTemporary(const vxArray* v) {
    if (vxIsEmpty(v)) return false;
    const vxClassID cls = vxGetClassID(v);
    return cls == vxCELL_CLASS || cls == vxSTRUCT_CLASS || cls == vxOPAQUE_CLASS || kcos::omIsKCOS(v);
}

}  // namespace SaveVars
