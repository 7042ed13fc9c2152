// The two walks of an object's class hierarchy: the class-level list in post-order, and, when a
// class writes its superclasses' contents itself, the walk that leaves those superclasses out.
#include "objects/ClassLevels.hpp"

#include "generator/SaveVarsBasics.hpp"
#include "host/classsystem.hpp"

#include <algorithm>
#include <optional>
#include <set>

namespace SaveVars {

namespace {

using Levels = std::vector<const kcos::COSClass*>;

bool contains(const Levels& levels, const kcos::COSClass* cls) {
    return std::find(levels.begin(), levels.end(), cls) != levels.end();
}

// A contents method counts only when it is Static; one that is not draws a warning.
const kcos::COSMethod* staticContentsMethod(const kcos::COSClass* cls, const char* name) {
    const kcos::COSMethod* m = ownMethod(cls, name);
    if (m && !m->isStatic()) {
        issueWarning("SaveVarsCustomizationAPIMissingStaticAttribError", {std::string(name), cls->getName()});
        return nullptr;
    }
    return m;
}

// Recurses into the superclasses before adding the class itself, and stops with false at a Sealed
// contents method. Later finds overwrite coverIndex, so it ends as the position of the last listed
// class with a Static writeContentsForSaveVars. If C derives from B, B from A, and B has that
// method, levels becomes A, B, C and coverIndex is 1.
bool walkHierarchy(const kcos::COSClass* cls, Levels& levels, std::optional<std::size_t>& coverIndex) {
    // A base shared by two branches is reached twice; the second visit must not list it again.
    if (contains(levels, cls)) return true;
    const kcos::COSMethod* contents = staticContentsMethod(cls, kWriteContentsMethod);
    const kcos::COSMethod* self = staticContentsMethod(cls, kWriteSelfContentsMethod);
    if (contents && self)
        raiseError("SaveVarsDefinedMutuallyExclusiveMethodsError",
                   {std::string(kWriteSelfContentsMethod), std::string(kWriteContentsMethod), cls->getName()});
    // Looks the methods up again instead of using contents and self, which are null for a method
    // that is not Static, so a Sealed one of that sort is caught too.
    for (const char* name : {kWriteSelfContentsMethod, kWriteContentsMethod}) {
        const kcos::COSMethod* m = ownMethod(cls, name);
        if (m && m->isSealed()) {
            issueWarning("SaveVarsCustomizationAPISealedAttribError", {std::string(name), cls->getName()});
            return false;
        }
    }
    for (const kcos::COSClass* super : cls->getSuperclasses())
        if (!walkHierarchy(super, levels, coverIndex)) return false;
    // Set before the push, when the size is still the index that cls is about to get.
    if (contents) coverIndex = levels.size();
    levels.push_back(cls);
    return true;
}

void allSuperclasses(const kcos::COSClass* cls, std::set<const kcos::COSClass*>& out) {
    // Recurses only when the insert is new, so a shared base is expanded once.
    for (const kcos::COSClass* super : cls->getSuperclasses())
        if (out.insert(super).second) allSuperclasses(super, out);
}

// Rebuilds the list around the covering class, whose superclasses are not walked: A, B, C with B
// covering becomes B, C. covered stays empty until the coverer is reached, so a covered class met
// on another branch is caught by the loop over levels if it came earlier, and by the first check
// if it comes later.
bool walkCoverage(const kcos::COSClass* cls, const kcos::COSClass* coverer, Levels& levels,
                  std::set<const kcos::COSClass*>& covered) {
    if (covered.count(cls)) {
        issueWarning("SaveVarsUnsupportedClassInheritanceError", {std::string(kWriteSelfContentsMethod), cls->getName()});
        return false;
    }
    if (contains(levels, cls)) return true;
    if (cls == coverer) {
        allSuperclasses(cls, covered);
        for (const kcos::COSClass* done : levels) {
            if (covered.count(done)) {
                issueWarning("SaveVarsUnsupportedClassInheritanceError",
                             {std::string(kWriteContentsMethod), coverer->getName()});
                return false;
            }
        }
        levels.push_back(cls);
        return true;
    }
    for (const kcos::COSClass* super : cls->getSuperclasses())
        if (!walkCoverage(super, coverer, levels, covered)) return false;
    levels.push_back(cls);
    return true;
}

}  // namespace

const kcos::COSMethod* ownMethod(const kcos::COSClass* cls, const std::string& name) {
    return cls && cls->definesMethod(name) ? cls->findMethod(name) : nullptr;
}

bool buildClassLevelList(const kcos::COSClass* cls, std::vector<const kcos::COSClass*>& levels) {
    levels.clear();
    std::optional<std::size_t> coverIndex;
    if (!walkHierarchy(cls, levels, coverIndex)) return false;
    if (!coverIndex) return true;
    // Must be read before the clear, which drops the list that the index refers to.
    const kcos::COSClass* coverer = levels[*coverIndex];
    levels.clear();
    std::set<const kcos::COSClass*> covered;
    return walkCoverage(cls, coverer, levels, covered);
}

}  // namespace SaveVars
