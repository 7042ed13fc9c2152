// Comments a class author writes into an object's code, and errors a class author reports as
// warnings (which send the variable to the KVD-file).
#include "generator/SaveVarsStream.hpp"

#include "generator/SaveVarsBasics.hpp"
#include "host/messages.hpp"

namespace SaveVars {

namespace {

// Every byte outside 32 to 126 (control characters, tabs, line breaks, each byte of a
// non-ASCII character) becomes a space, so the text stays on one comment line.
std::string cleanedText(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b > 126) c = ' ';
    }
    return out;
}

}  // namespace

void SaveVarsStream::writeComment(const std::string& text) { kcodeBuffer_.push_back("% " + cleanedText(text)); }

void SaveVarsStream::writeErrorAsWarning(const std::string& text) {
    setSaveToK_False(kErrorAsWarning, cleanedText(text));
    issueWarning("SaveVarsStreamClassErrorAsWarning", {text});
}

}  // namespace SaveVars
