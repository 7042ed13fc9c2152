// Writing one workspace variable: its statements, or the line that assigns it from the
// KVD-file together with the reason it was not written as code.
#include "generator/SaveOneVariable.hpp"

#include "generator/AsciiUnits.hpp"
#include "generator/CharText.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/messages.hpp"
#include "host/services.hpp"
#include "host/vxarray.hpp"

namespace SaveVars {

namespace {

// The "At" form names the nested path that failed; the plain form is used for the variable itself.
std::string plainOrAt(const SaveVarsStream& gen, const std::string& name, const char* plain, const char* at) {
    if (gen.getFailedName() == name) return catalogueText(plain);
    return catalogueText(at, {gen.getFailedName()});
}

// A refusal comment must stay on its line: a line break or another control character in the
// text (a class author's error text, a field name read from a KVD-file) would otherwise end the
// comment and turn the rest of the text into code. A line or paragraph separator or a
// bidirectional control would make an editor show the line otherwise than it runs.
std::string onOneLine(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else if (c == 0xE2 && i + 2 < text.size() && (text[i + 1] & 0xC0) == 0x80 && (text[i + 2] & 0xC0) == 0x80) {
            const char32_t u = (char32_t(c & 0x0F) << 12) | (char32_t(text[i + 1] & 0x3F) << 6) |
                               char32_t(text[i + 2] & 0x3F);
            if (isMisleadingInText(static_cast<char16_t>(u))) {
                out += ' ';
                i += 2;
            } else {
                out += text[i];
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

VariableCode saveOneVariable(SaveVarsStream& gen, const vxArray* value, const std::string& name,
                             std::vector<std::string>& runTimePropertyNames, bool throughTemporary) {
    VariableCode result;
    result.name = name;
    result.value = value;
    gen.init();
    result.serial = gen.getVariableSerial();
    gen.setVarName(name);
    gen.setDirectVarName(name);
    gen.setInstantiationNeeded(true);
    const std::string temporary = std::string(kTempVarPrefix) + "{1}";
    if (throughTemporary) {
        gen.getNextTempVarIndex();
        gen.setVarName(temporary);
        gen.setTempVarEverUsed(true);
    }
    result.asCode = gen.writeTheVar(value);
    gen.noteVariableOutcome(result.asCode);
    if (gen.getHasSerializableRunTimeProperty()) runTimePropertyNames.push_back(name);

    KCodeBuffer& code = gen.getKCodeBuffer();
    if (result.asCode) {
        // A copy of exactly the size of the code (the buffer keeps its room for the next
        // variable): many small variables each hold only what they need.
        result.lines = code;
        code.clear();
        result.knownStatements = gen.getKnownStatementCount();
        result.knownNames = gen.getKnownCalledNames();
        if (throughTemporary) result.lines.push_back(name + " = " + temporary + ";");
        if (gen.getTempVarEverUsed()) result.lines.push_back("clear " + gen.getTempVarPrefix() + ";");
        return result;
    }
    code.clear();
    sendToKvdFile(result, getUnsupportedCaseViolationTxt(gen, value, name));
    return result;
}

void sendToKvdFile(VariableCode& code, const std::string& reason) {
    code.asCode = false;
    code.lines.clear();
    code.knownStatements = 0;
    code.knownNames.clear();
    code.lines.push_back(code.name + " = " + kKvdVarName + "." + code.name + "; % " + onOneLine(reason));
}

std::string valueDescription(const vxArray* value) {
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
    return text;
}

std::string getUnsupportedCaseViolationTxt(const SaveVarsStream& gen, const vxArray* value, const std::string& name) {
    std::string text = valueDescription(value);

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
    else if (code & kInvalidName)
        text += catalogueText("SaveVarsInvalidNameAt", {gen.getFailedName(), gen.getReasonText()});
    return text;
}

bool doesArrayContainUnicode(const vxArray* chars) {
    const vxSize n = vxGetNumberOfElements(chars);
    const char16_t* units = vxGetChars(chars);
    if (!units) return false;
    return hasNonAsciiUnit(units, n);
}

}  // namespace SaveVars
