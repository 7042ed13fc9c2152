// The UDD part of the host interface (host/udd.hpp) over the reference host's UDD system.
#include "host/udd.hpp"

#include "host/messages.hpp"
#include "refhost/udd/Udd.hpp"

namespace udd {

using kalvex::ObjectInstance;
namespace sys = kalvex::udd_system;

// Bridges the opaque UDInterface pointers of the host interface to ObjectInstance objects by
// casting the address. The two helpers wrap and unwrap convert in either direction and keep one
// shared ownership count. Property values travel in UDValue, a heap box around one vxArray: getE
// allocates it, uddtConvertToKalvex reads it and release deletes it. A failed read is reported
// through the status object, a failed conversion by a null result.
struct UDValue {
    vxArray value;
};

namespace {

// An object pointer shares the ownership of the instance; the pointer value is its identity.
UDInterfacePtr wrap(const std::shared_ptr<ObjectInstance>& obj) {
    if (!obj) return {};
    // The aliasing constructor joins obj's ownership count while storing the cast address, so
    // either pointer type keeps the instance alive.
    return UDInterfacePtr(obj, reinterpret_cast<UDInterface*>(obj.get()));
}

std::shared_ptr<ObjectInstance> unwrap(const UDInterfacePtr& p) {
    if (!p) return {};
    return std::shared_ptr<ObjectInstance>(p, reinterpret_cast<ObjectInstance*>(p.get()));
}

const ObjectInstance* instanceOf(const UDInterface* p) { return reinterpret_cast<const ObjectInstance*>(p); }

}  // namespace

const UDDataType* UDTypeRepository::getType(const std::string& name) { return sys::typeNamed(name); }

std::string udpiGetName(const UDPropInfo* p) { return p ? p->getName() : ""; }

bool udErrorStatusIsError(const UDErrorStatus& s) { return s.isError(); }
std::string udErrorStatusGetLastMessage(const UDErrorStatus& s) { return s.lastMessage(); }

UDClass* UDInterface::getDatabaseClass() const { return sys::findClass(instanceOf(this)->className); }

UDValue* UDInterface::getE(const UDPropInfo* p, UDErrorStatus& status) const {
    status.clear();
    const auto* prop = dynamic_cast<const sys::UddProperty*>(p);
    if (!prop) {
        status.set("The property is not a property of the UDD system.");
        return nullptr;
    }
    // The object is kept alive by the caller's pointer; share it for the read.
    const ObjectInstance* raw = instanceOf(this);
    // Aliasing an empty shared_ptr gives a pointer that owns nothing: destroying it never deletes
    // the object, and it must not outlive the caller's own pointer.
    std::shared_ptr<ObjectInstance> obj(std::shared_ptr<ObjectInstance>(), const_cast<ObjectInstance*>(raw));
    try {
        return new UDValue{sys::readProperty(obj, *prop)};
    } catch (const HostUserError& e) {
        status.set(e.text());
        return nullptr;
    }
}

void UDInterface::release(UDValue* v) { delete v; }

UDInterfacePtr udiGetArrayElement(const vxArray* a, std::size_t k) {
    // The class test comes before objects() is touched, and k counts from 0, so k equal to the
    // size already gives an empty pointer.
    if (!a || !sys::isUddArray(*a) || k >= a->data().objects().size()) return {};
    return wrap(a->data().objects()[k]);
}

UDClass* udiGetDatabaseClass(const UDInterfacePtr& obj) { return obj ? obj->getDatabaseClass() : nullptr; }

UDBreadthOnlyIterator::UDBreadthOnlyIterator(const UDInterfacePtr& obj) {
    for (const sys::UddProperty* p : sys::instanceProperties(unwrap(obj))) props_.push_back(p);
}

vxArray* uddtConvertToKalvex(const UDValue* v, const UDDataType* type) {
    const auto* t = dynamic_cast<const sys::UddType*>(type);
    if (!v || !t) return nullptr;
    try {
        return new vxArray(sys::convertToType(v->value, *t));
    } catch (const HostUserError&) {
        return nullptr;
    }
}

vxArray* uddtConvertToKalvex(const UDInterfacePtr& obj, const UDDataType* type) {
    // Objects convert only to the type named "handle"; another type gives null.
    if (!obj || !type || type->getName() != "handle") return nullptr;
    return new vxArray(sys::scalarArray(unwrap(obj)));
}

}  // namespace udd
