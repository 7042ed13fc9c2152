// How every writer lays out the text of an array value: the class wrapper around it
// ("uint8(...)"), a matrix that starts on a line of its own, and the rows of a matrix, each
// ended by ";" and a line break with the next row indented by three spaces.
#pragma once

#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

namespace SaveVars {

// "<className>(" when wrap is set.
inline void openClassWrapper(StatementStream& stmt, const char* className, bool wrap) {
    if (wrap) stmt.append(className).append("(");
}

// ")" when wrap is set.
inline void closeClassWrapper(StatementStream& stmt, bool wrap) {
    if (wrap) stmt.append(")");
}

// Starts a matrix value on a line of its own: "<wrapper>( ...", or "..." without a wrapper,
// then a line break and "  [" (the matrix's opening bracket under the indent 2).
inline void openMatrixOnOwnLine(StatementStream& stmt, std::size_t& lineStart, const char* wrapper) {
    if (wrapper) stmt.append(wrapper).append("( ...\n");
    else stmt.append("...\n");
    lineStart = stmt.size();
    stmt.append("  [");
}

// Writes rows 0..rows-1 with writeRow(r); between two rows ";", a line break and the
// three-space indent of the next row, which starts a new line for the width test.
template <class WriteRow>
void writeMatrixRows(StatementStream& stmt, std::size_t& lineStart, vxSize rows, WriteRow&& writeRow) {
    for (vxSize r = 0; r < rows; ++r) {
        writeRow(r);
        if (r + 1 < rows) {
            stmt.append(";\n");
            lineStart = stmt.size();
            stmt.append("   ");
        }
    }
}

}  // namespace SaveVars
