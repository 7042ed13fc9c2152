// Legacy UDD object arrays. This host has no UDD object system, so such values are refused as
// an unsupported class and their variables go to the KVD-file unchanged.
#include "generator/SaveVarsStream.hpp"

namespace SaveVars {

void SaveVarsStream::processUDDObjectArray(const vxArray*) { setSaveToK_False(kUnsupportedClass); }

}  // namespace SaveVars
