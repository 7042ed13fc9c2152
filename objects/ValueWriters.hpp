// The writers of cells, structs, class-system objects and UDD objects, put into the type
// dispatch of the generator. The module initializer calls this once when the library starts.
#pragma once

namespace SaveVars {

void registerValueWriters();

}  // namespace SaveVars
