// The UDD class table, objects, instance properties, property reads and value conversion.
#include "refhost/udd/Udd.hpp"

#include "host/messages.hpp"
#include "refhost/core/Names.hpp"
#include "refhost/ops/Operations.hpp"

#include <algorithm>
#include <map>

namespace kalvex::udd_system {

namespace {

// Keeps the process-wide table of UDD classes and, beside it, records of the instance properties
// of single objects, and builds, reads and converts values on top of both. defineClass enters a
// class whose order list merges inherited properties with its own; defaultObject and construct
// make objects from that list, and propertyOf looks there first and then in the object's record.
// Objects are tied to their class by className, so a lookup through findClass sees the definition
// entered last under that name. Constructors, methods and get functions run through
// Runtime::callHandle, which must be set by then.
[[noreturn]] void fail(const std::string& name, const std::string& text) { throw HostUserError("KALVEX:udd:" + name, text); }

// The weak owner shows whether the object is still alive without keeping it alive.
struct InstanceRecord {
    std::weak_ptr<ObjectInstance> owner;
    std::vector<std::unique_ptr<UddProperty>> properties;
};

struct Table {
    std::map<std::string, std::unique_ptr<UddClass>> classes;
    // Replaced classes: objects may still refer to their properties.
    std::vector<std::unique_ptr<UddClass>> retired;
    // Keyed by raw address, which can be reused once an object has died, so recordOf compares the
    // owner before it uses an entry.
    std::map<const ObjectInstance*, InstanceRecord> instances;
};

Table& table() {
    static Table t;
    return t;
}

// Finds the record of an object, or returns null when there is none and create is false. The
// pointer stays valid until the entry is erased, since a std::map does not move its elements.
InstanceRecord* recordOf(const std::shared_ptr<ObjectInstance>& obj, bool create) {
    Table& t = table();
    auto it = t.instances.find(obj.get());
    if (it != t.instances.end()) {
        // A dead owner locks to null, so a new object at an old address does not take over the
        // earlier object's properties.
        if (it->second.owner.lock() == obj) return &it->second;
        t.instances.erase(it);  // an earlier object at the same address
    }
    if (!create) return nullptr;
    // Expired records are swept only before a new one is added, and only at multiples of 64 above
    // 64: first at 128 entries, then at 192 if the table still grows that far. This spreads the
    // cost of walking the whole map.
    if (t.instances.size() > 64 && t.instances.size() % 64 == 0)
        for (auto e = t.instances.begin(); e != t.instances.end();)
            e = e->second.owner.expired() ? t.instances.erase(e) : std::next(e);
    InstanceRecord& r = t.instances[obj.get()];
    r.owner = obj;
    return &r;
}

const UddType* anyType() { return typeNamed("any"); }

}  // namespace

// ---- types ---------------------------------------------------------------------------------------

const UddType* typeNamed(const std::string& name) {
    static const std::vector<std::string> names{"any",   "double", "single", "int8",   "uint8",  "int16", "uint16",
                                                "int32", "uint32", "int64",  "uint64", "bool",   "string", "cell",
                                                "struct", "handle"};
    // Built once and not changed afterwards, so pointers into it stay valid for callers to keep in
    // their properties.
    static const std::vector<UddType> types = [] {
        std::vector<UddType> v;
        for (const auto& n : names) {
            UddType t;
            t.name = n;
            v.push_back(t);
        }
        return v;
    }();
    for (const auto& t : types)
        if (t.name == name) return &t;
    return nullptr;
}

vxArray convertToType(const vxArray& v0, const UddType& type) {
    // A null value counts as a 0-by-0 double, so "any" and "handle" accept it while "cell",
    // "struct" and "string" refuse it.
    const vxArray v = v0.isNull() ? vxArray::numeric(vxDOUBLE_CLASS, {0, 0}) : v0;
    const std::string& t = type.name;
    if (t == "any") return v;
    // fail throws, so nothing is returned; the vxArray return type lets the call stand in the
    // conditional expressions below.
    auto mismatch = [&]() -> vxArray {
        fail("TypeMismatch", "A value of class '" + v.className() + "' is not of the data type '" + t + "'.");
    };
    if (t == "handle") {
        if (isUddArray(v) || (v.classID() == vxDOUBLE_CLASS && v.isEmpty())) return v;
        return mismatch();
    }
    if (t == "cell") return v.classID() == vxCELL_CLASS ? v : mismatch();
    if (t == "struct") return v.classID() == vxSTRUCT_CLASS ? v : mismatch();
    if (t == "string") {
        // A char array passes in any shape. A string array passes only with exactly one element
        // that holds text, and comes back as a char row.
        if (v.classID() == vxCHAR_CLASS) return v;
        if (v.classID() == vxSTRING_CLASS && v.numel() == 1 && v.data().strings()[0])
            return vxArray::charRow(*v.data().strings()[0]);
        return mismatch();
    }
    bool numberLike = v.isNumeric() || v.classID() == vxLOGICAL_CLASS || v.classID() == vxCHAR_CLASS;
    if (!numberLike) return mismatch();
    vxClassID to = t == "bool" ? vxLOGICAL_CLASS : classIdFromName(t);
    if (to == vxUNKNOWN_CLASS) return mismatch();
    return v.classID() == to ? v : ops::convert(v, to);
}

// ---- classes --------------------------------------------------------------------------------------

udd::UDClass* UddProperty::getDeclaringClass() const { return declaring; }

const udd::UDPropInfo* UddClass::getFirstProperty() const { return order.empty() ? nullptr : order.front(); }

// Finds p by address, so a superclass property that this class redeclares gives null, just as the
// last property does.
const udd::UDPropInfo* UddClass::getNextProperty(const udd::UDPropInfo* p) const {
    for (std::size_t k = 0; k + 1 < order.size(); ++k)
        if (order[k] == p) return order[k + 1];
    return nullptr;
}

const UddMethod* UddClass::ownMethod(const std::string& m) const {
    for (const auto& d : methods)
        if (d->name == m) return d.get();
    return nullptr;
}

const UddMethod* UddClass::anyMethod(const std::string& m) const {
    // The walk starts at the class itself, so its own method hides an inherited one of the same
    // name, even when its own is declared without code.
    for (const UddClass* c = this; c; c = c->super)
        if (const UddMethod* d = c->ownMethod(m)) return d;
    return nullptr;
}

const UddProperty* UddClass::property(const std::string& p) const {
    for (const UddProperty* d : order)
        if (d->name == p) return d;
    return nullptr;
}

UddClass* findClass(const std::string& name) {
    auto& m = table().classes;
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second.get();
}

namespace {
// Tests each part between dots by itself: "pkg.Plant" is checked as "pkg" and then "Plant", and a
// trailing dot leaves an empty last part to check.
bool validQualifiedName(const std::string& name) {
    std::size_t q = 0;
    while (true) {
        std::size_t dot = name.find('.', q);
        if (!isValidName(name.substr(q, dot == std::string::npos ? std::string::npos : dot - q))) return false;
        if (dot == std::string::npos) return true;
        q = dot + 1;
    }
}
}  // namespace

// Builds and checks the whole class before touching the table, so a definition that fails leaves
// the earlier one in force.
UddClass* defineClass(const ClassDefinition& def) {
    if (!validQualifiedName(def.name)) fail("ClassName", "'" + def.name + "' is not a valid class name.");
    auto cls = std::make_unique<UddClass>();
    cls->name = def.name;
    cls->handle = def.handle;
    cls->constructor = def.constructor;
    if (!def.superclass.empty()) {
        // This points at the definition in force now. Defining the superclass again later does not
        // change this class, which goes on using the retired definition.
        cls->super = findClass(def.superclass);
        if (!cls->super) fail("UnknownSuperclass", "The superclass '" + def.superclass + "' of '" + def.name + "' is not defined.");
        // Reached only when a class of this name exists already; a first definition that names
        // itself fails above as an unknown superclass.
        if (def.superclass == def.name) fail("UnknownSuperclass", "The class '" + def.name + "' cannot derive from itself.");
    }
    for (const auto& p : def.properties) {
        if (!isValidName(p.name)) fail("PropertyName", "'" + p.name + "' is not a valid property name.");
        for (const auto& q : cls->properties)
            if (q->name == p.name) fail("PropertyName", "The property '" + p.name + "' is declared twice.");
        auto d = std::make_unique<UddProperty>(p);
        // The address stays right after the move into the table, because only the unique_ptr moves
        // and not the class.
        d->declaring = cls.get();
        if (!d->type) d->type = anyType();
        cls->properties.push_back(std::move(d));
    }
    for (const auto& m : def.methods) {
        if (!isValidName(m.name)) fail("MethodName", "'" + m.name + "' is not a valid method name.");
        cls->methods.push_back(std::make_unique<UddMethod>(m));
    }
    // The host's order: the superclass's list, a redeclared property at its place, then the
    // class's own new properties.
    if (cls->super) cls->order = cls->super->order;
    // With a superclass list a, b and own properties b, c, the result is a, b, c, where b now
    // points to this class's own declaration.
    for (const auto& p : cls->properties) {
        auto at = std::find_if(cls->order.begin(), cls->order.end(), [&](const UddProperty* q) { return q->name == p->name; });
        if (at != cls->order.end()) *at = p.get();
        else cls->order.push_back(p.get());
    }
    Table& t = table();
    UddClass* raw = cls.get();
    auto& slot = t.classes[def.name];
    // The old definition must outlive its replacement, since derived classes still point into it
    // through super and their order lists.
    if (slot) t.retired.push_back(std::move(slot));
    slot = std::move(cls);
    return raw;
}

// ---- objects ---------------------------------------------------------------------------------------

bool isUddArray(const vxArray& v) { return !v.isNull() && v.classID() == vxOPAQUE_CLASS; }

vxArray scalarArray(const std::shared_ptr<ObjectInstance>& obj) {
    vxArray a = vxArray::objectArray(obj->className, {1, 1});
    ArrayData& d = a.mut();
    // Sets the class identifier that isUddArray tests for. The array then shares obj, so changes
    // made through it reach the same object.
    d.cls = vxOPAQUE_CLASS;
    d.mutObjects()[0] = obj;
    return a;
}

std::shared_ptr<ObjectInstance> defaultObject(const UddClass& cls) {
    auto obj = std::make_shared<ObjectInstance>();
    obj->className = cls.name;
    obj->isHandle = cls.handle;
    // Values follow the order list, so inherited properties come first; a null default is stored
    // as a 0-by-0 double.
    for (const UddProperty* p : cls.order)
        obj->properties.emplace_back(p->name, p->defaultValue.isNull() ? vxArray::numeric(vxDOUBLE_CLASS, {0, 0})
                                                                        : p->defaultValue);
    return obj;
}

vxArray construct(UddClass& cls, std::vector<vxArray> args) {
    vxArray obj = scalarArray(defaultObject(cls));
    // The nearest constructor of the class or a superclass runs.
    const UddClass* c = &cls;
    while (c && c->constructor.isNull()) c = c->super;
    // Without a constructor in the whole chain the default object is the result, and inputs are an
    // error because nothing would receive them.
    if (!c) {
        if (!args.empty()) fail("TooManyInputs", "The class '" + cls.name + "' has no constructor that takes inputs.");
        return obj;
    }
    Runtime& rt = Runtime::instance();
    if (!rt.callHandle) fail("NoInterpreter", "No interpreter runs the constructor of '" + cls.name + "'.");
    // The constructor receives the new object ahead of the caller's arguments and must return an
    // object as its first output.
    std::vector<vxArray> in{obj};
    for (auto& a : args) in.push_back(std::move(a));
    std::vector<vxArray> out = rt.callHandle(c->constructor, in, 1);
    // A constructor inherited from a superclass must also return an object of cls, not of the
    // superclass.
    if (out.empty() || !isUddArray(out[0]) || out[0].className() != cls.name || out[0].numel() != 1)
        fail("ConstructorResult", "The constructor of '" + cls.name + "' did not return an object of the class.");
    return out[0];
}

std::vector<const UddProperty*> instanceProperties(const std::shared_ptr<ObjectInstance>& obj) {
    std::vector<const UddProperty*> out;
    if (!obj) return out;
    InstanceRecord* r = recordOf(obj, false);
    // When the class is not defined, cls is null and every stored property counts as an instance
    // property.
    const UddClass* cls = findClass(obj->className);
    if (!r) {
        // Properties the class does not declare were instance properties when the object was
        // saved.
        for (const auto& [pn, pv] : obj->properties)
            if (!cls || !cls->property(pn)) {
                // The record is created at the first undeclared property, so an object without any
                // leaves no entry in the table.
                if (!r) r = recordOf(obj, true);
                auto p = std::make_unique<UddProperty>();
                p->name = pn;
                p->type = anyType();
                r->properties.push_back(std::move(p));
            }
        if (!r) return out;
    }
    for (const auto& p : r->properties) out.push_back(p.get());
    return out;
}

bool addInstanceProperty(const std::shared_ptr<ObjectInstance>& obj, UddProperty prop, vxArray value) {
    if (!obj) return false;
    for (const auto& [pn, pv] : obj->properties)
        if (pn == prop.name) return false;
    // Otherwise recordOf would create a record with just the new property, and instanceProperties,
    // finding a record, would no longer look for the other undeclared ones.
    instanceProperties(obj);  // settles the record of a loaded object first
    InstanceRecord* r = recordOf(obj, true);
    prop.declaring = nullptr;
    if (!prop.type) prop.type = anyType();
    r->properties.push_back(std::make_unique<UddProperty>(std::move(prop)));
    // The name is read back from the record because prop has been moved from.
    obj->properties.emplace_back(r->properties.back()->name,
                                 value.isNull() ? vxArray::numeric(vxDOUBLE_CLASS, {0, 0}) : std::move(value));
    return true;
}

const UddProperty* propertyOf(const std::shared_ptr<ObjectInstance>& obj, const std::string& name) {
    if (!obj) return nullptr;
    // A class property wins over an instance property of the same name. Both can exist when the
    // class is defined again with that name after the object got its own.
    if (const UddClass* cls = findClass(obj->className))
        if (const UddProperty* p = cls->property(name)) return p;
    for (const UddProperty* p : instanceProperties(obj))
        if (p->name == name) return p;
    return nullptr;
}

vxArray readProperty(const std::shared_ptr<ObjectInstance>& obj, const UddProperty& p) {
    // A get function takes the place of the stored value and must return a first output that is
    // not null.
    if (!p.getFunction.isNull()) {
        Runtime& rt = Runtime::instance();
        if (!rt.callHandle) fail("NoInterpreter", "No interpreter runs the get function of '" + p.name + "'.");
        std::vector<vxArray> in{scalarArray(obj)};
        std::vector<vxArray> out = rt.callHandle(p.getFunction, in, 1);
        if (out.empty() || out[0].isNull()) fail("GetFunction", "The get function of the property '" + p.name + "' returned no value.");
        return out[0];
    }
    for (const auto& [pn, pv] : obj->properties)
        if (pn == p.name) return pv.isNull() ? vxArray::numeric(vxDOUBLE_CLASS, {0, 0}) : pv;
    fail("UnknownProperty", "The object of class '" + obj->className + "' holds no property '" + p.name + "'.");
}

std::vector<vxArray> callMethod(const std::string& className, const std::string& method, std::vector<vxArray>& args,
                                int nargout) {
    // The method is chosen by the class name given, not by the class of the arguments, and args
    // are passed on unchanged.
    UddClass* cls = findClass(className);
    if (!cls) fail("UndefinedClass", "The UDD class '" + className + "' is not defined.");
    const UddMethod* m = cls->anyMethod(method);
    if (!m) fail("UndefinedMethod", "The class '" + className + "' has no method '" + method + "'.");
    if (!m->isDefined())
        fail("UndefinedMethod", "The method '" + method + "' of class '" + className + "' is declared without code.");
    Runtime& rt = Runtime::instance();
    if (!rt.callHandle) fail("NoInterpreter", "No interpreter runs the method '" + method + "'.");
    // Copy the handle first: the method may define classes again.
    vxArray fn = m->function;
    return rt.callHandle(fn, args, nargout);
}

}  // namespace kalvex::udd_system
