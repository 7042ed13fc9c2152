// Array operations of the reference host (first cut: every operation reports that it is missing).
#include "refhost/ops/Operations.hpp"

#include "host/messages.hpp"

namespace kalvex::ops {

// Gives the declared array operations bodies that compute nothing: each hands its name or written
// form to one helper, which throws HostUserError. The operands are unnamed because no body reads
// them, so empty or mismatched input ends in the same error. As the helper is [[noreturn]], bodies
// with a result type need no return statement.
[[noreturn]] static void missing(const char* what) {
    // The std::string makes + join text, since two char pointers cannot be added; "cat" gives: The
    // operation 'cat' is not available yet.
    throw HostUserError("KALVEX:ops:NotImplemented", std::string("The operation '") + what + "' is not available yet.");
}

vxArray binary(BinaryOp, const vxArray&, const vxArray&) { missing("binary"); }
vxArray unary(UnaryOp, const vxArray&) { missing("unary"); }
vxArray range(const vxArray&, const vxArray&, const vxArray&) { missing("range"); }
// Both forms report "range", so the text does not tell whether a step was given.
vxArray range(const vxArray&, const vxArray&) { missing("range"); }
vxArray horzcat(const std::vector<vxArray>&) { missing("horzcat"); }
vxArray vertcat(const std::vector<vxArray>&) { missing("vertcat"); }
vxArray cat(std::size_t, const std::vector<vxArray>&) { missing("cat"); }
vxArray convert(const vxArray&, vxClassID) { missing("convert"); }
vxArray toFull(const vxArray&) { missing("full"); }
bool isTrue(const vxArray&) { missing("isTrue"); }
vxSize endValue(const vxArray&, std::size_t, std::size_t) { missing("end"); }
vxArray parenIndex(const vxArray&, const IndexList&) { missing("()"); }
vxArray parenAssign(const vxArray&, const IndexList&, const vxArray&) { missing("()="); }
vxArray parenDelete(const vxArray&, const IndexList&) { missing("()=[]"); }
std::vector<vxArray> braceIndex(const vxArray&, const IndexList&) { missing("{}"); }
vxArray braceAssign(const vxArray&, const IndexList&, const vxArray&) { missing("{}="); }
std::vector<vxArray> getField(const vxArray&, const std::string&) { missing("getfield"); }
vxArray setField(const vxArray&, const std::string&, const vxArray&) { missing("setfield"); }

}  // namespace kalvex::ops
