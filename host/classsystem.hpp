// The host class system as the library reaches it: namespaces, static functions and classes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct vxArray;

namespace kcos {

// A method signature: input and output type names; the last input may repeat.
class COSMethodSignature {
public:
    static std::unique_ptr<COSMethodSignature> createMethodSignature();
    void addInputType(const std::string& interned);
    void addOutputType(const std::string& interned);
    void setLastInputRepeating(bool r = true);
    const std::vector<std::string>& inputTypes() const { return inputs_; }
    bool lastInputRepeats() const { return repeating_; }

private:
    std::vector<std::string> inputs_, outputs_;
    bool repeating_ = false;
};

std::string makeInterned(const std::string& text);
bool findInterned(const std::string& text);

// A function or method the host calls in.
class COSMethodInfo {
public:
    virtual ~COSMethodInfo() = default;
    virtual std::string name() const = 0;
    virtual bool isStatic() const = 0;
    virtual const COSMethodSignature* signature() const = 0;
    // nlhs outputs requested into plhs (room for at least max(nlhs, 1)); nrhs inputs in prhs.
    virtual void invoke(int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs) = 0;
    // Methods of a class: the member access (0 is public, see COSAccess) and whether the
    // method shows in the class's member list.
    virtual int getMemberAccess() const { return 0; }
    virtual bool isVisible() const { return true; }
};

class COSClassInfo {
public:
    virtual ~COSClassInfo() = default;
    virtual std::string name() const = 0;
};

class Namespace;
Namespace* omGetNamespace(const std::string& top);
Namespace* omGetInnerNamespace(Namespace* ns, const std::string& inner);
// The host owns what is added.
void omAddStaticFunction(Namespace* ns, std::unique_ptr<COSMethodInfo> fn);
void omAddClass(Namespace* ns, std::unique_ptr<COSClassInfo> cls);
bool omGetKcosUsingUSM();


// ---- classes and objects of the class system ---------------------------------------------------
// Introspection of the host's classes (defined by classdef files or natively, below) and of
// their objects. Class pointers stay valid for the life of the process.

// Member access: 0 is public.
enum COSAccess : int { COS_ACCESS_PUBLIC = 0, COS_ACCESS_PROTECTED = 1, COS_ACCESS_PRIVATE = 2 };

class COSMethod {
public:
    virtual ~COSMethod() = default;
    virtual std::string getName() const = 0;
    virtual bool isStatic() const = 0;
    virtual bool isSealed() const = 0;
    virtual int getAccess() const = 0;  // COSAccess
    virtual std::string getDefiningClassName() const = 0;
    // Declared without code; a class with such a method (not redefined) cannot be constructed.
    virtual bool isAbstract() const { return false; }
};

class COSProperty {
public:
    virtual ~COSProperty() = default;
    virtual std::string getName() const = 0;
    virtual int getGetAccess() const = 0;  // COSAccess
    virtual int getSetAccess() const = 0;  // COSAccess
    virtual bool isTransient() const = 0;
    virtual bool isConstant() const = 0;
    virtual bool isDependent() const = 0;
    virtual bool isHidden() const = 0;
    // Left out of a default save: Transient, Constant or Dependent.
    virtual bool isExcludedFromSave() const = 0;
    // The full name of the class level that defines the property.
    virtual std::string getDefiningClassName() const { return ""; }
};

// Walks the methods of a class: its own first, in order, then inherited ones not redefined.
class COSIterator {
public:
    virtual ~COSIterator() = default;
    virtual bool hasMoreElements() const = 0;
    virtual const COSMethod* nextElement() = 0;  // null past the end
};

class COSClass {
public:
    virtual ~COSClass() = default;
    // The class of that (interned) full name; null when there is no such class. A class
    // defined by a file on the search path is read from it on first use.
    static COSClass* getClass(const std::string& interned);
    virtual std::string getName() const = 0;  // the full name ("kalvex.io.savevars.internal.TempVar")
    virtual bool isHandle() const = 0;
    virtual bool isEnumeration() const = 0;
    // True when this class is the named class or derives from it, directly or not.
    virtual bool isSubclassOf(const std::string& interned) const = 0;
    // Direct superclasses in declared order ("handle" is one when declared).
    virtual std::vector<COSClass*> getSuperclasses() const = 0;
    // A method of this class or an inherited one; null when there is none.
    virtual const COSMethod* findMethod(const std::string& name) const = 0;
    virtual std::unique_ptr<COSIterator> getMethods() const = 0;
    // The properties this class level itself defines, in declared order.
    virtual std::vector<const COSProperty*> getOwnProperties() const = 0;
    // Enumeration classes: the member names in declared order.
    virtual std::vector<std::string> getEnumerationMemberNames() const = 0;
    // The member name of element k of an enumeration array of this class ("" when not one).
    virtual std::string getEnumerationMemberName(const vxArray* a, std::size_t k) const = 0;
    // Declared Abstract, or with an Abstract method that no class level redefines: such a
    // class cannot be constructed.
    virtual bool isAbstract() const { return false; }
    // A property of this class or an inherited one, by name; null when there is none.
    virtual const COSProperty* findProperty(const std::string& name) const { (void)name; return nullptr; }
    // True when this class level itself defines the method or property (not only inherits it).
    virtual bool definesMethod(const std::string& name) const { (void)name; return false; }
    virtual bool definesProperty(const std::string& name) const { (void)name; return false; }
};

// One object (an element of an object array). Copies refer to the same object; two pointers
// are equal exactly when they refer to the same object. A default pointer refers to none.
class COSObject;
using COSInterfacePtr = std::shared_ptr<COSObject>;

// Null for no object (a deleted handle refers to none) or an unknown class.
COSClass* omGetObjectClass(const COSInterfacePtr& obj);
// Instance data a library keeps on an object (any object; shared by every reference to it).
void omSetInstanceData(const COSInterfacePtr& obj, std::shared_ptr<void> data);
std::shared_ptr<void> omGetInstanceData(const COSInterfacePtr& obj);

// Run-time (dynamic) properties of an object, in the order they were added.
struct COSDynamicProperty {
    std::string name;
    bool transient = false;
};
std::vector<COSDynamicProperty> omGetDynamicProperties(const COSInterfacePtr& obj);
// Adds a run-time property holding value (a copy); false when the object already has a
// property of that name.
bool omAddDynamicProperty(const COSInterfacePtr& obj, const std::string& name, const vxArray* value,
                          bool transient = false);

// Object arrays.
bool omIsKCOS(const vxArray* a);  // an array of class-system objects
COSInterfacePtr omGetArrayElement(const vxArray* a, std::size_t index);  // none when out of range
bool omSetArrayElement(vxArray* a, std::size_t index, const COSInterfacePtr& obj);
// A rows x cols array of the class, every element a default object (no constructor run); null
// when there is no such class. The caller owns the result (delete it).
vxArray* omCreateKCOSMatrix(std::size_t rows, std::size_t cols, const std::string& className);
// An enumeration array as a double array of the same size holding the 1-based member positions;
// null when the array is not of an enumeration class. The caller owns the result.
vxArray* omGetUnderlyingArray(const vxArray* a);

// Reading a property with the access rules of the class context in force: outside of every
// class only public properties can be read. Null when the property cannot be read. The caller
// owns the result.
vxArray* omGetProperty(const vxArray* a, std::size_t index, const std::string& name);
// While alive, code runs as if inside the named class (its private and protected properties
// can be read through omGetProperty).
class COSClassContext {
public:
    explicit COSClassContext(const std::string& className);
    ~COSClassContext();
    COSClassContext(const COSClassContext&) = delete;
    COSClassContext& operator=(const COSClassContext&) = delete;
};

// Defining a class natively. Method infos become callable as "Class.method" (static methods)
// or as obj.method(...) with the object first; a method info named like the class (its last
// name part) is the constructor: it receives the new default object as its first input and
// returns the object.
struct COSPropertyDefinition {
    std::string name;
    int getAccess = COS_ACCESS_PUBLIC;
    int setAccess = COS_ACCESS_PUBLIC;
    bool transient = false, constant = false, dependent = false, hidden = false;
    std::shared_ptr<const vxArray> defaultValue;  // none: []
};
struct COSClassDefinition {
    std::string name;  // full name, may be dotted
    std::vector<std::string> superclasses;  // full names, already defined; "handle" makes a handle class
    bool handle = false;
    std::vector<COSPropertyDefinition> properties;
    std::vector<std::shared_ptr<COSMethodInfo>> methods;
    std::vector<bool> sealed;  // per method; missing entries are false
    bool constructible = true;  // false: the class has no constructor at all
};
// Defines the class; the existing class of that name when there is one (nothing changes).
// Raises HostUserError when a superclass is unknown.
COSClass* omDefineClass(const COSClassDefinition& def);

}  // namespace kcos
