// Struct arrays: an empty one as a struct(...) call listing its fields, any other as an
// optional creation statement and one assignment per field of every element (plain field
// values written directly, any other by the type dispatch).
#include "generator/ArrayShape.hpp"
#include "generator/CodeNames.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

#include <charconv>

namespace SaveVars {

namespace {

// to_chars writes no terminator, so the end pointer it returns bounds the appended text. An
// unsigned value of up to 64 bits has at most 20 digits, so the 24 characters suffice and the
// error code needs no test.
void appendSubscript(std::string& out, vxSize i) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
}

// Appends no suffix for a scalar, "(k)" for a row, otherwise every subscript: "(2, 1)".
void appendStructSuffix(std::string& out, ShapeKind shape, const vxArray* a, vxSize k) {
    if (shape == ShapeKind::Scalar) return;
    out += '(';
    if (shape == ShapeKind::Row) {
        appendSubscript(out, k + 1);
    } else {
        const vxSize nd = vxGetNumberOfDimensions(a);
        const vxSize* d = vxGetDimensions(a);
        // Takes the zero-based, column-major k apart, first dimension fastest. For a 2-by-3 array
        // and k = 3, the first subscript is 3 % 2 + 1 = 2, then k becomes 1 and the second is 1 %
        // 3 + 1 = 2, giving "(2, 2)". The divisions need nonzero extents, which holds because
        // empty arrays never get this far.
        for (vxSize i = 0; i < nd; ++i) {
            if (i) out += ", ";
            appendSubscript(out, k % d[i] + 1);
            k /= d[i];
        }
    }
    out += ')';
}

std::string structSuffix(ShapeKind shape, const vxArray* a, vxSize k) {
    std::string out;
    appendStructSuffix(out, shape, a, k);
    return out;
}

}  // namespace

void SaveVarsStream::processStructs(const vxArray* structs) {
    const std::string savedName = context_.varName;
    const std::string savedDirectName = context_.directVarName;
    const int fieldCount = get_number_of_struct_fields(structs);
    const std::vector<std::string> fields = get_struct_field_names(structs);
    const vxSize n = vxGetNumberOfElements(structs);
    StatementStream stmt;

    // All names are checked before any text is written or any context name changed, so this return
    // leaves no half-written struct and nothing to restore.
    for (const std::string& field : fields) {
        if (!isValidName(field)) {
            setSaveToK_False(kInvalidName, field);
            return;
        }
    }

    if (vxIsEmpty(structs)) {
        stmt.append(savedName).append(" = struct(");
        const std::size_t indent = stmt.size();
        std::size_t lineStart = 0;
        for (int i = 0; i < fieldCount; ++i) {
            const bool last = i + 1 == fieldCount;
            stmt.append("'").append(fields[i]).append("', {}");
            // The width is tested after a field is appended, so a line may run past it by up to
            // one entry. Continuation lines are indented to just behind "struct(", and that
            // indentation counts towards their width because lineStart is taken before it.
            if (stmt.size() - lineStart > textWidth()) {
                if (!last) stmt.append(", ");
                stmt.append("...\n");
                lineStart = stmt.size();
                writeIndent(stmt, indent);
            } else if (!last) {
                stmt.append(", ");
            }
        }
        // Without fields the loop adds nothing, and the call reads "struct([])".
        if (fieldCount == 0) stmt.append("[]");
        stmt.append(");");
        flushStatement(stmt, kcodeBuffer_);
        return;
    }

    const ShapeKind shape = shapeKindOf(structs);
    // Only a scalar struct is created here; the indexed assignments below extend it to its full
    // size.
    if (context_.instantiationNeeded) {
        stmt.append(savedName).append(" = struct;");
        flushStatement(stmt, kcodeBuffer_);
    }
    std::vector<std::string> dotFields;
    dotFields.reserve(fields.size());
    for (const std::string& field : fields) dotFields.push_back("." + field);
    std::string elementName, suffix;
    for (vxSize k = 0; k < n; ++k) {
        suffix.clear();
        appendStructSuffix(suffix, shape, structs, k);
        elementName.assign(savedName).append(suffix);
        increaseStructLevel();
        for (int f = 0; f < fieldCount; ++f) {
            const vxArray* value = vxGetFieldByNumber(structs, k, f);
            // A value written directly skips the two context names, which only the type dispatch
            // needs.
            if (writePlainValue(value, elementName, dotFields[f])) continue;
            // Both names are rebuilt from the saved ones for each field, because they may have
            // different bases: writeToTempVar, for example, changes the written name and leaves
            // the direct one alone.
            context_.varName.assign(elementName).append(dotFields[f]);
            context_.directVarName.assign(savedDirectName).append(suffix).append(dotFields[f]);
            writeTheVar(value);
            // The first element creates every field, even one without value.
            if (k == 0 && value == nullptr) {
                stmt.append(context_.varName).append(" = [];");
                flushStatement(stmt, kcodeBuffer_);
            }
        }
        decreaseStructLevel();
    }
    // An element whose values are all null produces no statement, so a trailing one would leave
    // the array too short. Assigning to the last element fixes every extent: for a 1-by-3 struct
    // with fields a and b and nothing in element 3, "s(3).b = [];" is written. A single element is
    // already covered by the rule for k == 0.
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
    context_.varName = savedName;
    context_.directVarName = savedDirectName;
}

}  // namespace SaveVars
