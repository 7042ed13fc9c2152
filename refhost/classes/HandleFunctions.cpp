// The functions of handle objects (isvalid, delete on objects) and the class-system parts of
// clear (clear classes).
#include "refhost/classes/Classes.hpp"

#include "host/messages.hpp"

namespace kalvex::classes {

namespace {

bool isObjectArray(const vxArray& v) { return !v.isNull() && v.classID() == vxOBJECT_CLASS; }

// Gives "" for anything that is not a char array or a single non-null string, so such arguments
// match no keyword when clear scans its inputs.
std::string textOf(const vxArray& v) {
    if (!v.isNull() && v.classID() == vxCHAR_CLASS) return ustring_to_utf8(std::u16string_view(v.elements<char16_t>(), v.numel()));
    if (!v.isNull() && v.classID() == vxSTRING_CLASS && v.numel() == 1 && v.data().strings()[0])
        return ustring_to_utf8(*v.data().strings()[0]);
    return "";
}

// isvalid(h): per element, a handle object that has not been deleted.
std::vector<vxArray> isvalid(CallContext&, std::vector<vxArray>& args) {
    if (args.size() != 1) throw HostUserError("KALVEX:isvalid:WrongInputCount", "isvalid: one input is needed.");
    const vxArray& h = args[0];
    if (!isObjectArray(h)) throw HostUserError("KALVEX:isvalid:NotHandle", "isvalid: the input must be a handle object array.");
    vxArray r = vxArray::logical(h.dims());
    std::uint8_t* p = r.mutableElements<std::uint8_t>();
    const auto& objs = h.data().objects();
    // Value objects and null elements count as not valid instead of raising: an array holding a
    // live handle, a deleted one and a null element gives 1 0 0.
    for (std::size_t k = 0; k < objs.size(); ++k) p[k] = objs[k] && objs[k]->isHandle && !objs[k]->deleted;
    return {r};
}

// delete(h): one handle object array.
void deleteHandles(CallContext&, std::vector<vxArray>& args) {
    if (args.size() != 1) throw HostUserError("KALVEX:delete:WrongInputCount", "delete: one handle object array is needed.");
    deleteHandleObjects(args[0]);
}

}  // namespace

void deleteHandleObjects(const vxArray& objects) {
    // The loops below work on this local copy, so a class's delete method that reassigns the
    // caller's variable does not change what is being walked.
    const vxArray h = objects;
    // The whole array is checked before anything is deleted, so one value object among handles
    // raises with every handle still intact. Null elements pass here and are skipped later.
    for (const auto& o : h.data().objects())
        if (o && !o->isHandle)
            throw HostUserError("KALVEX:delete:NotHandle", "delete: objects of the value class '" + h.className() +
                                                               "' cannot be deleted.");
    ObjectClass* cls = findClass(h.className());
    // The lookup includes superclasses, so an inherited delete method runs too. With no class
    // found, the objects are only marked.
    const MethodDef* own = cls ? cls->method("delete") : nullptr;
    for (std::size_t k = 0; k < h.data().objects().size(); ++k) {
        const auto& o = h.data().objects()[k];
        // A handle that occurs twice in the array was marked on its first turn, so its delete
        // method runs once.
        if (!o || o->deleted) continue;
        if (own && !own->isStatic_) {
            std::vector<vxArray> in{scalarObject(o)};
            callMethod(*own, in, 0);
        }
        // Marked only after the class's method returns, because that method still needs a live
        // object to work on. If it throws, this object stays unmarked and the elements after it
        // are not reached.
        o->deleted = true;
    }
}

void registerHandleFunctions(Runtime& rt) {
    rt.registerFunction("isvalid", isvalid);
    // delete of objects; any other delete (of files) is the one registered before.
    NativeFunction fileDelete;
    // Copied rather than kept as a pointer, because the next statement registers a new function
    // under the same name and the lambda outlives this call.
    if (const NativeFunction* f = rt.findFunction("delete")) fileDelete = *f;
    rt.registerFunction("delete", [fileDelete](CallContext& ctx, std::vector<vxArray>& args) {
        // The first argument alone decides: an object array goes to the handle path, which then
        // insists on exactly one input.
        if (!args.empty() && isObjectArray(args[0])) {
            deleteHandles(ctx, args);
            return std::vector<vxArray>{};
        }
        if (!fileDelete) throw HostUserError("KALVEX:UndefinedFunction", "Undefined function 'delete'.");
        return fileDelete(ctx, args);
    });
    // clear classes (and clear all) also forget the classes read from files: they are read
    // again on their next use.
    NativeFunction plainClear;
    if (const NativeFunction* f = rt.findFunction("clear")) plainClear = *f;
    rt.registerFunction("clear", [plainClear](CallContext& ctx, std::vector<vxArray>& args) {
        bool classesToo = false;
        std::vector<vxArray> rest;
        for (const auto& a : args) {
            std::string t = textOf(a);
            if (t == "classes") {
                classesToo = true;
                // The plain clear is given "all" in place of "classes". When calledByName is set
                // the word is dropped instead, and with no other arguments the plain clear is then
                // skipped.
                if (!ctx.calledByName) rest.push_back(vxArray::charRowUtf8("all"));
                continue;
            }
            if (t == "all") classesToo = true;
            rest.push_back(a);
        }
        std::vector<vxArray> out;
        // A bare clear has an empty rest but must still reach the plain clear; only an empty rest
        // left by "classes" skips it. An exception here leaves the class table untouched, as
        // forgetting comes afterwards.
        if (plainClear && (!rest.empty() || !classesToo)) out = plainClear(ctx, rest);
        if (classesToo) forgetFileClasses();
        return out;
    });
}

}  // namespace kalvex::classes
