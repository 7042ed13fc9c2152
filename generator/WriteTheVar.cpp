// The type dispatch: decides for each value whether it can be written as code and which writer
// writes it.
#include "generator/Interruption.hpp"
#include "generator/SaveOneVariable.hpp"
#include "generator/SaveVarsStream.hpp"

#include "host/services.hpp"
#include "host/vxarray.hpp"

#include <cstring>

namespace SaveVars {

namespace {

bool isZeroByZero(const vxArray* a) {
    return vxGetNumberOfDimensions(a) == 2 && vxGetDimensions(a)[0] == 0 && vxGetDimensions(a)[1] == 0;
}

}  // namespace

bool SaveVarsStream::writeTheVar(const vxArray* value) {
    // Every value passes here, each element of a container too, and none takes long on its own
    // (an array has at most MaximumArraySize elements): Ctrl-C stops the call from here.
    stopIfInterrupted();
    if (!value) return saveToK_;
    const vxSize n = vxGetNumberOfElements(value);
    const vxClassID cls = vxGetClassID(value);

    if (vxIsEmpty(value) && !isZeroByZero(value)) {
        setSaveToK_False(kEmptyValue);
        return saveToK_;
    }
    if (cls == vxLOGICAL_CLASS) {
        if (!saveToK_) return saveToK_;
        if (n > cutOffSizes_.maxLogicalElems)
            setSaveToK_False(kTooManyElements);
        else
            writeLogicalVariable(value, varName_, cutOffSizes_.sliceDim1, cutOffSizes_.sliceDim2, kcodeBuffer_);
    } else if (vxIsNumeric(value)) {
        if (!saveToK_) return saveToK_;
        if (n > cutOffSizes_.maxNumericElems)
            setSaveToK_False(kTooManyElements);
        else
            writeNumericVariable(value, varName_, cutOffSizes_.sliceDim1, cutOffSizes_.sliceDim2, kcodeBuffer_);
    } else if (cls == vxCHAR_CLASS) {
        if (!saveToK_) return saveToK_;
        // The array scan is cheap and has no side effect, so it goes before the switch lookup.
        if (doesArrayContainUnicode(value) && svIsFeatureEnabled("WriteUnicodeToKVDFile"))
            setSaveToK_False(kUnsupportedClass);
        else if (n > cutOffSizes_.maxCharElems)
            setSaveToK_False(kTooManyElements);
        else if (!writeCharVariable(value, varName_, cutOffSizes_.sliceDim1, cutOffSizes_.sliceDim2, kcodeBuffer_))
            setSaveToK_False(kNoUsableText);
    } else if (isString(value)) {
        writeStringArray(value);
    } else if (std::strcmp(vxGetClassName(value), "inline") == 0) {
        setSaveToK_False(kUnsupportedClass);
    } else if (cls == vxFUNCTION_CLASS) {
        setSaveToK_False(kUnsupportedClass);
    } else if (cls == vxCELL_CLASS) {
        if (n > cutOffSizes_.maxCellElems)
            setSaveToK_False(kTooManyElements);
        else if (cellLevel_ < cutOffSizes_.maxCellLevel)
            processCells(value);
        else
            setSaveToK_False(kTooManyLevels);
    } else if (cls == vxSTRUCT_CLASS) {
        if (n > cutOffSizes_.maxStructElems)
            setSaveToK_False(kTooManyElements);
        else if (structLevel_ < cutOffSizes_.maxStructLevel)
            processStructs(value);
        else
            setSaveToK_False(kTooManyLevels);
    } else if (ojIsJavaArray(value)) {
        setSaveToK_False(kUnsupportedClass);
    } else if (cls == vxOBJECT_CLASS) {
        if (n == 0)
            setSaveToK_False(kUnsupportedClass);
        else if (n > cutOffSizes_.maxObjectElems)
            setSaveToK_False(kTooManyElements);
        else if (objectLevel_ >= cutOffSizes_.maxObjectLevel)
            setSaveToK_False(kTooManyLevels);
        else
            processKCOSObjectArray(value);
    } else if (cls == vxOPAQUE_CLASS && n > 0) {
        if (n > cutOffSizes_.maxObjectElems)
            setSaveToK_False(kTooManyElements);
        else if (objectLevel_ >= cutOffSizes_.maxObjectLevel)
            setSaveToK_False(kTooManyLevels);
        else
            processUDDObjectArray(value);
    } else {
        setSaveToK_False(kUnsupportedClass);
    }
    return saveToK_;
}

}  // namespace SaveVars
