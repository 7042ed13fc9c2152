// The run-time: workspaces, the call stack, the function table and calls by name.
#include "refhost/core/Runtime.hpp"

#include "host/messages.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/PathNames.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace kalvex {

std::size_t Workspace::slotOf(std::string_view name) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t k = std::hash<std::string_view>{}(name) & mask;
    while (slots_[k] != 0 && vars_[slots_[k] - 1].first != name) k = (k + 1) & mask;
    return k;
}

void Workspace::rebuildIndex() {
    std::size_t room = 16;
    while (room < 2 * vars_.size() + 2) room *= 2;
    slots_.assign(room, 0);
    for (std::size_t at = 0; at < vars_.size(); ++at) slots_[slotOf(vars_[at].first)] = static_cast<std::uint32_t>(at + 1);
}

vxArray* Workspace::find(const std::string& name) {
    if (vars_.empty()) return nullptr;
    const std::uint32_t at = slots_[slotOf(name)];
    return at == 0 ? nullptr : &vars_[at - 1].second;
}

const vxArray* Workspace::find(const std::string& name) const {
    if (vars_.empty()) return nullptr;
    const std::uint32_t at = slots_[slotOf(name)];
    return at == 0 ? nullptr : &vars_[at - 1].second;
}

void Workspace::set(const std::string& name, vxArray value) {
    if (vxArray* existing = find(name)) {
        *existing = std::move(value);
        return;
    }
    if (vars_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::length_error("too many variables in one workspace");
    vars_.emplace_back(name, std::move(value));
    try {
        if (2 * vars_.size() + 2 > slots_.size())
            rebuildIndex();
        else
            slots_[slotOf(name)] = static_cast<std::uint32_t>(vars_.size());
    } catch (...) {
        vars_.pop_back();
        throw;
    }
}

bool Workspace::remove(const std::string& name) {
    if (vars_.empty()) return false;
    const std::uint32_t at = slots_[slotOf(name)];
    if (at == 0) return false;
    vars_.erase(vars_.begin() + static_cast<std::ptrdiff_t>(at - 1));
    rebuildIndex();
    return true;
}

void Workspace::clear() {
    vars_.clear();
    slots_.clear();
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
