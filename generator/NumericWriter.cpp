// Full numeric arrays of every class, real or complex: scalars, vectors, matrices and N-D
// arrays, the latter as one reshaped element list or in 2-D slices.
#include "generator/ArrayShape.hpp"
#include "generator/ElementTexts.hpp"
#include "generator/MatrixRows.hpp"
#include "generator/NumberText.hpp"
#include "generator/SaveVarsStream.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace SaveVars {

namespace {

// The element texts of one numeric array.
class NumericElements {
public:
    explicit NumericElements(const vxArray* a)
        : className_(vxGetClassName(a)),
          kind_(numericKindOf(className_)),
          data_(vxGetData(a)),
          imag_(static_cast<const unsigned char*>(data_) + vxGetElementSize(a) / 2),
          complex_(vxIsComplex(a)) {}

    const char* className() const { return className_; }
    // True when the texts of every element (of a real array) or of every part can be made in
    // blocks.
    bool inBlocks() const { return ElementTexts::handles(kind_); }
    // Real (part 0) or imaginary (part 1) number of element k.
    std::string_view part(char* buf, vxSize k, int p) const {
        return std::string_view(buf, formatNumber(buf, data_, complex_ ? 2 * k + p : k, kind_));
    }
    // The element's text inside ordinary brackets: the number, or a + bi for a complex array.
    std::string_view element(std::string& scratch, char* buf, vxSize k) const {
        if (!complex_) return part(buf, k, 0);
        scratch.clear();
        appendComplexText(scratch, data_, imag_, k, kind_, className_);
        return scratch;
    }

private:
    const char* className_;
    NumericKind kind_;
    const void* data_;
    const void* imag_;
    bool complex_;
};

// Makes the texts of positions 0 .. n - 1 block by block and hands each block to
// layout(texts, first, count); the host writes the texts of the next block while the layout of
// one runs. Both makers walk the same array the same way.
template <class Layout>
void forEachBlock(ElementTexts& one, ElementTexts& other, vxSize n, Layout&& layout) {
    ElementTexts* current = &one;
    ElementTexts* next = &other;
    vxSize first = 0;
    std::size_t count = static_cast<std::size_t>(std::min<vxSize>(ElementTexts::kBlock, n));
    current->begin(first, count);
    for (;;) {
        current->finish();
        const vxSize nextFirst = first + count;
        const std::size_t nextCount =
            static_cast<std::size_t>(std::min<vxSize>(ElementTexts::kBlock, n - nextFirst));
        if (nextCount) next->begin(nextFirst, nextCount);
        layout(*current, first, count);
        if (!nextCount) return;
        std::swap(current, next);
        first = nextFirst;
        count = nextCount;
    }
}

// The elements of a (memory order) with the element rule, as one row: a vector or an element
// list.
void writeTextRun(const SaveVarsStream& gen, StatementStream& stmt, const vxArray* a, int part, vxSize n,
                  std::string_view sep, std::size_t& lineStart, std::size_t indent) {
    ElementTexts one(a, part), other(a, part);
    forEachBlock(one, other, n, [&](const ElementTexts& texts, vxSize first, std::size_t count) {
        gen.appendWrappedTexts(stmt, texts.slots(), ElementTexts::kSlot, texts.lengths(), count, sep,
                               first + count == n, lineStart, indent);
    });
}

// The rows of a matrix as writeMatrixRows lays them out, each element with the element rule,
// separator " " and indent 2.
void writeTextRows(const SaveVarsStream& gen, StatementStream& stmt, const vxArray* a, int part, vxSize rows,
                   vxSize cols, std::size_t& lineStart) {
    ElementTexts one(a, part, rows), other(a, part, rows);
    forEachBlock(one, other, rows * cols, [&](const ElementTexts& texts, vxSize first, std::size_t count) {
        for (std::size_t k = 0; k < count;) {
            const vxSize r = (first + k) / cols, c = (first + k) % cols;
            const std::size_t run = static_cast<std::size_t>(std::min<vxSize>(count - k, cols - c));
            const bool endsRow = c + run == cols;
            gen.appendWrappedTexts(stmt, texts.slots() + k * ElementTexts::kSlot, ElementTexts::kSlot,
                                   texts.lengths() + k, run, " ", endsRow, lineStart, 2);
            if (endsRow && r + 1 < rows) {
                stmt.append(";\n");
                lineStart = stmt.size();
                stmt.append("   ");
            }
            k += run;
        }
    });
}

// One part of the complex(...) form of a vector or element list. The line test measures the
// part from its own start; a break inside it moves the statement's line start.
void writeVectorPart(const SaveVarsStream& gen, StatementStream& stmt, const vxArray* a, const NumericElements& el,
                     vxSize n, int p, std::string_view sep, bool wrap, std::size_t& lineStart, std::size_t indent) {
    char buf[kNumberBufferSize];
    openClassWrapper(stmt, el.className(), wrap);
    std::size_t partLine = stmt.size();
    const std::size_t partStart = partLine;
    stmt.append("[");
    if (el.inBlocks()) {
        writeTextRun(gen, stmt, a, p, n, sep, partLine, indent);
    } else {
        for (vxSize k = 0; k < n; ++k)
            gen.appendWrapped(stmt, el.part(buf, k, p), sep, k + 1 == n, partLine, indent);
    }
    stmt.append("]");
    closeClassWrapper(stmt, wrap);
    if (partLine != partStart) lineStart = partLine;
}

void writeMatrixPart(const SaveVarsStream& gen, StatementStream& stmt, const vxArray* a, const NumericElements& el,
                     vxSize rows, vxSize cols, int p, bool wrap, std::size_t& lineStart) {
    char buf[kNumberBufferSize];
    openClassWrapper(stmt, el.className(), wrap);
    std::size_t partLine = stmt.size();
    const std::size_t partStart = partLine;
    stmt.append("[");
    if (el.inBlocks()) {
        writeTextRows(gen, stmt, a, p, rows, cols, partLine);
    } else {
        writeMatrixRows(stmt, partLine, rows, [&](vxSize r) {
            for (vxSize c = 0; c < cols; ++c)
                gen.appendWrapped(stmt, el.part(buf, r + c * rows, p), " ", c + 1 == cols, partLine, 2);
        });
    }
    stmt.append("]");
    closeClassWrapper(stmt, wrap);
    if (partLine != partStart) lineStart = partLine;
}

}  // namespace

void SaveVarsStream::writeNumericVariable(const vxArray* a, const std::string& name, std::uint64_t sliceDim1,
                                          std::uint64_t sliceDim2, KCodeBuffer& buffer) {
    if (vxIsSparse(a)) {
        writeSparseNumeric(a, name, buffer);
        return;
    }
    StatementStream& stmt = numericStatement_;  // keeps its room from one array to the next
    stmt.clear();
    stmt.reserve(64 + (vxIsComplex(a) ? 48 : 24) * vxGetNumberOfElements(a));
    stmt.append(name).append(" = ");
    if (useSliceFormat(a, sliceDim1, sliceDim2)) {
        writeSlices(a, name, sliceDim1, sliceDim2, stmt);
    } else {
        std::size_t lineStart = 0;
        writeNumericValue(a, stmt, lineStart, 0);
    }
    stmt.append(";");
    flushStatement(stmt, buffer);
    noteNumericStatement(a, name, buffer, sliceDim1, sliceDim2);
}

namespace {

// A plain name: the scanner of called names reads it, followed by " = ", as the whole target.
bool isPlainName(const std::string& name) {
    if (name.empty() || !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Whether some element of a real double or single array has the text NaN, and Inf or -Inf.
template <class T>
void findSpecialTexts(const T* p, vxSize n, bool& nan, bool& inf) {
    for (vxSize k = 0; k < n && !(nan && inf); ++k) {
        if (std::isnan(p[k])) nan = true;
        else if (std::isinf(p[k])) inf = true;
    }
}

}  // namespace

void SaveVarsStream::noteNumericStatement(const vxArray* a, const std::string& name, const KCodeBuffer& buffer,
                                          std::uint64_t sliceDim1, std::uint64_t sliceDim2) {
    // Real arrays of a known class written in one statement, in place of the variable: every
    // element text is a number, NaN, Inf or -Inf, and the value calls only its class name
    // (the wrapper, or the class of every 64-bit element), and reshape for N-D arrays.
    if (&buffer != &kcodeBuffer_ || buffer.size() != knownStatements_ + 1 || vxIsComplex(a) ||
        useSliceFormat(a, sliceDim1, sliceDim2) || !isPlainName(name))
        return;
    const char* cls = vxGetClassName(a);
    const NumericKind kind = numericKindOf(cls);
    if (kind == NumericKind::Unknown) return;
    ++knownStatements_;
    const bool isDouble = kind == NumericKind::Double;
    if (vxIsEmpty(a)) {
        if (!isDouble) knownCalledNames_.emplace_back(cls);
        return;
    }
    if (!isDouble) knownCalledNames_.emplace_back(cls);
    const ShapeKind shape = shapeKindOf(a);
    if (shape == ShapeKind::ND || shape == ShapeKind::Other) knownCalledNames_.emplace_back("reshape");
    bool nan = false, inf = false;
    const vxSize n = vxGetNumberOfElements(a);
    if (isDouble) findSpecialTexts(static_cast<const double*>(vxGetData(a)), n, nan, inf);
    else if (kind == NumericKind::Single) findSpecialTexts(static_cast<const float*>(vxGetData(a)), n, nan, inf);
    if (nan) knownCalledNames_.emplace_back("NaN");
    if (inf) knownCalledNames_.emplace_back("Inf");
}

void SaveVarsStream::writeNumericValue(const vxArray* a, StatementStream& stmt, std::size_t& lineStart,
                                       std::size_t indent) {
    const char* cls = vxGetClassName(a);
    const bool wrap = needsClassWrapper(cls);
    if (vxIsEmpty(a)) {
        if (std::strcmp(cls, "double") == 0) stmt.append("[]");
        else stmt.append(cls).append("([])");
        return;
    }
    const vxSize n = vxGetNumberOfElements(a);
    const NumericElements el(a);
    const bool complex = vxIsComplex(a);
    const bool complexForm = complex && needsComplexForm(a, n, cls);
    const bool imagNeeded = complexForm && scanImaginaryParts(a).imagNeeded();
    char buf[kNumberBufferSize];
    std::string scratch;
    const ShapeKind shape = shapeKindOf(a);

    // The complex(...) parts of a vector or element list, after the prefix break.
    auto writeVectorParts = [&](std::string_view sep) {
        std::size_t ind = indent;
        if (indent == 0) {
            if (stmt.size() >= textWidth() / 2 + 1) {
                stmt.append(" ...\n");
                lineStart = stmt.size();
                stmt.append("  ");
                ind = 2;
            } else {
                ind = stmt.size();
            }
        }
        writeVectorPart(*this, stmt, a, el, n, 0, sep, wrap, lineStart, ind);
        if (imagNeeded) {
            stmt.append(",");
            writeVectorPart(*this, stmt, a, el, n, 1, sep, wrap, lineStart, ind);
        }
    };

    switch (shape) {
    case ShapeKind::Scalar:
        if (complexForm) {
            writeComplexScalar(stmt, a, 0, cls, wrap);
        } else {
            openClassWrapper(stmt, cls, wrap);
            stmt.append(el.element(scratch, buf, 0));
            closeClassWrapper(stmt, wrap);
        }
        break;
    case ShapeKind::Row:
    case ShapeKind::Column: {
        const std::string_view sep = shape == ShapeKind::Row ? " " : "; ";
        if (complexForm) {
            stmt.append("complex(");
            writeVectorParts(sep);
            stmt.append(")");
            break;
        }
        openClassWrapper(stmt, cls, wrap);
        const std::size_t ind = indent ? indent : breakIfPrefixLong(stmt, stmt.size(), lineStart, wrap ? " " : "");
        stmt.append("[");
        if (!complex && el.inBlocks()) {
            writeTextRun(*this, stmt, a, 0, n, sep, lineStart, ind);
        } else {
            for (vxSize k = 0; k < n; ++k)
                appendWrapped(stmt, el.element(scratch, buf, k), sep, k + 1 == n, lineStart, ind);
        }
        stmt.append("]");
        closeClassWrapper(stmt, wrap);
        break;
    }
    case ShapeKind::Matrix: {
        const vxSize rows = vxGetM(a), cols = vxGetN(a);
        if (complexForm) {
            stmt.append("complex(");
            writeMatrixPart(*this, stmt, a, el, rows, cols, 0, wrap, lineStart);
            if (imagNeeded) {
                stmt.append(",");
                writeMatrixPart(*this, stmt, a, el, rows, cols, 1, wrap, lineStart);
            }
            stmt.append(")");
            break;
        }
        openMatrixOnOwnLine(stmt, lineStart, wrap ? cls : nullptr);
        if (!complex && el.inBlocks()) {
            writeTextRows(*this, stmt, a, 0, rows, cols, lineStart);
        } else {
            writeMatrixRows(stmt, lineStart, rows, [&](vxSize r) {
                for (vxSize c = 0; c < cols; ++c)
                    appendWrapped(stmt, el.element(scratch, buf, r + c * rows), " ", c + 1 == cols, lineStart, 2);
            });
        }
        stmt.append("]");
        closeClassWrapper(stmt, wrap);
        break;
    }
    case ShapeKind::ND:
    case ShapeKind::Other: {
        stmt.append("reshape(");
        if (complexForm) {
            stmt.append("complex(");
            writeVectorParts(" ");
            stmt.append(")");
        } else {
            openClassWrapper(stmt, cls, wrap);
            const std::size_t ind = breakIfPrefixLong(stmt, stmt.size(), lineStart, " ");
            stmt.append("[");
            if (!complex && el.inBlocks()) {
                writeTextRun(*this, stmt, a, 0, n, " ", lineStart, ind);
            } else {
                for (vxSize k = 0; k < n; ++k)
                    appendWrapped(stmt, el.element(scratch, buf, k), " ", k + 1 == n, lineStart, ind);
            }
            stmt.append("]");
            closeClassWrapper(stmt, wrap);
        }
        stmt.append(", ").append(dimsText(a)).append(")");
        break;
    }
    }
}

}  // namespace SaveVars
