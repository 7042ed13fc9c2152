// The class levels whose contents are written for an object, in order: every class of its
// hierarchy once, superclasses before the classes derived from them, in declared order, the
// object's own class last. A class whose Static writeContentsForSaveVars writes its
// superclasses' contents too takes their places.
#pragma once

#include <string>
#include <vector>

namespace kcos {
class COSClass;
class COSMethod;
}

namespace SaveVars {

inline constexpr const char* kWriteContentsMethod = "writeContentsForSaveVars";
inline constexpr const char* kWriteSelfContentsMethod = "writeSelfContentsForSaveVars";
inline constexpr const char* kConstructorArgsMethod = "getConstructorArgsForSaveVars";
inline constexpr const char* kConstructionStringMethod = "getConstructionStringForSaveVars";

// The method of that name that the class level itself defines; null when it defines none.
const kcos::COSMethod* ownMethod(const kcos::COSClass* cls, const std::string& name);

// Builds the list. False when it cannot be built (a warning has been issued); raises an error
// when a class defines both contents methods.
bool buildClassLevelList(const kcos::COSClass* cls, std::vector<const kcos::COSClass*>& levels);

}  // namespace SaveVars
