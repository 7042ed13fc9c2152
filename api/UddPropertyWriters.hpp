// Entry points for callers outside the library, UDD form: write a list of properties of a UDD
// object into the generator behind a VarStream, as the class author's writeProperty or
// writePropertyContents would.
#pragma once

#include "host/udd.hpp"

#include <string>
#include <vector>

struct vxArray;

namespace SaveVars {

void writePropertyByVarStream(const vxArray* varStream, const udd::UDInterfacePtr& object,
                              const std::vector<std::string>& names);
void writePropertyContentsByVarStream(const vxArray* varStream, const udd::UDInterfacePtr& object,
                                      const std::vector<std::string>& names);

}  // namespace SaveVars
