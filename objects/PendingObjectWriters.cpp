// Writers of class-system object arrays and legacy UDD object arrays. Until these writers
// exist, such values are refused as an unsupported class, so their variables go to the
// KVD-file unchanged.
#include "generator/SaveVarsStream.hpp"

namespace SaveVars {

void SaveVarsStream::processKCOSObjectArray(const vxArray*) { setSaveToK_False(kUnsupportedClass); }

void SaveVarsStream::processUDDObjectArray(const vxArray*) { setSaveToK_False(kUnsupportedClass); }

}  // namespace SaveVars
