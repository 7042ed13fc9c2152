// The entries objects/ gives the type dispatch of the generator.
#include "objects/ValueWriters.hpp"

#include "generator/SaveVarsStream.hpp"

namespace SaveVars {

void registerValueWriters() {
    SaveVarsStream::setValueWriter(ValueKind::Cell, &SaveVarsStream::processCells);
    SaveVarsStream::setValueWriter(ValueKind::Struct, &SaveVarsStream::processStructs);
    SaveVarsStream::setValueWriter(ValueKind::ClassObject, &SaveVarsStream::processKCOSObjectArray);
    SaveVarsStream::setValueWriter(ValueKind::UddObject, &SaveVarsStream::processUDDObjectArray);
}

}  // namespace SaveVars
