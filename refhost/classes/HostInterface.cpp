// The class-system part of the host interface (host/classsystem.hpp) over the reference host's
// class table.
#include "host/classsystem.hpp"

#include "host/messages.hpp"
#include "refhost/classes/Classes.hpp"

namespace kcos {

using kalvex::ObjectClass;
using kalvex::ObjectInstance;
namespace classes = kalvex::classes;

namespace {

// An object pointer shares the ownership of the instance; the pointer value is its identity.
COSInterfacePtr wrap(const std::shared_ptr<ObjectInstance>& obj) {
    if (!obj) return {};
    // The aliasing constructor shares obj's reference count while exposing another pointer type.
    // COSObject is only an opaque label for the address, so the pointer must be cast back before
    // use.
    return COSInterfacePtr(obj, reinterpret_cast<COSObject*>(obj.get()));
}

// Reverses wrap and is valid only for pointers that wrap produced, since the cast checks nothing.
// The result shares ownership with p.
std::shared_ptr<ObjectInstance> unwrap(const COSInterfacePtr& p) {
    if (!p) return {};
    return std::shared_ptr<ObjectInstance>(p, reinterpret_cast<ObjectInstance*>(p.get()));
}

}  // namespace

COSClass* COSClass::getClass(const std::string& interned) {
    // Only HostUserError is turned into null; other exceptions reach the caller.
    try {
        return classes::findClass(interned);
    } catch (const HostUserError&) {
        return nullptr;  // a class file that cannot be read defines no class
    }
}

COSClass* omGetObjectClass(const COSInterfacePtr& obj) {
    auto o = unwrap(obj);
    // A deleted handle refers to no object any more.
    if (!o || o->deleted) return nullptr;
    // The direct link is preferred to the name, so an object stays with the class it was linked
    // to. Only objects without a link are looked up by name, which may read a class file.
    if (o->cls) return const_cast<ObjectClass*>(static_cast<const ObjectClass*>(o->cls.get()));
    return COSClass::getClass(o->className);
}

void omSetInstanceData(const COSInterfacePtr& obj, std::shared_ptr<void> data) {
    classes::setInstanceData(unwrap(obj), std::move(data));
}

std::shared_ptr<void> omGetInstanceData(const COSInterfacePtr& obj) {
    return classes::instanceData(reinterpret_cast<const ObjectInstance*>(obj.get()));
}

std::vector<COSDynamicProperty> omGetDynamicProperties(const COSInterfacePtr& obj) {
    std::vector<COSDynamicProperty> out;
    for (const auto& d : classes::dynamicProperties(reinterpret_cast<const ObjectInstance*>(obj.get())))
        out.push_back({d.name, d.transient});
    return out;
}

bool omAddDynamicProperty(const COSInterfacePtr& obj, const std::string& name, const vxArray* value, bool transient) {
    // A null value pointer is passed on as a null vxArray.
    return classes::addDynamicProperty(unwrap(obj), name, value ? *value : vxArray(), transient);
}

bool omIsKCOS(const vxArray* a) { return a && !a->isNull() && a->classID() == vxOBJECT_CLASS; }

COSInterfacePtr omGetArrayElement(const vxArray* a, std::size_t index) {
    if (!omIsKCOS(a) || index >= a->data().objects().size()) return {};
    return wrap(a->data().objects()[index]);
}

bool omSetArrayElement(vxArray* a, std::size_t index, const COSInterfacePtr& obj) {
    if (!omIsKCOS(a) || index >= a->data().objects().size() || !obj) return false;
    auto o = unwrap(obj);
    // The class names must match exactly, so an object of a subclass is refused and the array
    // keeps a single class.
    if (o->className != a->className()) return false;
    // The write goes through mut(), after all checks, so a refused call leaves the array as it
    // was.
    a->mut().mutObjects()[index] = std::move(o);
    return true;
}

// The caller owns the returned array. Null means the class was not found, while an error raised
// when building the default objects is passed on.
vxArray* omCreateKCOSMatrix(std::size_t rows, std::size_t cols, const std::string& className) {
    ObjectClass* cls = static_cast<ObjectClass*>(COSClass::getClass(className));
    if (!cls) return nullptr;
    auto* a = new vxArray(vxArray::objectArray(className, {rows, cols}));
    try {
        classes::fillEmptyElements(*a);
    } catch (...) {
        // The array is still a raw pointer here, so it has to be freed by hand before the
        // exception leaves.
        delete a;
        throw;
    }
    return a;
}

// Turns an enumeration array into a new double array of the same size, owned by the caller,
// holding each member's position in declared order. With members Red, Green and Blue, the array
// [Green Red] gives [2 1].
vxArray* omGetUnderlyingArray(const vxArray* a) {
    if (!omIsKCOS(a)) return nullptr;
    ObjectClass* cls = static_cast<ObjectClass*>(COSClass::getClass(a->className()));
    if (!cls || !cls->enumeration) return nullptr;
    auto* r = new vxArray(vxArray::numeric(vxDOUBLE_CLASS, a->dims()));
    double* out = r->mutableElements<double>();
    const auto& names = cls->getEnumerationMemberNames();
    for (std::size_t k = 0; k < a->numel(); ++k) {
        std::string m = cls->getEnumerationMemberName(a, k);
        // Positions start at 1, so 0 remains for an element whose name matches no member.
        double pos = 0;
        for (std::size_t j = 0; j < names.size(); ++j)
            if (names[j] == m) pos = static_cast<double>(j + 1);
        out[k] = pos;
    }
    return r;
}

// Returns a new copy of the stored value, which the caller owns, without running a get method. A
// refused read and an unknown property both give null, so callers cannot tell them apart.
vxArray* omGetProperty(const vxArray* a, std::size_t index, const std::string& name) {
    if (!omIsKCOS(a) || index >= a->data().objects().size()) return nullptr;
    const auto& o = a->data().objects()[index];
    if (!o) return nullptr;
    // An unlinked object is matched against classes already defined, so reading a property never
    // loads a class file. If no class is found, the access check is skipped.
    const ObjectClass* cls = o->cls ? static_cast<const ObjectClass*>(o->cls.get()) : classes::definedClass(o->className);
    if (cls && !classes::canRead(*cls, name, classes::currentContext())) return nullptr;
    for (const auto& [pn, pv] : o->properties)
        if (pn == name) return new vxArray(pv);
    return nullptr;
}

COSClassContext::COSClassContext(const std::string& className) {
    ObjectClass* c = nullptr;
    try {
        c = classes::findClass(className);
    } catch (const HostUserError&) {
        // A class that cannot be loaded still pushes a null context, because the destructor pops
        // unconditionally and the two must balance.
        c = nullptr;
    }
    classes::pushContext(c);
}

COSClassContext::~COSClassContext() { classes::popContext(); }

COSClass* omDefineClass(const COSClassDefinition& def) {
    // Defining a name again returns the existing class unchanged and ignores the new definition,
    // so callers may repeat the call.
    if (ObjectClass* existing = classes::definedClass(def.name)) return existing;
    auto cls = std::make_shared<ObjectClass>();
    cls->name = def.name;
    cls->superNames = def.superclasses;
    cls->handle = def.handle;
    for (const auto& p : def.properties) {
        auto d = std::make_unique<kalvex::PropertyDef>();
        d->name = p.name;
        // The cast relies on the definition using the numbering of Access: 0 public, 1 protected,
        // 2 private.
        d->get = static_cast<kalvex::Access>(p.getAccess);
        d->set = static_cast<kalvex::Access>(p.setAccess);
        d->transient = p.transient;
        d->constant = p.constant;
        d->dependent = p.dependent;
        d->hidden = p.hidden;
        if (p.defaultValue) d->defaultValue = *p.defaultValue;
        cls->properties.push_back(std::move(d));
    }
    for (std::size_t k = 0; k < def.methods.size(); ++k) {
        const auto& info = def.methods[k];
        if (!info) continue;
        auto m = std::make_unique<kalvex::MethodDef>();
        m->name = info->name();
        m->isStatic_ = info->isStatic();
        // The sealed flags run parallel to the methods by index, which is why the loop counts and
        // why a null method still uses up its position. A flag list shorter than the methods
        // leaves the rest unsealed.
        m->sealed = k < def.sealed.size() && def.sealed[k];
        m->access = static_cast<kalvex::Access>(info->getMemberAccess());
        m->hidden = !info->isVisible();
        m->native = info;
        cls->methods.push_back(std::move(m));
    }
    cls->constructible = def.constructible;
    // The defaults arrived as ready values, with no default expressions left to evaluate. This is
    // set before addClass enters the class into the table.
    cls->defaultsReady = true;
    return classes::addClass(std::move(cls));
}

}  // namespace kcos
