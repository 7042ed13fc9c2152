// Logical arrays, full and sparse: elements 1 and 0 inside logical( ... ), a scalar as true or false.
#include "generator/ArrayShape.hpp"
#include "generator/MatrixRows.hpp"
#include "generator/SaveVarsStream.hpp"

namespace SaveVars {

namespace {

// Only a stored 1 gives "1"; every other byte gives "0". The view points at a string literal, so
// it stays valid after the call.
std::string_view bit(const std::uint8_t* data, vxSize k) { return data[k] == 1 ? "1" : "0"; }

}  // namespace

// Fills each line in bulk by arithmetic instead of testing the width for each element. lineStart
// is the offset in stmt where the current line begins. Each pass writes at least one element, so
// the loop ends, and n of 0 writes nothing.
void SaveVarsStream::appendWrappedBits(StatementStream& stmt, const std::uint8_t* data, std::uint64_t n,
                                       std::string_view separator, std::size_t& lineStart,
                                       std::size_t indent) const {
    const std::size_t width = textWidth();
    const std::size_t step = 1 + separator.size();
    for (vxSize k = 0; k < n;) {
        // The elements, before the last, that leave the line within the width, written at once;
        // the element that breaks the line and the last go through appendWrapped.
        const std::size_t length = stmt.size() - lineStart;
        // The first test keeps width - length from wrapping below zero. With width 75, length 10
        // and separator " ", step is 2 and fit is 65 / 2 = 32, which brings the line to 74.
        vxSize fit = length + step > width ? 0 : (width - length) / step;
        if (fit > n - 1 - k) fit = n - 1 - k;
        if (fit == 0) {
            appendWrapped(stmt, bit(data, k), separator, k + 1 == n, lineStart, indent);
            ++k;
            continue;
        }
        const std::size_t at = stmt.size();
        stmt.resize(at + fit * step);
        // Taken after the resize, which may move the text; nothing may be appended until the loop
        // has filled the new room.
        char* p = stmt.data() + at;
        for (vxSize i = 0; i < fit; ++i, ++k) {
            *p++ = data[k] == 1 ? '1' : '0';
            for (char c : separator) *p++ = c;
        }
    }
}

void SaveVarsStream::writeLogicalVariable(const vxArray* a, const std::string& name, std::uint64_t sliceDim1,
                                          std::uint64_t sliceDim2, KCodeBuffer& buffer) {
    if (vxIsSparse(a)) {
        writeSparseLogical(a, name, buffer);
        return;
    }
    StatementStream stmt;
    stmt.reserve(64 + 2 * vxGetNumberOfElements(a));
    stmt.append(name).append(" = ");
    if (useSliceFormat(a, sliceDim1, sliceDim2)) {
        writeSlices(a, name, sliceDim1, sliceDim2, stmt);
    } else {
        std::size_t lineStart = 0;
        writeLogicalValue(a, stmt, lineStart, 0);
    }
    stmt.append(";");
    flushStatement(stmt, buffer);
}

// Creates an all-false sparse array of the full size first, then assigns the stored elements one
// by one, joined by line breaks into a single flush.
void SaveVarsStream::writeSparseLogical(const vxArray* a, const std::string& name, KCodeBuffer& buffer) {
    StatementStream stmt;
    if (vxIsEmpty(a)) {
        stmt.append(name).append(" = sparse(logical([]));");
        flushStatement(stmt, buffer);
        return;
    }
    const vxSize rows = vxGetM(a), cols = vxGetN(a);
    stmt.append(name).append(" = logical(sparse(").append(std::to_string(rows)).append(",");
    stmt.append(std::to_string(cols)).append("));");
    flushStatement(stmt, buffer);

    const vxIndex* ir = vxGetIr(a);
    const vxIndex* jc = vxGetJc(a);
    const std::uint8_t* data = vxGetLogicals(a);
    // k runs on across columns, so comparing it with this total finds the last assignment, which
    // gets no line break.
    const vxIndex stored = jc[cols];
    for (vxSize c = 0; c < cols; ++c) {
        // With jc = {0, 2, 2, 3}, column 0 owns positions 0 and 1, column 1 none and column 2
        // position 2.
        for (vxIndex k = jc[c]; k < jc[c + 1]; ++k) {
            // Stored indices count from 0 and the script's from 1: ir 4 in column 0 becomes (5,1).
            stmt.append(name).append("(").append(std::to_string(ir[k] + 1)).append(",");
            stmt.append(std::to_string(c + 1)).append(") = ").append(data[k] == 1 ? "true" : "false").append(";");
            if (k + 1 < stored) stmt.append("\n");
        }
    }
    flushStatement(stmt, buffer);
}

// Only the vector case reads indent: a nonzero value is the caller's continuation indent and
// suppresses the prefix break.
void SaveVarsStream::writeLogicalValue(const vxArray* a, StatementStream& stmt, std::size_t& lineStart,
                                       std::size_t indent) {
    if (vxIsEmpty(a)) {
        stmt.append("logical([])");
        return;
    }
    const std::uint8_t* data = vxGetLogicals(a);
    const vxSize n = vxGetNumberOfElements(a);
    switch (shapeKindOf(a)) {
    case ShapeKind::ND:
    case ShapeKind::Other: {
        stmt.append("reshape(logical(");
        const std::size_t ind = breakIfPrefixLong(stmt, stmt.size(), lineStart, " ");
        stmt.append("[");
        appendWrappedBits(stmt, data, n, " ", lineStart, ind);
        stmt.append("]), ").append(dimsText(a)).append(")");
        break;
    }
    case ShapeKind::Matrix: {
        const vxSize rows = vxGetM(a), cols = vxGetN(a);
        openMatrixOnOwnLine(stmt, lineStart, "logical");
        writeMatrixRows(stmt, lineStart, rows, [&](vxSize r) {
            // Elements are stored by column, so a row is not contiguous and cannot use
            // appendWrappedBits: with 2 rows and 3 columns, row 1 reads 1, 3, 5.
            for (vxSize c = 0; c < cols; ++c) appendWrapped(stmt, bit(data, r + c * rows), " ", c + 1 == cols, lineStart, 2);
        });
        // Closes the bracket and wrapper that openMatrixOnOwnLine opened.
        stmt.append("])");
        break;
    }
    case ShapeKind::Row:
    case ShapeKind::Column: {
        const std::string_view sep = shapeKindOf(a) == ShapeKind::Row ? " " : "; ";
        stmt.append("logical(");
        const std::size_t ind = indent ? indent : breakIfPrefixLong(stmt, stmt.size(), lineStart, " ");
        stmt.append("[");
        appendWrappedBits(stmt, data, n, sep, lineStart, ind);
        stmt.append("])");
        break;
    }
    case ShapeKind::Scalar:
        stmt.append(data[0] == 1 ? "true" : "false");
        break;
    }
}

}  // namespace SaveVars
