// The options of a call: the settings defaults, the name/value options, and the validators the
// settings framework calls.
#include "driver/CmdLineArguments.hpp"

#include "generator/SaveVarsBasics.hpp"
#include "host/messages.hpp"
#include "host/settings.hpp"

#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>

namespace SaveVars {

// Turns stored settings and the name/value arguments of a call into the limits that script
// generation works with. readSettingsDefaults supplies a full set of values, parseOptions
// overwrites just those the call names and collects variable names, version and save mode in the
// state, and makeCutoffSizes spreads the result over the limits per kind of value. Values are kept
// converted: slice dimensions count from zero and the text width is 6 below the given one. The
// validators at the end apply the same ranges to a candidate setting. A value out of range raises
// an error; it is not clipped.
SaveVarsCmdLineArguments::SaveVarsCmdLineArguments(std::string arraySizeName, std::string nestingLevelName,
                                                   std::string textWidthName, std::string formatName)
    : maximumArraySize(std::move(arraySizeName)),
      maximumNestingLevel(std::move(nestingLevelName)),
      maximumTextWidth(std::move(textWidthName)),
      multiDimensionalFormat(std::move(formatName)) {}

SaveVarsCmdLineArguments::SaveVarsCmdLineArguments(const SaveVarsCmdLineArguments& other) = default;

SaveVarsCmdLineArguments::~SaveVarsCmdLineArguments() = default;

// parseOptions matches the typed text against these names and the error messages print them. The
// keys of the stored settings are spelled separately in readSettingsDefaults, so renaming an
// option here does not rename its setting.
KALVEXSaveVarsCmdLineArguments::KALVEXSaveVarsCmdLineArguments()
    : SaveVarsCmdLineArguments("MaximumArraySize", "MaximumNestingLevel", "MaximumTextWidth",
                               "MultiDimensionalFormat") {}

// Compares whole texts without regard to letter case: "rowvector" matches "RowVector", "Row" does
// not. The length test comes first, so the loop can index both texts with one counter.
bool optionTextMatches(const std::string& typed, const std::string& name) {
    if (typed.size() != name.size()) return false;
    // A default-constructed locale is a copy of the global C++ locale at this moment. The facet
    // below belongs to it, so loc must live as long as ct is used.
    const std::locale loc;
    const auto& ct = std::use_facet<std::ctype<char>>(loc);
    for (std::size_t i = 0; i < typed.size(); ++i)
        if (ct.toupper(typed[i]) != ct.toupper(name[i])) return false;
    return true;
}

namespace {

// Both ends of each range are allowed. The settings defaults, the options of a call and the
// validators share these constants, so the three accept the same numbers.
constexpr std::int64_t kArraySizeMin = 1, kArraySizeMax = 10000;
constexpr std::int64_t kNestingMin = 1, kNestingMax = 200;
constexpr std::int64_t kTextWidthMin = 32, kTextWidthMax = 256;
constexpr std::int64_t kSliceDimMin = 1, kSliceDimMax = 32;
// Taken off the given width before it is stored: 76 becomes 70, and the range 32 to 256 becomes 26
// to 250. It is unsigned, so the width must pass its range check before the subtraction, or a
// small width would wrap to a huge one.
constexpr std::uint64_t kTextWidthMargin = 6;

// NaN and the infinities fail the comparisons and 2.5 fails the trunc test, so a true result means
// that a cast to int32 is exact.
bool isInt32Valued(double v) {
    return v >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
           v <= static_cast<double>(std::numeric_limits<std::int32_t>::max()) && v == std::trunc(v);
}

// Sets no range: 1e300 passes. isfinite is needed because trunc leaves an infinity unchanged,
// which would then count as whole.
bool isWholeNumber(double v) { return std::isfinite(v) && v == std::trunc(v); }

// The checks of a limit and of the slice dimensions. `setting`, when not empty, names the stored
// setting the value came from; the error then says so.
void checkLimit(double v, const std::string& optionName, std::int64_t lo, std::int64_t hi, const std::string& setting = "") {
    // The integer test must stay: NaN is neither below lo nor above hi and would otherwise pass,
    // as would 32.5 for a text width.
    if (!isInt32Valued(v) || v < static_cast<double>(lo) || v > static_cast<double>(hi)) {
        std::vector<MessageArg> args{optionName, lo, hi};
        // The text about the setting is an optional fourth argument of the message; a value from
        // the call itself gives three.
        if (!setting.empty()) args.emplace_back(catalogueText("SaveVarsDetailFromSettings", {setting}));
        raiseError("SaveVarsValueOutOfRangeError", std::move(args));
    }
}

// Two different errors: [1.5 2] is reported as not integer, while [0 2], [3 3] and [2 1] are whole
// numbers that break the range or the order.
void checkSliceDimensions(double d1, double d2, const std::string& setting = "") {
    if (!isWholeNumber(d1) || !isWholeNumber(d2)) raiseError("SaveVarsArrayDimsNotInteger");
    if (!(d1 >= kSliceDimMin && d1 <= kSliceDimMax && d2 >= kSliceDimMin && d2 <= kSliceDimMax && d1 < d2)) {
        std::vector<MessageArg> args{kSliceDimMin, kSliceDimMax};
        if (!setting.empty()) args.emplace_back(catalogueText("SaveVarsDetailFromSettings", {setting}));
        raiseError("SaveVarsPrefsInvalid2DSliceDimensionNumber", std::move(args));
    }
}

// Element k of a numeric array as a double, whatever its class (the real part when complex).
double numericElement(const vxArray* a, vxSize k) {
    // k counts from zero in column order and must be below the number of elements. The callers in
    // this file check the element count first, which also keeps the sparse branch from dividing by
    // zero rows.
    const vxClassID cls = vxGetClassID(a);
    if (vxIsSparse(a)) {
        const vxSize m = vxGetM(a);
        // A sparse array stores just some of its elements, so k is split into row and column: with
        // 3 rows, k = 4 is row 1 of column 1, both from zero.
        const vxSize row = k % m, col = k / m;
        const vxIndex* ir = vxGetIr(a);
        const vxIndex* jc = vxGetJc(a);
        const auto* values = static_cast<const double*>(vxGetData(a));
        // Complex values lie as pairs of real and imaginary part, so a step of 2 lands on the real
        // parts.
        const vxSize stride = vxIsComplex(a) ? 2 : 1;
        // jc[col] up to, but not including, jc[col + 1] are the stored entries of this column; an
        // empty column has equal bounds and skips the loop.
        for (vxIndex p = jc[col]; p < jc[col + 1]; ++p)
            if (ir[p] == row) return values[p * stride];
        // An element without a stored entry is zero.
        return 0.0;
    }
    const auto* base = static_cast<const unsigned char*>(vxGetData(a));
    const std::size_t size = vxGetElementSize(a);
    const unsigned char* p = base + k * size;
    // The argument supplies nothing but the type to read. memcpy copies the bytes without asking
    // for alignment or breaking the aliasing rules.
    auto read = [p](auto tag) {
        decltype(tag) v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<double>(v);
    };
    switch (cls) {
        case vxDOUBLE_CLASS: return read(double{});
        case vxSINGLE_CLASS: return read(float{});
        case vxINT8_CLASS: return read(std::int8_t{});
        case vxUINT8_CLASS: return read(std::uint8_t{});
        case vxINT16_CLASS: return read(std::int16_t{});
        case vxUINT16_CLASS: return read(std::uint16_t{});
        case vxINT32_CLASS: return read(std::int32_t{});
        case vxUINT32_CLASS: return read(std::uint32_t{});
        // 64-bit integers beyond 2^53 may be rounded by the conversion to double. The limits
        // checked here are at most 10000, so rounding cannot bring such a value into range.
        case vxINT64_CLASS: return read(std::int64_t{});
        case vxUINT64_CLASS: return read(std::uint64_t{});
        // NaN for a class that is not numeric, so that the range checks refuse it.
        default: return std::numeric_limits<double>::quiet_NaN();
    }
}

// The first element of a candidate setting value; NaN when there is none, so that the range
// checks refuse it.
double firstElement(const vxArray* value) {
    if (!value || vxGetNumberOfElements(value) == 0) return std::numeric_limits<double>::quiet_NaN();
    // numericElement gives NaN for a full array of a class it does not list, so values that are
    // not numeric take the other way through vxGetScalar.
    if (vxIsNumeric(value)) return numericElement(value, 0);
    return vxGetScalar(value);
}

// "RegExp, KVDFileVersion, ..." for messages about a text that is not an option.
std::string optionList(const KALVEXSaveVarsCmdLineArguments& a) {
    std::string list;
    for (const std::string* name : {&a.regExp, &a.kvdFileVersion, &a.saveMode, &a.maximumArraySize,
                                    &a.maximumNestingLevel, &a.maximumTextWidth, &a.multiDimensionalFormat})
        list += (list.empty() ? "" : ", ") + *name;
    return list;
}

// A value inputToText refuses (not a character array, not a string scalar).
bool refusedAsText(const vxArray* value) { return !value || !(vxIsChar(value) || (isString(value) && vxIsScalar(value))); }

// The settings node the defaults are read from, as the user writes it.
constexpr const char* kSettingsNode = "kalvex.desktop.workspace.savevariablestoscript";

// One shared set of names, built on first use, for the functions that are handed no argument
// object: the settings defaults and the validators.
const KALVEXSaveVarsCmdLineArguments& optionNames() {
    static const KALVEXSaveVarsCmdLineArguments names;
    return names;
}

}  // namespace

// Opens numericElement, which is local to this file, to other files; its condition on k holds here
// too.
double numericElementValue(const vxArray* a, vxSize k) { return numericElement(a, k); }

// A null pointer is answered here and does not reach isNonMissingScalarText.
bool isText(const vxArray* a) { return a && isNonMissingScalarText(a); }

// Accepts a character array or a string scalar. A missing string gets its own error, and
// everything else, null included, ends at the last one. refusedAsText must refuse the same values
// as that last error, because parseOptions relies on it to give a better message first.
std::string inputToText(const vxArray* value) {
    if (value && vxIsChar(value)) return get_string(value);
    if (value && isString(value) && vxIsScalar(value)) {
        if (!isNonMissingScalarText(value)) vxErrorMsgId(Message("KALVEX:string", "MissingNotSupported"));
        return getString(value);
    }
    vxErrorMsgId(Message("KALVEX:string", "MustBeStringScalarOrCharacterVector"));
}

// Reads all stored values, checks them and converts them last. It knows nothing of the options of
// the call, so a stored value out of range raises an error here even if an option would replace
// it.
SaveVarsOptionValues readSettingsDefaults() {
    // A settings tree without the node is as unreadable as stored data that cannot be parsed.
    auto require = [](std::shared_ptr<SettingsNode> n, const char* path) {
        if (!n)
            vxErrorMsgId(Message("KALVEX:settings:config", "ErrorReadingSettingsData",
                                 {u"The settings have no node " + utf8_to_ustring(path) + u"."}));
        return n;
    };
    std::shared_ptr<SettingsNode> root = require(getSettingsRoot(), "root");
    std::shared_ptr<SettingsNode> kalvexNode;
    try {
        kalvexNode = root->getNode("kalvex");
    } catch (const SettingsReadException& e) {
        // The stored data could not be read: the second attempt gets the service's defaults
        // (or fails for good), and the user is told why.
        kalvexNode = root->getNode("kalvex");
        // Reached only when the second attempt succeeded; if it throws as well, its exception
        // leaves the function and no warning is given.
        vxWarningMsgId(Message("KALVEX:settings:config", "ErrorReadingSettingsData", {e.detailedMessage()}));
    }
    require(kalvexNode, "kalvex");
    std::shared_ptr<SettingsNode> node = require(kalvexNode->getNode("desktop.workspace.savevariablestoscript"),
                                                 "kalvex.desktop.workspace.savevariablestoscript");

    const double arraySize = node->getDouble("MaximumArraySize", "");
    const double nesting = node->getDouble("MaximumNestingLevel", "");
    const bool using2DSlice = node->getBool("Using2Dslice", "");
    const std::vector<double> dims = node->getDoubleList("ArrayDimensionsFor2Dslice", "");
    const double textWidth = node->getDouble("MaximumTextWidth", "");

    const auto& names = optionNames();
    // Gives the full name the error shows, such as
    // kalvex.desktop.workspace.savevariablestoscript.MaximumArraySize, so that the user can find
    // the stored value to change.
    const auto setting = [](const char* key) { return std::string(kSettingsNode) + "." + key; };
    // The checks must come before the casts below: converting a negative number or NaN to an
    // unsigned integer is undefined.
    checkLimit(arraySize, names.maximumArraySize, kArraySizeMin, kArraySizeMax, setting("MaximumArraySize"));
    checkLimit(nesting, names.maximumNestingLevel, kNestingMin, kNestingMax, setting("MaximumNestingLevel"));
    // A list of fewer than two numbers names no slice at all.
    if (dims.size() < 2)
        raiseError("SaveVarsPrefsInvalid2DSliceDimensionNumber",
                   {kSliceDimMin, kSliceDimMax, catalogueText("SaveVarsDetailFromSettings", {setting("ArrayDimensionsFor2Dslice")})});
    // Checked even when Using2Dslice is false, so bad stored dimensions are an error in the
    // row-vector format too. Numbers after the second are ignored.
    checkSliceDimensions(dims[0], dims[1], setting("ArrayDimensionsFor2Dslice"));
    checkLimit(textWidth, names.maximumTextWidth, kTextWidthMin, kTextWidthMax, setting("MaximumTextWidth"));

    SaveVarsOptionValues v;
    v.arraySizeLimit = static_cast<std::uint64_t>(arraySize);
    v.nestingLimit = static_cast<std::uint64_t>(nesting);
    v.format = using2DSlice ? MultiDimensionalFormat::Slices2D : MultiDimensionalFormat::RowVector;
    // Stored from zero: [1 2] becomes 0 and 1. The row-vector format must leave both at 0, which
    // makeCutoffSizes asserts.
    v.sliceDim1 = using2DSlice ? static_cast<std::uint64_t>(dims[0]) - 1 : 0;
    v.sliceDim2 = using2DSlice ? static_cast<std::uint64_t>(dims[1]) - 1 : 0;
    v.textWidth = static_cast<std::uint64_t>(textWidth) - kTextWidthMargin;
    return v;
}

std::int32_t readLimitValue(const vxArray* value, const std::string& optionName) {
    if (!value || vxGetClassID(value) != vxDOUBLE_CLASS || !vxIsScalar(value) || vxIsComplex(value))
        raiseError("SaveVarsMissingCutoffSizeNumber", {optionName});
    const double v = vxGetScalar(value);
    if (!isInt32Valued(v)) raiseError("SaveVarsMissingCutoffSizeNumber", {optionName});
    return static_cast<std::int32_t>(v);
}

// Stores the spelling held in args with a dash in front, not the typed one, so 'V7' and 'v7' give
// the same result. An unknown version raises an error that repeats both the value and the option
// name as the user typed them.
void readVersionOption(const std::string& valueText, const KALVEXSaveVarsCmdLineArguments& args,
                       SaveVarsOptionState& state, const std::string& typedOptionName) {
    for (const std::string* version : {&args.versionV4, &args.versionV6, &args.versionV7, &args.versionV73}) {
        if (optionTextMatches(valueText, *version)) {
            state.versionOption = "-" + *version;
            return;
        }
    }
    raiseError("SaveVarsArgUnknownValue", {valueText, typedOptionName});
}

// Sets one counter and leaves the others alone. parseOptions accepts SaveMode once, so a single
// parse sets at most one of them, and none when the option is not given.
void readSaveModeOption(const std::string& valueText, const KALVEXSaveVarsCmdLineArguments& args,
                        SaveModeCounters& modes, const std::string& typedOptionName) {
    if (optionTextMatches(valueText, args.modeCreate))
        modes.create = 1;
    else if (optionTextMatches(valueText, args.modeAppend))
        modes.append = 1;
    else if (optionTextMatches(valueText, args.modeUpdate))
        modes.update = 1;
    else
        raiseError("SaveVarsArgUnknownValue", {valueText, typedOptionName});
}

// Takes either the text of args.rowVector or two dimension numbers; any other text falls through
// to the error for a value that is not numeric. values is written only after the checks have
// passed.
void readFormatOption(const vxArray* value, SaveVarsOptionValues& values, const KALVEXSaveVarsCmdLineArguments& args) {
    if (isText(value) && optionTextMatches(inputToText(value), args.rowVector)) {
        values.format = MultiDimensionalFormat::RowVector;
        values.sliceDim1 = 0;
        values.sliceDim2 = 0;
        return;
    }
    if (!value || !vxIsNumeric(value))
        raiseError("SaveVarsPrefsMissing2DSliceDimensionNumber", {args.multiDimensionalFormat});
    // An empty 0x2 value has the right shape but holds no dimension numbers.
    if (vxGetNumberOfDimensions(value) != 2 || vxGetDimensions(value)[1] != 2 || vxGetNumberOfElements(value) < 2)
        raiseError("SaveVarsPrefsDimensionsMustbeTwoIntegers", {args.multiDimensionalFormat});
    // Unlike checkSliceDimensions, the test below gives a fraction such as [1.5 2] the same error
    // as a pair out of range or order.
    const double d1 = numericElement(value, 0);
    const double d2 = numericElement(value, 1);
    if (!(isWholeNumber(d1) && isWholeNumber(d2) && d1 < d2 && d1 >= kSliceDimMin && d1 <= kSliceDimMax &&
          d2 >= kSliceDimMin && d2 <= kSliceDimMax))
        raiseError("SaveVarsPrefsInvalid2DSliceDimensionNumber", {kSliceDimMin, kSliceDimMax});
    values.format = MultiDimensionalFormat::Slices2D;
    // From one-based to zero-based: [1 3] is stored as 0 and 2.
    values.sliceDim1 = static_cast<std::uint64_t>(d1) - 1;
    values.sliceDim2 = static_cast<std::uint64_t>(d2) - 1;
}

// An option takes two inputs and a variable name one. With inputs 'f', 'x', 'SaveMode', 'Update'
// and firstIndex 1, the loop takes 'x' at 1 and the pair at 2 and 3. values must already hold the
// defaults, since options that are not given leave it unchanged. An error can leave values and
// state partly updated.
void parseOptions(int firstIndex, int count, const vxArray* const* inputs, const KALVEXSaveVarsCmdLineArguments& args,
                  SaveVarsOptionValues& values, SaveVarsOptionState& state) {
    std::vector<std::string>& names = state.names;
    bool& namesGiven = state.namesGiven;
    bool seenRegExp = false, seenVersion = false, seenMode = false, seenArraySize = false, seenNesting = false,
         seenTextWidth = false, seenFormat = false, anyOption = false;

    // The checks every option shares: a value follows, and the option was not given before.
    auto requireValue = [&](int i, const std::string& name) {
        // Has to run before anything reads inputs[i + 1], which for the last input would lie past
        // the end.
        if (i + 1 >= count) raiseError("SaveVarsMissingArg", {name});
    };
    auto requireFirst = [&](bool& seen, const std::string& name) {
        if (seen) raiseError("SaveVarsPropertySpecifiedMoreThanOnce", {name});
        seen = true;
    };
    auto requireTextValue = [&](int i) {
        // The message counts arguments from one: with the option at index 2, its value at index 3
        // is argument 4.
        if (!isText(inputs[i + 1])) raiseError("SaveVarsArgDataTypeMismatch", {static_cast<std::int64_t>(i + 2)});
    };
    // MaximumArraySize, MaximumNestingLevel and MaximumTextWidth: an integer within its range.
    auto readLimitOption = [&](int i, bool& seen, const std::string& name, std::int64_t min, std::int64_t max) {
        requireValue(i, name);
        requireFirst(seen, name);
        const std::int32_t v = readLimitValue(inputs[i + 1], name);
        // The lower bounds are positive, so the cast to unsigned that follows keeps the value.
        checkLimit(v, name, min, max);
        return static_cast<std::uint64_t>(v);
    };

    // The text last taken as a variable name. A value right after it that is no text shows that it
    // was meant as an option: the error then says that it is not one and lists the options.
    int nameAt = -1;
    std::string nameText;

    for (int i = firstIndex; i < count; ++i) {
        // For 'f', 'MaxSize', 50 the text MaxSize is first taken as a variable name; the 50 after
        // it then raises the error that quotes MaxSize. The test nameAt >= 0 is needed because the
        // initial -1 would make index 0 look like the input after a name.
        if (i == nameAt + 1 && nameAt >= 0 && refusedAsText(inputs[i]))
            vxErrorMsgId(Message("KALVEX:string", "MustBeStringScalarOrCharacterVector", {nameText, optionList(args)}));
        const std::string text = inputToText(inputs[i]);
        // Option names are tried before variable names, in any letter case, so a variable called
        // regexp or savemode cannot be selected by plain text here.
        if (optionTextMatches(text, args.regExp)) {
            requireValue(i, args.regExp);
            requireFirst(seenRegExp, args.regExp);
            state.regExp = true;
            // The pattern joins the same list as a name given earlier, and state.regExp applies to
            // the list as a whole, so that name is then a pattern as well.
            names.push_back(inputToText(inputs[i + 1]));
        } else if (optionTextMatches(text, args.kvdFileVersion)) {
            requireValue(i, args.kvdFileVersion);
            requireTextValue(i);
            requireFirst(seenVersion, args.kvdFileVersion);
            readVersionOption(inputToText(inputs[i + 1]), args, state, text);
        } else if (optionTextMatches(text, args.saveMode)) {
            requireValue(i, args.saveMode);
            requireTextValue(i);
            requireFirst(seenMode, args.saveMode);
            readSaveModeOption(inputToText(inputs[i + 1]), args, state.modes, text);
        } else if (optionTextMatches(text, args.maximumArraySize)) {
            values.arraySizeLimit = readLimitOption(i, seenArraySize, args.maximumArraySize, kArraySizeMin, kArraySizeMax);
        } else if (optionTextMatches(text, args.maximumNestingLevel)) {
            values.nestingLimit = readLimitOption(i, seenNesting, args.maximumNestingLevel, kNestingMin, kNestingMax);
        } else if (optionTextMatches(text, args.maximumTextWidth)) {
            values.textWidth =
                readLimitOption(i, seenTextWidth, args.maximumTextWidth, kTextWidthMin, kTextWidthMax) - kTextWidthMargin;
        } else if (optionTextMatches(text, args.multiDimensionalFormat)) {
            requireValue(i, args.multiDimensionalFormat);
            requireFirst(seenFormat, args.multiDimensionalFormat);
            readFormatOption(inputs[i + 1], values, args);
        } else {
            // A variable name: only one, and only directly after the file name.
            if (namesGiven || anyOption) raiseError("SaveVarsInvalidSyntax", {text, optionList(args)});
            // Set even when the text equals args.emptyName and adds nothing to the list, so a
            // further name is still refused.
            namesGiven = true;
            nameAt = i;
            nameText = text;
            if (text != args.emptyName) names.push_back(text);
            // Skips the step over an option's value below, since a name has none, and leaves
            // anyOption false.
            continue;
        }
        anyOption = true;
        ++i;  // the option's value
    }
}

SaveVarsTypeForVarStream::CutoffSizeStruct makeCutoffSizes(const SaveVarsOptionValues& values) {
    // 2-D slices name two dimensions in order; the row-vector format names none.
    assert(values.format == MultiDimensionalFormat::Slices2D ? values.sliceDim1 < values.sliceDim2
                                                              : values.sliceDim1 == 0 && values.sliceDim2 == 0);
    // The bounds are those of the stored width, 26 to 250, not the 32 to 256 the user sees.
    assert(values.textWidth >= kTextWidthMin - kTextWidthMargin && values.textWidth <= kTextWidthMax - kTextWidthMargin);
    SaveVarsTypeForVarStream::CutoffSizeStruct c;
    c.maxLogicalElems = values.arraySizeLimit;
    // Character arrays may have twice as many elements: a limit of 1000 allows 2000 characters, as
    // the help page says.
    c.maxCharElems = 2 * values.arraySizeLimit;
    c.maxNumericElems = values.arraySizeLimit;
    c.maxStructElems = values.arraySizeLimit;
    c.maxCellElems = values.arraySizeLimit;
    c.maxObjectElems = values.arraySizeLimit;
    // Structs, cells and objects get the same nesting limit.
    c.maxStructLevel = values.nestingLimit;
    c.maxCellLevel = values.nestingLimit;
    c.maxObjectLevel = values.nestingLimit;
    c.maxTextWidth = values.textWidth;
    c.sliceDim1 = values.sliceDim1;
    c.sliceDim2 = values.sliceDim2;
    return c;
}

}  // namespace SaveVars

using SaveVars::raiseError;

// Returning accepts the candidate value and raising an error refuses it. Null or fewer than two
// elements is refused before any element is read; elements after the second are not looked at.
void validateArrayDimensions(const std::string&, const std::string&, const vxArray* value) {
    if (!value || vxGetNumberOfElements(value) < 2)
        raiseError("SaveVarsPrefsInvalid2DSliceDimensionNumber", {std::int64_t{1}, std::int64_t{32}});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A value that is not numeric becomes NaN and is reported as not integer.
    const double d1 = vxIsNumeric(value) ? SaveVars::numericElement(value, 0) : nan;
    const double d2 = vxIsNumeric(value) ? SaveVars::numericElement(value, 1) : nan;
    SaveVars::checkSliceDimensions(d1, d2);
}

// Judges the first element, of whatever numeric class, so int32(500) passes here although the
// option of a call must be a double. Null and empty values arrive as NaN and are refused. No
// setting name is passed, so the error does not speak of a stored setting.
void validateMaximumArraySizeValue(const std::string&, const std::string&, const vxArray* value) {
    SaveVars::checkLimit(SaveVars::firstElement(value), SaveVars::optionNames().maximumArraySize,
                         SaveVars::kArraySizeMin, SaveVars::kArraySizeMax);
}

// Accepts 1 and 200 and refuses 0 and 201.
void validateMaximumNestingLevel(const std::string&, const std::string&, const vxArray* value) {
    SaveVars::checkLimit(SaveVars::firstElement(value), SaveVars::optionNames().maximumNestingLevel,
                         SaveVars::kNestingMin, SaveVars::kNestingMax);
}

// Checks the width as the user gives it, 32 to 256; the margin is taken off later, when
// readSettingsDefaults reads the setting.
void validateMaximumTextWidth(const std::string&, const std::string&, const vxArray* value) {
    SaveVars::checkLimit(SaveVars::firstElement(value), SaveVars::optionNames().maximumTextWidth,
                         SaveVars::kTextWidthMin, SaveVars::kTextWidthMax);
}
