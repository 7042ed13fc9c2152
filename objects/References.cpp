// The two records of handle objects: the reference table of the whole call (which objects were
// written, and through which name paths) and the objects on the path to the value being
// written (to find an object met again inside itself).
#include "generator/SaveVarsStream.hpp"

#include <cassert>

namespace SaveVars {

bool SaveVarsStream::findExistingReference(const ObjectIdentity& id, const std::string& className,
                                           std::size_t& index) {
    auto& table = refTable_;
    for (std::size_t k = 0; k < table.size(); ++k) {
        if (table[k].objectId.get() == id.get()) {
            index = k;
            return true;
        }
    }
    index = table.size();
    table.push_back({id, className, {context_.directVarName}, {variableSerial_}, {false}});
    return false;
}

bool SaveVarsStream::checknRegisterReferenceAlongPath(const ObjectIdentity& id, std::size_t& index) {
    auto& path = refOnPath_;
    for (std::size_t k = 0; k < path.size(); ++k) {
        if (path[k].get() == id.get()) {
            index = k;
            return true;
        }
    }
    index = path.size();
    path.push_back(id);
    return false;
}

void SaveVarsStream::removeLastReferenceAlongPath(std::size_t& index) {
    auto& path = refOnPath_;
    if (!path.empty()) path.pop_back();
    index = path.size();
}

SaveVarsStream::HandleElementStep SaveVarsStream::enterHandleElement(const ObjectIdentity& id,
                                                                     const std::string& className, bool& setShared) {
    setShared = false;
    std::size_t index = 0;
    if (checknRegisterReferenceAlongPath(id, index)) {
        setSaveToK_False(kCyclicReference);
        return HandleElementStep::Cycle;
    }
    if (findExistingReference(id, className, index)) {
        // Each object written again makes the script longer; a graph of shared handles would
        // grow it exponentially with its depth. Past the object limit the variable goes to the
        // KVD-file, which keeps the sharing exactly.
        if (++objectsWrittenAgain_ > cutOffSizes_.maxObjectElems) {
            setSaveToK_False(kTooManyElements);
            removeLastReferenceAlongPath(index);
            return HandleElementStep::TooManyWrittenAgain;
        }
        if (!context_.writingSharedReference) {
            refTable_[index].varNames.push_back(context_.directVarName);
            refTable_[index].variableSerials.push_back(variableSerial_);
            refTable_[index].inCode.push_back(false);
            context_.writingSharedReference = true;
            setShared = true;
        }
    }
    return HandleElementStep::Write;
}

void SaveVarsStream::leaveHandleElement(bool setShared) {
    // Only the element that began a shared reference ends it.
    assert(!setShared || context_.writingSharedReference);
    std::size_t index = 0;
    removeLastReferenceAlongPath(index);
    if (setShared) context_.writingSharedReference = false;
}

}  // namespace SaveVars
