// Cell arrays: an optional creation statement, then one assignment per element in brace
// indexing, each element written by the type dispatch.
#include "generator/ArrayShape.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

namespace SaveVars {

namespace {

// "{i}" for a row, "{1}" for a scalar, otherwise every subscript: "{2,3}", "{1,1,2}".
void appendCellSuffix(std::string& out, ShapeKind shape, const vxArray* a, vxSize i) {
    out += '{';
    if (shape == ShapeKind::Scalar) {
        out += '1';
    } else if (shape == ShapeKind::Row) {
        out += std::to_string(i + 1);
    } else {
        const vxSize nd = vxGetNumberOfDimensions(a);
        const vxSize* d = vxGetDimensions(a);
        for (vxSize k = 0; k < nd; ++k) {
            if (k) out += ',';
            out += std::to_string(i % d[k] + 1);
            i /= d[k];
        }
    }
    out += '}';
}

}  // namespace

void SaveVarsStream::processCells(const vxArray* cells) {
    const std::string savedName = varName_;
    const std::string savedDirectName = directVarName_;
    StatementStream stmt;
    if (vxIsEmpty(cells)) {
        stmt.append(savedName).append(" = {};");
        flushStatement(stmt, kcodeBuffer_);
        return;
    }
    const vxSize n = vxGetNumberOfElements(cells);
    const ShapeKind shape = shapeKindOf(cells);
    if (instantiationNeeded_) {
        stmt.append(savedName).append(" = cell(").append(dimsText(cells)).append(");");
        flushStatement(stmt, kcodeBuffer_);
    }
    increaseCellLevel();
    for (vxSize i = 0; i < n; ++i) {
        varName_ = savedName;
        directVarName_ = savedDirectName;
        const std::size_t mark = varName_.size();
        appendCellSuffix(varName_, shape, cells, i);
        directVarName_.append(varName_, mark, std::string::npos);
        writeTheVar(vxGetCell(cells, i));
    }
    // Without a creation statement, a null last element still has to give the cell its size.
    if (!instantiationNeeded_ && vxGetCell(cells, n - 1) == nullptr) {
        stmt = savedName;
        appendCellSuffix(stmt, shape, cells, n - 1);
        stmt.append(" = [];");
        flushStatement(stmt, kcodeBuffer_);
    }
    decreaseCellLevel();
    varName_ = savedName;
    directVarName_ = savedDirectName;
}

}  // namespace SaveVars
