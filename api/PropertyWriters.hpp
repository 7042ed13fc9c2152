// Entry points for callers outside the library: write a list of properties of an object into
// the generator behind a VarStream, as the class author's writeProperty or
// writePropertyContents would (non-public properties are read from inside the class).
#pragma once

#include "host/classsystem.hpp"

#include <string>
#include <vector>

struct vxArray;

namespace SaveVars {

void writePropertyByVarStream(const vxArray* varStream, const kcos::COSInterfacePtr& object,
                              const std::vector<std::string>& names);
void writePropertyContentsByVarStream(const vxArray* varStream, const kcos::COSInterfacePtr& object,
                                      const std::vector<std::string>& names);

}  // namespace SaveVars
