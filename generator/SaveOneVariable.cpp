// Writing one workspace variable: its statements, or the line that assigns it from the
// KVD-file together with the reason it was not written as code.
#include "generator/SaveOneVariable.hpp"

#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/messages.hpp"
#include "host/vxarray.hpp"

namespace SaveVars {

namespace {

// The "At" form names the nested path that failed; the plain form is used for the variable itself.
std::string plainOrAt(const SaveVarsStream& gen, const std::string& name, const char* plain, const char* at) {
    if (gen.getFailedName() == name) return catalogueText(plain);
    return catalogueText(at, {gen.getFailedName()});
}

// A refusal comment must stay on its line: a line break or another control character in the
// text (a class author's error text, a field name made through the array interface) would
// otherwise end the comment and turn the rest of the text into code.
std::string onOneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

}  // namespace

bool saveOneVariable(SaveVarsStream& gen, ScriptOutput& out, const vxArray* value, const std::string& name) {
    LineBuffer& lines = out.lines;
    gen.init();
    gen.setVarName(name);
    gen.setDirectVarName(name);
    gen.setInstantiationNeeded(true);
    const bool asCode = gen.writeTheVar(value);
    if (gen.getHasSerializableRunTimeProperty()) out.runTimePropertyNames.push_back(name);

    KCodeBuffer& code = gen.getKCodeBuffer();
    if (asCode) {
        out.writtenNames.push_back(name);
        for (std::string& statement : code) lines.push_back(std::move(statement));
        code.clear();
        if (gen.getTempVarEverUsed()) lines.push_back("clear " + gen.getTempVarPrefix() + ";");
        writeLines(out.file, lines);
        return true;
    }
    code.clear();
    lines.clear();
    lines.push_back(name + " = " + kKvdVarName + "." + name + "; % " + onOneLine(getUnsupportedCaseViolationTxt(gen, value, name)));
    writeLines(out.file, lines);
    out.kvdNames.push_back(name);
    return false;
}

std::string getUnsupportedCaseViolationTxt(const SaveVarsStream& gen, const vxArray* value, const std::string& name) {
    std::string text = "<";
    const vxSize nd = vxGetNumberOfDimensions(value);
    const vxSize* dims = vxGetDimensions(value);
    for (vxSize k = 0; k < nd; ++k) {
        if (k) text += 'x';
        text += std::to_string(dims[k]);
    }
    text += ' ';
    text += vxGetClassName(value);
    text += "> ";

    const std::uint32_t code = gen.getReasonCode();
    if (code & (kUnsupportedClass | kConstructionFailed | kLoadSaveObjDefined | kNonPublicProperty))
        text += plainOrAt(gen, name, "SaveVarsUnsupportedClass", "SaveVarsUnsupportedClassAt");
    else if (code & kTooManyElements)
        text += plainOrAt(gen, name, "SaveVarsTooManyElems", "SaveVarsTooManyElemsAt");
    else if (code & kTooManyLevels)
        text += catalogueText("SaveVarsTooManyLevels", {gen.getFailedName()});
    else if (code & kCyclicReference)
        text += catalogueText("SaveVarsCyclicRef", {gen.getFailedName()});
    else if (code & kNoUsableText)
        text += catalogueText("SaveVarsMemoryAllocateError", {gen.getFailedName()});
    else if (code & kRedefinedProperty)
        text += catalogueText("SaveVarsRedefinedPropertyError", {gen.getFailedName()});
    else if (code & (kPropertyValueError | kCustomizationError | kErrorAsWarning))
        text += gen.getReasonText();
    else if (code & kEmptyValue)
        text += catalogueText("SaveVarsEmptyObject");
    return text;
}

bool doesArrayContainUnicode(const vxArray* chars) {
    const vxSize n = vxGetNumberOfElements(chars);
    const char16_t* units = vxGetChars(chars);
    if (!units) return false;
    for (vxSize k = 0; k < n; ++k)
        if (SaveVarsStream::checkUChar(units[k])) return true;
    return false;
}

}  // namespace SaveVars
