// Cell arrays: an optional creation statement, then one assignment per element in brace
// indexing; plain elements are written directly, any other by the type dispatch.
#include "generator/ArrayShape.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

#include <charconv>
#include <cstring>
#include <string_view>

namespace SaveVars {

namespace {

void appendSubscript(std::string& out, vxSize i) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
}

// "{i}" for a row, "{1}" for a scalar, otherwise every subscript: "{2,3}", "{1,1,2}".
void appendCellSuffix(std::string& out, ShapeKind shape, const vxArray* a, vxSize i) {
    out += '{';
    if (shape == ShapeKind::Scalar) {
        out += '1';
    } else if (shape == ShapeKind::Row) {
        appendSubscript(out, i + 1);
    } else {
        const vxSize nd = vxGetNumberOfDimensions(a);
        const vxSize* d = vxGetDimensions(a);
        for (vxSize k = 0; k < nd; ++k) {
            if (k) out += ',';
            appendSubscript(out, i % d[k] + 1);
            i /= d[k];
        }
    }
    out += '}';
}

// "{1}", "{2}", ...: each subscript of a row made from the one before by adding one.
class RowSubscript {
public:
    RowSubscript() : text_{'{', '0', '}'} {}
    void next() {
        std::size_t k = digits_;
        while (k > 0 && text_[k] == '9') text_[k--] = '0';
        if (k == 0) {
            std::memmove(text_ + 2, text_ + 1, digits_);
            text_[1] = '1';
            ++digits_;
        } else {
            ++text_[k];
        }
        text_[digits_ + 1] = '}';
    }
    std::string_view view() const { return std::string_view(text_, digits_ + 2); }

private:
    char text_[24];
    std::size_t digits_ = 1;
};

}  // namespace

void SaveVarsStream::processCells(const vxArray* cells) {
    const std::string savedName = context_.varName;
    const std::string savedDirectName = context_.directVarName;
    StatementStream stmt;
    if (vxIsEmpty(cells)) {
        stmt.append(savedName).append(" = {};");
        flushStatement(stmt, kcodeBuffer_);
        return;
    }
    const vxSize n = vxGetNumberOfElements(cells);
    const ShapeKind shape = shapeKindOf(cells);
    if (context_.instantiationNeeded) {
        stmt.append(savedName).append(" = cell(").append(dimsText(cells)).append(");");
        flushStatement(stmt, kcodeBuffer_);
    }
    increaseCellLevel();
    std::string suffix;
    RowSubscript rowSubscript;
    for (vxSize i = 0; i < n; ++i) {
        const vxArray* element = vxGetCell(cells, i);
        suffix.clear();
        if (shape == ShapeKind::Row) {
            // The common case without the string appends: "{" and the position and "}".
            rowSubscript.next();
            if (writePlainValue(element, savedName, rowSubscript.view())) continue;
            suffix.assign(rowSubscript.view());
        } else {
            appendCellSuffix(suffix, shape, cells, i);
            if (writePlainValue(element, savedName, suffix)) continue;
        }
        context_.varName.assign(savedName).append(suffix);
        context_.directVarName.assign(savedDirectName).append(suffix);
        writeTheVar(element);
    }
    // Without a creation statement, a null last element still has to give the cell its size.
    if (!context_.instantiationNeeded && vxGetCell(cells, n - 1) == nullptr) {
        stmt = savedName;
        appendCellSuffix(stmt, shape, cells, n - 1);
        stmt.append(" = [];");
        flushStatement(stmt, kcodeBuffer_);
    }
    decreaseCellLevel();
    context_.varName = savedName;
    context_.directVarName = savedDirectName;
}

}  // namespace SaveVars
