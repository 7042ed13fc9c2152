// While one object is written, the generator names it as the current object (its class name,
// its class and the object system it belongs to); the scope puts back
// the enclosing object's when it ends, so an object written inside a property leaves its
// owner current again.
#pragma once

#include "generator/SaveVarsStream.hpp"

#include <cassert>
#include <string>

namespace SaveVars {

class CurrentObjectScope {
public:
    CurrentObjectScope(SaveVarsStream& gen, const std::string& className, ClassHandle cls, ObjectKind kind)
        : gen_(gen), className_(gen.getCurrentObjectClassName()), cls_(gen.getCurrentObjectClass()),
          kind_(gen.getCurrentObjectKind()) {
        assert(kind != ObjectKind::None);  // an object belongs to one of the object systems
        gen.setCurrentObjectClassName(className);
        gen.setCurrentObjectClass(cls);
        gen.setCurrentObjectKind(kind);
    }
    ~CurrentObjectScope() {
        gen_.setCurrentObjectClass(cls_);
        gen_.setCurrentObjectKind(kind_);
        gen_.setCurrentObjectClassName(className_);
    }
    CurrentObjectScope(const CurrentObjectScope&) = delete;
    CurrentObjectScope& operator=(const CurrentObjectScope&) = delete;

private:
    SaveVarsStream& gen_;
    std::string className_;
    ClassHandle cls_;
    ObjectKind kind_;
};

}  // namespace SaveVars
