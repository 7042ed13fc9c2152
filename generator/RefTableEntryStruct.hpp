// One handle object met while a call writes its variables: which object it is, its class, and
// the name paths through which it was reached.
#pragma once

#include <cstdint>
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
    // Per name: the variable it belongs to (the generator's variable count), and whether that
    // variable was written as code. Only there does the script break the sharing; the
    // KVD-file keeps it.
    std::vector<std::uint64_t> variableSerials{};
    std::vector<bool> inCode{};
};

}  // namespace SaveVarsTypeForVarStream
