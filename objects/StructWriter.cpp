// Struct arrays: an empty one as a struct(...) call listing its fields, any other as an
// optional creation statement and one assignment per field of every element.
#include "generator/ArrayShape.hpp"
#include "generator/CodeNames.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

namespace SaveVars {

namespace {

// No suffix for a scalar, "(k)" for a row, otherwise every subscript: "(2, 1)".
std::string structSuffix(ShapeKind shape, const vxArray* a, vxSize k) {
    // The suffix is appended to the variable's name before ".field", so a scalar struct yields
    // "s.a" and element 2 of a row yields "s(2).a".
    if (shape == ShapeKind::Scalar) return std::string();
    if (shape == ShapeKind::Row) return "(" + std::to_string(k + 1) + ")";
    std::string out = "(";
    const vxSize nd = vxGetNumberOfDimensions(a);
    const vxSize* d = vxGetDimensions(a);
    for (vxSize i = 0; i < nd; ++i) {
        if (i) out += ", ";
        // Peels off one subscript per dimension, the first dimension varying fastest. For a 2-by-3
        // array, k = 3 gives 3 % 2 + 1 = 2, then k becomes 1 and gives 1 % 3 + 1 = 2: "(2, 2)".
        out += std::to_string(k % d[i] + 1);
        k /= d[i];
    }
    return out + ")";
}

}  // namespace

// Fields are written by pointing varName_ and directVarName_ at "element.field" and calling
// writeTheVar, which can come back here for nested structs. Both names are therefore saved first
// and restored at the end; the early returns happen before either has changed.
void SaveVarsStream::processStructs(const vxArray* structs) {
    const std::string savedName = varName_;
    const std::string savedDirectName = directVarName_;
    const int fieldCount = get_number_of_struct_fields(structs);
    const std::vector<std::string> fields = get_struct_field_names(structs);
    const vxSize n = vxGetNumberOfElements(structs);
    StatementStream stmt;

    // Names are checked before any statement is emitted, because each one becomes part of a quoted
    // argument or of a ".field" target. A single bad name refuses the whole variable.
    for (const std::string& field : fields) {
        if (!isValidName(field)) {
            setSaveToK_False(kInvalidName, field);
            return;
        }
    }

    if (vxIsEmpty(structs)) {
        stmt.append(savedName).append(" = struct(");
        // Continuation lines start under the first field: for "s = struct(" the indent is 11. The
        // width is tested after a pair is appended, so a line can run past textWidth() by part of
        // that pair.
        const std::size_t indent = stmt.size();
        std::size_t lineStart = 0;
        for (int i = 0; i < fieldCount; ++i) {
            const bool last = i + 1 == fieldCount;
            stmt.append("'").append(fields[i]).append("', {}");
            if (stmt.size() - lineStart > textWidth()) {
                if (!last) stmt.append(", ");
                stmt.append("...\n");
                lineStart = stmt.size();
                writeIndent(stmt, indent);
            } else if (!last) {
                stmt.append(", ");
            }
        }
        if (fieldCount == 0) stmt.append("[]");
        stmt.append(");");
        flushStatement(stmt, kcodeBuffer_);
        return;
    }

    const ShapeKind shape = shapeKindOf(structs);
    // When the caller writes into a value that already exists, no creation statement is emitted
    // and the assignments below fill it in.
    if (instantiationNeeded_) {
        stmt.append(savedName).append(" = struct;");
        flushStatement(stmt, kcodeBuffer_);
    }
    for (vxSize k = 0; k < n; ++k) {
        const std::string suffix = structSuffix(shape, structs, k);
        const std::string elementName = savedName + suffix;
        const std::string elementDirectName = savedDirectName + suffix;
        increaseStructLevel();
        for (int f = 0; f < fieldCount; ++f) {
            varName_.assign(elementName).append(".").append(fields[f]);
            directVarName_.assign(elementDirectName).append(".").append(fields[f]);
            const vxArray* value = vxGetFieldByNumber(structs, k, f);
            writeTheVar(value);
            // The first element creates every field, even one without value.
            if (k == 0 && value == nullptr) {
                stmt.append(varName_).append(" = [];");
                flushStatement(stmt, kcodeBuffer_);
            }
        }
        decreaseStructLevel();
    }
    // The array gets its full size from an assignment to its last element. If that element has no
    // fields, or only null values, the loop gave no value to assign there, so one is written here:
    // a 1-by-3 array without fields needs "s(3) = struct;", one whose last element is all null
    // needs "s(3).b = [];" with b the last field.
    if (n > 1) {
        const std::string lastName = savedName + structSuffix(shape, structs, n - 1);
        if (fieldCount == 0) {
            stmt.append(lastName).append(" = struct;");
            flushStatement(stmt, kcodeBuffer_);
        } else {
            bool allNull = true;
            for (int f = 0; f < fieldCount && allNull; ++f) allNull = vxGetFieldByNumber(structs, n - 1, f) == nullptr;
            if (allNull) {
                stmt.append(lastName).append(".").append(fields[fieldCount - 1]).append(" = [];");
                flushStatement(stmt, kcodeBuffer_);
            }
        }
    }
    varName_ = savedName;
    directVarName_ = savedDirectName;
}

}  // namespace SaveVars
