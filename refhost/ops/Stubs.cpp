// Operations still to be written report that they are missing.
#include "refhost/ops/Internal.hpp"

namespace kalvex::ops {

// Answers the indexing and struct field operations with one kind of error, thrown before an
// argument is looked at, so no array is read or changed. The helper is static, which keeps its
// name private to this source.
[[noreturn]] static void missing(const char* what) {
    throw HostUserError("KALVEX:ops:NotImplemented", std::string("The operation '") + what + "' is not available yet.");
}

vxSize endValue(const vxArray&, std::size_t, std::size_t) { missing("end"); }
vxArray parenIndex(const vxArray&, const IndexList&) { missing("()"); }
vxArray parenAssign(const vxArray&, const IndexList&, const vxArray&) { missing("()="); }
// The quoted form tells deletion from assignment: '()=[]' here, '()=' from parenAssign.
vxArray parenDelete(const vxArray&, const IndexList&) { missing("()=[]"); }
std::vector<vxArray> braceIndex(const vxArray&, const IndexList&) { missing("{}"); }
vxArray braceAssign(const vxArray&, const IndexList&, const vxArray&) { missing("{}="); }
std::vector<vxArray> getField(const vxArray&, const std::string&) { missing("getfield"); }
vxArray setField(const vxArray&, const std::string&, const vxArray&) { missing("setfield"); }

}  // namespace kalvex::ops
