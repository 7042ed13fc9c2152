// Writers of plain data that are not there yet: their values are refused.
#include "generator/SaveVarsStream.hpp"

namespace SaveVars {

void SaveVarsStream::processCells(const vxArray*) { setSaveToK_False(kUnsupportedClass); }
void SaveVarsStream::processStructs(const vxArray*) { setSaveToK_False(kUnsupportedClass); }

}  // namespace SaveVars

namespace SaveVars {
}  // namespace SaveVars
