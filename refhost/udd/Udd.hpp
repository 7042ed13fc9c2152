// The reference host's UDD object system: classes with a qualified name, one superclass and an
// ordered property list, methods given as function handles, objects (elements of arrays of
// class identifier 17) with instance properties, and the table of classes.
#pragma once

#include "host/udd.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kalvex::udd_system {

struct UddClass;

struct UddType final : udd::UDDataType {
    std::string name;
    std::string getName() const override { return name; }
};
// The type of that name ("any", "double", "single", "int8" .. "uint64", "bool", "string",
// "cell", "struct", "handle"); null for any other name.
const UddType* typeNamed(const std::string& name);

struct UddProperty final : udd::UDPropInfo {
    std::string name;
    UddClass* declaring = nullptr;  // null for an instance property
    const UddType* type = nullptr;
    bool serialized = true, excluded = false, publicGet = true, publicSet = true;
    vxArray defaultValue;  // null: []
    vxArray getFunction;   // a function handle that reads the value (obj -> value), or null

    std::string getName() const override { return name; }
    udd::UDClass* getDeclaringClass() const override;
    const udd::UDDataType* getDataType(const udd::UDInterface*) const override { return type; }
    bool isSerialized() const override { return serialized; }
    bool isExcluded() const override { return excluded; }
    bool isPublicGet() const override { return publicGet; }
    bool isPublicSet() const override { return publicSet; }
};

struct UddMethod final : udd::UDMethod {
    std::string name;
    vxArray function;  // a function handle; null when the method is declared without code
    int access = 0;

    std::string getName() const override { return name; }
    bool isDefined() const override { return !function.isNull(); }
    int getAccess() const override { return access; }
};

struct UddClass final : udd::UDClass {
    std::string name;  // "pkg.Plant"
    UddClass* super = nullptr;
    bool handle = true;
    std::vector<std::unique_ptr<UddProperty>> properties;  // declared by this class, in order
    std::vector<std::unique_ptr<UddMethod>> methods;       // declared by this class
    vxArray constructor;  // a function handle (obj, args...) -> obj, or null
    std::vector<const UddProperty*> order;  // every property of an object, in the host's order

    std::string getName() const override { return name; }
    udd::UDClass* getSuperClass() const override { return super; }
    bool isHandle() const override { return handle; }
    const udd::UDPropInfo* getFirstProperty() const override;
    const udd::UDPropInfo* getNextProperty(const udd::UDPropInfo* p) const override;
    const udd::UDMethod* findOwnMethod(const std::string& m) const override { return ownMethod(m); }
    const udd::UDMethod* getAnyMethod(const std::string& m) const override { return anyMethod(m); }

    const UddMethod* ownMethod(const std::string& m) const;
    const UddMethod* anyMethod(const std::string& m) const;
    const UddProperty* property(const std::string& p) const;  // in the order list
};

// What defines a class.
struct ClassDefinition {
    std::string name, superclass;
    bool handle = true;
    std::vector<UddProperty> properties;  // declaring and order are filled in
    std::vector<UddMethod> methods;
    vxArray constructor;
};

// Defines (or replaces) a class; raises HostUserError for an unknown superclass or a bad name.
// The class becomes callable: "pkg.Plant" constructs, "pkg.Plant.method" calls a method.
UddClass* defineClass(const ClassDefinition& def);
UddClass* findClass(const std::string& name);  // null when not defined

// True for an array of class identifier 17.
bool isUddArray(const vxArray& v);
// A new object of the class: property defaults, then the constructor with the arguments.
vxArray construct(UddClass& cls, std::vector<vxArray> args);
// A default object (no constructor run).
std::shared_ptr<ObjectInstance> defaultObject(const UddClass& cls);
vxArray scalarArray(const std::shared_ptr<ObjectInstance>& obj);

// The instance properties of an object, in the order they were added. Properties an object
// holds that its class does not declare (as after loading) count as instance properties.
std::vector<const UddProperty*> instanceProperties(const std::shared_ptr<ObjectInstance>& obj);
// Adds an instance property; false when the object has a property of that name already.
bool addInstanceProperty(const std::shared_ptr<ObjectInstance>& obj, UddProperty prop, vxArray value);
// The property of that name on the object: its class's or an instance property; null for none.
const UddProperty* propertyOf(const std::shared_ptr<ObjectInstance>& obj, const std::string& name);

// Reads a property as the internal client does: through its get function when it has one.
// Raises HostUserError when the read fails.
vxArray readProperty(const std::shared_ptr<ObjectInstance>& obj, const UddProperty& p);
// A value converted to a data type; raises HostUserError when it cannot be.
vxArray convertToType(const vxArray& v, const UddType& type);

// Calls a method by class and method name (inherited ones included).
std::vector<vxArray> callMethod(const std::string& className, const std::string& method, std::vector<vxArray>& args,
                                int nargout);

}  // namespace kalvex::udd_system
