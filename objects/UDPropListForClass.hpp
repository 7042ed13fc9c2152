// One group of properties of a UDD object: the properties that share a declaring class, in the
// order the host lists them, and how the group is written.
#pragma once

#include <cstdint>
#include <vector>

namespace udd {
class UDClass;
class UDPropInfo;
}

namespace SaveVarsTypeForVarStream {

struct UDPropListForClass {
    // How a group is written.
    enum WriteMode : std::int32_t {
        kNotCustomizable = -1,  // the object's class does not take part: default writer
        kDefault = 0,
        kWriteSelfContents = 1,  // the group class's writeSelfContentsForSaveVars
        kWriteContents = 2,      // the group class's writeContentsForSaveVars (covers the groups before)
    };

    const udd::UDClass* udClass = nullptr;
    std::vector<const udd::UDPropInfo*> properties;
    std::int32_t writeMode = kDefault;
};

}  // namespace SaveVarsTypeForVarStream
