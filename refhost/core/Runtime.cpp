// The run-time: workspaces, the call stack, the function table and calls by name.
#include "refhost/core/Runtime.hpp"

#include "host/messages.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/PathNames.hpp"

#include <algorithm>

namespace kalvex {

vxArray* Workspace::find(const std::string& name) {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &vars_[it->second].second;
}

const vxArray* Workspace::find(const std::string& name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &vars_[it->second].second;
}

void Workspace::set(const std::string& name, vxArray value) {
    auto [it, added] = index_.try_emplace(name, vars_.size());
    if (!added) {
        vars_[it->second].second = std::move(value);
        return;
    }
    try {
        vars_.emplace_back(name, std::move(value));
    } catch (...) {
        index_.erase(it);
        throw;
    }
}

bool Workspace::remove(const std::string& name) {
    auto it = index_.find(name);
    if (it == index_.end()) return false;
    const std::size_t at = it->second;
    index_.erase(it);
    vars_.erase(vars_.begin() + static_cast<std::ptrdiff_t>(at));
    for (std::size_t k = at; k < vars_.size(); ++k) index_[vars_[k].first] = k;
    return true;
}

void Workspace::clear() {
    vars_.clear();
    index_.clear();
}

std::vector<std::string> Workspace::names() const {
    std::vector<std::string> out;
    for (const auto& e : vars_) out.push_back(e.first);
    return out;
}

Runtime& Runtime::instance() {
    static Runtime rt;
    return rt;
}

Runtime::Runtime() { frames_.push_back(Frame{&base_, "", ""}); }

Workspace& Runtime::currentWorkspace() { return *frames_.back().workspace; }
const Frame& Runtime::currentFrame() const { return frames_.back(); }

std::string Runtime::folderOfRunningFile() const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
        if (!it->file.empty()) return folderOf(it->file);
    }
    return "";
}

void Runtime::pushFrame(Frame f) { frames_.push_back(std::move(f)); }

void Runtime::popFrame() {
    if (frames_.size() > 1) frames_.pop_back();
}

void Runtime::registerFunction(const std::string& name, NativeFunction fn) { functions_[name] = std::move(fn); }

const NativeFunction* Runtime::findFunction(const std::string& name) const {
    auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : &it->second;
}

std::vector<std::string> Runtime::functionNames() const {
    std::vector<std::string> out;
    for (const auto& e : functions_) out.push_back(e.first);
    return out;
}

std::vector<vxArray> callFunction(const std::string& name, std::vector<vxArray> args, int nargout, bool calledByName) {
    Runtime& rt = Runtime::instance();
    if (const NativeFunction* fn = rt.findFunction(name)) {
        CallContext ctx{rt, rt.currentWorkspace(), nargout, calledByName};
        return (*fn)(ctx, args);
    }
    if (rt.callUserFunction) {
        if (auto r = rt.callUserFunction(name, args, nargout)) return std::move(*r);
    }
    throw HostUserError("KALVEX:UndefinedFunction", "Undefined function '" + name + "'.");
}

}  // namespace kalvex
