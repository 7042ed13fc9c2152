// The help command of the console.
#include "console/Help.hpp"

#include "console/PromptFunctions.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/core/SearchPath.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace kalvex::console {

namespace {

// One line for the functions people ask about first; every other built-in function gets a
// generic line.
const std::map<std::string, std::string>& knownLines() {
    static const std::map<std::string, std::string> lines = {
        {"help", "help NAME shows the help of a function, script or class; help alone lists the console commands."},
        {"whos", "whos lists the variables with their size, bytes and class; whos PATTERN lists those that match."},
        {"who", "who lists the names of the variables."},
        {"format", "format short shows 4 decimals, format long 15 (7 for single); format alone goes back to short."},
        {"clc", "clc clears the console window."},
        {"clear", "clear removes all variables; clear NAME removes one."},
        {"exit", "exit leaves the console; exit(N) leaves it with status N."},
        {"quit", "quit leaves the console; quit(N) leaves it with status N."},
        {"disp", "disp(X) shows a value without its name."},
        {"run", "run FILE runs a script file."},
        {"kalvex.io.saveVariablesToScript",
         "kalvex.io.saveVariablesToScript(FILE, NAMES, OPTIONS...) writes a script that recreates variables of the "
         "workspace; values it cannot write as code go to a KVD-file that the script loads. Options: RegExp, "
         "KVDFileVersion, SaveMode ('Create', 'Append', 'Update'), MaximumArraySize, MaximumNestingLevel, "
         "MaximumTextWidth, MultiDimensionalFormat. Update replaces, in place, the lines of each selected variable the "
         "script assigns, comments on those lines and between its statements included; put notes on lines of their "
         "own between variables to keep them. A variable assigned in a block, on a line with other code or among "
         "other code keeps its lines, and a warning names it."},
    };
    return lines;
}

std::string_view trimmedLeft(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    return b == std::string_view::npos ? std::string_view() : s.substr(b);
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string overview() {
    return "Console commands:\n"
           "  help NAME       the help of a function, script or class file\n"
           "  whos            the variables with size, bytes and class\n"
           "  format long     15 decimals (format short: 4)\n"
           "  clc             clear the window\n"
           "  exit            leave the console\n"
           "Ctrl-C stops running code and keeps the workspace; Tab completes names.\n";
}

}  // namespace

std::string helpBlockOf(const std::string& source) {
    std::istringstream in(source);
    std::string line;
    std::string out;
    bool started = false;   // inside the comment block
    bool pastHead = false;  // the function or classdef line (or the first code line) was seen
    while (std::getline(in, line)) {
        std::string_view t = trimmedLeft(line);
        if (!t.empty() && t[0] == '%') {
            if (t == "%{" || t == "%}") continue;
            std::string_view body = t.substr(1);
            if (!body.empty() && body[0] == ' ') body.remove_prefix(1);
            out += " " + std::string(body) + "\n";
            started = true;
            continue;
        }
        if (started) break;
        if (t.empty()) continue;
        if (pastHead) break;
        if (t.rfind("function", 0) == 0 || t.rfind("classdef", 0) == 0) {
            pastHead = true;
            continue;
        }
        break;  // a script whose first line is code has no help block
    }
    return out;
}

std::string helpText(const std::string& name) {
    if (name.empty()) return overview();
    std::string source = promptFunctionSource(name);
    if (source.empty()) {
        std::string path = findFile(name);
        if (!path.empty()) source = readWhole(path);
        if (!path.empty() && source.empty()) return "  " + name + " (" + path + ") is empty.\n";
        if (!path.empty()) {
            std::string block = helpBlockOf(source);
            return block.empty() ? "  " + name + " (" + path + ") has no help comment.\n" : block;
        }
    } else {
        std::string block = helpBlockOf(source);
        return block.empty() ? "  " + name + " was defined at the prompt and has no help comment.\n" : block;
    }
    auto known = knownLines().find(name);
    if (known != knownLines().end()) return "  " + known->second + "\n";
    if (Runtime::instance().findFunction(name)) return "  " + name + " is a built-in function.\n";
    if (Runtime::instance().base().find(name)) return "  " + name + " is a variable.\n";
    return "  " + name + " was not found.\n";
}

}  // namespace kalvex::console
