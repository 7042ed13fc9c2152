// The class table, objects and property access rules of the reference host.
#include "refhost/classes/Classes.hpp"

#include "host/messages.hpp"
#include "refhost/classes/Registration.hpp"
#include "refhost/core/FileStamp.hpp"
#include "refhost/core/NativeMethod.hpp"
#include "refhost/ops/Operations.hpp"
#include "refhost/core/Output.hpp"
#include "refhost/core/SearchPath.hpp"
#include "refhost/core/Text.hpp"
#include "refhost/interp/Interpreter.hpp"
#include "refhost/services/Warnings.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace kalvex {

namespace {

// Side record of one object, kept outside ObjectInstance. The weak owner does not keep the object
// alive; it lets extraOf tell whether the address in the key still belongs to the object the
// record was made for.
struct Extra {
    std::weak_ptr<ObjectInstance> owner;
    std::vector<classes::DynamicProperty> dynamic;
    // The shared_ptr<void> remembers how to destroy the real type, so erasing the record releases
    // the data properly. Records are erased lazily, so the data can outlive its object for a
    // while.
    std::shared_ptr<void> data;
};

struct Table {
    std::map<std::string, std::shared_ptr<ObjectClass>> classes;
    // A name with a stamp may be read again when its file changes. A class in the table without a
    // stamp counts as defined by code, and ensureClassLoaded accepts it without looking at the
    // disk.
    std::map<std::string, FileStamp> stamps;       // classes read from files, by class name
    // Keyed by path, not by class name. An entry counts only while the file still has the same
    // stamp, so a script edited into a class file is noticed.
    std::map<std::string, FileStamp> notClassdef;  // files known not to hold a classdef
    // Names whose file is being read right now. A class that refers to itself while its file is
    // processed would otherwise start the same load again without end.
    std::set<std::string> loading;
    // Explicit class contexts with the call depth they were entered at.
    std::vector<std::pair<const ObjectClass*, std::size_t>> contexts;
    // The keys are plain addresses and can be stale, because nothing here is told when an object
    // dies. Go through extraOf, which checks the owner, instead of searching the map directly.
    std::map<const ObjectInstance*, Extra> extras;
    std::set<std::string> warnedUnknown;
    // Names stay in this set when a class is retired. The dispatcher behind a name looks up the
    // class at call time, so one registration serves later classes with a method of that name too.
    std::set<std::string> dispatchers;  // bare method names registered
    // Classes replaced by a newer definition: objects and enumeration members may still refer
    // to them, so they are kept.
    std::vector<std::shared_ptr<ObjectClass>> retired;
};


// The table is built on first use, so it is ready even if another static initialiser asks for it.
// All state of the class system that is not held by a class or an object lives here.
Table& table() {
    static Table t;
    return t;
}

// Takes a class out of the name table without destroying it. Superclass lists, contexts and
// property or method definitions are held as raw pointers elsewhere, and these must stay valid
// after a reload. An unknown name is ignored.
void retire(const std::string& name) {
    Table& t = table();
    auto it = t.classes.find(name);
    if (it == t.classes.end()) return;
    t.retired.push_back(std::move(it->second));
    t.classes.erase(it);
}

// Errors raised here get the identifier KALVEX:class: followed by name. Because the function does
// not return, callers can use a pointer right after a failed check without an else branch.
[[noreturn]] void fail(const std::string& name, const std::string& text) {
    throw HostUserError("KALVEX:class:" + name, text);
}

// Gives the part after the last dot: pkg.Pt becomes Pt, and a name without a dot is returned
// whole. Constructors carry this short name, so comparing a method name with it is how they are
// recognised.
std::string shortName(const std::string& full) {
    auto dot = full.rfind('.');
    return dot == std::string::npos ? full : full.substr(dot + 1);
}

const char* accessText(Access a) {
    switch (a) {
    case Access::Public: return "public";
    case Access::Protected: return "protected";
    case Access::Private: return "private";
    }
    // Reached only for a value outside the three enumerators.
    return "public";
}

// Creates the class "handle" in the table when it is first asked for and returns the same object
// afterwards. It has no file stamp, so forgetFileClasses leaves it alone. Its handle flag is what
// addClass passes on to derived classes.
ObjectClass& handleRoot() {
    Table& t = table();
    auto& slot = t.classes["handle"];
    if (!slot) {
        slot = std::make_shared<ObjectClass>();
        slot->name = "handle";
        slot->handle = true;
    }
    return *slot;
}

// Finds the side record of obj, or makes one if create is set and owner is given; otherwise the
// result is null. Before adding a record it sweeps out dead ones when the map holds more than 64
// and a multiple of 64 entries, so first at 128. The returned pointer is good until that record is
// erased.
Extra* extraOf(const ObjectInstance* obj, bool create, const std::shared_ptr<ObjectInstance>* owner = nullptr) {
    Table& t = table();
    auto it = t.extras.find(obj);
    if (it != t.extras.end()) {
        auto live = it->second.owner.lock();
        // A new object can be allocated at the address of a dead one. Without this comparison it
        // would inherit the dynamic properties and data of its predecessor; instead the old record
        // is erased.
        if (live.get() == obj) return &it->second;
        t.extras.erase(it);
    }
    if (!create || !owner) return nullptr;
    // Drop the records of objects that are gone now and then.
    if (t.extras.size() > 64 && t.extras.size() % 64 == 0)
        for (auto e = t.extras.begin(); e != t.extras.end();)
            e = e->second.owner.expired() ? t.extras.erase(e) : std::next(e);
    Extra& x = t.extras[obj];
    x.owner = *owner;
    return &x;
}

// Prefers the class an element already refers to, so objects made from a replaced definition keep
// the rules they were built with. Only when no element has one is the class looked up by name, and
// that lookup does not read files.
const ObjectClass* classOfArray(const vxArray& v) {
    if (v.isNull() || v.classID() != vxOBJECT_CLASS) return nullptr;
    for (const auto& o : v.data().objects())
        if (o && o->cls) return static_cast<const ObjectClass*>(o->cls.get());
    return classes::definedClass(v.className());
}

}  // namespace

// ---- ObjectClass ----------------------------------------------------------------------------------

bool ObjectClass::isSubclassOf(const std::string& other) const {
    // A class counts as a subclass of itself; protected access relies on this. Classes are
    // compared by name, so an older and a newer definition of the same class are treated as equal.
    if (name == other) return true;
    for (const ObjectClass* s : supers)
        if (s->isSubclassOf(other)) return true;
    return false;
}

std::vector<kcos::COSClass*> ObjectClass::getSuperclasses() const {
    return {supers.begin(), supers.end()};
}

// The class's own methods come first, then each superclass with all its ancestors in the order
// they were declared. The first match wins, so a method here overrides an inherited one. The
// result belongs to the class that defines it.
const MethodDef* ObjectClass::method(const std::string& m) const {
    for (const auto& d : methods)
        if (d->name == m) return d.get();
    for (const ObjectClass* s : supers)
        if (const MethodDef* d = s->method(m)) return d;
    return nullptr;
}

// Walks the hierarchy level by level and keeps the first method of each name, so an override hides
// the inherited version. Constructors of superclasses are listed too, since their names differ
// from the class's own.
std::vector<const MethodDef*> ObjectClass::allMethods() const {
    std::vector<const MethodDef*> out;
    std::set<std::string> seen;
    std::vector<const ObjectClass*> todo{this};
    // The list grows inside the loop, so it is walked by index; an iterator would be invalidated
    // by push_back. An ancestor reached by two paths is visited twice, but the names already seen
    // keep its methods from being listed again.
    for (std::size_t i = 0; i < todo.size(); ++i) {
        for (const auto& d : todo[i]->methods)
            if (seen.insert(d->name).second) out.push_back(d.get());
        for (const ObjectClass* s : todo[i]->supers) todo.push_back(s);
    }
    return out;
}

namespace {
// Owns the list of pointers but not the methods, so the class must outlive the iterator. Past the
// end nextElement returns null and stays there.
class MethodIterator final : public kcos::COSIterator {
public:
    explicit MethodIterator(std::vector<const MethodDef*> m) : m_(std::move(m)) {}
    bool hasMoreElements() const override { return k_ < m_.size(); }
    const kcos::COSMethod* nextElement() override { return k_ < m_.size() ? m_[k_++] : nullptr; }

private:
    std::vector<const MethodDef*> m_;
    std::size_t k_ = 0;
};

// Adds superclass properties before the class's own, so base properties lead the list. If a name
// occurs twice, the definition met first, that of the superclass, is kept. seen makes a shared
// ancestor count once.
void collectProperties(const ObjectClass& c, std::vector<const PropertyDef*>& out, std::set<const ObjectClass*>& seen) {
    if (!seen.insert(&c).second) return;
    for (const ObjectClass* s : c.supers) collectProperties(*s, out, seen);
    for (const auto& p : c.properties) {
        bool dup = false;
        for (const PropertyDef* q : out) dup = dup || q->name == p->name;
        if (!dup) out.push_back(p.get());
    }
}
}  // namespace

std::unique_ptr<kcos::COSIterator> ObjectClass::getMethods() const {
    return std::make_unique<MethodIterator>(allMethods());
}

std::vector<const kcos::COSProperty*> ObjectClass::getOwnProperties() const {
    std::vector<const kcos::COSProperty*> out;
    for (const auto& p : properties) out.push_back(p.get());
    return out;
}

// This order is also the order in which defaultInstance stores the properties in a new object.
std::vector<const PropertyDef*> ObjectClass::allProperties() const {
    std::vector<const PropertyDef*> out;
    std::set<const ObjectClass*> seen;
    collectProperties(*this, out, seen);
    return out;
}

// Searches the merged list, so it finds the same definition that allProperties reports. The list
// is temporary, but the PropertyDef it points to is owned by the class and remains valid after the
// return.
const PropertyDef* ObjectClass::property(const std::string& p) const {
    for (const PropertyDef* d : allProperties())
        if (d->name == p) return d;
    return nullptr;
}

// An abstract method that a nearer level implements does not count, because allMethods already
// hides it behind the implementation.
bool ObjectClass::isAbstract() const {
    if (abstractAttribute) return true;
    for (const MethodDef* m : allMethods())
        if (m->abstract) return true;
    return false;
}

// Looks at this level only, unlike method(), which also searches the superclasses.
bool ObjectClass::definesMethod(const std::string& m) const {
    for (const auto& d : methods)
        if (d->name == m) return true;
    return false;
}

bool ObjectClass::definesProperty(const std::string& p) const {
    for (const auto& d : properties)
        if (d->name == p) return true;
    return false;
}

std::vector<std::string> ObjectClass::getEnumerationMemberNames() const {
    std::vector<std::string> out;
    for (const auto& m : members) out.push_back(m.name);
    return out;
}

// Reads the name back from the entry that prepareMembers stores under kMemberKey. A null array, an
// array that is not of objects, an index past the end, an empty element or an object without that
// entry gives an empty text.
std::string ObjectClass::getEnumerationMemberName(const vxArray* a, std::size_t k) const {
    if (!a || a->isNull() || a->classID() != vxOBJECT_CLASS || k >= a->data().objects().size()) return "";
    const auto& o = a->data().objects()[k];
    if (!o) return "";
    for (const auto& [pn, pv] : o->properties)
        if (pn == classes::kMemberKey && !pv.isNull() && pv.classID() == vxCHAR_CLASS)
            return ustring_to_utf8(std::u16string_view(pv.elements<char16_t>(), pv.numel()));
    return "";
}

namespace classes {

bool getAllowed(const PropertyDef& p, const ObjectClass* context);
bool setAllowed(const PropertyDef& p, const ObjectClass* context);
bool methodAllowed(const MethodDef& m, const ObjectClass* context);

// ---- the class table ------------------------------------------------------------------------------

ObjectClass* definedClass(const std::string& name) {
    // handle is made on demand, so this lookup works even before the class functions are
    // registered. Other names are searched in the table as it stands, without reading or
    // refreshing a file.
    if (name == "handle") return &handleRoot();
    auto& m = table().classes;
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second.get();
}

namespace {

// Binary mode passes line ends through unchanged. A file that cannot be opened gives an empty
// text, not an error.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file starts (after blank lines and comments) with the word classdef. Reads the leading
// lines only: every script run by name is asked about, and scripts can be very long.
bool fileStartsWithClassdef(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t p = 0;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r')) ++p;
        if (p == line.size() || line[p] == '%') continue;
        // The first line with content decides. "classdef Pt" is accepted, while "classdefs = 1" is
        // not, because the character after the eight letters would continue the word.
        return line.compare(p, 8, "classdef") == 0 &&
               (p + 8 >= line.size() || !(std::isalnum(static_cast<unsigned char>(line[p + 8])) || line[p + 8] == '_'));
    }
    return false;
}

}  // namespace

// Brings the table up to date with the file of one class and tells whether the class is usable.
// The file is read again if its path or its stamp differs from the last load. An error in the
// class source is thrown to the caller, not turned into false.
bool ensureClassLoaded(const std::string& name, const std::string& knownPath) {
    Table& t = table();
    if (name == "handle") return true;
    auto known = t.classes.find(name);
    bool fromFile = t.stamps.count(name) != 0;
    if (known != t.classes.end() && !fromFile) return true;
    // Asked again from within its own load, the class is not read a second time. The answer is
    // true only if an earlier definition is still in the table.
    if (t.loading.count(name)) return known != t.classes.end();
    // A dotted name is looked for in namespace folders (pkg.Pt in +pkg/Pt.k).
    std::string path = knownPath.empty() ? findFile(name) : knownPath;
    if (path.empty()) {
        if (fromFile) {
            // The file is gone: so is the class.
            retire(name);
            t.stamps.erase(name);
        }
        return false;
    }
    FileStamp stamp = stampOfFile(path);
    // Indexing stamps cannot add an entry here: a known class without a stamp has already returned
    // above. Comparing the path as well catches a file of the same name that is now found in
    // another folder.
    if (known != t.classes.end() && known->second->file == path && t.stamps[name] == stamp) return true;
    auto nc = t.notClassdef.find(path);
    if (nc != t.notClassdef.end() && nc->second == stamp) return false;
    if (!fileStartsWithClassdef(path)) {
        // The result is kept with the stamp, so asking again about an unchanged script costs no
        // further reading.
        t.notClassdef[path] = stamp;
        return false;
    }
    std::string text = readText(path);
    t.loading.insert(name);
    try {
        ObjectClass* c = defineClassFromSource(text, path);
        t.loading.erase(name);
        if (c->name != name)
            fail("NameMismatch", "The file '" + path + "' defines the class '" + c->name + "', not '" + name + "'.");
        // The stamp was taken before the text was read. If the file is saved in between, the
        // stored stamp no longer matches and the next request loads it again. It is stored only
        // after success.
        t.stamps[name] = stamp;
    } catch (...) {
        // Without this a failed load would leave the name marked as loading, and later requests
        // would not try the file again even after it was corrected.
        t.loading.erase(name);
        throw;
    }
    return true;
}

// Unlike definedClass, this may read a file, run addClass and throw. A changed file gives a new
// ObjectClass, so a pointer from an earlier call can refer to a retired definition.
ObjectClass* findClass(const std::string& name) {
    if (name.empty()) return nullptr;
    if (!ensureClassLoaded(name)) return definedClass(name);
    return definedClass(name);
}

// Retires the classes that came from files and drops what is known about other files, so the next
// request looks at the disk again. Functions already registered for these classes remain; they
// find the class by name when called.
void forgetFileClasses() {
    Table& t = table();
    for (const auto& [name, stamp] : t.stamps) retire(name);
    t.stamps.clear();
    t.notClassdef.clear();
}

// ---- objects -----------------------------------------------------------------------------------

vxArray scalarObject(std::shared_ptr<ObjectInstance> obj) {
    // The class name must be read before obj is moved into the array on the next line. The array
    // shares the given instance and makes no copy of it.
    vxArray a = vxArray::objectArray(obj->className, {1, 1});
    a.mut().mutObjects()[0] = std::move(obj);
    return a;
}

namespace {

// Finds the shared owner behind a plain reference, so that an object can keep its class alive. The
// table is tried first, then the retired classes. A class in neither gets a pointer without
// ownership, and then whoever made that class must keep it alive.
std::shared_ptr<ObjectClass> sharedClass(const ObjectClass& cls) {
    Table& t = table();
    auto it = t.classes.find(cls.name);
    if (it != t.classes.end() && it->second.get() == &cls) return it->second;
    for (const auto& r : t.retired)
        if (r.get() == &cls) return r;
    return std::shared_ptr<ObjectClass>(std::shared_ptr<ObjectClass>(), const_cast<ObjectClass*>(&cls));
}

// Pairs each push with a pop, also when an exception leaves the scope. A context left behind would
// give later code at that depth the access rights of the class.
struct ContextGuard {
    explicit ContextGuard(const ObjectClass* c) { pushContext(c); }
    ~ContextGuard() { popContext(); }
    ContextGuard(const ContextGuard&) = delete;
    ContextGuard& operator=(const ContextGuard&) = delete;
};

// Evaluates the default expressions when a class is first needed, not when it is defined. The
// results are stored in the PropertyDef, so an expression runs once per class definition and not
// once per object.
void prepareDefaults(ObjectClass& cls) {
    if (cls.defaultsReady) return;
    // Reached when a default expression makes an object of the class whose defaults are still
    // being computed. Without the flag this would recurse without end.
    if (cls.preparingDefaults)
        fail("PropertyDefault", "The default values of class '" + cls.name + "' need an object of the class itself.");
    // Inherited properties keep their values in the superclass's own definitions, so these must be
    // ready before an object of this class is filled.
    for (ObjectClass* s : cls.supers) prepareDefaults(*s);
    Runtime& rt = Runtime::instance();
    // Default expressions run as code of the class, which lets them use its private and protected
    // members.
    ContextGuard cg(&cls);
    struct Preparing {
        bool& flag;
        explicit Preparing(bool& f) : flag(f) { flag = true; }
        ~Preparing() { flag = false; }
    } preparing(cls.preparingDefaults);
    for (auto& p : cls.properties) {
        if (p->defaultText.empty() || !rt.evaluateExpression) continue;
        // A new workspace for each expression keeps variables of one default from being seen by
        // the next.
        Workspace ws;
        try {
            p->defaultValue = rt.evaluateExpression(p->defaultText, ws);
        } catch (const HostUserError& e) {
            fail("PropertyDefault", "The default value of the property '" + p->name + "' of class '" + cls.name +
                                        "' cannot be evaluated: " + e.what());
        }
    }
    // Set only after every expression has succeeded, so a failed attempt is repeated at the next
    // use.
    cls.defaultsReady = true;
}

// Runs a method in native code or in the interpreter. It makes no access check; callByName and
// construct do that before they come here. preset holds variables that exist when interpreted code
// starts, which is how a constructor gets its object.
std::vector<vxArray> runMethod(const MethodDef& m, std::vector<vxArray>& args, int nargout,
                               const std::vector<std::pair<std::string, vxArray>>& preset = {}) {
    ObjectClass* owner = definedClass(m.definingClass);
    if (m.abstract)
        fail("AbstractMethod", "The method '" + m.name + "' of class '" + m.definingClass + "' is Abstract: it has no code.");
    if (m.native) {
        // A constructor receives the new object before the inputs of the call.
        bool constructor = owner && m.name == shortName(owner->name);
        enforceSignature(m, args, constructor ? 1 : 0);
        // A native method states its class through this explicit context. Interpreted methods need
        // none, since currentContext recognises them by the file of the running frame.
        ContextGuard cg(owner);
        return invokeMethodInfo(*m.native, args, nargout);
    }
    if (!owner || !owner->program) fail("NoMethodCode", "The method '" + m.name + "' has no code.");
    return interp::callProgramFunction(owner->program, m.name, args, nargout, preset);
}

// The constructor a class level defines itself (named like the class).
const MethodDef* ownConstructor(const ObjectClass& cls) {
    std::string s = shortName(cls.name);
    for (const auto& d : cls.methods)
        if (d->name == s) return d.get();
    return nullptr;
}

// Builds the object from the base upwards, handing the result of each constructor to the next.
// Superclasses that the constructor calls itself are left out here, because superCall runs them
// with their real arguments. top is false for implicit superclass calls.
vxArray runConstructors(const ObjectClass& cls, vxArray obj, std::vector<vxArray>& args, bool top) {
    // The superclass constructors first, without arguments (as an implicit call would).
    const MethodDef* ctor = ownConstructor(cls);
    std::vector<vxArray> none;
    std::string outName;
    // The name of the constructor's output variable, such as obj. For a native constructor it
    // stays empty.
    if (ctor && !ctor->native && cls.program) outName = interp::functionOutputName(cls.program, ctor->name);
    for (const ObjectClass* s : cls.supers) {
        bool explicitCall = false;
        for (const auto& [a, b, line] : cls.explicitSuperCalls) explicitCall = explicitCall || (a == outName && b == s->name);
        // If the constructor of B contains "obj = obj@A(7);" then outName is obj and the recorded
        // call is (obj, A), so A is skipped here. Running it here too would construct the A part
        // twice.
        if (!explicitCall) obj = runConstructors(*s, obj, none, false);
    }
    if (!ctor) {
        if (top && !args.empty())
            fail("TooManyInputs", "The class '" + cls.name + "' has no constructor that takes input arguments.");
        return obj;
    }
    std::vector<vxArray> out;
    if (ctor->native) {
        std::vector<vxArray> in{obj};
        for (auto& a : args) in.push_back(a);
        out = runMethod(*ctor, in, 1);
    } else {
        // A native constructor takes the object as its first input; an interpreted one finds it
        // already in its output variable, so it can assign properties without creating it.
        std::vector<std::pair<std::string, vxArray>> preset;
        if (!outName.empty()) preset.emplace_back(outName, obj);
        out = runMethod(*ctor, args, 1, preset);
    }
    if (out.empty() || out[0].isNull() || out[0].classID() != vxOBJECT_CLASS)
        fail("ConstructorResult", "The constructor of class '" + cls.name + "' did not return an object.");
    return out[0];
}

}  // namespace

// Makes an object with its default values but runs no constructor. Inherited and constant
// properties are included, and one without a default value starts as an empty 0-by-0 double.
std::shared_ptr<ObjectInstance> defaultInstance(ObjectClass& cls) {
    prepareDefaults(cls);
    auto obj = std::make_shared<ObjectInstance>();
    obj->cls = sharedClass(cls);
    obj->className = cls.name;
    obj->isHandle = cls.handle;
    for (const PropertyDef* p : cls.allProperties())
        obj->properties.emplace_back(p->name, p->defaultValue.isNull() ? vxArray::numeric(vxDOUBLE_CLASS, {0, 0})
                                                                       : p->defaultValue);
    return obj;
}

namespace {
// Creates the one instance of each enumeration member on first use. Other code compares members by
// instance, so they must not be made a second time for the same class definition.
void prepareMembers(ObjectClass& cls) {
    if (cls.membersReady) return;
    // Set before the work starts: a member's arguments or constructor may refer to the enumeration
    // again, and that inner request then returns at once instead of recursing. Until the end it
    // sees an empty member list.
    cls.membersReady = true;
    Runtime& rt = Runtime::instance();
    std::vector<std::shared_ptr<ObjectInstance>> made;
    for (const auto& m : cls.members) {
        std::vector<vxArray> args;
        if (!m.argsText.empty() && rt.evaluateExpression) {
            Workspace ws;
            ContextGuard cg(&cls);
            // The braces turn an argument list into one expression. The text 1, 'a' becomes {1,
            // 'a'}, a cell with two elements, and each element becomes one constructor argument.
            vxArray c = rt.evaluateExpression("{" + m.argsText + "}", ws);
            for (vxSize k = 0; k < c.numel(); ++k) args.push_back(c.cellAt(k));
        }
        // A member of an enumeration derived from an integer class gives its value, not
        // constructor arguments.
        if (!cls.integerBase.empty()) {
            if (args.size() != 1 || args[0].isNull() || !args[0].isNumeric() || args[0].numel() != 1)
                fail("EnumerationValue", "The member '" + m.name + "' of the enumeration '" + cls.name +
                                             "' needs one " + cls.integerBase + " value.");
            // The value is stored in the integer class of the base, so enumerationValues can copy
            // its bytes directly.
            const_cast<EnumMember&>(m).value = ops::convert(args[0], classIdFromName(cls.integerBase));
            args.clear();
        }
        // Calls the constructors directly, because construct refuses enumeration classes.
        vxArray o = runConstructors(cls, scalarObject(defaultInstance(cls)), args, true);
        auto inst = std::make_shared<ObjectInstance>(*o.data().objects()[0]);
        inst->isEnumerationMember = true;
        // This entry travels with the object. getEnumerationMemberName reads the member's name
        // from it, and linkInstance uses it to find the member again after loading.
        inst->properties.emplace_back(kMemberKey, vxArray::charRowUtf8(m.name));
        // The class owns its members; they refer to it without owning it (no cycle).
        inst->cls = std::shared_ptr<const ObjectClass>(std::shared_ptr<const ObjectClass>(), &cls);
        made.push_back(std::move(inst));
    }
    cls.memberInstances = std::move(made);
}
}  // namespace

// The checks come before the default values and constructors, so a refused call runs no code of
// the class. An enumeration is refused before the other tests.
vxArray construct(ObjectClass& cls, std::vector<vxArray>& args) {
    if (cls.enumeration)
        fail("EnumerationConstructor", "Objects of the enumeration class '" + cls.name +
                                           "' are its members; they cannot be made by calling the class.");
    if (&cls == &handleRoot()) fail("AbstractClass", "The class 'handle' cannot be instantiated.");
    if (!cls.constructible) fail("NoConstructor", "The class '" + cls.name + "' has no constructor.");
    if (cls.isAbstract())
        fail("AbstractClass", "The class '" + cls.name + "' is Abstract: objects of it cannot be made.");
    // A constructor that is not public runs only when called from inside the class (or, for
    // protected ones, a subclass); superclass constructors run from the subclass's construction.
    if (const MethodDef* ctor = ownConstructor(cls); ctor && !methodAllowed(*ctor, currentContext()))
        fail("ConstructorAccess", "Cannot call the " + std::string(accessText(ctor->access)) +
                                      " constructor of class '" + cls.name + "'.");
    return runConstructors(cls, scalarObject(defaultInstance(cls)), args, true);
}

// Gives the integer values behind an array of enumeration members, with the same dimensions. For
// anything but an enumeration derived from an integer class it returns a default vxArray.
vxArray enumerationValues(const vxArray& v) {
    if (v.isNull() || v.classID() != vxOBJECT_CLASS) return vxArray();
    ObjectClass* cls = findClass(v.className());
    if (!cls || cls->integerBase.empty()) return vxArray();
    prepareMembers(*cls);
    vxArray r = vxArray::numeric(classIdFromName(cls->integerBase), v.dims());
    std::size_t es = classElementSize(r.classID());
    for (vxSize k = 0; k < v.numel(); ++k) {
        const auto& o = v.data().objects()[k];
        for (std::size_t j = 0; j < cls->memberInstances.size() && j < cls->members.size(); ++j)
            if (o == cls->memberInstances[j] && !cls->members[j].value.isNull())
                std::memcpy(r.mut().bytes.data() + k * es, cls->members[j].value.data().bytes.data(), es);
    }
    return r;
}

// The list is in step with cls.members: the instance at index k belongs to the member declared at
// k. The reference is to storage of the class, so the class must stay alive while it is used.
const std::vector<std::shared_ptr<ObjectInstance>>& enumerationMembers(ObjectClass& cls) {
    prepareMembers(cls);
    return cls.memberInstances;
}

// No access check is made here; a caller acting for user code must ask methodAllowed first.
std::vector<vxArray> callMethod(const MethodDef& m, std::vector<vxArray>& args, int nargout) {
    return runMethod(m, args, nargout);
}

// ---- publishing a class ----------------------------------------------------------------------------

namespace {

// Goes through findClass, so a function registered for a class picks up a changed file before it
// works with the definition.
ObjectClass& requireClass(const std::string& name) {
    ObjectClass* c = findClass(name);
    if (!c) fail("UndefinedClass", "The class '" + name + "' is not defined.");
    return *c;
}

// Runs a method given by class and method name, with the rights of the code that is running now.
// The access check must stay ahead of the delete branch, or a private delete method could be
// bypassed.
std::vector<vxArray> callByName(const std::string& cname, const std::string& mname, std::vector<vxArray>& args,
                                int nargout) {
    ObjectClass& c = requireClass(cname);
    const MethodDef* m = c.method(mname);
    if (!m) fail("UndefinedMethod", "The class '" + cname + "' has no method '" + mname + "'.");
    if (!methodAllowed(*m, currentContext()))
        fail("MethodAccess", "Cannot call the " + std::string(m->listed ? "restricted" : accessText(m->access)) +
                                 " method '" + mname + "' of class '" + cname + "'.");
    // obj.delete() and Class.delete(obj) end the object as delete(obj) does: running the
    // class's delete method alone would leave it valid.
    if (mname == "delete" && c.isHandle() && !m->isStatic_ && args.size() == 1 && !args[0].isNull() &&
        args[0].classID() == vxOBJECT_CLASS) {
        deleteHandleObjects(args[0]);
        return {};
    }
    return runMethod(*m, args, nargout);
}

// Registers the functions through which programs reach the class: the class name, Class.method,
// bare method names, enumeration members and constant properties. They capture names and not
// pointers, so each call works with the definition that is current then.
void publish(const ObjectClass& cls) {
    Runtime& rt = Runtime::instance();
    Table& t = table();
    const std::string cname = cls.name;
    // The functions below copy what they captured before anything else: reading a changed
    // class file publishes the class again, which replaces the very function that runs.
    rt.registerFunction(cname, [cname](CallContext&, std::vector<vxArray>& args) {
        const std::string name = cname;
        ObjectClass& c = requireClass(name);
        return std::vector<vxArray>{construct(c, args)};
    });
    for (const MethodDef* m : cls.allMethods()) {
        // The owner is found through the table, so addClass must have stored the class before it
        // calls publish.
        const ObjectClass* owner = definedClass(m->definingClass);
        if (owner && m->name == shortName(owner->name)) continue;  // a constructor
        const std::string mname = m->name;
        rt.registerFunction(cname + "." + mname, [cname, mname](CallContext& ctx, std::vector<vxArray>& args) {
            const std::string cn = cname, mn = mname;
            return callByName(cn, mn, args, ctx.nargout);
        });
        // A static method has no object to be chosen by and is reached through its class name. A
        // function that already has the bare name is left in place and not replaced by a
        // dispatcher.
        if (m->isStatic_ || t.dispatchers.count(mname) || rt.findFunction(mname)) continue;
        // m(obj, ...) calls the method of the first object argument's class.
        t.dispatchers.insert(mname);
        rt.registerFunction(mname, [mname](CallContext& ctx, std::vector<vxArray>& args) {
            for (const auto& a : args) {
                if (a.isNull() || a.classID() != vxOBJECT_CLASS) continue;
                ObjectClass* c = findClass(a.className());
                // An object whose class lacks the method, or has it as a static one, does not end
                // the search; the next argument is tried.
                const MethodDef* m = c ? c->method(mname) : nullptr;
                if (m && !m->isStatic_) return callByName(c->name, mname, args, ctx.nargout);
            }
            // No argument has the method, so a user function of the same name gets its turn before
            // the call is reported as undefined.
            Runtime& r = Runtime::instance();
            if (r.callUserFunction)
                if (auto got = r.callUserFunction(mname, args, ctx.nargout)) return *got;
            throw HostUserError("KALVEX:UndefinedFunction", "Undefined function '" + mname + "' for the arguments given.");
        });
    }
    for (const EnumMember& m : cls.members) {
        const std::string member = m.name;
        rt.registerFunction(cname + "." + member, [cname, member](CallContext&, std::vector<vxArray>&) {
            const std::string cname_ = cname, member_ = member;
            ObjectClass& c = requireClass(cname_);
            const auto& made = enumerationMembers(c);
            // Both sizes are tested because the instances can lag behind the declarations: while
            // the members are being made, the list is still empty.
            for (std::size_t k = 0; k < c.members.size() && k < made.size(); ++k)
                if (c.members[k].name == member_) return std::vector<vxArray>{scalarObject(made[k])};
            fail("UndefinedMember", "The enumeration '" + cname_ + "' has no member '" + member_ + "'.");
        });
    }
    for (const PropertyDef* p : cls.allProperties()) {
        // Only constant properties can be read through the class name; the others have a value per
        // object.
        if (!p->constant) continue;
        const std::string pname = p->name;
        rt.registerFunction(cname + "." + pname, [cname, pname](CallContext&, std::vector<vxArray>&) {
            const std::string cname_ = cname, pname_ = pname;
            ObjectClass& c = requireClass(cname_);
            // Reading a constant needs no object, so its default expression may not have been
            // evaluated yet.
            prepareDefaults(c);
            const PropertyDef* d = c.property(pname_);
            if (!d) fail("UnknownProperty", "The class '" + cname_ + "' has no property '" + pname_ + "'.");
            if (!getAllowed(*d, currentContext()))
                fail("PropertyAccess", "Cannot read the " + std::string(accessText(d->get)) + " property '" + pname_ +
                                           "' of class '" + cname_ + "'.");
            return std::vector<vxArray>{d->defaultValue.isNull() ? vxArray::numeric(vxDOUBLE_CLASS, {0, 0})
                                                                 : d->defaultValue};
        });
    }
}

}  // namespace

// Checks and links a class, puts it in the table and publishes it. The superclass checks come
// before the old definition is retired, so if one of them fails the previous class stays in use.
ObjectClass* addClass(std::shared_ptr<ObjectClass> cls) {
    cls->supers.clear();
    for (const std::string& s : cls->superNames) {
        if (s == cls->name) fail("CircularSuperclass", "The class '" + cls->name + "' cannot derive from itself.");
        vxClassID builtin = classIdFromName(s);
        if (builtin != vxUNKNOWN_CLASS && isIntegerClass(builtin)) {
            // Only enumerations derive from an integer class: each member stands for a value.
            if (cls->members.empty())
                fail("BuiltinSuperclass", "The class '" + cls->name + "' can derive from '" + s +
                                              "' only as an enumeration.");
            // The integer base is kept apart from supers, as there is no ObjectClass for it.
            cls->integerBase = s;
            continue;
        }
        // May load the superclass from its own file, which leads back into addClass for that
        // class.
        ObjectClass* sc = findClass(s);
        if (!sc)
            fail("UnknownSuperclass", "The superclass '" + s + "' of class '" + cls->name + "' is not defined.");
        if (sc->enumeration)
            fail("EnumerationSuperclass", "The class '" + cls->name + "' cannot derive from the enumeration '" + s + "'.");
        cls->supers.push_back(sc);
        // One handle superclass is enough to make the class a handle class. The flag is already
        // settled on each superclass, so distant ancestors need no visit.
        cls->handle = cls->handle || sc->handle;
    }
    // Access checks and runMethod look up the defining class by this name, so it must be set
    // before any member is used.
    for (auto& p : cls->properties) p->definingClass = cls->name;
    for (auto& m : cls->methods) m->definingClass = cls->name;
    cls->enumeration = cls->enumeration || !cls->members.empty();
    ObjectClass* raw = cls.get();
    // Storing the new class over the old one would destroy it while objects may still point to it,
    // so the old one is retired first.
    retire(cls->name);
    table().classes[cls->name] = std::move(cls);
    publish(*raw);
    return raw;
}

// ---- property get and set methods --------------------------------------------------------------

bool readThroughGetter(const vxArray& obj, const std::string& name, std::vector<vxArray>& out) {
    const ObjectClass* cls = classOfArray(obj);
    if (!cls || obj.numel() != 1) return false;
    const MethodDef* m = cls->method(kGetterPrefix + name);
    // Inside the get method itself the property is read directly; calling the method again would
    // recurse without end. False tells the caller to read the stored value.
    if (!m || Runtime::instance().currentFrame().function == m->name) return false;
    std::vector<vxArray> args{obj};
    auto got = runMethod(*m, args, 1);
    if (got.empty()) fail("GetMethod", "The get method of the property '" + name + "' of class '" + cls->name + "' returned no value.");
    out.push_back(std::move(got[0]));
    return true;
}

// result receives the whole object after the assignment, not the property value. False means that
// no set method applies, including when the set method itself is running, and the caller stores
// the value directly.
bool assignThroughSetter(const vxArray& obj, const std::string& name, const vxArray& value, vxArray& result) {
    const ObjectClass* cls = classOfArray(obj);
    if (!cls || obj.numel() != 1) return false;
    const MethodDef* m = cls->method(kSetterPrefix + name);
    if (!m || Runtime::instance().currentFrame().function == m->name) return false;
    std::vector<vxArray> args{obj, value};
    auto got = runMethod(*m, args, 1);
    // A set method that returns nothing, as is usual for a handle class that changes its object in
    // place, leaves the original object as the result.
    result = got.empty() || got[0].isNull() ? obj : got[0];
    return true;
}

namespace {
// kalvexSuperCall__('A', 'Super', args...): what "A@Super(args)" in a method is read as. A
// method A of Super is called with the arguments; otherwise A is the object being constructed
// and Super's constructor runs on it. As a statement ("obj@Super(7);") the constructed object
// is A again, as "obj = obj@Super(7);" makes it: a value object is not built and then dropped.
std::vector<vxArray> superCall(CallContext& ctx, std::vector<vxArray>& args) {
    auto str = [](const vxArray& v) {
        return ustring_to_utf8(std::u16string_view(v.elements<char16_t>(), v.numel()));
    };
    if (args.size() < 2 || args[0].classID() != vxCHAR_CLASS || args[1].classID() != vxCHAR_CLASS)
        fail("SuperCall", "A superclass call needs a name and a superclass name.");
    std::string a = str(args[0]), b = str(args[1]);
    std::vector<vxArray> rest(args.begin() + 2, args.end());
    ObjectClass* super = findClass(b);
    if (!super) fail("UndefinedClass", "The superclass '" + b + "' is not defined.");
    // A method found under this name is called as a method unless it is a constructor. In
    // "obj@Base(7)" the class Base has no method obj, so the call goes on to the constructor
    // branch below.
    if (const MethodDef* m = super->method(a); m && a != shortName(m->definingClass))
        return runMethod(*m, rest, ctx.nargout);
    const vxArray* obj = ctx.caller.find(a);
    if (!obj || obj->isNull() || obj->classID() != vxOBJECT_CLASS)
        fail("SuperCall", "'" + a + "@" + b + "' names neither a method of '" + b + "' nor the object being constructed.");
    // top is true because the arguments were written by the program: a superclass without a
    // constructor must report them, not drop them.
    vxArray constructed = runConstructors(*super, *obj, rest, true);
    if (ctx.nargout > 0) return {constructed};
    ctx.caller.set(a, std::move(constructed));
    return {};
}
}  // namespace

// ---- class context and access --------------------------------------------------------------------

void pushContext(const ObjectClass* cls) { table().contexts.emplace_back(cls, Runtime::instance().depth()); }
// Contexts form a stack, so pushes and pops must be nested. ContextGuard takes care of that; an
// extra pop on an empty stack does nothing.
void popContext() {
    if (!table().contexts.empty()) table().contexts.pop_back();
}

// Tells which class the running code belongs to, or null outside any class. Suppose a native
// method pushes its class at depth 3 and calls a script function at depth 4: 3 is less than 4, so
// the script is judged by its own file. Back at depth 3 the pushed class applies again.
const ObjectClass* currentContext() {
    Table& t = table();
    Runtime& rt = Runtime::instance();
    // A context entered at the current call depth wins; code that runs in a deeper frame (a
    // method called meanwhile) is inside the class whose file it comes from.
    if (!t.contexts.empty() && t.contexts.back().second >= rt.depth()) return t.contexts.back().first;
    const std::string& file = rt.currentFrame().file;
    if (!file.empty())
        for (const auto& [name, cls] : t.classes)
            if (!cls->file.empty() && cls->file == file) return cls.get();
    return nullptr;
}

namespace {
// Access a to a member of definingClass from code running in context. With a list of classes
// the defining class and the listed classes (with their subclasses) have access.
bool accessAllowed(Access a, bool listed, const std::vector<std::string>& list, const std::string& definingClass,
                   const ObjectClass* context) {
    // A class list replaces the access level entirely; a is not looked at. A subclass of the
    // defining class has no access unless it descends from a listed class.
    if (listed) {
        if (!context) return false;
        if (context->name == definingClass) return true;
        for (const auto& l : list)
            if (context->isSubclassOf(l)) return true;
        return false;
    }
    switch (a) {
    case Access::Public: return true;
    case Access::Private: return context && context->name == definingClass;
    // The defining class itself passes too, as isSubclassOf accepts its own name.
    case Access::Protected: return context && context->isSubclassOf(definingClass);
    }
    return true;
}
}  // namespace

bool getAllowed(const PropertyDef& p, const ObjectClass* context) {
    return accessAllowed(p.get, p.getListed, p.getList, p.definingClass, context);
}

bool setAllowed(const PropertyDef& p, const ObjectClass* context) {
    return accessAllowed(p.set, p.setListed, p.setList, p.definingClass, context);
}

bool methodAllowed(const MethodDef& m, const ObjectClass* context) {
    return accessAllowed(m.access, m.listed, m.accessList, m.definingClass, context);
}

// Asks without throwing. A name the class does not define counts as readable, which covers dynamic
// properties; whether it exists is for the caller to find out.
bool canRead(const ObjectClass& cls, const std::string& name, const ObjectClass* context) {
    const PropertyDef* p = cls.property(name);
    return !p || getAllowed(*p, context);
}

namespace {
// A handle that delete() has ended cannot be used any more.
void checkValid(const vxArray& obj) {
    if (obj.isNull() || obj.classID() != vxOBJECT_CLASS) return;
    // One deleted element is enough to refuse the whole array. Empty elements are passed over.
    for (const auto& o : obj.data().objects())
        if (o && o->deleted) fail("InvalidHandle", "Invalid or deleted object of class '" + obj.className() + "'.");
}

std::string accessWord(Access a, bool listed) { return listed ? "restricted" : accessText(a); }
}  // namespace

// Throws if the running code may not read the property. Deleted objects are refused before access
// is considered. A name the class does not define passes, since it may be a dynamic property or be
// reported elsewhere.
void checkGet(const vxArray& obj, const std::string& name) {
    checkValid(obj);
    const ObjectClass* cls = classOfArray(obj);
    if (!cls) return;
    const PropertyDef* p = cls->property(name);
    if (!p || getAllowed(*p, currentContext())) return;
    fail("PropertyAccess", "Cannot read the " + accessWord(p->get, p->getListed) + " property '" + name +
                               "' of class '" + cls->name + "'.");
}

void checkSet(const vxArray& obj, const std::string& name) {
    checkValid(obj);
    const ObjectClass* cls = classOfArray(obj);
    if (!cls) return;
    const PropertyDef* p = cls->property(name);
    if (!p) return;
    // Tested before any access level, so not even the class's own methods can set a constant.
    if (p->constant)
        fail("PropertyAccess", "Cannot set the Constant property '" + name + "' of class '" + cls->name + "'.");
    const ObjectClass* context = currentContext();
    // Members are shared by all who use the enumeration, so only code of the class or its
    // subclasses may change them.
    if (cls->enumeration && !(context && context->isSubclassOf(cls->name)))
        fail("PropertyAccess", "Cannot set the property '" + name + "' of the enumeration member of class '" +
                                   cls->name + "'.");
    if (p->immutable) {
        // Only the defining class's constructor sets it.
        const std::string& running = Runtime::instance().currentFrame().function;
        // A subclass constructor does not qualify, nor does a helper that the constructor calls,
        // because the running function must be the constructor itself. For pkg.Pt the frame's
        // function must be Pt.
        if (context && context->name == p->definingClass && running == shortName(p->definingClass)) return;
        fail("PropertyAccess", "Cannot set the immutable property '" + name + "' of class '" + cls->name +
                                   "' outside of its constructor.");
    }
    if (setAllowed(*p, context)) return;
    fail("PropertyAccess", "Cannot set the " + accessWord(p->set, p->setListed) + " property '" + name +
                               "' of class '" + cls->name + "'.");
}

void fillEmptyElements(vxArray& a) {
    if (a.isNull() || a.classID() != vxOBJECT_CLASS) return;
    const auto& objs = a.data().objects();
    // Arrays without gaps leave here, before mutable access is requested or a class file is looked
    // at.
    if (std::none_of(objs.begin(), objs.end(), [](const auto& o) { return !o; })) return;
    ObjectClass* cls = findClass(a.className());
    if (!cls) return;
    if (cls->enumeration) prepareMembers(*cls);
    auto& d = a.mut();
    for (auto& o : d.mutObjects())
        if (!o) {
            if (cls->enumeration) {
                // An enumeration has no default object, so gaps are filled with its first declared
                // member.
                if (!cls->memberInstances.empty()) o = cls->memberInstances[0];
            } else {
                // Each gap gets its own instance, so filled handle elements do not share their
                // state. No constructor is run for them.
                o = defaultInstance(*cls);
            }
        }
}

namespace {
// Shared by one whole linking pass. seen ends the walk on objects that refer to each other, and
// warned limits the unknown-class warning to one per class name.
struct LinkState {
    std::set<const ObjectInstance*> seen;
    std::set<std::string> warned;
};

void linkValue(vxArray& v, LinkState& st);

void linkInstance(std::shared_ptr<ObjectInstance>& o, LinkState& st) {
    // The object is marked before its properties are visited. Marking it afterwards would let a
    // handle that refers to itself recurse without end.
    if (!o || !st.seen.insert(o.get()).second) return;
    // The contents are linked before the object's own class is looked up, so nested objects get
    // their classes even if this one's class is unknown.
    for (auto& [pn, pv] : o->properties) linkValue(pv, st);
    ObjectClass* cls = nullptr;
    try {
        cls = findClass(o->className);
    } catch (const HostUserError&) {
        // A class file that cannot be loaded is treated like a missing class: the data is kept,
        // and only a warning is given.
        cls = nullptr;
    }
    if (!cls) {
        if (st.warned.insert(o->className).second)
            issueWarning("KALVEX:load:UnknownClass", "The class '" + o->className +
                                                         "' is not defined; its objects are loaded without a class.");
        return;
    }
    if (cls->enumeration) {
        prepareMembers(*cls);
        std::string member;
        for (const auto& [pn, pv] : o->properties)
            if (pn == kMemberKey && !pv.isNull() && pv.classID() == vxCHAR_CLASS)
                member = ustring_to_utf8(std::u16string_view(pv.elements<char16_t>(), pv.numel()));
        for (std::size_t k = 0; k < cls->members.size() && k < cls->memberInstances.size(); ++k)
            if (cls->members[k].name == member) {
                // The loaded copy is dropped in favour of the class's own instance, because
                // members are compared by instance.
                o = cls->memberInstances[k];
                return;
            }
        throw HostUserError("KALVEX:load:UnknownEnumerationMember",
                            "The enumeration '" + cls->name + "' has no member '" + member + "'; the value cannot be loaded.");
    }
    // From here on the object keeps its class definition alive. Properties unknown to the class
    // are then recorded as dynamic and not transient, unless the object already has a side record.
    o->cls = sharedClass(*cls);
    // Properties the class does not define were run-time properties when the object was saved.
    if (!extraOf(o.get(), false))
        for (const auto& [pn, pv] : o->properties)
            if (pn != kMemberKey && !cls->property(pn)) extraOf(o.get(), true, &o)->dynamic.push_back({pn, false});
}

// Numeric, logical and char arrays cannot contain objects, so linking can pass over them.
bool mayHoldObjects(const vxArray& e) {
    return !e.isNull() && (e.classID() == vxCELL_CLASS || e.classID() == vxSTRUCT_CLASS || e.classID() == vxOBJECT_CLASS ||
                           e.classID() == vxOPAQUE_CLASS);
}

void linkValue(vxArray& v, LinkState& st) {
    if (v.isNull()) return;
    if (v.classID() == vxCELL_CLASS || v.classID() == vxSTRUCT_CLASS) {
        const auto& el = v.data().elems();
        // Containers holding nothing but plain data are left before mutable access is requested,
        // so they stay untouched.
        if (std::none_of(el.begin(), el.end(), mayHoldObjects)) return;
        for (auto& e : v.mut().mutElems()) linkValue(e, st);
    } else if (v.classID() == vxOBJECT_CLASS) {
        for (auto& o : v.mut().mutObjects()) linkInstance(o, st);
    } else if (v.classID() == vxOPAQUE_CLASS) {
        // UDD objects find their class by name when used; what their properties hold is linked.
        for (auto& o : v.mut().objects())
            if (o && st.seen.insert(o.get()).second)
                for (auto& [pn, pv] : o->properties) linkValue(pv, st);
    }
}
}  // namespace

// One state serves all variables, so a handle stored in two of them is walked once.
void linkLoadedValues(std::vector<std::pair<std::string, vxArray>>& variables) {
    LinkState st;
    for (auto& [name, v] : variables) linkValue(v, st);
}

// ---- dynamic properties and instance data -----------------------------------------------------

std::vector<DynamicProperty> dynamicProperties(const ObjectInstance* obj) {
    // Returns a copy of the records, which hold names and the transient flag; the values are among
    // the object's ordinary properties.
    Extra* x = extraOf(obj, false);
    return x ? x->dynamic : std::vector<DynamicProperty>{};
}

// Stores the value with the object's other properties and the name in its side record. A null
// object, or a name the object already has in either way, gives false and changes nothing. A null
// value becomes an empty 0-by-0 double.
bool addDynamicProperty(const std::shared_ptr<ObjectInstance>& obj, const std::string& name, vxArray value,
                        bool transient) {
    if (!obj) return false;
    for (const auto& [pn, pv] : obj->properties)
        if (pn == name) return false;
    Extra* x = extraOf(obj.get(), true, &obj);
    x->dynamic.push_back({name, transient});
    obj->properties.emplace_back(name, value.isNull() ? vxArray::numeric(vxDOUBLE_CLASS, {0, 0}) : std::move(value));
    return true;
}

// Replaces data set earlier for the object. A null object is ignored.
void setInstanceData(const std::shared_ptr<ObjectInstance>& obj, std::shared_ptr<void> data) {
    if (!obj) return;
    extraOf(obj.get(), true, &obj)->data = std::move(data);
}

std::shared_ptr<void> instanceData(const ObjectInstance* obj) {
    Extra* x = extraOf(obj, false);
    return x ? x->data : nullptr;
}

// ---- queries -------------------------------------------------------------------------------------

bool isaClass(const vxArray& v, const std::string& name) {
    // The array's own class name is compared first, so the test also works for objects whose class
    // is not defined. Superclasses need the class.
    if (v.isNull() || v.classID() != vxOBJECT_CLASS) return false;
    if (v.className() == name) return true;
    const ObjectClass* cls = classOfArray(v);
    return cls && cls->isSubclassOf(name);
}

// Lists what a program outside the class sees. The first non-empty element stands for the whole
// array, also for its dynamic properties. Without a known class, the stored names are given except
// the internal member key.
std::vector<std::string> visibleProperties(const vxArray& v) {
    std::vector<std::string> out;
    if (v.isNull() || v.classID() != vxOBJECT_CLASS) return out;
    const ObjectClass* cls = classOfArray(v);
    const ObjectInstance* first = nullptr;
    for (const auto& o : v.data().objects())
        if (o) {
            first = o.get();
            break;
        }
    if (!cls) {
        if (first)
            for (const auto& [pn, pv] : first->properties)
                if (pn != kMemberKey) out.push_back(pn);
        return out;
    }
    for (const PropertyDef* p : cls->allProperties())
        if (!p->hidden && p->get == Access::Public) out.push_back(p->name);
    if (first)
        for (const auto& d : dynamicProperties(first)) out.push_back(d.name);
    return out;
}

// Leaves out hidden methods and those with a class list, even if their level is public.
// Constructors are included, and the names are sorted.
std::vector<std::string> methodNames(const ObjectClass& cls) {
    std::vector<std::string> out;
    for (const MethodDef* m : cls.allMethods())
        if (!m->hidden && m->access == Access::Public && !m->listed) out.push_back(m->name);
    std::sort(out.begin(), out.end());
    return out;
}

namespace {
// Makes an n-by-1 cell; without names the result is a 0-by-1 cell.
vxArray textColumn(const std::vector<std::string>& names) {
    vxArray c = vxArray::cell({names.size(), 1});
    for (std::size_t k = 0; k < names.size(); ++k) c.setCell(k, vxArray::charRowUtf8(names[k]));
    return c;
}

std::string textArg(const vxArray& v, const char* fn) {
    if (isText(v)) return textOf(v);
    throw HostUserError(std::string("KALVEX:") + fn + ":InvalidInput", std::string(fn) + ": a class or name text was expected.");
}

// Both bounds are inclusive. Calling this first lets the functions below index args without
// further tests.
void checkCount(const char* fn, const std::vector<vxArray>& args, std::size_t lo, std::size_t hi) {
    if (args.size() < lo || args.size() > hi)
        throw HostUserError(std::string("KALVEX:") + fn + ":WrongInputCount",
                            std::string(fn) + ": wrong number of input arguments.");
}

// The class named by an object or by a class-name text.
ObjectClass* classArg(const vxArray& v, const char* fn) {
    // An object whose class cannot be found gives null here, while an unknown class name raises an
    // error.
    if (!v.isNull() && v.classID() == vxOBJECT_CLASS) return findClass(v.className());
    std::string name = textArg(v, fn);
    ObjectClass* c = findClass(name);
    if (!c) throw HostUserError(std::string("KALVEX:") + fn + ":UndefinedClass", std::string(fn) + ": no class named '" + name + "'.");
    return c;
}
}  // namespace

namespace {
void registerClassFunctions(Runtime& rt) {
    handleRoot();
    registerHandleFunctions(rt);
    rt.registerFunction("kalvexSuperCall__", superCall);
    rt.registerFunction("isobject", [](CallContext&, std::vector<vxArray>& args) {
        checkCount("isobject", args, 1, 1);
        return std::vector<vxArray>{vxArray::logicalScalar(!args[0].isNull() && args[0].classID() == vxOBJECT_CLASS)};
    });
    rt.registerFunction("properties", [](CallContext& ctx, std::vector<vxArray>& args) {
        checkCount("properties", args, 1, 1);
        std::vector<std::string> names;
        if (!args[0].isNull() && args[0].classID() == vxOBJECT_CLASS) {
            // Asking with an object also shows its dynamic properties; asking with a class name
            // can show only those the class defines.
            names = visibleProperties(args[0]);
        } else {
            ObjectClass* c = classArg(args[0], "properties");
            for (const PropertyDef* p : c->allProperties())
                if (!p->hidden && p->get == Access::Public) names.push_back(p->name);
        }
        // Called as a statement, the function prints the list and returns nothing; with an output
        // it returns a cell column and prints nothing.
        if (ctx.nargout == 0) {
            std::string text = "\nProperties:\n\n";
            for (const auto& n : names) text += "    " + n + "\n";
            writeOutput(text + "\n");
            return std::vector<vxArray>{};
        }
        return std::vector<vxArray>{textColumn(names)};
    });
    rt.registerFunction("methods", [](CallContext& ctx, std::vector<vxArray>& args) {
        checkCount("methods", args, 1, 1);
        std::vector<std::string> names = methodNames(*classArg(args[0], "methods"));
        if (ctx.nargout == 0) {
            std::string text = "\nMethods:\n\n";
            for (const auto& n : names) text += "    " + n + "\n";
            writeOutput(text + "\n");
            return std::vector<vxArray>{};
        }
        return std::vector<vxArray>{textColumn(names)};
    });
    rt.registerFunction("ismethod", [](CallContext&, std::vector<vxArray>& args) {
        checkCount("ismethod", args, 2, 2);
        ObjectClass* c = classArg(args[0], "ismethod");
        std::string m = textArg(args[1], "ismethod");
        // Only the methods that methods() lists: public and not hidden.
        const MethodDef* d = c ? c->method(m) : nullptr;
        return std::vector<vxArray>{vxArray::logicalScalar(d && !d->hidden && d->access == Access::Public && !d->listed)};
    });
    rt.registerFunction("isprop", [](CallContext&, std::vector<vxArray>& args) {
        checkCount("isprop", args, 2, 2);
        std::string p = textArg(args[1], "isprop");
        bool found = false;
        // A value that is not an object simply gives false; no error is raised.
        if (!args[0].isNull() && args[0].classID() == vxOBJECT_CLASS)
            for (const auto& n : visibleProperties(args[0])) found = found || n == p;
        return std::vector<vxArray>{vxArray::logicalScalar(found)};
    });
    rt.registerFunction("addprop", [](CallContext&, std::vector<vxArray>& args) {
        checkCount("addprop", args, 2, 3);
        const vxArray& o = args[0];
        // The order matters: the first element may be looked at only after the array is known to
        // be a non-null object array with one element.
        if (o.isNull() || o.classID() != vxOBJECT_CLASS || o.numel() != 1 || !o.data().objects()[0] ||
            !o.data().objects()[0]->isHandle)
            throw HostUserError("KALVEX:addprop:NotHandle", "addprop: the first input must be one handle object.");
        std::string p = textArg(args[1], "addprop");
        bool transient = args.size() == 3 && !args[2].isNull() &&
                         textArg(args[2], "addprop") == "Transient";
        if (!addDynamicProperty(o.data().objects()[0], p, vxArray(), transient))
            throw HostUserError("KALVEX:addprop:Exists", "addprop: the object already has a property '" + p + "'.");
        return std::vector<vxArray>{};
    });
}

}  // namespace

}  // namespace classes

// Connects the class rules to the slots through which the runtime reaches them, then registers the
// class functions. A second call on the same runtime throws, because its slots are already filled.
void registerClasses(Runtime& rt) {
    ObjectModelHooks& om = rt.objectModel;
    // The class system fills the slots first; a system that extends them (UDD) comes after it.
    if (om.checkGet || om.checkSet || om.readThroughGetter || om.fillEmptyElements)
        throw HostInternalError("The class system is started after a system that extends its object-model slots.");
    om.ensureClassLoaded = [](const std::string& name, const std::string& path) {
        return classes::ensureClassLoaded(name, path);
    };
    om.isDefinedClass = [](const std::string& name) { return classes::definedClass(name) != nullptr; };
    om.checkGet = classes::checkGet;
    om.checkSet = classes::checkSet;
    om.readThroughGetter = classes::readThroughGetter;
    om.assignThroughSetter = classes::assignThroughSetter;
    om.fillEmptyElements = classes::fillEmptyElements;
    classes::registerClassFunctions(rt);
}

}  // namespace kalvex
