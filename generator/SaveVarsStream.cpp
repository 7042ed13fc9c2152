// The generator's state and the output helpers every writer uses.
#include "generator/SaveVarsStream.hpp"

#include "generator/SaveVarsBasics.hpp"

namespace SaveVars {

std::atomic<std::uint64_t> SaveVarsStream::currentTextWidth{SaveVarsTypeForVarStream::kDefaultTextWidth};

SaveVarsStream::SaveVarsStream() : tempVarPrefix_(kTempVarPrefix) { init(); }

void SaveVarsStream::init() {
    currentObjectClassName_.clear();
    varName_.clear();
    directVarName_.clear();
    currentObjectKind_ = -1;
    currentObjectClass_ = nullptr;
    currentContentsClass_ = nullptr;
    saveToK_ = true;
    objectLevel_ = 0;
    cellLevel_ = 0;
    structLevel_ = 0;
    tempVarCounter_ = 0;
    ++variableSerial_;
    tempVarDepth_ = 0;
    objectsWrittenAgain_ = 0;
    writingSharedReference_ = false;
    tempVarEverUsed_ = false;
    hasSerializableRunTimeProperty_ = false;
    reasonCode_ = 0;
    failedName_.clear();
    reasonText_.clear();
    refOnPath_.clear();
    kcodeBuffer_.clear();
    currentTextWidth.exchange(cutOffSizes_.maxTextWidth);
}

void SaveVarsStream::setCutOffSizes(const SaveVarsTypeForVarStream::CutoffSizeStruct& sizes) { cutOffSizes_ = sizes; }

void SaveVarsStream::setCutOffSizes() { cutOffSizes_ = SaveVarsTypeForVarStream::CutoffSizeStruct{}; }

void SaveVarsStream::setSaveToK_False(std::uint32_t code, const std::string& text) {
    if (!saveToK_) return;
    saveToK_ = false;
    reasonCode_ = code;
    failedName_ = directVarName_;
    reasonText_ = text;
}

void SaveVarsStream::flushStatement(StatementStream& stmt, KCodeBuffer& buffer, bool push) {
    if (push) buffer.push_back(stmt);
    stmt.clear();
}

void SaveVarsStream::writeIndent(StatementStream& stmt, std::size_t n) { stmt.append(n == 0 ? 2 : n + 1, ' '); }

void SaveVarsStream::appendWrapped(StatementStream& stmt, std::string_view element, std::string_view separator,
                                   bool last, std::size_t& lineStart, std::size_t indent) {
    stmt.append(element);
    if (!last) stmt.append(separator);
    if (stmt.size() - lineStart > textWidth()) {
        if (last) stmt.append(separator);
        stmt.append("...\n");
        lineStart = stmt.size();
        writeIndent(stmt, indent);
    }
}

std::size_t SaveVarsStream::breakIfPrefixLong(StatementStream& stmt, std::size_t column, std::size_t& lineStart,
                                              std::string_view lead) {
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
