// Objects whose classes customise how they are written: the calls of the class author's Static
// methods with the object and the stream, and the construction statements made from what the
// construction methods return.
#include "api/ApiClasses.hpp"
#include "objects/HostCall.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/classsystem.hpp"
#include "host/vxarray.hpp"
#include "objects/AuthorCodeGuard.hpp"
#include "objects/ClassLevels.hpp"
#include "generator/ElementSubscript.hpp"

namespace SaveVars {

namespace {

// The object as a 1x1 array of its class, for the class author's methods.
vxArrayPtr wrapElement(const vxArray* objects, std::uint64_t index) {
    // Element `index` counts from zero, as in the object writer's loop. Null comes back when the
    // element has no class or the wrapper cannot be made or filled; both callers answer null by
    // refusing the variable.
    kcos::COSInterfacePtr element = kcos::omGetArrayElement(objects, index);
    const kcos::COSClass* cls = kcos::omGetObjectClass(element);
    if (!cls) return nullptr;
    vxArrayPtr wrapped(kcos::omCreateKCOSMatrix(1, 1, cls->getName()));
    // A wrapper that did not receive the element is dropped, so an author's method is not run on
    // some other object of the class.
    if (wrapped && !kcos::omSetArrayElement(wrapped.get(), 0, element)) wrapped.reset();
    return wrapped;
}

// A construction text must be one line of code, not blank.
bool isConstructionText(const vxArray* v) {
    // Accepts only a 1-by-n char row with n of at least 1; this also turns down a null result and
    // an empty text.
    if (!v || !vxIsChar(v) || vxGetNumberOfDimensions(v) != 2 || vxGetM(v) != 1 || vxGetN(v) == 0) return false;
    const char16_t* units = vxGetChars(v);
    bool blank = true;
    for (vxSize k = 0; k < vxGetN(v); ++k) {
        // Control characters, line feed and tab among them, are refused because the text is pasted
        // into a single statement.
        if (units[k] < 32 || units[k] == 127) return false;
        // Stays true only while every character so far is a space: "  f" ends false and is
        // accepted, "   " ends true and is refused.
        blank = blank && units[k] == ' ';
    }
    return !blank;
}

}  // namespace

// Returns true when the method ran. On failure it has already warned and refused the variable, so
// callers need only stop.
bool SaveVarsStream::callObjectCustomizedMethod(int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs,
                                                const std::string& methodFullName) {
    // With `nlhs` 0 the host call gets this slot instead of `plhs`, and callHostFunction clears no
    // slots then, so it must start as null. Whatever lands in it is destroyed below, even after a
    // failed call.
    vxArray* local = nullptr;
    Outcome called;
    {
        // The inner block ends the guard before the warning is built, so `directVarName` there is
        // again the path of this object and not one left by the author's code.
        AuthorCodeGuard guard(*this);
        called = callHostFunction(nlhs, nlhs > 0 ? plhs : &local, nrhs, prhs, methodFullName.c_str());
    }
    if (local) destroyArray(local);
    if (called) return true;
    const Message warning(kComponent, "SaveVarsClassCustomizationAPICallError",
                          {methodFullName, context_.directVarName, called.errorText()});
    vxWarningMsgId(warning);
    setSaveToK_False(kCustomizationError, get_message_utf8(warning));
    return false;
}

// The method is called for no output: its result is what it writes through the stream. The
// returned flag is ignored because a failure has already refused the variable.
void SaveVarsStream::callContentsMethod(const std::string& methodFullName, const vxArray* objects, std::uint64_t index) {
    vxArrayPtr wrapped = wrapElement(objects, index);
    if (!wrapped) {
        setSaveToK_False(kUnsupportedClass);
        return;
    }
    const vxArray* inputs[] = {wrapped.get(), context_.array};
    callObjectCustomizedMethod(0, nullptr, 2, inputs, methodFullName);
}

void SaveVarsStream::callConstructionMethod(const std::string& methodFullName, const vxArray* objects,
                                            std::uint64_t index, ConstructionKind kind) {
    vxArrayPtr wrapped = wrapElement(objects, index);
    if (!wrapped) {
        setSaveToK_False(kUnsupportedClass);
        return;
    }
    const vxArray* inputs[] = {wrapped.get(), context_.array};
    vxArray* output = nullptr;
    const bool called = callObjectCustomizedMethod(1, &output, 2, inputs, methodFullName);
    // Takes ownership before the first return, so the output is freed on each path. After a failed
    // call the slot is null.
    vxArrayPtr result(output);
    // The wrapper is released before the statement is written; `inputs[0]` dangles from here on
    // and must not be used again.
    wrapped.reset();
    if (!called) return;
    if (!result) {
        // Without a construction statement the contents would be written into a variable that
        // was never made.
        {
            issueWarning(kind == ConstructionKind::Arguments ? "SaveVarsGetConstructorArgsError"
                                                             : "SaveVarsGetConstructionStringError",
                         {std::string(kind == ConstructionKind::Arguments ? kConstructorArgsMethod
                                                                          : kConstructionStringMethod),
                          context_.currentObjectClassName});
        }
        setSaveToK_False(kUnsupportedClass);
        return;
    }
    if (kind == ConstructionKind::Arguments)
        writeConstructor(result.get());
    else
        writeConstructionStatement(result.get());
}

// Takes a cell vector, row or column, or an empty cell of any shape. An empty cell for class
// `pkg.C` and variable `x` gives `x = pkg.C;`.
void SaveVarsStream::writeConstructor(const vxArray* args) {
    const bool vector = args && vxIsCell(args) &&
                        (vxIsEmpty(args) || (vxGetNumberOfDimensions(args) == 2 && (vxGetM(args) == 1 || vxGetN(args) == 1)));
    if (!vector || !isValidQualifiedName(context_.currentObjectClassName)) {
        issueWarning("SaveVarsGetConstructorArgsError", {std::string(kConstructorArgsMethod), context_.currentObjectClassName});
        setSaveToK_False(kUnsupportedClass);
        return;
    }
    // Both names are put back after the argument list, since the contents written next must still
    // address the object itself.
    const std::string savedName = context_.varName;
    const std::string savedDirectName = context_.directVarName;
    StatementStream stmt;
    stmt.append(context_.varName).append(" = ").append(context_.currentObjectClassName);
    const vxSize n = vxGetNumberOfElements(args);
    if (n == 0) {
        stmt.append(";");
    } else {
        std::vector<const vxArray*> list;
        list.reserve(n);
        // These pointers are borrowed: the elements still belong to `args`, which has to outlive
        // the list.
        for (vxSize k = 0; k < n; ++k) list.push_back(vxGetCell(args, k));
        writeArgumentList(list, 0, stmt);
    }
    context_.varName = savedName;
    context_.directVarName = savedDirectName;
    flushStatement(stmt, kcodeBuffer_);
}

// The text becomes the right-hand side unchanged: `makeC(3)` for variable `x` gives `x =
// makeC(3);`.
void SaveVarsStream::writeConstructionStatement(const vxArray* text) {
    if (!isConstructionText(text)) {
        issueWarning("SaveVarsGetConstructionStringError",
                     {std::string(kConstructionStringMethod), context_.currentObjectClassName});
        setSaveToK_False(kUnsupportedClass);
        return;
    }
    StatementStream stmt;
    stmt.append(context_.varName).append(" = ").append(get_string(text)).append(";");
    flushStatement(stmt, kcodeBuffer_);
}

}  // namespace SaveVars
