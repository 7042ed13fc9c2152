// Sparse numeric arrays: an all-zero start, one assignment per stored element, then sparse(...).
#include "generator/NumberText.hpp"
#include "generator/SaveVarsStream.hpp"

namespace SaveVars {

// Rebuilds a compressed-column array as script statements: a starting array of the right size, one
// indexed assignment per stored element, and a closing conversion. The start is flushed on its
// own, while the assignments and the conversion gather in stmt and are flushed together. Whether
// the imaginary parts are all zero and whether elements need complex form decide the start, the
// element text and the closing call.
void SaveVarsStream::writeSparseNumeric(const vxArray* a, const std::string& name, KCodeBuffer& buffer) {
    StatementStream stmt;
    if (vxIsEmpty(a)) {
        stmt.append(name).append(" = sparse([]);");
        flushStatement(stmt, buffer);
        return;
    }
    const char* cls = vxGetClassName(a);
    const NumericKind kind = numericKindOf(cls);
    const bool complex = vxIsComplex(a);
    bool zeroStart = true;
    bool complexElements = false;
    if (complex) {
        zeroStart = scanImaginaryParts(a).allImagZero;
        complexElements = needsComplexForm(a, vxGetNumberOfElements(a), cls);
    }
    const vxSize rows = vxGetM(a), cols = vxGetN(a);
    stmt.append(name).append(zeroStart ? " = zeros(" : " = sparse(").append(std::to_string(rows)).append(",");
    stmt.append(std::to_string(cols)).append(");");
    flushStatement(stmt, buffer);

    const vxIndex* ir = vxGetIr(a);
    const vxIndex* jc = vxGetJc(a);
    const void* data = vxGetData(a);
    // Real and imaginary parts alternate in data, so the first imaginary part lies half an element
    // in.
    const void* imag = static_cast<const unsigned char*>(data) + vxGetElementSize(a) / 2;
    const vxIndex stored = jc[cols];
    char buf[kNumberBufferSize];
    for (vxSize c = 0; c < cols; ++c) {
        // Column c owns entries jc[c] up to, not including, jc[c + 1]: with jc = {0, 2, 2, 3},
        // column 1 stores nothing and column 2 owns entry 2.
        for (vxIndex k = jc[c]; k < jc[c + 1]; ++k) {
            stmt.append(name).append("(").append(std::to_string(ir[k] + 1)).append(",");
            stmt.append(std::to_string(c + 1)).append(") = ");
            if (complexElements) writeComplexScalar(stmt, a, k, cls, false);
            else if (complex) appendComplexText(stmt, data, imag, k, kind, cls);
            else stmt.append(buf, formatNumber(buf, data, k, kind));
            stmt.append(";");
            // k runs on across columns, so only the last element of the whole array gets no line
            // feed here.
            if (k + 1 < stored) stmt.append("\n");
        }
    }
    stmt.append("\n");
    // A complex array that stores nothing has no element assignment that would make the
    // zeros complex, so it is converted through complex() to come back complex.
    if (zeroStart && !(complex && stored == 0)) stmt.append(name).append(" = sparse(").append(name).append(");");
    else stmt.append(name).append(" = sparse(complex(").append(name).append("));");
    flushStatement(stmt, buffer);
}

}  // namespace SaveVars
