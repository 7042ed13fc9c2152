// Listing and matching the variables of the caller's workspace.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct vxArray;

struct WorkspaceVariable {
    std::string name;       // UTF-8
    const vxArray* value;   // borrowed from the workspace
};

// The caller's workspace variables, in the workspace's order.
using VariableVector = std::vector<WorkspaceVariable>;

// The result of matching: the variables and the ordered indexes of the selected ones.
struct ShallowVariableVector {
    std::shared_ptr<const VariableVector> variables;
    std::vector<std::size_t> indexes;
};

// Raised by PatternMatcher::filterWithValidation when an entry of the names list fails;
// carries the 0-based position of that entry.
class SaveValidationException : public std::runtime_error {
public:
    explicit SaveValidationException(std::size_t position);
    std::size_t position() const { return position_; }

private:
    std::size_t position_;
};

class WorkspaceSource {
public:
    explicit WorkspaceSource(bool flag);
    std::shared_ptr<const VariableVector> getVariables();
    // Raises the host's own error about a name or pattern that selected nothing.
    [[noreturn]] static void throwKalvexErrorForPattern(const std::string& nameOrPattern, bool regexp);

private:
    [[maybe_unused]] bool flag_;  // kept for the host; the reference host does not read it
};

class PatternMatcher {
public:
    PatternMatcher(bool regexp, std::vector<std::string> names);
    // Exact names, or regular expressions when regexp is set; an empty names list selects all.
    ShallowVariableVector filterWithValidation(std::shared_ptr<const VariableVector> variables,
                                               const std::u16string& expandedFileName);

private:
    bool regexp_;
    std::vector<std::string> names_;
};
