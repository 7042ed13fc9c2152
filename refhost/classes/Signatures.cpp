// The inputs of a natively defined method checked against its signature before it runs: the
// count, the type of each input, and the conversion of "asciiString" inputs to text.
#include "refhost/classes/Classes.hpp"

#include "host/messages.hpp"

namespace kalvex::classes {

namespace {

[[noreturn]] void wrongInput(const std::string& method, std::size_t position, const std::string& expected,
                             const vxArray& got) {
    throw HostUserError("KALVEX:class:InputType", "Input " + std::to_string(position) + " of '" + method +
                                                      "' must be " + expected + ", not a value of class '" +
                                                      (got.isNull() ? std::string("double") : got.className()) + "'.");
}

// One input against one type name; an "asciiString" string scalar becomes a char row.
void checkInput(const std::string& method, std::size_t position, const std::string& type, vxArray& v) {
    if (type == "any") return;
    if (type == "asciiString") {
        if (!v.isNull() && v.classID() == vxCHAR_CLASS && (v.rows() <= 1 || v.isEmpty()) && v.dims().size() == 2) return;
        if (!v.isNull() && v.classID() == vxSTRING_CLASS && v.numel() == 1 && v.data().strings()[0]) {
            v = vxArray::charRow(*v.data().strings()[0]);
            return;
        }
        wrongInput(method, position, "a text (a char row or a string scalar)", v);
    }
    if (type == "cell") {
        if (v.isNull() || v.classID() != vxCELL_CLASS) wrongInput(method, position, "a cell array", v);
        return;
    }
    if (type == "struct") {
        if (v.isNull() || v.classID() != vxSTRUCT_CLASS) wrongInput(method, position, "a struct array", v);
        return;
    }
    // A class name: an object of that class or of a subclass.
    if (!isaClass(v, type)) wrongInput(method, position, "an object of class '" + type + "'", v);
}

}  // namespace

void enforceSignature(const MethodDef& m, std::vector<vxArray>& args, std::size_t first) {
    if (!m.native) return;
    const kcos::COSMethodSignature* sig = m.native->signature();
    if (!sig) return;
    const auto& types = sig->inputTypes();
    std::size_t given = args.size() > first ? args.size() - first : 0;
    bool repeats = sig->lastInputRepeats() && !types.empty();
    if (given > types.size() && !repeats)
        throw HostUserError("KALVEX:class:TooManyInputs", "Too many input arguments for '" + m.name + "' (" +
                                                              std::to_string(given) + " given, at most " +
                                                              std::to_string(types.size()) + ").");
    for (std::size_t k = 0; k < given; ++k) {
        const std::string& type = k < types.size() ? types[k] : types.back();
        checkInput(m.name, k + 1, type, args[first + k]);
    }
}

}  // namespace kalvex::classes
