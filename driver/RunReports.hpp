// The two reports that close every run: handle objects reached through more than one name, and
// run-time properties that were not written.
#pragma once

#include "generator/RefTableEntryStruct.hpp"

#include <string>
#include <vector>

namespace SaveVars {

// The report texts; empty when there is nothing to report.
std::string sharedReferencesText(const std::vector<SaveVarsTypeForVarStream::RefTableEntryStruct>& table);
std::string runTimePropertiesText(const std::vector<std::string>& names);
void reportSharedReferences(const std::vector<SaveVarsTypeForVarStream::RefTableEntryStruct>& table);
void reportRunTimeProperties(const std::vector<std::string>& names);

}  // namespace SaveVars
