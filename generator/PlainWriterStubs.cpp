// Writers of plain data that are not there yet: their values are refused.
#include "generator/SaveVarsStream.hpp"

namespace SaveVars {

bool SaveVarsStream::writeInlineValue(const vxArray*, StatementStream&, std::size_t&, std::size_t) { return false; }
void SaveVarsStream::processCells(const vxArray*) { setSaveToK_False(kUnsupportedClass); }
void SaveVarsStream::processStructs(const vxArray*) { setSaveToK_False(kUnsupportedClass); }

}  // namespace SaveVars

namespace SaveVars {
}  // namespace SaveVars
