// The host-language face of the UDD system: defineUDDClass and addUDDInstanceProperty, the
// functions each class publishes (its constructor and methods by name), the class
// Vantorel.CustomQGXInfo, and the object-model slots for arrays of class identifier 17
// (property access, get functions, growth).
#include "refhost/udd/Registration.hpp"
#include "refhost/udd/Udd.hpp"

#include "host/messages.hpp"
#include "refhost/core/Arguments.hpp"
#include "refhost/ops/Operations.hpp"

namespace kalvex::udd_system {

namespace {

const char* const kDefine = "defineUDDClass";

std::string textArg(const char* fn, const vxArray& v, const std::string& what) { return requireText(fn, v, what); }

// Takes exactly one number or logical and counts any nonzero number as true, so 2 gives true. A []
// is refused because its element count is 0, which is why callers that let [] mean "not given"
// test for it first.
bool flagArg(const char* fn, const vxArray& v, const std::string& what) {
    if (v.isNull() || v.numel() != 1 || !(v.isNumeric() || v.classID() == vxLOGICAL_CLASS))
        fail(fn, "InvalidOption", what + " must be true or false.");
    if (v.classID() == vxLOGICAL_CLASS) return v.elements<std::uint8_t>()[0] != 0;
    return ops::convert(v, vxDOUBLE_CLASS).elements<double>()[0] != 0;
}

bool isFunctionHandle(const vxArray& v) { return !v.isNull() && v.classID() == vxFUNCTION_CLASS; }
// Only a null array or an empty double, the [] of the language, counts as "not given". An empty
// text or an empty cell does not, and goes on to the check of the value it stands for.
bool isEmptyValue(const vxArray& v) { return v.isNull() || (v.isEmpty() && v.classID() == vxDOUBLE_CLASS); }

// Turns the null that typeNamed gives for an unknown name into an error, so a property's type
// stays null only when no type was given.
const UddType* typeArg(const char* fn, const vxArray& v) {
    std::string t = textArg(fn, v, "A property type");
    const UddType* type = typeNamed(t);
    if (!type) fail(fn, "UnknownType", "'" + t + "' is not a UDD data type.");
    return type;
}

// One property from the fields of a struct element (Name, Type, Default, Serialize, Exclude,
// PublicGet, PublicSet, GetFunction).
UddProperty propertyFromStruct(const vxArray& s, vxSize k) {
    // Elements of a struct array share one set of fields, so an element with nothing to say about
    // a field holds [] there. For the type, the flags and GetFunction, [] therefore keeps the
    // value UddProperty starts with: serialized, not excluded, publicly readable and settable.
    UddProperty p;
    bool named = false;
    for (int f = 0; f < s.fieldCount(); ++f) {
        const std::string& field = s.data().fields()[f];
        const vxArray& v = s.fieldAt(k, f);
        if (field == "Name") {
            p.name = textArg(kDefine, v, "A property Name");
            named = true;
        } else if (field == "Type") {
            if (!isEmptyValue(v)) p.type = typeArg(kDefine, v);
        } else if (field == "Default") {
            // Stored without a test for [], since a default of [] and a null default mean the
            // same.
            p.defaultValue = v;
        } else if (field == "Serialize") {
            if (!isEmptyValue(v)) p.serialized = flagArg(kDefine, v, "Serialize");
        } else if (field == "Exclude") {
            if (!isEmptyValue(v)) p.excluded = flagArg(kDefine, v, "Exclude");
        } else if (field == "PublicGet") {
            if (!isEmptyValue(v)) p.publicGet = flagArg(kDefine, v, "PublicGet");
        } else if (field == "PublicSet") {
            if (!isEmptyValue(v)) p.publicSet = flagArg(kDefine, v, "PublicSet");
        } else if (field == "GetFunction") {
            if (!isEmptyValue(v)) {
                if (!isFunctionHandle(v)) fail(kDefine, "InvalidOption", "GetFunction must be a function handle.");
                p.getFunction = v;
            }
        } else {
            fail(kDefine, "InvalidOption", "'" + field + "' is not a property field (Name, Type, Default, Serialize, "
                                                       "Exclude, PublicGet, PublicSet, GetFunction).");
        }
    }
    if (!named) fail(kDefine, "InvalidOption", "every property needs a Name.");
    return p;
}

// Accepts the struct form and the cell form and keeps their order, which becomes the declaration
// order of the class. A null or empty input of whatever class means no properties.
std::vector<UddProperty> propertiesArg(const vxArray& v) {
    std::vector<UddProperty> out;
    if (v.isNull() || v.isEmpty()) return out;
    if (v.classID() == vxSTRUCT_CLASS) {
        for (vxSize k = 0; k < v.numel(); ++k) out.push_back(propertyFromStruct(v, k));
        return out;
    }
    if (v.classID() == vxCELL_CLASS && v.dims().size() == 2 && v.cols() >= 1 && v.cols() <= 3) {
        // {name, type, default; ...}
        for (vxSize r = 0; r < v.rows(); ++r) {
            UddProperty p;
            // Cells are numbered column by column, so the row count is the step from one column to
            // the next. With 3 rows, row 1 has its name in cell 1, its type in cell 4 and its
            // default in cell 7.
            p.name = textArg(kDefine, v.cellAt(r), "A property name");
            // Unlike the struct form, there is no test for [] here: once the cell array has a
            // second column, each row must name a known type. "any" is one of them.
            if (v.cols() >= 2) p.type = typeArg(kDefine, v.cellAt(r + v.rows()));
            if (v.cols() >= 3) p.defaultValue = v.cellAt(r + 2 * v.rows());
            out.push_back(std::move(p));
        }
        return out;
    }
    fail(kDefine, "InvalidOption", "Properties must be a struct array or a cell array {name, type, default; ...}.");
}

std::vector<UddMethod> methodsArg(const vxArray& v) {
    std::vector<UddMethod> out;
    if (v.isNull() || v.isEmpty()) return out;
    // Shared by both input forms. A null or [] code leaves the function null, which marks a method
    // that is declared without code (isDefined() is false).
    auto one = [&](const vxArray& name, const vxArray& fn, int access) {
        UddMethod m;
        m.name = textArg(kDefine, name, "A method name");
        if (!isEmptyValue(fn)) {
            if (!isFunctionHandle(fn)) fail(kDefine, "InvalidOption", "the code of the method '" + m.name + "' must be a function handle.");
            m.function = fn;
        }
        m.access = access;
        out.push_back(std::move(m));
    };
    if (v.classID() == vxSTRUCT_CLASS) {
        // The fields are looked up by name, so their order is free. A negative index means the
        // field is absent: Name is required, Function and Access are not. Further fields are
        // ignored, while propertyFromStruct refuses unknown ones.
        int fn = v.fieldIndex("Function"), nm = v.fieldIndex("Name"), ac = v.fieldIndex("Access");
        if (nm < 0) fail(kDefine, "InvalidOption", "every method needs a Name.");
        for (vxSize k = 0; k < v.numel(); ++k) {
            int access = 0;
            // Without an Access field, or with [] in it, the method keeps access 0, the same as
            // "public". Every other text gives 2, so "private" and "protected" are not told apart.
            if (ac >= 0 && !isEmptyValue(v.fieldAt(k, ac)))
                access = requireText(kDefine, v.fieldAt(k, ac), "A method Access") == "public" ? 0 : 2;
            one(v.fieldAt(k, nm), fn >= 0 ? v.fieldAt(k, fn) : vxArray(), access);
        }
        return out;
    }
    if (v.classID() == vxCELL_CLASS && v.dims().size() == 2 && (v.cols() == 1 || v.cols() == 2)) {
        for (vxSize r = 0; r < v.rows(); ++r) one(v.cellAt(r), v.cols() == 2 ? v.cellAt(r + v.rows()) : vxArray(), 0);
        return out;
    }
    fail(kDefine, "InvalidOption", "Methods must be a struct array or a cell array {name, @code; ...}.");
}

// An element of an object array can be a null pointer, so the count alone is not enough. The
// shared pointer returned is the one the array holds, so a change made through it reaches the
// caller's object.
std::shared_ptr<ObjectInstance> scalarObjectArg(const char* fn, const vxArray& v) {
    if (!isUddArray(v) || v.numel() != 1 || !v.data().objects()[0])
        fail(fn, "NotUDDObject", "the first input must be one UDD object.");
    return v.data().objects()[0];
}

// Makes a class callable: its name constructs an object, and "class.method" calls a method,
// inherited ones included. The registered functions hold names instead of pointers and look the
// class up at each call, so they follow a later definition of the same name.
void publish(Runtime& rt, const UddClass& cls) {
    const std::string cname = cls.name;
    rt.registerFunction(cname, [cname](CallContext&, std::vector<vxArray>& args) {
        const std::string name = cname;  // defining classes again replaces this function
        UddClass* c = findClass(name);
        if (!c) fail(name, "UndefinedClass", "the UDD class is no longer defined.");
        return std::vector<vxArray>{construct(*c, args)};
    });
    // Goes from the class up through its superclasses. If Base has run and stop and Derived has
    // its own run, Derived.run is registered first, Base's run is skipped, and stop becomes
    // Derived.stop.
    for (const UddClass* c = &cls; c; c = c->super)
        for (const auto& m : c->methods) {
            const std::string mname = m->name;
            // A name registered by a subclass or by an earlier definition can stay, because the
            // function carries just the two names and callMethod finds the code when it is called.
            if (rt.findFunction(cname + "." + mname)) continue;
            rt.registerFunction(cname + "." + mname, [cname, mname](CallContext& ctx, std::vector<vxArray>& args) {
                const std::string cn = cname, mn = mname;
                return callMethod(cn, mn, args, ctx.nargout);
            });
        }
}

// defineUDDClass(name, 'Superclass', s, 'Handle', tf, 'Properties', p, 'Methods', m,
// 'Constructor', @f)
Results defineUDDClassFunction(CallContext& ctx, Args& args) {
    // At most 11 arguments: the class name and five name/value pairs.
    checkArgs(kDefine, args, 1, 11);
    ClassDefinition def;
    def.name = textArg(kDefine, args[0], "The class name");
    // The name plus whole pairs is an odd count. With 4 arguments the last option would have no
    // value.
    if (args.size() % 2 == 0) fail(kDefine, "InvalidOption", "options come in name/value pairs.");
    for (std::size_t k = 1; k + 1 < args.size(); k += 2) {
        std::string opt = textArg(kDefine, args[k], "An option name");
        const vxArray& v = args[k + 1];
        if (opt == "Superclass") def.superclass = isEmptyValue(v) ? "" : textArg(kDefine, v, "Superclass");
        else if (opt == "Handle") def.handle = flagArg(kDefine, v, "Handle");
        else if (opt == "Properties") def.properties = propertiesArg(v);
        else if (opt == "Methods") def.methods = methodsArg(v);
        else if (opt == "Constructor") {
            if (!isEmptyValue(v) && !isFunctionHandle(v)) fail(kDefine, "InvalidOption", "Constructor must be a function handle.");
            if (!isEmptyValue(v)) def.constructor = v;
        } else {
            fail(kDefine, "InvalidOption",
                 "'" + opt + "' is not an option (Superclass, Handle, Properties, Methods, Constructor).");
        }
    }
    // Done after the loop because the options may come in any order. A class is a handle class
    // only if its superclass is one too: under a superclass with handle false, the default true
    // becomes false. An unknown superclass is passed over here and raises in defineClass.
    if (!def.superclass.empty())
        if (const UddClass* s = findClass(def.superclass)) def.handle = s->handle && def.handle;
    // The options are all checked by now, so a bad one raises before the table of classes is
    // touched.
    UddClass* cls = defineClass(def);
    publish(ctx.runtime, *cls);
    return {};
}

// addUDDInstanceProperty(obj, name, type[, value]): adds a property to this one object.
Results addInstancePropertyFunction(CallContext&, Args& args) {
    checkArgs("addUDDInstanceProperty", args, 2, 4);
    auto obj = scalarObjectArg("addUDDInstanceProperty", args[0]);
    UddProperty p;
    p.name = textArg("addUDDInstanceProperty", args[1], "The property name");
    if (args.size() >= 3 && !isEmptyValue(args[2])) p.type = typeArg("addUDDInstanceProperty", args[2]);
    vxArray value = args.size() >= 4 ? args[3] : vxArray();
    // The name may be taken by a property of the class or by an earlier instance property; both
    // make the call fail.
    if (!addInstanceProperty(obj, std::move(p), value))
        fail("addUDDInstanceProperty", "Exists", "the object already has a property of that name.");
    return {args[0]};
}

// ---- the object-model slots for UDD arrays ------------------------------------------------------

const UddProperty* propertyFor(const vxArray& obj, const std::string& name) {
    // Null also for an array with more or fewer than one element, so the hooks below apply access
    // rules and get functions to single objects only.
    if (!isUddArray(obj) || obj.numel() != 1) return nullptr;
    return propertyOf(obj.data().objects()[0], name);
}

// Wraps each slot: UDD arrays are handled here, others go to the function that was in the slot
// before. That function is copied into the closure because the slot itself is overwritten.
void installObjectModel(Runtime& rt) {
    ObjectModelHooks& om = rt.objectModel;
    auto get = om.checkGet;
    om.checkGet = [get](const vxArray& obj, const std::string& name) {
        if (!isUddArray(obj)) {
            if (get) get(obj, name);
            return;
        }
        // A name the object does not have passes without an error; only a known property that is
        // not publicly readable is refused.
        if (const UddProperty* p = propertyFor(obj, name); p && !p->publicGet)
            throw HostUserError("KALVEX:udd:PropertyAccess",
                                "The property '" + name + "' of class '" + obj.className() + "' cannot be read.");
    };
    auto set = om.checkSet;
    om.checkSet = [set](const vxArray& obj, const std::string& name) {
        if (!isUddArray(obj)) {
            if (set) set(obj, name);
            return;
        }
        if (const UddProperty* p = propertyFor(obj, name); p && !p->publicSet)
            throw HostUserError("KALVEX:udd:PropertyAccess",
                                "The property '" + name + "' of class '" + obj.className() + "' cannot be set.");
    };
    auto getter = om.readThroughGetter;
    om.readThroughGetter = [getter](const vxArray& obj, const std::string& name, std::vector<vxArray>& out) {
        if (!isUddArray(obj)) return getter ? getter(obj, name, out) : false;
        const UddProperty* p = propertyFor(obj, name);
        // False means that nothing was added to out, because the property is unknown or has no get
        // function.
        if (!p || p->getFunction.isNull()) return false;
        out.push_back(readProperty(obj.data().objects()[0], *p));
        return true;
    };
    auto fill = om.fillEmptyElements;
    om.fillEmptyElements = [fill](vxArray& a) {
        if (!isUddArray(a)) {
            if (fill) fill(a);
            return;
        }
        const auto& objs = a.data().objects();
        // Looks for null elements through the read-only view first, so mut() is called only when
        // there is something to fill.
        bool gaps = false;
        for (const auto& o : objs) gaps = gaps || !o;
        if (!gaps) return;
        const UddClass* cls = findClass(a.className());
        // Without the class there is nothing to build a default from, so the elements stay null.
        if (!cls) return;
        for (auto& o : a.mut().mutObjects())
            if (!o) o = defaultObject(*cls);
    };
}

}  // namespace

void registerUddSystem(Runtime& rt) {
    // The UDD slots hand every other array on to the class system's: registered before it, they
    // would be overwritten by it, and UDD objects would lose their access rules and defaults
    // without a word.
    const ObjectModelHooks& om = rt.objectModel;
    if (!om.checkGet || !om.checkSet || !om.readThroughGetter || !om.fillEmptyElements)
        throw HostInternalError("The UDD system is started before the class system, whose object-model slots it extends.");
    installObjectModel(rt);
    define(rt, kDefine, defineUDDClassFunction, 0);
    define(rt, "addUDDInstanceProperty", addInstancePropertyFunction, 1);
    // The base of classes whose objects carry custom attributes.
    ClassDefinition custom;
    custom.name = "Vantorel.CustomQGXInfo";
    UddProperty attrs;
    attrs.name = "CustomAttributes";
    attrs.type = typeNamed("any");
    custom.properties.push_back(attrs);
    // Takes the same path as a class defined by a user, so it can be constructed by name and named
    // as a superclass. It is a handle class, since ClassDefinition starts with handle true.
    publish(rt, *defineClass(custom));
}

}  // namespace kalvex::udd_system
