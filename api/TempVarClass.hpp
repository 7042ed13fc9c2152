// The TempVar class: a value class without members whose objects name a temporary variable of
// the script.
#pragma once

#include "host/classsystem.hpp"

#include <string>

namespace SaveVars {

class SaveVarsTempCI : public kcos::COSClassInfo {
public:
    std::string name() const override { return "TempVar"; }
    bool isHandle() const { return false; }
    kcos::COSClassDefinition definition(const std::string& fullName) const;
};

}  // namespace SaveVars
