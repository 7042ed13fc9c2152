// Char arrays and string arrays. Printable text stays inside single quotes; line feeds, other
// control characters and lone surrogates are named between quoted runs.
#include "generator/ArrayShape.hpp"
#include "generator/CharText.hpp"
#include "generator/MatrixRows.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/services.hpp"

namespace SaveVars {

// Turns a char array into one assignment statement, and a string array into a char assignment
// followed by a conversion statement. writeStringArray sends the converted chars through
// writeTheVar and then appends the conversion, while writeCharVariable builds a statement whose
// right side comes from writeSlices or writeCharValue. The text grows in stmt, and lineStart is
// the offset in it where the current line begins, so their difference is the current column. A
// statement reaches the buffer only once it is complete.
bool SaveVarsStream::writeCharVariable(const vxArray* a, const std::string& name, std::uint64_t sliceDim1,
                                       std::uint64_t sliceDim2, KCodeBuffer& buffer) {
    StatementStream stmt;
    // Two characters per element leave room for text in which every unit is a quote that gets
    // doubled.
    stmt.reserve(name.size() + 8 + 2 * vxGetNumberOfElements(a));
    stmt.append(name).append(" = ");
    bool ok;
    if (useSliceFormat(a, sliceDim1, sliceDim2)) {
        ok = writeSlices(a, name, sliceDim1, sliceDim2, stmt);
    } else {
        std::size_t lineStart = 0;
        ok = writeCharValue(a, stmt, lineStart, 0);
    }
    if (!ok) return false;
    stmt.append(";");
    flushStatement(stmt, buffer);
    return true;
}

// Picks the literal's form from the array's shape and appends it to stmt; false means no value was
// written. Only the row case reads indent, where 0 means the value directly follows the assignment
// prefix.
bool SaveVarsStream::writeCharValue(const vxArray* a, StatementStream& stmt, std::size_t& lineStart,
                                    std::size_t indent) {
    if (vxIsEmpty(a)) {
        stmt.append("''");
        return true;
    }
    const vxSize n = vxGetNumberOfElements(a);
    const std::u16string text = get_ustring(a);
    // The code below indexes units up to n - 1, so a text of another length is refused before
    // anything is appended.
    if (text.empty() || text.size() != n) return false;
    const char16_t* units = text.data();
    const std::uint64_t width = textWidth();
    auto linear = [](vxSize j) { return j; };

    // The long form: one quoted run that is closed and reopened at each break.
    auto writeLongRun = [&](vxSize count, auto at, std::size_t ind) {
        appendWrappedRun(stmt, lineStart, ind, textWidth(), units, count, at);
    };

    switch (shapeKindOf(a)) {
    case ShapeKind::Scalar: {
        CharPiece p;
        makeCharPiece(p, units[0], false, u'\0');
        if (p.plain) stmt.append("'").append(p.view()).append("'");
        else stmt.append("['").append(p.view()).append("']");
        break;
    }
    case ShapeKind::Row: {
        bool longForm;
        std::size_t ind = indent;
        if (indent != 0) {
            longForm = (stmt.size() - lineStart) + n >= width;
        } else {
            std::size_t c = stmt.size();
            if (c + n >= width) c = breakIfPrefixLong(stmt, c, lineStart, "");
            // With width 70 and the prefix "x = " (4), 65 units stay on one line. The test runs
            // again because a break changes c.
            longForm = c + n >= width;
            ind = c;
        }
        std::size_t quotes = 0;
        if (longForm) {
            stmt.append("['");
            appendOrderedWrappedRun(stmt, lineStart, ind, textWidth(), units, n);
            stmt.append("']");
        } else if (isPrintableAsciiText(units, n, quotes)) {
            // The common case, one character per unit (a quote doubled), without pieces.
            const std::size_t at = stmt.size();
            // Sized exactly, then filled in place: it's has 4 units and 1 quote, giving 7
            // characters with the outer quotes.
            stmt.resize(at + n + quotes + 2);
            char* p = stmt.data() + at;
            *p++ = '\'';
            p = quotes == 0 ? narrowAscii(p, units, n) : narrowAsciiDoublingQuotes(p, units, n);
            *p = '\'';
        } else {
            const std::size_t open = stmt.size();
            stmt.append("'");
            bool allPlain = true;
            forEachPiece(units, n, linear, [&](const CharPiece& p) {
                stmt.append(p.view());
                allPlain = allPlain && p.plain;
            });
            if (allPlain) {
                stmt.append("'");
            } else {
                // Only after the last piece is it known whether runs must be joined, so the
                // bracket goes in at the remembered offset.
                stmt.insert(open, 1, '[');
                stmt.append("']");
            }
        }
        break;
    }
    case ShapeKind::Column: {
        const std::size_t c = breakIfPrefixLong(stmt, stmt.size(), lineStart, "");
        stmt.append("[");
        std::string element;
        for (vxSize k = 0; k < n; ++k) {
            CharPiece p;
            makeCharPiece(p, units[k], false, u'\0');
            // A named character needs no brackets of its own here, as the column's brackets
            // already join its runs.
            element.assign("'").append(p.view()).append("'");
            appendWrapped(stmt, element, "; ", k + 1 == n, lineStart, c);
        }
        stmt.append("]");
        break;
    }
    case ShapeKind::Matrix: {
        const vxSize rows = vxGetM(a), cols = vxGetN(a);
        openMatrixOnOwnLine(stmt, lineStart, nullptr);
        writeMatrixRows(stmt, lineStart, rows, [&](vxSize r) {
            stmt.append("'");
            // Storage is column by column, so a row steps by rows: in a 2-by-3 matrix, row 1 reads
            // units 1, 3 and 5.
            writeLongRun(cols, [r, rows](vxSize c) { return r + c * rows; }, 2);
            stmt.append("'");
        });
        stmt.append("]");
        break;
    }
    case ShapeKind::ND:
    case ShapeKind::Other: {
        stmt.append("reshape(");
        const std::size_t c = breakIfPrefixLong(stmt, stmt.size(), lineStart, " ");
        stmt.append("['");
        // Units go out in memory order, the order in which reshape fills the dimensions.
        appendOrderedWrappedRun(stmt, lineStart, c, textWidth(), units, n);
        stmt.append("'], ").append(dimsText(a)).append(")");
        break;
    }
    }
    return true;
}

void SaveVarsStream::writeStringConversion(const vxArray*, const std::string& name, KCodeBuffer& buffer) {
    const std::uint64_t width = textWidth();
    StatementStream stmt;
    stmt.append(name).append(" = ");
    std::size_t column = stmt.size();
    std::size_t secondIndent = 2;
    // 22 is the length of "convertCharsToStrings(".
    if (stmt.size() + 22 >= width) {
        stmt.append("...\n  ");
        column = 2;
        secondIndent = 4;
    }
    stmt.append("convertCharsToStrings(");
    // column is where the call starts on its line. At width 70, a 22-character name without an
    // earlier break gives 22 + 3 + 21 + 25 = 71, so the argument moves down.
    if (name.size() + 3 + 21 + column >= width) {
        stmt.append(" ...\n");
        stmt.append(secondIndent, ' ');
    }
    stmt.append(name).append(");");
    flushStatement(stmt, buffer);
}

bool SaveVarsStream::writeStringArray(const vxArray* strings) {
    if (!svIsFeatureEnabled("WriteStringsAsChars")) {
        setSaveToK_False(kUnsupportedClass);
        return false;
    }
    // A missing element has no char form: written as text it would come back as "", so the
    // whole array goes to the KVD-file instead.
    if (hasMissingString(strings)) {
        setSaveToK_False(kUnsupportedClass);
        return false;
    }
    vxArrayPtr chars(convertStringsToChars(strings));
    // The conversion reads the variable it assigns, so the char assignment must come first and
    // have succeeded.
    if (writeTheVar(chars.get())) writeStringConversion(strings, context_.varName, kcodeBuffer_);
    return saveToK_;
}

}  // namespace SaveVars
