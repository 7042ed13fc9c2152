// The interpreter of the Kalvex language in the reference host: runs code and files in
// workspaces, resolves names (variables, local functions, the run-time's function table, files
// on the search path of refhost/core/SearchPath.hpp), and implements function handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct vxArray;
class HostUserError;
namespace kalvex {
class Workspace;
}

namespace kalvex::interp {

// Runs code (statements) in a workspace. Raises HostUserError on failure.
void runCode(const std::string& code, Workspace& ws, const std::string& fileName = "");
// Evaluates one expression in a workspace.
vxArray evaluateExpression(const std::string& expression, Workspace& ws);
// Runs a script file in a workspace, with a frame of its own.
void runScriptFile(const std::string& path, Workspace& ws);

// The statement at which the last error that left a statement was raised (the innermost one);
// cleared by a try/catch that handles the error and by clearErrorLocation.
struct ErrorLocation {
    std::string file;  // "" for code given as text
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};
ErrorLocation lastErrorLocation();
void clearErrorLocation();

// The calls the last error left, innermost first: each function or script with the line of the
// statement that was running in it. Code typed at the prompt or given as text has no entry.
// `name` is the function ("sq"), a local function with its file ("tools>helper") or a script.
struct ErrorFrame {
    std::string name;
    std::string file;
    std::uint32_t line = 0;
    bool function = false;  // false for a script
};
std::vector<ErrorFrame> lastErrorStack();

// The host error that a failure stands for: a host user error itself; memory that ran out, an
// array too large for its container or any other failure inside the host as an error of its own
// identifier, which code can catch as any other.
HostUserError asHostError(const std::exception& failure);

// Class files: the methods of a classdef file are parsed into a program of their own, and the
// class system runs them through these.
struct Program;
std::shared_ptr<const Program> parseProgramText(const std::string& text, const std::string& fileName);
// Calls the function `name` of the program; preset variables are defined in its workspace
// before it runs (a constructor's output starts as the new object).
// (No default argument for `preset`: an empty vector of pairs with an incomplete vxArray cannot
// be made in this header.)
std::vector<vxArray> callProgramFunction(const std::shared_ptr<const Program>& prog, const std::string& name,
                                         std::vector<vxArray>& args, int nargout,
                                         const std::vector<std::pair<std::string, vxArray>>& preset);
std::vector<vxArray> callProgramFunction(const std::shared_ptr<const Program>& prog, const std::string& name,
                                         std::vector<vxArray>& args, int nargout);
// The first output name of a function of the program, "" when it has none.
std::string functionOutputName(const std::shared_ptr<const Program>& prog, const std::string& name);
// The functions of a program with their first lines: (name, line).
std::vector<std::pair<std::string, std::uint32_t>> programFunctions(const std::shared_ptr<const Program>& prog);

// Parse cache statistics (for tests): number of files parsed since the start.
std::size_t filesParsed();

}  // namespace kalvex::interp
