// The reference host's class system: class definitions (from classdef files on the search path
// or defined natively), objects, property access rules and the class table.
#pragma once

#include "host/classsystem.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace kalvex::interp {
struct Program;
}

namespace kalvex {

enum class Access : int { Public = 0, Protected = 1, Private = 2 };

struct PropertyDef final : kcos::COSProperty {
    std::string name;
    Access get = Access::Public, set = Access::Public;
    bool transient = false, constant = false, dependent = false, hidden = false;
    // SetAccess = immutable: set only by the defining class's constructor (reported as private).
    bool immutable = false;
    // Access lists (GetAccess = ?Other, SetAccess = {?A, ?B}): the classes, besides the defining
    // class, that may read or set the property (they and their subclasses). Empty: no list.
    std::vector<std::string> getList, setList;
    bool getListed = false, setListed = false;
    std::string defaultText;  // classdef: the default expression as written, "" for none
    vxArray defaultValue;     // null: []
    std::string definingClass;

    std::string getName() const override { return name; }
    int getGetAccess() const override { return static_cast<int>(get); }
    int getSetAccess() const override { return static_cast<int>(immutable ? Access::Private : set); }
    bool isTransient() const override { return transient; }
    bool isConstant() const override { return constant; }
    bool isDependent() const override { return dependent; }
    bool isHidden() const override { return hidden; }
    bool isExcludedFromSave() const override { return transient || constant || dependent; }
    std::string getDefiningClassName() const override { return definingClass; }
};

struct MethodDef final : kcos::COSMethod {
    std::string name;
    bool isStatic_ = false, sealed = false, hidden = false, abstract = false;
    Access access = Access::Public;
    // Access = ?Other or {?A, ?B}: the classes (and their subclasses) that may call the method
    // besides the defining class.
    std::vector<std::string> accessList;
    bool listed = false;
    std::string definingClass;
    std::shared_ptr<kcos::COSMethodInfo> native;  // natively defined classes

    std::string getName() const override { return name; }
    bool isStatic() const override { return isStatic_; }
    bool isSealed() const override { return sealed; }
    int getAccess() const override { return static_cast<int>(access); }
    std::string getDefiningClassName() const override { return definingClass; }
    bool isAbstract() const override { return abstract; }
};

struct EnumMember {
    std::string name;
    std::string argsText;  // "(1, 0, 0)" or ""
    vxArray value;         // enumerations derived from an integer class: the member's value
};

struct ObjectClass final : kcos::COSClass {
    std::string name;
    std::string file;  // classdef file, "" for native classes
    std::vector<std::string> superNames;
    std::vector<ObjectClass*> supers;
    bool handle = false;
    bool enumeration = false;
    bool constructible = true;  // false: a native class without any constructor
    bool abstractAttribute = false;  // classdef (Abstract)
    // Enumerations derived from an integer class ("int32"): the class; "" otherwise.
    std::string integerBase;
    std::vector<std::unique_ptr<PropertyDef>> properties;  // this level's own
    std::vector<std::unique_ptr<MethodDef>> methods;       // this level's own
    std::vector<EnumMember> members;
    std::shared_ptr<const interp::Program> program;        // the methods of a classdef file
    // "A@Super(...)" calls in the methods: (A, Super, line).
    std::vector<std::tuple<std::string, std::string, std::uint32_t>> explicitSuperCalls;
    // Filled on first use.
    bool defaultsReady = false;
    bool preparingDefaults = false;
    bool membersReady = false;
    std::vector<std::shared_ptr<ObjectInstance>> memberInstances;

    // kcos::COSClass
    std::string getName() const override { return name; }
    bool isHandle() const override { return handle; }
    bool isEnumeration() const override { return enumeration; }
    bool isSubclassOf(const std::string& other) const override;
    std::vector<kcos::COSClass*> getSuperclasses() const override;
    const kcos::COSMethod* findMethod(const std::string& m) const override { return method(m); }
    std::unique_ptr<kcos::COSIterator> getMethods() const override;
    std::vector<const kcos::COSProperty*> getOwnProperties() const override;
    std::vector<std::string> getEnumerationMemberNames() const override;
    std::string getEnumerationMemberName(const vxArray* a, std::size_t k) const override;
    bool isAbstract() const override;
    const kcos::COSProperty* findProperty(const std::string& p) const override { return property(p); }
    bool definesMethod(const std::string& m) const override;
    bool definesProperty(const std::string& p) const override;

    // Own or inherited (the first found walking supers in declared order).
    const MethodDef* method(const std::string& m) const;
    // Every property of an object of this class, superclass levels first.
    std::vector<const PropertyDef*> allProperties() const;
    const PropertyDef* property(const std::string& p) const;
    std::vector<const MethodDef*> allMethods() const;
};

namespace classes {

// The property key under which an enumeration object keeps its member name.
inline constexpr const char* kMemberKey = "(member)";
// The method names of property get and set methods (get.Name is get__Name).
inline const std::string kGetterPrefix = "get__";
inline const std::string kSetterPrefix = "set__";

// obj.name read through the class's get method when it has one (and the method is not the
// one running): true and the value in out.
bool readThroughGetter(const vxArray& obj, const std::string& name, std::vector<vxArray>& out);
// obj.name = value through the class's set method when it has one: true and the new object.
bool assignThroughSetter(const vxArray& obj, const std::string& name, const vxArray& value, vxArray& result);

// The class of that name, reading a classdef file on the search path when needed; null when
// there is none.
ObjectClass* findClass(const std::string& name);
// Only classes already defined (no file is read).
ObjectClass* definedClass(const std::string& name);
// Reads the classdef file when `name` names one on the search path; true when a class of
// that name is defined afterwards.
// path: the file the name resolves to when the caller knows it already.
bool ensureClassLoaded(const std::string& name, const std::string& path = "");
// Defines a class from classdef source text (file: the path used for messages and to know
// the class's own methods when they run).
ObjectClass* defineClassFromSource(const std::string& source, const std::string& file);
// Forgets classes read from files (clear classes).
void forgetFileClasses();

// Enters a class into the table: resolves its superclasses (they must be defined; raises
// "KALVEX:class:UnknownSuperclass" otherwise), works out whether it is a handle class and makes
// it callable: "Name" (constructor), "Name.method", "Name.Member" (enumerations) and
// "Name.Constant". Replaces a class of the same name.
ObjectClass* addClass(std::shared_ptr<ObjectClass> cls);
// Checks the inputs of a natively defined method against its signature: at most as many as it
// declares (any number when the last repeats), each of its type; "asciiString" inputs that are
// string scalars become char rows in place. args[first] is the first input the signature
// describes (1 for a constructor, which receives the new object first).
void enforceSignature(const MethodDef& m, std::vector<vxArray>& args, std::size_t first);
// Runs a method (natively defined or from the class's file).
std::vector<vxArray> callMethod(const MethodDef& m, std::vector<vxArray>& args, int nargout);
// The values of the members in an array of an enumeration derived from an integer class, as an
// array of that class and size; null for any other value.
vxArray enumerationValues(const vxArray& v);
// The member objects of an enumeration class, in declared order.
const std::vector<std::shared_ptr<ObjectInstance>>& enumerationMembers(ObjectClass& cls);

// A default object of the class: property defaults applied, no constructor run.
std::shared_ptr<ObjectInstance> defaultInstance(ObjectClass& cls);
// Calls the class: creates an object and runs the constructor with the arguments.
vxArray construct(ObjectClass& cls, std::vector<vxArray>& args);
vxArray scalarObject(std::shared_ptr<ObjectInstance> obj);

// The class code is running in now: an explicit class context, else the class whose file
// defines the running function; null outside every class.
const ObjectClass* currentContext();
void pushContext(const ObjectClass* cls);
void popContext();

// Access checks for obj.name (reading) and obj.name = v (assigning); raise
// "KALVEX:class:PropertyAccess" naming class and property.
void checkGet(const vxArray& obj, const std::string& name);
void checkSet(const vxArray& obj, const std::string& name);
bool canRead(const ObjectClass& cls, const std::string& name, const ObjectClass* context);

// Elements of an object array that are empty (after growth) become default objects.
void fillEmptyElements(vxArray& a);
// Links loaded objects to their class by name (recursively through cells, structs and
// properties); objects of unknown classes keep cls null and draw one warning per class.
void linkLoadedValues(std::vector<std::pair<std::string, vxArray>>& variables);

// Dynamic properties and instance data (kept per object).
struct DynamicProperty {
    std::string name;
    bool transient = false;
};
std::vector<DynamicProperty> dynamicProperties(const ObjectInstance* obj);
bool addDynamicProperty(const std::shared_ptr<ObjectInstance>& obj, const std::string& name, vxArray value,
                        bool transient);
void setInstanceData(const std::shared_ptr<ObjectInstance>& obj, std::shared_ptr<void> data);
std::shared_ptr<void> instanceData(const ObjectInstance* obj);

// True when the value (an object array) is of the class or a subclass of it.
bool isaClass(const vxArray& v, const std::string& name);
// Visible property names of an object array (properties() and fieldnames()).
std::vector<std::string> visibleProperties(const vxArray& v);
// Method names of a class, sorted (methods()).
std::vector<std::string> methodNames(const ObjectClass& cls);

// Ends every handle object of the array, as delete(h), h.delete() and Class.delete(h) do: the
// class's own delete method (when it has one) runs first, then the object becomes invalid for
// every reference to it. An object already deleted is left alone; a value object is an error.
void deleteHandleObjects(const vxArray& objects);

// isvalid, delete of handle objects and clear classes (wrapping the delete and clear
// registered before).
void registerHandleFunctions(Runtime& rt);

}  // namespace classes
}  // namespace kalvex
