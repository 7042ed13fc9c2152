// The host's legacy UDD object system as the library reaches it: classes with one superclass
// and an ordered property list, methods, objects with instance properties, property reads
// through the internal client, and conversion of values to host arrays.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct vxArray;

namespace udd {

class UDClass;
class UDInterface;

// A data type of the UDD type repository ("double", "string", "handle", ...).
class UDDataType {
public:
    virtual ~UDDataType() = default;
    virtual std::string getName() const = 0;
};

class UDTypeRepository {
public:
    // The type of that name; null when the repository has none. "handle" passes an object itself.
    static const UDDataType* getType(const std::string& name);
};

// A method of a class: the defined flag says whether the class gives it code.
class UDMethod {
public:
    virtual ~UDMethod() = default;
    virtual std::string getName() const = 0;
    virtual bool isDefined() const = 0;
    virtual int getAccess() const = 0;  // 0 is public
};

// A property of a class (or an instance property of one object).
class UDPropInfo {
public:
    virtual ~UDPropInfo() = default;
    virtual std::string getName() const = 0;
    virtual UDClass* getDeclaringClass() const = 0;  // null for an instance property
    // The data type of the property's value on that object.
    virtual const UDDataType* getDataType(const UDInterface* obj) const = 0;
    virtual bool isSerialized() const = 0;  // written when the object is saved
    virtual bool isExcluded() const = 0;    // left out of a save even so
    virtual bool isPublicGet() const = 0;
    virtual bool isPublicSet() const = 0;
};
std::string udpiGetName(const UDPropInfo* p);

class UDClass {
public:
    virtual ~UDClass() = default;
    // The qualified name, package and class ("pkg.Plant").
    virtual std::string getName() const = 0;
    virtual UDClass* getSuperClass() const = 0;  // null at the root
    virtual bool isHandle() const = 0;
    // The properties of an object of this class, in the host's order (a superclass's first, a
    // redeclared one at its superclass's place, then the class's own new ones): the first and
    // each one's next; null past the last.
    virtual const UDPropInfo* getFirstProperty() const = 0;
    virtual const UDPropInfo* getNextProperty(const UDPropInfo* p) const = 0;
    // A method this class itself declares; null when it declares none of that name.
    virtual const UDMethod* findOwnMethod(const std::string& name) const = 0;
    // A method of this class or of a superclass (the nearest); null when there is none.
    virtual const UDMethod* getAnyMethod(const std::string& name) const = 0;
};

// An error status of the internal client.
class UDErrorStatus {
public:
    bool isError() const { return error_; }
    const std::string& lastMessage() const { return message_; }
    void set(const std::string& message) {
        error_ = true;
        message_ = message;
    }
    void clear() {
        error_ = false;
        message_.clear();
    }

private:
    bool error_ = false;
    std::string message_;
};
bool udErrorStatusIsError(const UDErrorStatus& s);
std::string udErrorStatusGetLastMessage(const UDErrorStatus& s);

// A property value read through the internal client; released with UDInterface::release.
struct UDValue;

// One UDD object (an element of an array of class identifier 17). Copies of a pointer refer to
// the same object and keep it alive; two pointers are equal exactly when they refer to the
// same object.
class UDInterface {
public:
    UDClass* getDatabaseClass() const;  // null when the object's class is not defined
    // Reads a property with the internal client: the value, or null with the status set.
    UDValue* getE(const UDPropInfo* p, UDErrorStatus& status) const;
    static void release(UDValue* v);

    UDInterface() = delete;
};
using UDInterfacePtr = std::shared_ptr<UDInterface>;

// Element k of an array of class identifier 17; none when out of range or empty.
UDInterfacePtr udiGetArrayElement(const vxArray* a, std::size_t k);
UDClass* udiGetDatabaseClass(const UDInterfacePtr& obj);

// An object's instance properties, in the order they were added (breadth only: the object's
// own, not those of objects it holds).
class UDBreadthOnlyIterator {
public:
    explicit UDBreadthOnlyIterator(const UDInterfacePtr& obj);
    bool hasMoreElements() const { return k_ < props_.size(); }
    const UDPropInfo* nextElement() { return k_ < props_.size() ? props_[k_++] : nullptr; }

private:
    std::vector<const UDPropInfo*> props_;
    std::size_t k_ = 0;
};

// A value as a host array of the data type (numbers of a numeric type, logical for "bool",
// text for "string", as it is for "any"); the caller owns the result. Null when it cannot be
// converted.
vxArray* uddtConvertToKalvex(const UDValue* v, const UDDataType* type);
// The object itself as a host array: a 1-by-1 array of class identifier 17 (type "handle").
vxArray* uddtConvertToKalvex(const UDInterfacePtr& obj, const UDDataType* type);

}  // namespace udd
