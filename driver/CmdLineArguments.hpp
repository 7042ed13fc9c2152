// The option names and values of one call of saveVariablesToScript: defaults from the settings
// tree, the name/value options that override them, and the exported validators of the settings.
#pragma once

#include "generator/CutoffSizeStruct.hpp"
#include "host/vxarray.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace SaveVars {

// The option-name and option-value texts a call compares its inputs with.
class SaveVarsCmdLineArguments {
public:
    SaveVarsCmdLineArguments(std::string arraySizeName, std::string nestingLevelName, std::string textWidthName,
                             std::string formatName);
    SaveVarsCmdLineArguments(const SaveVarsCmdLineArguments& other);
    SaveVarsCmdLineArguments& operator=(const SaveVarsCmdLineArguments&) = default;
    virtual ~SaveVarsCmdLineArguments();

    std::string regExp{"RegExp"};
    std::string kvdFileVersion{"KVDFileVersion"};
    std::string versionV4{"v4"};
    std::string versionV6{"v6"};
    std::string versionV7{"v7"};
    std::string versionV73{"v7.3"};
    std::string saveMode{"SaveMode"};
    std::string modeCreate{"Create"};
    std::string modeAppend{"Append"};
    std::string modeUpdate{"Update"};
    std::string maximumArraySize;
    std::string maximumNestingLevel;
    std::string maximumTextWidth;
    std::string multiDimensionalFormat;
    std::string rowVector{"RowVector"};
    std::string emptyName{};
};

class KALVEXSaveVarsCmdLineArguments : public SaveVarsCmdLineArguments {
public:
    KALVEXSaveVarsCmdLineArguments();
};

// How arrays of more than two dimensions are written (MultiDimensionalFormat).
enum class MultiDimensionalFormat {
    RowVector,  // as reshaped row vectors
    Slices2D,   // as 2-D slices along sliceDim1 and sliceDim2
};

struct SaveVarsOptionValues {
    std::uint64_t arraySizeLimit = 0;  // MaximumArraySize, 1 to 10000
    std::uint64_t nestingLimit = 0;    // MaximumNestingLevel, 1 to 200
    MultiDimensionalFormat format = MultiDimensionalFormat::RowVector;
    std::uint64_t sliceDim1 = 0;  // zero-based; 0 for RowVector
    std::uint64_t sliceDim2 = 0;  // zero-based, greater than sliceDim1; 0 for RowVector
    std::uint64_t textWidth = 0;          // MaximumTextWidth - 6
};

// The save modes a call counts, in the order Create, Update, Append.
struct SaveModeCounters {
    std::uint32_t create = 0;
    std::uint32_t update = 0;
    std::uint32_t append = 0;
};

// What the option parser sets besides the option values.
struct SaveVarsOptionState {
    SaveModeCounters modes;
    std::string versionOption;  // "" or "-v4", "-v6", "-v7", "-v7.3"
    bool regExp = false;
    std::vector<std::string> names;  // variable names or patterns, UTF-8
    bool namesGiven = false;         // a name list (or a single name) was given
};

// True when the two texts have the same length and are equal after upper-casing each character.
bool optionTextMatches(const std::string& typed, const std::string& name);

// The defaults of the settings node kalvex.desktop.workspace.savevariablestoscript. Raises the
// validators' errors for invalid stored values.
SaveVarsOptionValues readSettingsDefaults();

// Reads inputs[firstIndex..count-1] as options (and at most one variable name) into the values
// and the state.
void parseOptions(int firstIndex, int count, const vxArray* const* inputs, const KALVEXSaveVarsCmdLineArguments& args,
                  SaveVarsOptionValues& values, SaveVarsOptionState& state);

std::int32_t readLimitValue(const vxArray* value, const std::string& optionName);
void readVersionOption(const std::string& valueText, const KALVEXSaveVarsCmdLineArguments& args,
                       SaveVarsOptionState& state, const std::string& typedOptionName);
void readSaveModeOption(const std::string& valueText, const KALVEXSaveVarsCmdLineArguments& args,
                        SaveModeCounters& modes, const std::string& typedOptionName);
void readFormatOption(const vxArray* value, SaveVarsOptionValues& values, const KALVEXSaveVarsCmdLineArguments& args);

// The generator's limits for the option values.
SaveVarsTypeForVarStream::CutoffSizeStruct makeCutoffSizes(const SaveVarsOptionValues& values);

// Element k (linear, 0-based) of a numeric array as a double, whatever its class (the real
// part of a complex array).
double numericElementValue(const vxArray* a, vxSize k);

// True for a char row vector or a string scalar that is not missing.
bool isText(const vxArray* a);

// Text of a char array (its characters in storage order) or of a string scalar; raises
// KALVEX:string:MissingNotSupported or KALVEX:string:MustBeStringScalarOrCharacterVector.
std::string inputToText(const vxArray* value);

}  // namespace SaveVars

// Validators the settings framework calls before it stores a value: only the third parameter,
// the candidate value, is read.
void validateArrayDimensions(const std::string& node, const std::string& key, const vxArray* value);
void validateMaximumArraySizeValue(const std::string& node, const std::string& key, const vxArray* value);
void validateMaximumNestingLevel(const std::string& node, const std::string& key, const vxArray* value);
void validateMaximumTextWidth(const std::string& node, const std::string& key, const vxArray* value);
