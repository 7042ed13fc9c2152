// Feature switches: named on/off values that libraries register and users may change.
#include "host/services.hpp"

#include <map>

namespace {

std::map<std::string, int>& features() {
    static std::map<std::string, int> table;
    return table;
}

}  // namespace

// A switch that exists keeps its value: a library loaded again must not undo a user's choice.
void svRegisterFeature(const std::string& name, int defaultValue) { features().emplace(name, defaultValue != 0 ? 1 : 0); }

bool svIsFeatureRegistered(const std::string& name) { return features().count(name) != 0; }

int svIsFeatureEnabled(const std::string& name) {
    auto it = features().find(name);
    return it == features().end() ? 0 : it->second;
}

void svSetFeature(const std::string& name, int value) { features()[name] = value != 0 ? 1 : 0; }
