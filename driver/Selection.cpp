// Variable selection: the names or patterns of a call matched against the caller's workspace,
// and the script and KVD-file names derived from the file name.
#include "driver/Selection.hpp"

#include "objects/HostCall.hpp"
#include "generator/CodeNames.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "host/services.hpp"

#include <cassert>
#include <memory>

namespace SaveVars {

// Turns the name arguments of a call into the variables to write, and derives the script and
// KVD-file paths from the file name. Texts gathered from a cell join the list that is matched
// against the workspace, and each match then gets its own duplicate of the value, independent of
// later workspace changes. The selection has to exist before the file names are derived, because a
// script may not carry the name of a selected variable. Bad cell elements, failing patterns and
// refused names all end in a raised error.
void readNameCell(const vxArray* cell, int position, const KALVEXSaveVarsCmdLineArguments& args,
                  std::vector<std::string>& names) {
    const vxSize n = vxGetNumberOfElements(cell);
    for (vxSize k = 0; k < n; ++k) {
        const vxArray* element = vxGetCell(cell, k);
        if (!element || !isNonMissingScalarText(element))
            raiseError("SaveVarsInvalidCellArray", {static_cast<std::int64_t>(position + 1)});
        std::string name = vxIsChar(element) ? get_string(element) : getString(element);
        if (name != args.emptyName) names.push_back(std::move(name));
    }
}

ShallowVariableVector selectVariables(const std::u16string& expandedFileName, bool regExp,
                                      const std::vector<std::string>& names) {
    WorkspaceSource source(false);
    std::shared_ptr<const VariableVector> variables = source.getVariables();
    PatternMatcher matcher(regExp, names);
    try {
        return matcher.filterWithValidation(variables, expandedFileName);
    } catch (const SaveValidationException& e) {
        // The exception carries the index of the failing entry in names; an index outside the list
        // is reported with an empty pattern. The call below has to throw, since no selection is
        // returned after it.
        const std::size_t at = e.position();
        WorkspaceSource::throwKalvexErrorForPattern(at < names.size() ? names[at] : std::string(), regExp);
    }
}

std::vector<SelectedVariable> toSelectedVariables(const ShallowVariableVector& selection) {
    std::vector<SelectedVariable> out;
    if (!selection.variables) return out;
    out.reserve(selection.indexes.size());
    for (std::size_t index : selection.indexes) {
        const WorkspaceVariable& v = selection.variables->at(index);
        // A variable without a value stays in the list with a null value, so the result has one
        // entry per selected index, in the same order.
        std::shared_ptr<const vxArray> held(v.value ? vxDuplicateArray(v.value) : nullptr, vxArrayDeleter());
        // Copies of this entry share the duplicate through held, so value stays valid as long as
        // one of them lives.
        out.push_back(SelectedVariable{v.name, held.get(), false, held});
        // The value is the driver's own copy, never the workspace's.
        assert(!v.value || (out.back().value && out.back().value != v.value));
    }
    return out;
}

Outcome checkScriptName(std::u16string& scriptName, const std::u16string& expandedFileName,
                        const std::vector<SelectedVariable>& selected) {
    // Which rule the name breaks, for the error message.
    auto broken = [](const char* detail, std::vector<MessageArg> args) {
        return Outcome::failure(catalogueText(detail, std::move(args)));
    };
    vxArrayPtr input(create(expandedFileName));
    const vxArray* inputs[] = {input.get()};
    vxArray* outputs[3] = {nullptr, nullptr, nullptr};
    const Outcome parts = callHostFunction(3, outputs, 1, inputs, "fileparts");
    // The outputs get their owners before the outcome is looked at, so whatever the host function
    // returned is released on the failure path too.
    vxArrayPtr path(outputs[0]), name(outputs[1]), extension(outputs[2]);
    if (parts.failed()) return broken("SaveVarsDetailScriptNameUnreadable", {parts.errorText()});

    const std::u16string ext = get_ustring(extension.get());
    // The comparison is exact: no extension and ".k" pass, while ".K" or ".txt" is refused.
    if (!ext.empty() && ext != u".k") return broken("SaveVarsDetailScriptNameExtension", {ext});
    scriptName = get_ustring(name.get());
    if (!isValidName(ustring_to_utf8(scriptName))) return broken("SaveVarsDetailScriptNameNotAName", {scriptName});

    const std::string script = ustring_to_utf8(scriptName);
    for (const SelectedVariable& v : selected) {
        // Raised directly instead of returned, so deriveFileNames does not report a reserved name
        // as a script name collision.
        if (v.name == kTempVarPrefix || v.name == kKvdVarName)
            raiseError("SaveVarsNoSaveTempVariables", {std::string(kTempVarPrefix), std::string(kKvdVarName)});
        if (v.name == script) return broken("SaveVarsDetailScriptNameIsAVariable", {v.name});
    }
    return Outcome();
}

ScriptFileNames deriveFileNames(const std::u16string& expandedFileName, const std::vector<SelectedVariable>& selected) {
    ScriptFileNames names;
    const std::u16string ext = u".k";
    // The length is tested first because the subtraction is unsigned: for a one-character name, 1
    // - 2 would wrap to a huge position.
    const bool hasExt = expandedFileName.size() >= ext.size() &&
                        expandedFileName.compare(expandedFileName.size() - ext.size(), ext.size(), ext) == 0;
    // Both "run.k" and "run" give the base "run", and from it "run.k" and "run.kvd".
    names.basePath = hasExt ? expandedFileName.substr(0, expandedFileName.size() - ext.size()) : expandedFileName;
    const Outcome named = checkScriptName(names.scriptName, expandedFileName, selected);
    if (named.failed()) raiseError("SaveVarsVariableNameCollision", {names.basePath, named.errorText()});
    names.scriptPath = names.basePath + u".k";
    names.kvdPath = names.basePath + u".kvd";
    return names;
}

}  // namespace SaveVars
