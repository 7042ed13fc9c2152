// The help and which commands of the console.
#include "console/Help.hpp"

#include "console/FunctionCatalogue.hpp"
#include "console/PromptFunctions.hpp"
#include "console/SaveVariablesHelp.hpp"
#include "host/messages.hpp"
#include "refhost/classes/Classes.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/core/SearchPath.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace kalvex::console {

namespace {

// Builds the answers of help and which as text for the caller to show. helpText and whichText each
// try the possible sources of a name in a fixed order and return at the first that knows it; an
// unknown name also gives a text, not an error. Without a name, helpText returns the list from
// overview(), which joins the catalogue with what the run-time has registered. helpBlockOf takes
// the leading comment from source text, whether that was typed at the prompt or read from a file.
std::string_view trimmedLeft(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    return b == std::string_view::npos ? std::string_view() : s.substr(b);
}

std::string readWhole(const std::string& path) {
    // A file that cannot be opened reads as empty text; nothing is thrown here.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Names as lines of at most about 76 columns, each line indented.
std::string wrappedNames(const std::vector<std::string>& names, const std::string& indent) {
    std::string out, line;
    for (const auto& n : names) {
        // The 2 is for the separator, and the indent is not counted. A line of 70 characters still
        // takes a name of 4 (76) but not one of 5. A longer name than fits gets a line of its own.
        if (!line.empty() && line.size() + 2 + n.size() > 76) {
            out += indent + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : ", ") + n;
    }
    if (!line.empty()) out += indent + line + "\n";
    return out;
}

}  // namespace

std::vector<std::string> uncataloguedFunctions() {
    const Runtime& rt = Runtime::instance();
    // What classes register is theirs, not a built-in function: the constructor, "Class.method"
    // and the method names through which m(obj, ...) calls a method.
    std::set<std::string> classParts;
    const std::vector<std::string> names = rt.functionNames();
    for (const auto& name : names) {
        // The last dot separates class from method, since class names can hold dots themselves:
        // "pkg.Shape.area" gives the class "pkg.Shape" and the method "area".
        const std::size_t dot = name.rfind('.');
        if (classes::definedClass(name)) classParts.insert(name);
        if (dot != std::string::npos && classes::definedClass(name.substr(0, dot))) {
            classParts.insert(name);
            classParts.insert(name.substr(dot + 1));
        }
    }
    std::vector<std::string> others;
    for (const auto& name : names)
        if (!catalogueEntry(name) && !isInternalFunctionName(name) && !classParts.count(name)) others.push_back(name);
    return others;
}

namespace {

// The built-in functions by group, then those the catalogue does not know (a plug-in's).
std::string overview() {
    std::vector<std::string> groups;
    std::map<std::string, std::vector<std::string>> byGroup;
    const Runtime& rt = Runtime::instance();
    for (const auto& e : functionCatalogue()) {
        if (!rt.findFunction(std::string(e.name))) continue;  // not in this session (no plug-in)
        std::string group(e.group);
        // The map orders its keys alphabetically, so the vector keeps the groups in catalogue
        // order.
        if (!byGroup.count(group)) groups.push_back(group);
        byGroup[group].emplace_back(e.name);
    }
    const std::vector<std::string> others = uncataloguedFunctions();
    std::string out = "Built-in functions (help NAME shows how to call one; which NAME says where a name comes from):\n";
    for (const auto& g : groups) out += "\n  " + g + "\n" + wrappedNames(byGroup[g], "    ");
    if (!others.empty()) out += "\n  Other functions\n" + wrappedNames(others, "    ");
    out += "\nCtrl-C stops running code and keeps the workspace; Tab completes names.\n";
    return out;
}

// The properties, methods and members of a class, after its help block when it has one.
std::string classPage(const ObjectClass& cls, const std::string& helpBlock) {
    std::string out = helpBlock.empty() ? "" : helpBlock + "\n";
    out += "  " + cls.name + " is a" + std::string(cls.enumeration ? "n enumeration" : cls.handle ? " handle class" : " class");
    out += cls.file.empty() ? " built into the host.\n" : " defined in " + cls.file + ".\n";
    std::vector<std::string> properties, methods, members;
    for (const PropertyDef* p : cls.allProperties())
        if (!p->hidden && p->name != classes::kMemberKey) properties.push_back(p->name);
    std::set<std::string> seen;
    for (const MethodDef* m : cls.allMethods()) {
        // Property accessors are stored as methods whose names start with a prefix; they are left
        // out of the page.
        const bool accessor = m->name.rfind(classes::kGetterPrefix, 0) == 0 || m->name.rfind(classes::kSetterPrefix, 0) == 0;
        const std::size_t dot = m->definingClass.rfind('.');
        // An inherited constructor is recognised by its name being the last part of its class: for
        // a class derived from "pkg.Base", the method "Base" defined in "pkg.Base" is not listed.
        const bool superConstructor = m->definingClass != cls.name &&
                                      m->name == m->definingClass.substr(dot == std::string::npos ? 0 : dot + 1);
        // The insert into seen must stay last. A method rejected by an earlier test then does not
        // use up its name, and an overridden method is listed once.
        if (!m->hidden && !accessor && !superConstructor && seen.insert(m->name).second) methods.push_back(m->name + (m->isStatic_ ? " (static)" : ""));
    }
    for (const auto& m : cls.members) members.push_back(m.name);
    if (!members.empty()) out += "\n  Members:\n" + wrappedNames(members, "    ");
    out += "\n  Properties:\n" + (properties.empty() ? std::string("    (none)\n") : wrappedNames(properties, "    "));
    out += "\n  Methods:\n" + (methods.empty() ? std::string("    (none)\n") : wrappedNames(methods, "    "));
    return out;
}

// The class a name stands for, reading its classdef file when needed; null when it is none (or
// its file does not define a class that can be read).
const ObjectClass* classNamed(const std::string& name) {
    try {
        return classes::findClass(name);
    } catch (const HostUserError&) {
        return nullptr;
    }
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
        // Once the block has begun, the first line that is not a comment ends it, even a blank
        // one.
        if (started) break;
        if (t.empty()) continue;
        // Blank lines may stand between the head line and its comment, but code there means that
        // there is no help block. A comment above the head line is taken first, so the one below
        // it is then not read.
        if (pastHead) break;
        if (t.rfind("function", 0) == 0 || t.rfind("classdef", 0) == 0) {
            pastHead = true;
            continue;
        }
        break;  // a script whose first line is code has no help block
    }
    return out;
}

// A function defined at the prompt hides everything else of that name. Classes and files come
// before the catalogue, so a user's own file describes itself even when it shares the name of a
// built-in function. Variables come last and are looked up in the base workspace.
std::string helpText(const std::string& name) {
    if (name.empty()) return overview();
    std::string source = promptFunctionSource(name);
    if (!source.empty()) {
        std::string block = helpBlockOf(source);
        return block.empty() ? "  " + name + " was defined at the prompt and has no help comment.\n" : block;
    }
    if (name == "kalvex.io.saveVariablesToScript" && Runtime::instance().findFunction(name)) return saveVariablesHelpPage();
    const std::string path = findFile(name);
    if (const ObjectClass* cls = classNamed(name)) return classPage(*cls, path.empty() ? "" : helpBlockOf(readWhole(path)));
    if (!path.empty()) {
        source = readWhole(path);
        if (source.empty()) return "  " + name + " (" + path + ") is empty.\n";
        std::string block = helpBlockOf(source);
        return block.empty() ? "  " + name + " (" + path + ") has no help comment.\n" : block;
    }
    if (const FunctionEntry* e = catalogueEntry(name)) return "  " + std::string(e->usage) + "\n";
    if (Runtime::instance().findFunction(name)) return "  " + name + " is a built-in function.\n";
    if (Runtime::instance().base().find(name)) return "  " + name + " is a variable.\n";
    return "  " + name + " was not found.\n";
}

// The order differs from helpText: a variable of the calling workspace wins over everything, and a
// built-in function is reported before a file of the same name.
std::string whichText(const std::string& name, const Workspace& caller) {
    if (caller.find(name)) return "  " + name + " is a variable.\n";
    if (!promptFunctionSource(name).empty()) return "  " + name + " is a function defined at the prompt.\n";
    // The path is found first but used only at the end, when neither a class nor a built-in
    // function has the name.
    const std::string path = findFile(name);
    if (const ObjectClass* cls = classNamed(name)) {
        if (!cls->file.empty()) return "  " + cls->file + "  % " + name + " class\n";
        return "  " + name + " is a built-in class.\n";
    }
    if (Runtime::instance().findFunction(name)) {
        const FunctionEntry* e = catalogueEntry(name);
        return "  " + name + " is a built-in function" + (e ? " (" + std::string(e->group) + ")" : std::string()) + ".\n";
    }
    if (!path.empty()) return "  " + path + "\n";
    return "  '" + name + "' was not found.\n";
}

}  // namespace kalvex::console
