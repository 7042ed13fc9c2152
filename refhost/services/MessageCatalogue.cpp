// The English texts of every message the library and the reference host give.
#include "refhost/services/MessageCatalogue.hpp"

#include <algorithm>
#include <unordered_map>

namespace kalvex {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// The one table behind both public functions. A function-local static is built on the first call,
// so code that runs during static initialisation in another source file can already ask for a
// message, which a namespace-scope table would not guarantee. The language lets one thread build
// it while others wait. After that it is const, so its elements never move or change, and
// references and pointers into it stay valid until the program's static objects are destroyed.
const std::vector<Entry>& entries() {
    // Each entry pairs a full identifier with its raw text. Both must be string literals: the
    // table stores views that own nothing, and catalogueText passes the text on as a plain C
    // string, which needs the terminating null that a literal has. Adjacent literals are joined
    // without a space, so a text split over two lines needs its space at the end of the first
    // piece. The numbers in braces are a contract with the code that raises the message:
    // CannotDelete reads {1} as the file and {2} as the reason, the order in which deleteOne lists
    // them, so renumbering a text means changing its callers too.
    static const std::vector<Entry> table = {
        // ---- saveVariablesToScript: call and arguments ----
        {"KALVEX:savevars:SaveVarsTooManyOutputArg",
         "Too many output arguments: saveVariablesToScript returns at most two outputs."},
        {"KALVEX:savevars:SaveVarsTooFewInputArg",
         "Not enough input arguments: saveVariablesToScript needs at least a file name."},
        {"KALVEX:savevars:SaveVarsFirstArgumentMustBeFileName",
         "The first argument must be a file name given as a character vector or a string scalar."},
        {"KALVEX:savevars:SaveVarsErrorInClearCommand",
         "Could not clear the cached copy of the script: {1}"},
        {"KALVEX:savevars:SaveVarsErrorInFschangeCommand",
         "Could not notify the host that the script file changed: {1}"},
        {"KALVEX:savevars:SaveVarsArgumentMustBeCellArrayOrString",
         "The second argument must be a cell array of variable names, a variable name or an option name."},
        {"KALVEX:savevars:SaveVarsArgDataTypeMismatch",
         "Argument {1} must be a character vector or a string scalar."},
        {"KALVEX:savevars:SaveVarsInvalidSyntax",
         "Invalid syntax: [['{1}' is not a known option (the options are {2}), and as a variable name it "
         "would have to follow the file name directly||a single variable name may only follow the file name "
         "directly]]; use a cell array of names or the RegExp option to select several variables."},
        {"KALVEX:savevars:SaveVarsMissingArg", "The option '{1}' must be followed by a value."},
        {"KALVEX:savevars:SaveVarsPropertySpecifiedMoreThanOnce", "The option '{1}' is given more than once."},
        {"KALVEX:savevars:SaveVarsArgUnknownValue", "'{1}' is not a valid value for the option '{2}'."},
        {"KALVEX:savevars:SaveVarsMissingCutoffSizeNumber",
         "The value of the option '{1}' must be a real, integer-valued double scalar."},
        {"KALVEX:savevars:SaveVarsValueOutOfRangeError",
         "The value of '{1}' must be an integer from {2} to {3}[[ ({4})]]."},
        {"KALVEX:savevars:SaveVarsPrefsMissing2DSliceDimensionNumber",
         "The value of '{1}' must be 'RowVector' or a numeric vector [d1 d2] of two dimension numbers."},
        {"KALVEX:savevars:SaveVarsPrefsDimensionsMustbeTwoIntegers",
         "The value of '{1}' must be a vector [d1 d2] of exactly two dimension numbers."},
        {"KALVEX:savevars:SaveVarsPrefsInvalid2DSliceDimensionNumber",
         "The 2-D slice dimensions must be two integers d1 < d2, each from {1} to {2}[[ ({3})]]."},
        {"KALVEX:savevars:SaveVarsArrayDimsNotInteger",
         "The 2-D slice dimensions in the setting ArrayDimensionsFor2Dslice must be integers."},
        // ---- selection and file names ----
        {"KALVEX:savevars:SaveVarsInvalidCellArray",
         "Argument {1} must be a cell array whose elements are all variable names (character vectors "
         "or string scalars)."},
        {"KALVEX:savevars:SaveVarsNOMatchingVariables", "No variables to save: the selection matches no variable."},
        {"KALVEX:savevars:SaveVarsNoSaveTempVariables",
         "The variables '{1}' and '{2}' are reserved for the generated script and cannot be saved."},
        {"KALVEX:savevars:SaveVarsVariableNameCollision",
         "Cannot use '{1}' as the script name: [[{2}||the file must have the extension .k or none, its name "
         "must be a valid variable name, and no saved variable may have the script's name]]."},
        // ---- script files ----
        {"KALVEX:savevars:SaveVarsTempDir", "Cannot determine the temporary folder for the new version of the script."},
        {"KALVEX:savevars:SaveVarsKFileOpenW", "Cannot open the script file '{1}'[[: {2}]]."},
        {"KALVEX:savevars:SaveVarsTempFileOpen", "Cannot open the temporary file '{1}' for writing."},
        {"KALVEX:savevars:SaveVarsKFileRename", "Cannot replace the script file '{1}' with its new version[[: {2}]]."},
        {"KALVEX:savevars:SaveVarsNestedSave",
         "The script '{1}' is being saved by this call already: a save of it from inside that save (a class's "
         "method, for example) is refused."},
        {"KALVEX:savevars:SaveVarsWaitingForLock",
         "Waiting for the lock '{1}': another save of the same script is running."},
        {"KALVEX:savevars:SaveVarsLockWaitStopped", "Stopped waiting for the lock '{1}' of the script; nothing was saved."},
        {"KALVEX:savevars:SaveVarsLockTimeout",
         "Gave up waiting for the lock '{1}' after {2} seconds: another save of the same script still holds it. "
         "Nothing was saved."},
        {"KALVEX:savevars:SaveVarsJournalIgnored",
         "The file '{1}' stands where the commit journal of the script belongs but is not followed ({2}); it is "
         "left as it is."},
        {"KALVEX:savevars:SaveVarsSaveInterrupted",
         "This script was being replaced when its save stopped; the next saveVariablesToScript call on it "
         "restores it."},
        {"KALVEX:savevars:SaveVarsKFileWriteError", "An error occurred while writing the script file[[ '{1}': {2}]]."},
        {"KALVEX:savevars:SaveVarsKFileReadError", "An error occurred while reading the existing script file."},
        {"KALVEX:savevars:SaveVarsNoVariables", "Nothing in the script '{1}' can be updated[[: {2}]]. Nothing was changed."},
        {"KALVEX:savevars:SaveVarsNoVariablesUpdated",
         "No variable of the script '{1}' was updated: the script assigns none of the selected variables in code "
         "that Update can replace."},
        {"KALVEX:savevars:SaveVarsVariablesNotUpdated",
         "Update cannot replace the code of these selected variables in the script '{1}', so their lines are kept "
         "as they were and the script still gives them their old values: {2}."},
        {"KALVEX:savevars:SaveVarsVariablesWrittenAtEnd",
         "The script '{1}' assigns these selected variables in code that cannot be replaced: their old lines are "
         "kept as they were, and their new code is added at the end, where it runs last: {2}."},
        {"KALVEX:savevars:SaveVarsAppendUnreachable",
         "Cannot append to the script '{1}': {2} Nothing was changed."},
        {"KALVEX:savevars:SaveVarsKVDFileMissing",
         "The script '{1}' still takes variables from its KVD-file '{2}', which does not exist (was the "
         "script renamed?). Nothing was changed."},
        // ---- KVD-file and run reports ----
        {"KALVEX:savevars:SaveVarsKVDFileSaveFailed", "Could not save variables to the KVD-file: {1}"},
        {"KALVEX:savevars:SaveVarsDirCommandFailed", "Could not look for the KVD-file '{1}'."},
        {"KALVEX:savevars:SaveVarsKVDFileCreation",
         "Some variables cannot be written as code; they are saved to the KVD-file '{1}', which the script loads."},
        {"KALVEX:savevars:SaveVarsKVDFileCleanup",
         "Deleted the KVD-file '{1}' of an earlier run: every variable is now written as code."},
        {"KALVEX:savevars:SaveVarsKVDFileDeletion", "Deleted the KVD-file '{1}': the script no longer needs it."},
        {"KALVEX:savevars:SaveVarsKVDFileDeletionFail",
         "The KVD-file '{1}' is no longer needed but could not be deleted."},
        {"KALVEX:savevars:SaveVarsSharedReferences",
         "Handle objects reached through more than one variable become separate objects when the script "
         "runs:\n{1}"},
        {"KALVEX:savevars:SaveVarsRunTimeProperties",
         "The run-time properties of the objects in these variables are not written to the script: {1}"},
        // ---- reasons why a variable goes to the KVD-file ----
        {"KALVEX:savevars:SaveVarsUnsupportedClass", "The value is of a class that cannot be written as code."},
        {"KALVEX:savevars:SaveVarsUnsupportedClassAt",
         "The value at '{1}' is of a class that cannot be written as code."},
        {"KALVEX:savevars:SaveVarsTooManyElems", "The value has more elements than the maximum array size."},
        {"KALVEX:savevars:SaveVarsTooManyElemsAt",
         "The value at '{1}' has more elements than the maximum array size."},
        {"KALVEX:savevars:SaveVarsTooManyLevels", "The value at '{1}' is nested deeper than the maximum nesting level."},
        {"KALVEX:savevars:SaveVarsCyclicRef", "The value at '{1}' contains a cyclic reference to itself."},
        {"KALVEX:savevars:SaveVarsMemoryAllocateError", "Out of memory while writing the value at '{1}'."},
        {"KALVEX:savevars:SaveVarsRedefinedPropertyError",
         "The object at '{1}' declares a property in more than one class level."},
        {"KALVEX:savevars:SaveVarsEmptyObject", "An empty value whose size is not 0x0 cannot be written as code."},
        {"KALVEX:savevars:SaveVarsFunctionHidden",
         "Its code calls '{1}', which a variable of that name hides where the code would run."},
        {"KALVEX:savevars:SaveVarsInvalidNameAt",
         "The value at '{1}' has the name '{2}', which is not a valid name."},
        // ---- class customisation ----
        {"KALVEX:savevars:SaveVarsDefinedMutuallyExclusiveMethodsError",
         "The class '{3}' defines both '{1}' and '{2}'; it may define only one of them."},
        {"KALVEX:savevars:SaveVarsCustomizationAPISealedAttribError",
         "The method '{1}' of the class '{2}' must not be Sealed; it is not used."},
        {"KALVEX:savevars:SaveVarsCustomizationAPIMissingStaticAttribError",
         "The method '{1}' of the class '{2}' must be Static; it is not used."},
        {"KALVEX:savevars:SaveVarsUnsupportedClassInheritanceError",
         "The method '{1}' of the class '{2}' cannot be used: the class is reached through more than one "
         "inheritance path."},
        {"KALVEX:savevars:SaveVarsGetConstructorArgsError",
         "The method '{1}' of the class '{2}' must return a cell vector of constructor arguments."},
        {"KALVEX:savevars:SaveVarsGetConstructionStringError",
         "The method '{1}' of the class '{2}' must return the construction code as a character vector."},
        {"KALVEX:savevars:SaveVarsClassCustomizationAPICallError", "Error in '{1}' while writing '{2}': {3}"},
        {"KALVEX:savevars:SaveVarsStreamClassConstructorRestricted",
         "Objects of the class '{1}' can only be made by saveVariablesToScript."},
        {"KALVEX:savevars:SaveVarsMethodNameError", "'{1}' is not a method of the class '{2}' (writing '{3}')."},
        {"KALVEX:savevars:SaveVarsMethodMembershipError",
         "The method '{1}' of the class '{2}' is not public (writing '{3}')."},
        {"KALVEX:savevars:SaveVarsOverridedMethodError",
         "The method '{1}' is overridden by a subclass of '{2}'; no call is written for '{3}'."},
        {"KALVEX:savevars:SaveVarsPropertyNameError", "'{1}' is not a property of the class '{2}' (writing '{3}')."},
        {"KALVEX:savevars:SaveVarsPropertyMembershipError",
         "The property '{1}' of the class '{2}' is not public (writing '{3}')."},
        {"KALVEX:savevars:SaveVarsStreamPropValueGetError", "Cannot read the property '{1}' of '{2}': {3}"},
        {"KALVEX:savevars:SaveVarsStreamClassErrorAsWarning", "{1}"},
        {"KALVEX:savevars:SaveVarsStreamNotConnected",
         "The VarStream method '{1}' can only be called on the stream a running saveVariablesToScript passes to a "
         "class's method; this stream belongs to no running save."},
        {"KALVEX:savevars:SaveVarsStreamWrongInputs", "Wrong inputs to the VarStream method '{1}'."},
        {"KALVEX:savevars:SaveVarsStreamForeignTempVar",
         "A TempVar passed while writing '{1}' was not made by this stream for this variable."},
        // ---- details the library adds to the messages above ----
        {"KALVEX:savevars:SaveVarsDetailScriptNameExtension",
         "its extension '{1}' is not .k (a script file ends in .k or has no extension)"},
        {"KALVEX:savevars:SaveVarsDetailScriptNameNotAName",
         "'{1}' is not a valid variable name (a letter, then letters, digits or underscores), so the script "
         "could not be run by its name"},
        {"KALVEX:savevars:SaveVarsDetailScriptNameIsAVariable",
         "the variable '{1}' is saved too, and once the script has made it, the name '{1}' means the variable, "
         "not the script; choose another file name"},
        {"KALVEX:savevars:SaveVarsDetailScriptNameUnreadable", "the file name cannot be split into its parts: {1}"},
        {"KALVEX:savevars:SaveVarsDetailNotAFile", "it is a folder or another thing that is not a regular file"},
        {"KALVEX:savevars:SaveVarsDetailScriptTooLarge",
         "it is larger than {1} MiB, the largest script that Update and Append read"},
        {"KALVEX:savevars:SaveVarsDetailAssignsNoVariables", "it assigns no variables"},
        {"KALVEX:savevars:SaveVarsDetailNoReplaceableCode",
         "it assigns variables only in code that Update cannot replace: {1}"},
        {"KALVEX:savevars:SaveVarsDetailInsideControlBlock", "assigned inside a control block"},
        {"KALVEX:savevars:SaveVarsDetailChangedByOtherCode", "cleared or assigned by other code"},
        {"KALVEX:savevars:SaveVarsDetailAssignedTwice", "assigned more than once"},
        {"KALVEX:savevars:SaveVarsDetailInterleaved", "its statements are interleaved with other code"},
        {"KALVEX:savevars:SaveVarsDetailSharedLine", "on a line shared with other code"},
        {"KALVEX:savevars:SaveVarsDetailFileNotWritable", "permission denied: this user may not write the file"},
        {"KALVEX:savevars:SaveVarsDetailNoSuchFolder", "the folder '{1}' does not exist"},
        {"KALVEX:savevars:SaveVarsDetailFolderNotWritable",
         "permission denied: this user may not make files in the folder '{1}'"},
        {"KALVEX:savevars:SaveVarsDetailNoScriptToChange",
         "it does not exist, and SaveMode '{1}' changes an existing script; use SaveMode 'Create' to write a "
         "new one"},
        {"KALVEX:savevars:SaveVarsDetailUnsafeLink",
         "the link '{1}' stands in a folder that other users may write and belongs to another user; it is not "
         "followed"},
        {"KALVEX:savevars:SaveVarsDetailLockNotOurs",
         "the lock file '{1}' is a link, a FIFO or another user's file; it is left as it is"},
        {"KALVEX:savevars:SaveVarsDetailPrivateFolder",
         "the folder '{1}' for this user's temporary files cannot be used ({2}): it must be a folder of this "
         "user that no one else may enter"},
        {"KALVEX:savevars:SaveVarsDetailJournalNotAFile", "it is not a regular file"},
        {"KALVEX:savevars:SaveVarsDetailJournalOfAnotherUser", "it belongs to another user"},
        {"KALVEX:savevars:SaveVarsDetailJournalTooLarge", "it is larger than a journal can be"},
        {"KALVEX:savevars:SaveVarsDetailJournalInTheWay",
         "the file '{1}' has the name of the commit journal of '{2}' but is not a journal of this user's save; it "
         "is left as it is (remove it to save the script with its KVD-file)"},
        {"KALVEX:savevars:SaveVarsDetailFromSettings",
         "the value comes from the setting {1}; correct the settings file or give the option in the call"},
        // ---- other host components ----
        {"KALVEX:settings:config:ErrorReadingSettingsData", "Error reading the settings data: {1}"},
        {"KALVEX:string:MustBeStringScalarOrCharacterVector",
         "The value must be a string scalar or a character vector.[[ It follows '{1}', which is not a known "
         "option; the options are {2}.]]"},
        {"KALVEX:string:MissingNotSupported", "A missing string is not supported here."},
        {"KALVEX:legacy_two_part:nomem", "Out of memory."},
        // ---- the reference host's own messages ----
        {"KALVEX:workspace:UndefinedVariable", "Variable '{1}' not found."},
        {"KALVEX:workspace:NoMatchingVariable", "No variable matches the regular expression '{1}'."},
        {"KALVEX:workspace:InvalidRegexp", "Invalid regular expression '{1}': {2}"},
        {"KALVEX:delete:FileNotFound", "File '{1}' not found."},
        {"KALVEX:delete:IsFolder", "'{1}' is a folder, not a file; it was not deleted."},
        {"KALVEX:delete:CannotDelete", "Cannot delete '{1}': {2}."},
    };
    // The reference refers to the static object, not to a copy. That matters to catalogueText,
    // whose index keeps pointers taken from these entries, and to catalogueEntries, which hands
    // the same object to its callers.
    return table;
}

}  // namespace

// Gives the whole table in the order in which it is written, for callers that go through all
// messages instead of looking one up. Entry is only an alias of the pair type spelled out here, so
// the reference binds directly and nothing is converted or copied; changing one without the other
// would either fail to compile or bind to a temporary. The texts come with their placeholders and
// double-bracket groups unfilled. An identifier entered twice would appear twice here, although
// catalogueText would find only its first text.
const std::vector<std::pair<std::string_view, std::string_view>>& catalogueEntries() { return entries(); }

// Looks up one text by its complete identifier, comparing exact bytes, case included.
// "KALVEX:delete:FileNotFound" gives "File '{1}' not found.", while "KALVEX:delete" alone or
// "kalvex:delete:FileNotFound" gives a null pointer, as there is no prefix or case-insensitive
// match. The text comes back as it stands in the table, so filling in {1} and resolving the
// double-bracket groups is left to the caller. The returned pointer refers to a literal: the
// caller must neither free nor change it, and may keep it for as long as the program runs.
const char* catalogueText(std::string_view identifier) {
    // The lambda is called on the spot, so the hash index is built once, on the first lookup, and
    // later calls only read it; a lookup then takes constant time on average instead of a scan
    // through the table. If building it throws, for example for lack of memory, the static counts
    // as not initialised and the next call tries again. Because the lambda calls entries(), the
    // table is complete before the index is, whichever public function is used first. The index is
    // a snapshot: that is enough only because the table never changes after it is built.
    static const std::unordered_map<std::string_view, const char*> index = [] {
        // The keys are views of the identifiers in the table, so no identifier is copied. This
        // holds only while the identifiers are literals: an identifier assembled at run time in a
        // temporary string would leave a key that points to freed memory, and both hashing and
        // comparing read the characters behind the key.
        std::unordered_map<std::string_view, const char*> m;
        // emplace does nothing when the key is already there, so of two entries with the same
        // identifier the first one wins, without any report; a new text for an existing message
        // must replace the old entry, not follow it. data() drops the length that the view knew,
        // so from here on the text ends at its first null character: "Out of memory." is read as
        // 14 characters because the literal has a null after them, and a null inside a text would
        // cut it short. The binding is by reference, so no pair is copied.
        for (const auto& [id, text] : entries()) m.emplace(id, text.data());
        // The finished map is moved or built in place as the static index, so its entries are not
        // copied again.
        return m;
    }();
    // find takes the view as it is, so a lookup allocates no string, and the caller's identifier
    // needs to live only for the length of this call. It also leaves the index as it was when the
    // identifier is unknown, so a misspelt identifier does not become an entry.
    auto it = index.find(identifier);
    // A null pointer means that the identifier has no entry, which keeps it distinct from every
    // text in the table. A caller must test for it before making a std::string or printing the
    // result, since both need a real C string. Nothing is reported here, so whether an unknown
    // identifier is an error, or is shown in place of its text, is for the caller to decide.
    return it == index.end() ? nullptr : it->second;
}

}  // namespace kalvex
