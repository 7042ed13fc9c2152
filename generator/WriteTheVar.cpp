// The type dispatch: decides for each value whether it can be written as code and which writer
// writes it. Each kind of value has one entry in a table: its element limit, its nesting level
// and the limit of that level, and its writer. The writers of plain data are the generator's
// own; those of cells, structs and objects are put in by objects/ when the library starts.
#include "generator/Interruption.hpp"
#include "generator/SaveOneVariable.hpp"
#include "generator/SaveVarsStream.hpp"

#include "host/services.hpp"
#include "host/vxarray.hpp"

#include <array>
#include <cassert>
#include <cstring>

namespace SaveVars {

namespace {

using Limits = SaveVarsTypeForVarStream::CutoffSizeStruct;

// Picks a writer by the value's class and reports a refusal, with its reason, through
// setSaveToK_False. Logical, numeric and char values go straight to a writer with the variable
// name and code buffer, while cells, structs and objects go to process methods once element count
// and nesting level are within their limits. Callers get the outcome from saveToK_, which is what
// each path returns.
bool isZeroByZero(const vxArray* a) {
    return vxGetNumberOfDimensions(a) == 2 && vxGetDimensions(a)[0] == 0 && vxGetDimensions(a)[1] == 0;
}

}  // namespace

// One kind of value: the limit of its elements, its nesting level with the limit of that level
// (none for plain data), whether a variable already refused skips it, and its writer.
struct SaveVarsStream::ValueKindEntry {
    std::uint64_t Limits::*maxElements;
    std::uint64_t WritingContext::*level;
    std::uint64_t Limits::*maxLevel;
    bool skippedWhenRefused;
    ValueWriter writer;
};

SaveVarsStream::ValueKindEntry& SaveVarsStream::valueKindEntry(ValueKind kind) {
    assert(kind != ValueKind::Count);
    // In the order of ValueKind.
    static std::array<ValueKindEntry, static_cast<std::size_t>(ValueKind::Count)> table{{
        {&Limits::maxLogicalElems, nullptr, nullptr, true, &SaveVarsStream::writeLogicalArray},
        {&Limits::maxNumericElems, nullptr, nullptr, true, &SaveVarsStream::writeNumericArray},
        {&Limits::maxCharElems, nullptr, nullptr, true, &SaveVarsStream::writeCharArray},
        {&Limits::maxCellElems, &WritingContext::cellLevel, &Limits::maxCellLevel, false, nullptr},
        {&Limits::maxStructElems, &WritingContext::structLevel, &Limits::maxStructLevel, false, nullptr},
        {&Limits::maxObjectElems, &WritingContext::objectLevel, &Limits::maxObjectLevel, false, nullptr},
        {&Limits::maxObjectElems, &WritingContext::objectLevel, &Limits::maxObjectLevel, false, nullptr},
    }};
    return table[static_cast<std::size_t>(kind)];
}

void SaveVarsStream::setValueWriter(ValueKind kind, ValueWriter writer) {
    assert(writer != nullptr);
    valueKindEntry(kind).writer = writer;
}

void SaveVarsStream::writeLogicalArray(const vxArray* value) {
    writeLogicalVariable(value, context_.varName, cutOffSizes_.sliceDim1, cutOffSizes_.sliceDim2, kcodeBuffer_);
}

void SaveVarsStream::writeNumericArray(const vxArray* value) {
    writeNumericVariable(value, context_.varName, cutOffSizes_.sliceDim1, cutOffSizes_.sliceDim2, kcodeBuffer_);
}

void SaveVarsStream::writeCharArray(const vxArray* value) {
    if (!writeCharVariable(value, context_.varName, cutOffSizes_.sliceDim1, cutOffSizes_.sliceDim2, kcodeBuffer_))
        setSaveToK_False(kNoUsableText);
}

bool SaveVarsStream::writeTheVar(const vxArray* value) {
    // Every value passes here, each element of a container too, and none takes long on its own
    // (an array has at most MaximumArraySize elements): Ctrl-C stops the call from here.
    stopIfInterrupted();
    if (!value) return saveToK_;
    const vxSize n = vxGetNumberOfElements(value);
    const vxClassID cls = vxGetClassID(value);

    // The kind of the value, or a refusal for what no writer writes.
    ValueKind kind;
    if (vxIsEmpty(value) && !isZeroByZero(value)) {
        setSaveToK_False(kEmptyValue);
        return saveToK_;
    }
    if (cls == vxLOGICAL_CLASS) {
        kind = ValueKind::Logical;
    } else if (vxIsNumeric(value)) {
        kind = ValueKind::Numeric;
    } else if (cls == vxCHAR_CLASS) {
        if (!saveToK_) return saveToK_;
        // The array scan is cheap and has no side effect, so it goes before the switch lookup.
        if (doesArrayContainUnicode(value) && svIsFeatureEnabled("WriteUnicodeToKVDFile")) {
            setSaveToK_False(kUnsupportedClass);
            return saveToK_;
        }
        kind = ValueKind::Char;
    } else if (isString(value)) {
        writeStringArray(value);
        return saveToK_;
    } else if (std::strcmp(vxGetClassName(value), "inline") == 0) {
        setSaveToK_False(kUnsupportedClass);
        return saveToK_;
    } else if (cls == vxCELL_CLASS) {
        kind = ValueKind::Cell;
    } else if (cls == vxSTRUCT_CLASS) {
        kind = ValueKind::Struct;
    } else if (cls == vxOBJECT_CLASS && n > 0 && !ojIsJavaArray(value)) {
        kind = ValueKind::ClassObject;
    } else if (cls == vxOPAQUE_CLASS && n > 0 && !ojIsJavaArray(value)) {
        kind = ValueKind::UddObject;
    } else {
        // Function handles, Java arrays, empty objects and the rest.
        setSaveToK_False(kUnsupportedClass);
        return saveToK_;
    }

    const ValueKindEntry& entry = valueKindEntry(kind);
    if (entry.skippedWhenRefused && !saveToK_) return saveToK_;
    if (n > cutOffSizes_.*entry.maxElements)
        setSaveToK_False(kTooManyElements);
    else if (entry.level && context_.*entry.level >= cutOffSizes_.*entry.maxLevel)
        setSaveToK_False(kTooManyLevels);
    else if (entry.writer)
        (this->*entry.writer)(value);
    else
        setSaveToK_False(kUnsupportedClass);  // the library was not started: no writer for the kind
    return saveToK_;
}

}  // namespace SaveVars
