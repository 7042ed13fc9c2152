// The two records of handle objects: the reference table of the whole call (which objects were
// written, and through which name paths) and the objects on the path to the value being
// written (to find an object met again inside itself).
#include "generator/SaveVarsStream.hpp"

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
    table.push_back({id, className, {directVarName_}, {variableSerial_}, {false}});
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

void SaveVarsStream::noteVariableOutcome(bool writtenAsCode) {
    for (auto& entry : refTable_) {
        entry.inCode.resize(entry.varNames.size(), false);
        for (std::size_t k = 0; k < entry.variableSerials.size() && k < entry.inCode.size(); ++k)
            if (entry.variableSerials[k] == variableSerial_) entry.inCode[k] = writtenAsCode;
    }
}

void SaveVarsStream::removeLastReferenceAlongPath(std::size_t& index) {
    auto& path = refOnPath_;
    if (!path.empty()) path.pop_back();
    index = path.size();
}

}  // namespace SaveVars
