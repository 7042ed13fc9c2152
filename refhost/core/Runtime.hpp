// The reference host's run-time: workspaces, the call stack, the table of functions that can be
// called by name (built-in functions, host functions and library functions alike), and the slots
// through which this floor reaches the floors above it (filled by refhost/startup).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Values pass through here by reference or in containers only: a file that reads or makes them
// includes refhost/core/Array.hpp itself.
struct vxArray;

namespace kalvex {

// The variables of one workspace, in the order they were first defined, with an index by name
// (scripts of many thousands of variables look names up all the time). A variable costs about
// 16 bytes of entry, its name and a few bytes of index: the entries sit in blocks that grow to a
// fixed size and are never moved, and the names are packed one after another in pages.
class Workspace {
public:
    Workspace() noexcept;
    Workspace(const Workspace& o);
    Workspace(Workspace&& o) noexcept;
    Workspace& operator=(const Workspace& o);
    Workspace& operator=(Workspace&& o) noexcept;
    ~Workspace();

    vxArray* find(std::string_view name);  // null when the variable does not exist
    const vxArray* find(std::string_view name) const;
    void set(std::string_view name, vxArray value);  // defines or replaces
    bool remove(std::string_view name);              // false when it did not exist
    void clear();
    std::size_t size() const { return count_; }
    std::vector<std::string> names() const;  // in order of definition

    // The variables in order of definition, read in place: each step gives the name and the
    // value. Valid until the workspace next changes.
    class Iterator {
    public:
        std::pair<std::string_view, const vxArray&> operator*() const;
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& o) const { return at_ == o.at_; }

    private:
        friend class Workspace;
        Iterator(const Workspace* ws, std::size_t at) : ws_(ws), at_(at) {}
        const Workspace* ws_;
        std::size_t at_;
    };
    struct Variables {
        const Workspace* ws;
        Iterator begin() const { return Iterator(ws, 0); }
        Iterator end() const { return Iterator(ws, ws->count_); }
        std::size_t size() const { return ws->count_; }
    };
    Variables variables() const { return Variables{this}; }
    // A copy of every variable with its name, in order of definition.
    std::vector<std::pair<std::string, vxArray>> entries() const;

private:
    struct Entry;
    Entry& entry(std::size_t at) const;
    std::string_view nameOf(const Entry& e) const;
    const char* storeName(std::string_view name);
    void compactNames();
    std::size_t slotOf(std::string_view name) const;  // the slot holding name, or the empty one where it goes
    void rebuildIndex();

    std::vector<Entry*> blocks_;  // the entries; block b holds blockRoom(b) of them
    std::size_t count_ = 0;
    // The names: each is its length (4 bytes) and its bytes, packed in pages.
    std::vector<std::unique_ptr<char[]>> pages_;
    std::size_t pageUsed_ = 0, pageRoom_ = 0;
    std::size_t nameBytes_ = 0, deadNameBytes_ = 0;
    // The index by name: an open-addressing table of positions in the entries plus one (0: empty
    // slot), at most half full.
    std::vector<std::uint32_t> slots_;
};

// One level of the call stack: the workspace in use and the file that is running there
// ("" at the prompt or for code given on the command line). A script runs in its caller's
// workspace but has a frame of its own, so that its folder is known.
struct Frame {
    Workspace* workspace = nullptr;
    std::string file;      // full path of the running script or function file
    std::string function;  // function name; "" for a script or the prompt
};

class Runtime;

// What a native function sees of its call.
struct CallContext {
    Runtime& runtime;
    Workspace& caller;  // the workspace of the code that called the function
    int nargout;        // outputs requested (0 for a statement that discards the result)
    // True when the call came through the host interface (inCallFcn), that is from a library
    // and not from host-language code.
    bool calledByName = false;
};

// The class system as the floors below it see it. The class system fills these slots when it is
// registered; while a slot is empty the run-time behaves as if there were no classes.
struct ObjectModelHooks {
    // Reads the classdef file `path` (or, when path is "", the one `name` resolves to on the
    // search path) when needed; true when a class of that name is defined afterwards.
    std::function<bool(const std::string& name, const std::string& path)> ensureClassLoaded;
    // True when a class of that name is defined already (no file is read).
    std::function<bool(const std::string& name)> isDefinedClass;
    // Access checks for obj.name (reading) and obj.name = v (assigning).
    std::function<void(const vxArray& obj, const std::string& name)> checkGet;
    std::function<void(const vxArray& obj, const std::string& name)> checkSet;
    // obj.name through the class's get method when it has one: true and the value in out.
    std::function<bool(const vxArray& obj, const std::string& name, std::vector<vxArray>& out)> readThroughGetter;
    // obj.name = value through the class's set method when it has one: true and the new object.
    std::function<bool(const vxArray& obj, const std::string& name, const vxArray& value, vxArray& result)>
        assignThroughSetter;
    // Empty elements of a grown object array become default objects.
    std::function<void(vxArray& objects)> fillEmptyElements;
};

// A function implemented in C++. It returns at most max(nargout, 1) values; it may return
// fewer when nargout is 0 (a statement without result).
using NativeFunction = std::function<std::vector<vxArray>(CallContext& ctx, std::vector<vxArray>& args)>;

class Runtime {
public:
    static Runtime& instance();

    Workspace& base() { return base_; }
    Workspace& currentWorkspace();
    const Frame& currentFrame() const;
    // The folder of the innermost running file, "" when no file is running.
    std::string folderOfRunningFile() const;
    void pushFrame(Frame f);
    void popFrame();
    std::size_t depth() const { return frames_.size(); }

    // Functions by name; a name may be dotted ("kalvex.io.saveVariablesToScript").
    void registerFunction(const std::string& name, NativeFunction fn);
    const NativeFunction* findFunction(const std::string& name) const;
    std::vector<std::string> functionNames() const;

    // The slots below are filled from above when the host starts (see refhost/startup).
    // The class system's slots.
    ObjectModelHooks objectModel;
    // The text shown for a value that a statement without a semicolon displays ("name =\n\n"
    // followed by the value's lines); filled by the built-in functions.
    std::function<std::string(const std::string& name, const vxArray& value)> displayValue;

    // Hooks the interpreter installs.
    // Calls a function or script file found on the search path; nullopt when there is none.
    std::function<std::optional<std::vector<vxArray>>(const std::string& name, std::vector<vxArray>& args, int nargout)>
        callUserFunction;
    // Runs code in a workspace (raises HostUserError on failure).
    std::function<void(const std::string& code, Workspace& ws)> evaluate;
    // Evaluates one expression in a workspace and returns its value.
    std::function<vxArray(const std::string& expression, Workspace& ws)> evaluateExpression;
    // Makes a function handle from its text ("@sin", "@(x) x + 1"), as str2func does.
    std::function<vxArray(const std::string& text, Workspace& ws)> makeFunctionHandle;
    // The values an anonymous function captured when it was made, by name (empty for other
    // handles), so that a data file can store them with the handle's text.
    std::function<std::vector<std::pair<std::string, vxArray>>(const vxArray& handle)> capturedValues;
    // Calls a function handle.
    std::function<std::vector<vxArray>(const vxArray& handle, std::vector<vxArray>& args, int nargout)> callHandle;
    // Forgets a cached parse of a script or function file by name, or every one for "".
    std::function<void(const std::string& name)> forgetFile;

private:
    Runtime();
    Workspace base_;
    std::vector<Frame> frames_;
    std::map<std::string, NativeFunction> functions_;
};

// Keeps a frame on the stack for a scope.
class FrameGuard {
public:
    explicit FrameGuard(Frame f) { Runtime::instance().pushFrame(std::move(f)); }
    ~FrameGuard() { Runtime::instance().popFrame(); }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;
};

// Calls a function by name the way the interpreter does: native functions first, then files on
// the search path. Raises HostUserError "KALVEX:UndefinedFunction" when there is no such function.
std::vector<vxArray> callFunction(const std::string& name, std::vector<vxArray> args, int nargout,
                                  bool calledByName = false);

}  // namespace kalvex
