// The generator's state and the output helpers every writer uses.
#include "generator/SaveVarsStream.hpp"

#include "generator/SaveVarsBasics.hpp"

#include <cstring>

namespace SaveVars {

// Resets the generator between variables, records how each variable ends, and breaks long
// statements into continuation lines. A variable starts with init, which clears the statement
// buffer and takes a new serial. Writers then build text through the append helpers, which share
// lineStart, the offset where the current output line began, and hand it to flushStatement. The
// first refusal is kept until the next init. noteVariableOutcome matches places in the reference
// table by serial, so it has to run before init moves on to another variable.
SaveVarsStream::SaveVarsStream() : tempVarPrefix_(kTempVarPrefix) { init(); }

// The VarStream array in context_ also survives, because the context is cleared field by field
// rather than replaced.
void SaveVarsStream::init() {
    context_.currentObjectClassName.clear();
    context_.varName.clear();
    context_.directVarName.clear();
    context_.currentObjectKind = ObjectKind::None;
    context_.currentObjectClass = nullptr;
    context_.currentContentsClass = nullptr;
    saveToK_ = true;
    context_.objectLevel = 0;
    context_.cellLevel = 0;
    context_.structLevel = 0;
    tempVarCounter_ = 0;
    // The constructor's own init already takes serial 1, so a reset before the first variable
    // gives it 2.
    ++variableSerial_;
    tempVarDepth_ = 0;
    objectsWrittenAgain_ = 0;
    context_.writingSharedReference = false;
    tempVarEverUsed_ = false;
    hasSerializableRunTimeProperty_ = false;
    reasonCode_ = 0;
    failedName_.clear();
    reasonText_.clear();
    refOnPath_.clear();
    kcodeBuffer_.clear();
    knownStatements_ = 0;
    knownCalledNames_.clear();
    // Limits set after this point change the wrapping only from the next init on.
    context_.textWidth = cutOffSizes_.maxTextWidth;
}

void SaveVarsStream::setCutOffSizes(const SaveVarsTypeForVarStream::CutoffSizeStruct& sizes) { cutOffSizes_ = sizes; }

void SaveVarsStream::setCutOffSizes() { cutOffSizes_ = SaveVarsTypeForVarStream::CutoffSizeStruct{}; }

// The name path is copied now, since the writers move it on as they continue.
void SaveVarsStream::setSaveToK_False(std::uint32_t code, const std::string& text) {
    if (!saveToK_) return;
    saveToK_ = false;
    reasonCode_ = code;
    failedName_ = context_.directVarName;
    reasonText_ = text;
}

void SaveVarsStream::noteVariableOutcome(bool writtenAsCode) {
    for (auto& entry : refTable_) {
        // Places without an outcome yet start as false; the loop then marks each place carrying
        // the current serial, so earlier variables keep theirs.
        entry.inCode.resize(entry.varNames.size(), false);
        for (std::size_t k = 0; k < entry.variableSerials.size() && k < entry.inCode.size(); ++k)
            if (entry.variableSerials[k] == variableSerial_) entry.inCode[k] = writtenAsCode;
    }
}

void SaveVarsStream::flushStatement(StatementStream& stmt, KCodeBuffer& buffer, bool push) {
    if (push) buffer.push_back(stmt);
    stmt.clear();
}

void SaveVarsStream::writeIndent(StatementStream& stmt, std::size_t n) { stmt.append(n == 0 ? 2 : n + 1, ' '); }

void SaveVarsStream::appendWrapped(StatementStream& stmt, std::string_view element, std::string_view separator,
                                   bool last, std::size_t& lineStart, std::size_t indent) const {
    stmt.append(element);
    if (!last) stmt.append(separator);
    // The width is tested after appending, so a line may exceed it by its last element and
    // separator.
    if (stmt.size() - lineStart > textWidth()) {
        if (last) stmt.append(separator);
        stmt.append("...\n");
        // Taken before the indent, so the indent counts towards the new line's width.
        lineStart = stmt.size();
        writeIndent(stmt, indent);
    }
}

void SaveVarsStream::appendWrappedTexts(StatementStream& stmt, const char* slots, std::size_t slotSize,
                                        const std::uint8_t* lengths, std::size_t n, std::string_view separator,
                                        bool endsRow, std::size_t& lineStart, std::size_t indent) const {
    // The texts go in pieces, each into room made for its longest possible output: per
    // element the 32 bytes copied from its slot, the separator twice, "...\n" and the indent.
    constexpr std::size_t kPiece = 256;
    constexpr std::size_t kCopy = 32;
    const std::size_t width = textWidth();
    const std::size_t sepSize = separator.size();
    const std::size_t indentSize = indent == 0 ? 2 : indent + 1;
    // With a two-byte separator and indent 4 this is 32 + 4 + 4 + 5 = 45 bytes per element.
    const std::size_t room = kCopy + 2 * sepSize + 4 + indentSize;
    for (std::size_t done = 0; done < n;) {
        const std::size_t count = n - done < kPiece ? n - done : kPiece;
        const std::size_t at = stmt.size();
        stmt.resize(at + count * room);
        // Fetched again for each piece because resize may move the text; line stays valid as it is
        // an offset.
        char* const base = stmt.data();
        char* p = base + at;
        std::size_t line = lineStart;
        for (std::size_t k = done; k < done + count; ++k) {
            // Copies a fixed 32 bytes but advances by the real length, so the next write covers
            // the surplus; lengths must not exceed 32.
            std::memcpy(p, slots + k * slotSize, kCopy);
            p += lengths[k];
            const bool last = endsRow && k + 1 == n;
            if (!last) {
                std::memcpy(p, separator.data(), sepSize);
                p += sepSize;
            }
            if (static_cast<std::size_t>(p - base) - line > width) {
                if (last) {
                    std::memcpy(p, separator.data(), sepSize);
                    p += sepSize;
                }
                std::memcpy(p, "...\n", 4);
                p += 4;
                line = static_cast<std::size_t>(p - base);
                std::memset(p, ' ', indentSize);
                p += indentSize;
            }
        }
        lineStart = line;
        // Cuts off the unused room and any surplus slot bytes.
        stmt.resize(static_cast<std::size_t>(p - base));
        done += count;
    }
}

std::size_t SaveVarsStream::breakIfPrefixLong(StatementStream& stmt, std::size_t column, std::size_t& lineStart,
                                              std::string_view lead) const {
    // At width 80 a prefix of 41 columns breaks and one of 40 does not.
    if (column >= textWidth() / 2 + 1) {
        column = 2;
        stmt.append(lead);
        stmt.append("...\n");
        lineStart = stmt.size();
        stmt.append("  ");
    }
    return column;
}

}  // namespace SaveVars
