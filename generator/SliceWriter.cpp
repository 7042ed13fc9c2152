// The 2-D slice format of N-D arrays: preallocation, then one assignment per 2-D slice.
#include "generator/ArrayShape.hpp"
#include "generator/CharText.hpp"
#include "generator/MatrixRows.hpp"
#include "generator/NumberText.hpp"
#include "generator/SaveVarsStream.hpp"

#include <cstring>
#include <vector>

namespace SaveVars {

// Appends to stmt the script text that rebuilds an array of more than two dimensions: a
// preallocating expression, then one indexed assignment of a bracketed matrix for each combination
// of the dimensions not chosen by the zero-based sliceDim1 and sliceDim2. The text begins with the
// right-hand side, so the caller must already have put the variable's assignment in stmt, and it
// ends without a semicolon, which is left to the caller. Elements are read straight from the
// array's storage through strides, with no copy made of a slice. Only char arrays can give false.
bool SaveVarsStream::writeSlices(const vxArray* a, const std::string& name, std::uint64_t sliceDim1,
                                 std::uint64_t sliceDim2, StatementStream& stmt) {
    const vxClassID cid = vxGetClassID(a);
    const bool isLogical = cid == vxLOGICAL_CLASS;
    const bool isChar = cid == vxCHAR_CLASS;
    const char* cls = vxGetClassName(a);
    const bool isDouble = std::strcmp(cls, "double") == 0;
    const bool wrapNumeric = !isLogical && !isChar && needsClassWrapper(cls);
    const vxSize nd = vxGetNumberOfDimensions(a);
    const vxSize* d = vxGetDimensions(a);
    const vxSize n = vxGetNumberOfElements(a);
    // A dimension past the stored ones counts as 1, so a slice dimension beyond nd gives a single
    // row or column.
    auto dim = [&](std::uint64_t k) -> vxSize { return k < nd ? d[k] : 1; };

    std::u16string text;
    if (isChar) {
        text = get_ustring(a);
        // Characters are fetched by element index below, so the text needs exactly one UTF-16 unit
        // per element. The test comes before the first append, so stmt is unchanged when this
        // returns false.
        if (text.empty() || text.size() != n) return false;
    }

    // Preallocation.
    const std::string dims = dimsText(a);
    if (isLogical) stmt.append("false(").append(dims).append(");");
    else if (isChar) stmt.append("char(zeros(").append(dims).append("));");
    else if (isDouble) stmt.append("zeros(").append(dims).append(");");
    else stmt.append("zeros(").append(dims).append(", '").append(cls).append("');");
    stmt.append("\n");
    std::size_t lineStart = stmt.size();

    // Column-major distance between neighbours along each dimension: a 2x3x4 array gets strides 1,
    // 2 and 6.
    std::vector<vxSize> stride(nd);
    vxSize s = 1;
    for (vxSize k = 0; k < nd; ++k) {
        stride[k] = s;
        s *= d[k];
    }
    auto strideOf = [&](std::uint64_t k) -> vxSize { return k < nd ? stride[k] : 0; };
    vxSize slices = 1;
    for (vxSize k = 0; k < nd; ++k)
        if (k != sliceDim1 && k != sliceDim2) slices *= d[k];
    const vxSize rows = dim(sliceDim1), cols = dim(sliceDim2);
    // For a 2x3x4 array with slice dimensions 0 and 2, this gives 3 slices of 2 rows by 4 columns,
    // with row stride 1 and column stride 6.
    const vxSize rowStride = strideOf(sliceDim1), colStride = strideOf(sliceDim2);

    const bool complex = !isLogical && !isChar && vxIsComplex(a);
    const bool complexForm = complex && needsComplexForm(a, n, cls);
    const NumericKind kind = numericKindOf(cls);
    const void* data = vxGetData(a);
    // Real and imaginary parts are interleaved, so the first imaginary part lies half an element
    // in. The pointer is used for complex arrays only.
    const void* imag = static_cast<const unsigned char*>(data) + vxGetElementSize(a) / 2;
    const std::uint8_t* logicals = isLogical ? vxGetLogicals(a) : nullptr;
    char buf[kNumberBufferSize];
    std::string scratch;

    for (vxSize sl = 0; sl < slices; ++sl) {
        // The index text and the first element of the slice; the first other dimension varies fastest.
        stmt.append(name).append("(");
        vxSize rest = sl, offset = 0;
        for (vxSize k = 0; k < nd; ++k) {
            if (k) stmt.append(",");
            if (k == sliceDim1 || k == sliceDim2) {
                stmt.append(":");
            } else {
                // Decodes sl digit by digit. For 2x3x2x2 sliced on dimensions 0 and 1, sl = 2
                // gives digits 0 and 1, hence the index (:,:,1,2) and offset 12.
                const vxSize idx = rest % d[k];
                rest /= d[k];
                offset += idx * stride[k];
                stmt.append(std::to_string(idx + 1));
            }
        }
        stmt.append(") = ");
        openMatrixOnOwnLine(stmt, lineStart, isLogical ? "logical" : wrapNumeric ? cls : nullptr);

        writeMatrixRows(stmt, lineStart, rows, [&](vxSize r) {
            const vxSize rowFirst = offset + r * rowStride;
            if (isChar) {
                stmt.append("'");
                appendWrappedRun(stmt, lineStart, 2, textWidth(), text.data(), cols,
                                 [&](vxSize c) { return rowFirst + c * colStride; });
                stmt.append("'");
            } else {
                for (vxSize c = 0; c < cols; ++c) {
                    const vxSize k = rowFirst + c * colStride;
                    std::string_view element;
                    if (isLogical) {
                        element = logicals[k] == 1 ? "1" : "0";
                    } else if (!complex) {
                        element = std::string_view(buf, formatNumber(buf, data, k, kind));
                    } else {
                        scratch.clear();
                        // 2 * k + 1 is the imaginary part of element k in the interleaved data.
                        if (complexForm && numberAsDouble(data, 2 * k + 1, kind) != 0)
                            writeComplexScalar(scratch, a, k, cls, wrapNumeric);
                        else
                            appendComplexText(scratch, data, imag, k, kind, cls);
                        element = scratch;
                    }
                    appendWrapped(stmt, element, " ", c + 1 == cols, lineStart, 2);
                }
            }
        });
        stmt.append("]");
        closeClassWrapper(stmt, isLogical || wrapNumeric);
        // The last slice stays unterminated, so that the complex statement below or the caller can
        // close it.
        if (sl + 1 < slices) {
            stmt.append(";\n");
            lineStart = stmt.size();
        }
    }
    // Nothing in the preallocation marks the variable as complex, so a final statement applies
    // complex to the whole of it.
    if (complex) stmt.append(";\n").append(name).append(" = complex(").append(name).append(")");
    return true;
}

}  // namespace SaveVars
