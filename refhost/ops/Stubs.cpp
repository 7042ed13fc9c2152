// Operations still to be written report that they are missing.
#include "refhost/ops/Internal.hpp"

namespace kalvex::ops {

[[noreturn]] static void missing(const char* what) {
    throw HostUserError("KALVEX:ops:NotImplemented", std::string("The operation '") + what + "' is not available yet.");
}

vxArray range(const vxArray&, const vxArray&, const vxArray&) { missing("range"); }
vxArray range(const vxArray&, const vxArray&) { missing("range"); }
vxArray horzcat(const std::vector<vxArray>&) { missing("horzcat"); }
vxArray vertcat(const std::vector<vxArray>&) { missing("vertcat"); }
vxArray cat(std::size_t, const std::vector<vxArray>&) { missing("cat"); }
vxSize endValue(const vxArray&, std::size_t, std::size_t) { missing("end"); }
vxArray parenIndex(const vxArray&, const IndexList&) { missing("()"); }
vxArray parenAssign(const vxArray&, const IndexList&, const vxArray&) { missing("()="); }
vxArray parenDelete(const vxArray&, const IndexList&) { missing("()=[]"); }
std::vector<vxArray> braceIndex(const vxArray&, const IndexList&) { missing("{}"); }
vxArray braceAssign(const vxArray&, const IndexList&, const vxArray&) { missing("{}="); }
std::vector<vxArray> getField(const vxArray&, const std::string&) { missing("getfield"); }
vxArray setField(const vxArray&, const std::string&, const vxArray&) { missing("setfield"); }

}  // namespace kalvex::ops
