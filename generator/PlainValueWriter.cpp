// The direct path for container elements that are plain values: a real double scalar, or a
// char row of printable ASCII whose statement fits on one line. It writes the very statement
// the type dispatch would write, without the dispatch, the name buffers or the scratch text;
// anything else is left to the dispatch.
#include "generator/AsciiUnits.hpp"
#include "generator/NumberText.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

#include <cstring>

namespace SaveVars {

namespace {

// A 1 x n array with n >= 1 (a scalar or a row).
bool isRowOrScalar(const vxArray* a, vxSize& n) {
    if (vxGetNumberOfDimensions(a) != 2) return false;
    const vxSize* d = vxGetDimensions(a);
    if (d[0] != 1 || d[1] == 0) return false;
    n = d[1];
    return true;
}

char* copyInto(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

}  // namespace

bool SaveVarsStream::writePlainValue(const vxArray* value, std::string_view head, std::string_view tail) {
    if (!value || !saveToK_) return false;
    const vxClassID cls = vxGetClassID(value);
    vxSize n = 0;
    if (!isRowOrScalar(value, n)) return false;
    const std::size_t nameLength = head.size() + tail.size();

    if (cls == vxCHAR_CLASS) {
        if (n > cutOffSizes_.maxCharElems) return false;
        // A text that reaches the line width is broken by the char writer.
        if (nameLength + 3 + n >= textWidth()) return false;
        const char16_t* units = vxGetChars(value);
        if (!units) return false;
        std::size_t quotes = 0;
        if (!isPrintableAsciiText(units, n, quotes)) return false;
        // The statement is written in place at the end of the buffer.
        char* p = kcodeBuffer_.addStatement(nameLength + 3 + n + quotes + 3);
        p = copyInto(copyInto(copyInto(p, head), tail), " = '");
        p = quotes == 0 ? narrowAscii(p, units, n) : narrowAsciiDoublingQuotes(p, units, n);
        copyInto(p, "';");
    } else if (cls == vxDOUBLE_CLASS) {
        if (n != 1 || cutOffSizes_.maxNumericElems < 1 || vxIsSparse(value) || vxIsComplex(value) ||
            std::strcmp(vxGetClassName(value), "double") != 0)
            return false;
        char buf[kNumberBufferSize];
        const std::size_t len = formatNumber(buf, vxGetData(value), 0, NumericKind::Double);
        char* p = kcodeBuffer_.addStatement(nameLength + 3 + len + 1);
        p = copyInto(copyInto(copyInto(p, head), tail), " = ");
        copyInto(copyInto(p, std::string_view(buf, len)), ";");
    } else {
        return false;
    }
    return true;
}

}  // namespace SaveVars
