// The layout of a script as saveVariablesToScript reads it back in Update and Append mode: the
// lines of the header, of the KVD-file load statement, and of the code of each variable the
// script assigns. The reader works on the interpreter's statements and comments, so
// continuation lines, quoted text holding % or ..., block comments and several statements on
// one line are seen as the interpreter sees them.
//
// Each reported range covers whole lines and every statement of its variable, and no line of a
// range holds anything but that variable's statements (and comments). The temporaries
// (saveVarsTmp) belong to the variable whose statements use them, and the "clear saveVarsTmp"
// after them to the same variable. A variable whose statements cannot be cut out that way (it
// shares a line with other code, its statements or temporaries are interleaved with other code
// or it stands among another variable's, it is assigned more than once, it is assigned inside a
// control block, or it is cleared or assigned by other code) gets no range: its lines are
// carried over unchanged by the rewrite, and the layout says why (notRewritable).
//
// A "clear saveVarsKvd" that stands alone on its lines outside every block is an old run's
// closing statement: the rewrite drops it (droppedLines) and writes a new one after the last
// read of saveVarsKvd, wherever comments or other lines follow it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalvex::layout {

inline constexpr const char* kLayoutFunctionName = "kalvex.io.savevars.internal.getVariableCodelineRangefromKFile";
inline constexpr const char* kKvdName = "saveVarsKvd";
inline constexpr const char* kTempName = "saveVarsTmp";

struct VariableLines {
    std::string name;
    std::int32_t firstLine = 0;  // 1-based, inclusive
    std::int32_t lastLine = 0;
    bool inCode = true;          // false: the code reads the value from saveVarsKvd
};

// Layouts after which appended code never runs, numbered as the sixth layout number reports them.
enum class AppendBlocker : std::int32_t {
    None = 0,
    TopLevelReturn = 1,        // a "return" outside every block ends the script before the end
    LocalFunctions = 2,        // the script ends with local functions
    UnterminatedComment = 3,   // a "%{" block comment without its "%}" runs to the end
    ClassDefinition = 4,       // the file is a class definition (classdef), not a script
    FunctionFile = 5,          // the file is a function file: it starts with a function
};

// Why a variable the script assigns has no range, numbered as the layout reader reports them.
enum class NotRewritableReason : std::int32_t {
    InsideControlBlock = 1,  // assigned inside an if, for, while, switch or try block
    ChangedByOtherCode = 2,  // cleared or assigned by other code ([a, b] = ..., clear a, global a)
    AssignedTwice = 3,       // assigned again after other code
    Interleaved = 4,         // its statements or temporaries are interleaved with other code
    SharedLine = 5,          // it shares a line with other code
};

struct NotRewritable {
    std::string name;
    NotRewritableReason reason = NotRewritableReason::Interleaved;
};

struct LineSpan {
    std::int32_t firstLine = 0;
    std::int32_t lastLine = 0;
};

struct ScriptLayoutInfo {
    // 1-based line numbers, 0 when absent.
    std::int32_t headerLine = 0;     // first dashed line of the four-line header
    std::int32_t loadLine = 0;       // "saveVarsKvd = load(...)" (0 when blanked or missing)
    std::int32_t firstCodeLine = 0;  // first line of the first statement (the line after the kept text without code)
    std::int32_t lastKeptLine = 0;   // last line with a statement or comment, a trailing "clear saveVarsKvd" not counted
    std::int32_t endLine = 0;        // lastKeptLine >= endLine: the carried text gets a closing empty line
    std::vector<VariableLines> ranges;  // increasing line order, the load statement as "saveVarsKvd"
    // Statements outside every range read saveVarsKvd (or load it), so the existing KVD-file is
    // still needed whatever happens to the ranges.
    bool carriedTextReadsKvd = false;
    std::int32_t lineCount = 0;
    // Why code added at the end of the script would never run as part of it (0: it would).
    AppendBlocker appendBlocker = AppendBlocker::None;
    // Old "clear saveVarsKvd" statements the rewrite leaves out, in line order, outside every range.
    std::vector<LineSpan> droppedLines;
    // Variables the script assigns that have no range, in name order.
    std::vector<NotRewritable> notRewritable;
};

// The layout of a source text. fileName only names the file in error messages. Raises
// HostUserError "KALVEX:getVariableCodelineRangefromKFile:NotReadableAsCode" when the text
// cannot be read as code (an unterminated quote, a character the language does not use).
ScriptLayoutInfo analyzeScriptLayout(std::string_view source, const std::string& fileName = "");

// The largest script the reader reads.
inline constexpr std::int64_t kMaxScriptBytes = std::int64_t{256} << 20;

// Reads the file (path resolved like the other file functions) and analyses it. Raises
// HostUserError "KALVEX:getVariableCodelineRangefromKFile:FileNotFound" or ":FileNotReadable"
// (also for a FIFO, a device or a folder, which are refused before anything is read, and for a
// file larger than kMaxScriptBytes).
ScriptLayoutInfo readScriptLayoutFile(const std::string& path);

}  // namespace kalvex::layout
