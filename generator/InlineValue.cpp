// Small values written inside an argument list: the 0x0 empties the host language can spell,
// scalars and row vectors.
#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

#include <cstring>

namespace SaveVars {

bool SaveVarsStream::writeInlineValue(const vxArray* a, StatementStream& stmt, std::size_t& lineStart,
                                      std::size_t indent) {
    if (!a) return false;
    const vxClassID cls = vxGetClassID(a);
    if (vxIsEmpty(a)) {
        // "[]", "''", "{}" and the like make 0x0 values: an empty of any other size would come
        // back with the wrong size, so it is written the way values that are not inline are.
        if (vxGetNumberOfDimensions(a) != 2 || vxGetM(a) != 0 || vxGetN(a) != 0) return false;
        if (cls == vxLOGICAL_CLASS) {
            stmt.append(vxIsSparse(a) ? "sparse(logical([]))" : "logical([])");
        } else if (vxIsNumeric(a)) {
            const char* name = vxGetClassName(a);
            if (vxIsSparse(a)) stmt.append("sparse([])");
            else if (std::strcmp(name, "double") == 0) stmt.append("[]");
            else stmt.append(name).append("([])");
        } else if (cls == vxCHAR_CLASS) {
            stmt.append("''");
        } else if (cls == vxCELL_CLASS) {
            stmt.append("{}");
        } else if (cls == vxSTRUCT_CLASS && get_number_of_struct_fields(a) == 0) {
            stmt.append("struct([])");
        } else {
            return false;
        }
        return true;
    }
    if (vxGetNumberOfDimensions(a) != 2 || vxGetDimensions(a)[0] != 1 || vxIsSparse(a)) return false;
    if (cls == vxLOGICAL_CLASS) {
        writeLogicalValue(a, stmt, lineStart, indent);
        return true;
    }
    if (vxIsNumeric(a)) {
        writeNumericValue(a, stmt, lineStart, indent);
        return true;
    }
    if (cls == vxCHAR_CLASS) return writeCharValue(a, stmt, lineStart, indent);
    return false;
}

}  // namespace SaveVars
