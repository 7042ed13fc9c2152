// The generator's state and the output helpers every writer uses.
#include "generator/SaveVarsStream.hpp"

namespace SaveVars {

std::atomic<std::uint64_t> SaveVarsStream::currentTextWidth{70};

SaveVarsStream::SaveVarsStream()
    : tempVarPrefix_("saveVarsTmp"),
      refTable_(std::make_unique<std::vector<SaveVarsTypeForVarStream::RefTableEntryStruct>>()),
      refOnPath_(std::make_unique<std::vector<ObjectIdentity>>()),
      kcodeBuffer_(std::make_unique<KCodeBuffer>()) {
    cutOffSizes_.maxTextWidth = 70;
    init();
}

SaveVarsStream::~SaveVarsStream() = default;

SaveVarsStream::SaveVarsStream(const SaveVarsStream& other)
    : array_(other.array_),
      currentObjectKind_(other.currentObjectKind_),
      currentObjectClassName_(other.currentObjectClassName_),
      currentObjectClass_(other.currentObjectClass_),
      currentContentsClass_(other.currentContentsClass_),
      varName_(other.varName_),
      directVarName_(other.directVarName_),
      tempVarPrefix_(other.tempVarPrefix_),
      saveToK_(other.saveToK_),
      instantiationNeeded_(other.instantiationNeeded_),
      cutOffSizes_(other.cutOffSizes_),
      objectLevel_(other.objectLevel_),
      cellLevel_(other.cellLevel_),
      structLevel_(other.structLevel_),
      tempVarCounter_(other.tempVarCounter_),
      variableSerial_(other.variableSerial_),
      tempVarDepth_(other.tempVarDepth_),
      writingSharedReference_(other.writingSharedReference_),
      tempVarEverUsed_(other.tempVarEverUsed_),
      hasSerializableRunTimeProperty_(other.hasSerializableRunTimeProperty_),
      reasonCode_(other.reasonCode_),
      failedName_(other.failedName_),
      reasonText_(other.reasonText_),
      refTable_(std::make_unique<std::vector<SaveVarsTypeForVarStream::RefTableEntryStruct>>(*other.refTable_)),
      refOnPath_(std::make_unique<std::vector<ObjectIdentity>>(*other.refOnPath_)),
      kcodeBuffer_(std::make_unique<KCodeBuffer>(*other.kcodeBuffer_)) {}

SaveVarsStream& SaveVarsStream::operator=(const SaveVarsStream& other) {
    if (this != &other) {
        SaveVarsStream copy(other);
        array_ = copy.array_;
        currentObjectKind_ = copy.currentObjectKind_;
        currentObjectClassName_ = std::move(copy.currentObjectClassName_);
        currentObjectClass_ = copy.currentObjectClass_;
        currentContentsClass_ = copy.currentContentsClass_;
        varName_ = std::move(copy.varName_);
        directVarName_ = std::move(copy.directVarName_);
        tempVarPrefix_ = std::move(copy.tempVarPrefix_);
        saveToK_ = copy.saveToK_;
        instantiationNeeded_ = copy.instantiationNeeded_;
        cutOffSizes_ = copy.cutOffSizes_;
        objectLevel_ = copy.objectLevel_;
        cellLevel_ = copy.cellLevel_;
        structLevel_ = copy.structLevel_;
        tempVarCounter_ = copy.tempVarCounter_;
        variableSerial_ = copy.variableSerial_;
        tempVarDepth_ = copy.tempVarDepth_;
        writingSharedReference_ = copy.writingSharedReference_;
        tempVarEverUsed_ = copy.tempVarEverUsed_;
        hasSerializableRunTimeProperty_ = copy.hasSerializableRunTimeProperty_;
        reasonCode_ = copy.reasonCode_;
        failedName_ = std::move(copy.failedName_);
        reasonText_ = std::move(copy.reasonText_);
        refTable_ = std::move(copy.refTable_);
        refOnPath_ = std::move(copy.refOnPath_);
        kcodeBuffer_ = std::move(copy.kcodeBuffer_);
    }
    return *this;
}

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
    writingSharedReference_ = false;
    tempVarEverUsed_ = false;
    hasSerializableRunTimeProperty_ = false;
    reasonCode_ = 0;
    failedName_.clear();
    reasonText_.clear();
    refOnPath_->clear();
    kcodeBuffer_->clear();
    currentTextWidth.exchange(cutOffSizes_.maxTextWidth);
}

void SaveVarsStream::setCutOffSizes(const SaveVarsTypeForVarStream::CutoffSizeStruct& sizes) { cutOffSizes_ = sizes; }

void SaveVarsStream::setCutOffSizes() {
    SaveVarsTypeForVarStream::CutoffSizeStruct d;
    d.maxLogicalElems = 2000;
    d.maxCharElems = 1000;
    d.maxNumericElems = 1000;
    d.maxStructElems = 1000;
    d.maxCellElems = 1000;
    d.maxObjectElems = 1000;
    d.maxStructLevel = 20;
    d.maxCellLevel = 20;
    d.maxObjectLevel = 20;
    d.maxTextWidth = 70;
    d.sliceDim1 = 0;
    d.sliceDim2 = 0;
    cutOffSizes_ = d;
}

void SaveVarsStream::setSaveToK_False(std::uint32_t code, const std::string& text) {
    if (!saveToK_) return;
    saveToK_ = false;
    reasonCode_ = code;
    failedName_ = directVarName_;
    reasonText_ = text;
}

void SaveVarsStream::flushStatement(StatementStream& stmt, KCodeBuffer& buffer, bool push) {
    if (push) buffer.push_back(std::move(stmt));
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
