// One call of saveVariablesToScript as the driver carries it from step to step: the generator,
// the file names, the selected variables, where the variables are written and the name lists
// the call returns, the layout of an existing script, the place of the KVD-file load statement
// and what becomes of the KVD-file.
#pragma once

#include "driver/Selection.hpp"
#include "driver/ScriptOutput.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace SaveVars {

class SaveVarsStream;

// A variable's code as the layout reader found it in an existing script; line numbers are
// 1-based.
struct VariableCodeRange {
    std::string name;  // the load statement is the range of "saveVarsKvd"
    std::int32_t firstLine = 0;
    std::int32_t lastLine = 0;
    bool inCode = true;  // false: the old code takes the variable from the KVD-file
};

// Why code appended at the end of an existing script would never run, as the layout reader
// numbers the reasons.
enum class AppendBlocker : std::int32_t {
    None = 0,
    TopLevelReturn = 1,            // a return statement outside every block
    LocalFunctionsAtEnd = 2,       // the script ends with local functions
    UnterminatedBlockComment = 3,  // the script ends inside a block comment
    ClassDefinition = 4,           // the file is a class definition, not a script
    FunctionFile = 5,              // the file is a function file, not a script
};

// The layout of an existing script (Update and Append). Line numbers are 1-based; 0 means
// absent.
struct ScriptLayout {
    std::int32_t headerLine = 0;     // first line of the old four-line header
    std::int32_t loadLine = 0;       // the old KVD-file load statement (0: blanked or missing)
    std::int32_t firstCodeLine = 0;  // first line of the old code
    std::int32_t lastKeptLine = 0;   // last line of the old script carried over
    std::int32_t endLine = 0;        // lastKeptLine >= endLine: the carried text ends with an empty line
    // Lines outside the variable ranges read saveVarsKvd, so the existing KVD-file stays needed
    // whatever is regenerated.
    bool carriedTextReadsKvd = false;
    // Why code appended at the end would never run (a sixth layout number; None when it would,
    // or when the layout reader does not say). A number the reader gives beyond these is kept:
    // code appended would not run, for a reason this library has no words for.
    AppendBlocker appendBlocker = AppendBlocker::None;
    std::vector<VariableCodeRange> ranges;  // in line order
    // Old "clear saveVarsKvd" statements that are left out (first and last line, in line order);
    // the new script has its own after the last read of saveVarsKvd.
    std::vector<std::pair<std::int32_t, std::int32_t>> droppedLines;
    // Variables the script assigns in code that cannot be replaced, and the reason code of each
    // (1 inside a control block, 2 cleared or assigned by other code, 3 assigned more than
    // once, 4 interleaved with other code, 5 on a line shared with other code).
    std::vector<std::pair<std::string, std::int32_t>> notRewritable;
};

// Where the load statement of the new script stands, and the spaces that blank it out.
struct LoadStatementPlace {
    std::int32_t position = 0;  // byte offset in the new script
    std::string blank;
};

// What becomes of the KVD-file once the new script is in place: one the new script no longer
// needs is deleted (never earlier, so that a failed call never leaves a script whose KVD-file is
// gone), and one it loads is announced only once it is saved.
struct KvdCleanup {
    bool pending = false;
    bool cleanupWarning = true;  // KALVEX:savevars:SaveVarsKVDFileCleanup, else ...Deletion
    // The script loads the KVD-file: once it is saved, KALVEX:savevars:SaveVarsKVDFileCreation.
    bool announceKvdFile = false;
};

struct SaveCall {
    SaveCall(SaveVarsStream& generator, ScriptFileNames names, std::vector<SelectedVariable> variables)
        : gen(generator), fileNames(std::move(names)), selected(std::move(variables)) {}

    SaveVarsStream& gen;
    ScriptFileNames fileNames;
    std::vector<SelectedVariable> selected;
    // The new script (or new version of the script) and the names written to it.
    ScriptOutput out;
    // Update and Append: the existing script, read strictly forward, and its layout.
    std::FILE* oldScript = nullptr;
    ScriptLayout layout;
    LoadStatementPlace load;
    // true: the KVD-file is written anew; false: the refused variables are added to a copy of
    // the existing one, which the kept code still reads.
    bool freshKvd = true;
    KvdCleanup cleanup;
};

}  // namespace SaveVars
