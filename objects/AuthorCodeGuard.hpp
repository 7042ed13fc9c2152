// Code of a class (a constructor, a customisation method) runs inside the generator's work and
// may start a nested save. Around every such call the line width and the generator's current
// names, levels and object state are kept and put back, so a nested call cannot leave the
// object being written with another's state.
#pragma once

#include "generator/SaveVarsStream.hpp"

namespace SaveVars {

class AuthorCodeGuard {
public:
    explicit AuthorCodeGuard(SaveVarsStream& gen)
        : gen_(gen),
          width_(SaveVarsStream::currentTextWidth.load()),
          varName_(gen.getVarName()),
          directVarName_(gen.getDirectVarName()),
          className_(gen.getCurrentObjectClassName()),
          objectClass_(gen.getCurrentObjectClass()),
          contentsClass_(gen.getCurrentContentsClass()),
          kind_(gen.getCurrentObjectKind()),
          instantiation_(gen.isInstantiationNeeded()),
          shared_(gen.getWritingSharedReference()),
          objectLevel_(gen.getObjectLevel()),
          cellLevel_(gen.getCellLevel()),
          structLevel_(gen.getStructLevel()),
          array_(gen.getVxArray()) {}
    ~AuthorCodeGuard() {
        SaveVarsStream::currentTextWidth.exchange(width_);
        gen_.setVarName(varName_);
        gen_.setDirectVarName(directVarName_);
        gen_.setCurrentObjectClassName(className_);
        gen_.setCurrentObjectClass(objectClass_);
        gen_.setCurrentContentsClass(contentsClass_);
        gen_.setCurrentObjectKind(kind_);
        gen_.setInstantiationNeeded(instantiation_);
        gen_.setWritingSharedReference(shared_);
        gen_.setObjectLevel(objectLevel_);
        gen_.setCellLevel(cellLevel_);
        gen_.setStructLevel(structLevel_);
        gen_.setVxArray(array_);
    }
    AuthorCodeGuard(const AuthorCodeGuard&) = delete;
    AuthorCodeGuard& operator=(const AuthorCodeGuard&) = delete;

private:
    SaveVarsStream& gen_;
    std::uint64_t width_;
    std::string varName_, directVarName_, className_;
    ClassHandle objectClass_, contentsClass_;
    int kind_;
    bool instantiation_, shared_;
    std::uint64_t objectLevel_, cellLevel_, structLevel_;
    vxArray* array_;
};

}  // namespace SaveVars
