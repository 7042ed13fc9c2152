// One handle object met while a call writes its variables: which object it is, its class, and
// the name paths through which it was reached.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace SaveVarsTypeForVarStream {

// The identity of a handle object. It keeps the object alive while the generator holds it, so
// an address can never be freed and reused by another object during the call; identities are
// compared by address only.
using ObjectIdentity = std::shared_ptr<const void>;

struct RefTableEntryStruct {
    ObjectIdentity objectId;
    std::string className;              // class of the array the object was first met in
    std::vector<std::string> varNames;  // direct name paths; the first is where it was first met
};

}  // namespace SaveVarsTypeForVarStream
