// One handle object met while a call writes its variables: which object it is, its class, and
// the name paths through which it was reached.
#pragma once

#include <string>
#include <vector>

namespace SaveVarsTypeForVarStream {

struct RefTableEntryStruct {
    const void* identity = nullptr;  // compared by equality only
    std::string className;
    std::vector<std::string> namePaths;  // the first is where the object was written
};

}  // namespace SaveVarsTypeForVarStream
