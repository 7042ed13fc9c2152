// Listing the caller's workspace and selecting its variables by name or regular expression.
//
// Selection rules of the reference host:
// - An empty names list selects every variable, in the workspace's order.
// - Otherwise the selection follows the names list: entry by entry, the variables that entry
//   selects are appended (in the workspace's order for a pattern); a variable selected by an
//   earlier entry is not repeated.
// - An exact name selects the variable of exactly that name.
// - A regular expression (PCRE2 syntax) selects every variable whose name it matches anywhere:
//   the match is a search, not anchored to the whole name, as the language's regexp function
//   searches. Write "^name$" to ask for the whole name. The empty pattern matches every name.
// - An entry that selects nothing raises SaveValidationException with its 0-based position.
// - A pattern that does not compile raises KALVEX:workspace:InvalidRegexp naming the pattern.
// The expanded file name is not used: the reference host excludes no variable because of the
// file that is written.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "host/workspace.hpp"

#include "host/messages.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"

#include <pcre2.h>

#include <algorithm>

SaveValidationException::SaveValidationException(std::size_t position)
    : std::runtime_error("The entry at position " + std::to_string(position) + " of the names list selects no variable."),
      position_(position) {}

WorkspaceSource::WorkspaceSource(bool flag) : flag_(flag) {}

std::shared_ptr<const VariableVector> WorkspaceSource::getVariables() {
    auto vars = std::make_shared<VariableVector>();
    const auto variables = kalvex::Runtime::instance().currentWorkspace().variables();
    vars->reserve(variables.size());
    for (const auto& [name, value] : variables) vars->push_back(WorkspaceVariable{std::string(name), &value});
    return vars;
}

void WorkspaceSource::throwKalvexErrorForPattern(const std::string& nameOrPattern, bool regexp) {
    if (regexp) throw HostUserError(Message("KALVEX:workspace", "NoMatchingVariable", {nameOrPattern}));
    throw HostUserError(Message("KALVEX:workspace", "UndefinedVariable", {nameOrPattern}));
}

PatternMatcher::PatternMatcher(bool regexp, std::vector<std::string> names) : regexp_(regexp), names_(std::move(names)) {}

namespace {

// One compiled PCRE2 pattern with its match data.
class CompiledPattern {
public:
    explicit CompiledPattern(const std::string& pattern) {
        int code = 0;
        PCRE2_SIZE offset = 0;
        re_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF, &code, &offset,
                            nullptr);
        if (!re_) {
            PCRE2_UCHAR buffer[256];
            pcre2_get_error_message(code, buffer, sizeof buffer);
            std::string why = reinterpret_cast<const char*>(buffer);
            why += " at offset " + std::to_string(offset);
            throw HostUserError(Message("KALVEX:workspace", "InvalidRegexp", {pattern, why}));
        }
        md_ = pcre2_match_data_create_from_pattern(re_, nullptr);
    }
    ~CompiledPattern() {
        pcre2_match_data_free(md_);
        pcre2_code_free(re_);
    }
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    bool search(const std::string& subject) const {
        int rc = pcre2_match(re_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md_, nullptr);
        return rc >= 0;
    }

private:
    pcre2_code* re_ = nullptr;
    pcre2_match_data* md_ = nullptr;
};

}  // namespace

ShallowVariableVector PatternMatcher::filterWithValidation(std::shared_ptr<const VariableVector> variables,
                                                           const std::u16string& /*expandedFileName*/) {
    ShallowVariableVector out;
    out.variables = variables;
    const VariableVector& vars = *variables;
    if (names_.empty()) {
        for (std::size_t i = 0; i < vars.size(); ++i) out.indexes.push_back(i);
        return out;
    }
    std::vector<bool> taken(vars.size(), false);
    for (std::size_t pos = 0; pos < names_.size(); ++pos) {
        bool any = false;
        auto take = [&](std::size_t i) {
            any = true;
            if (!taken[i]) {
                taken[i] = true;
                out.indexes.push_back(i);
            }
        };
        if (regexp_) {
            CompiledPattern re(names_[pos]);
            for (std::size_t i = 0; i < vars.size(); ++i)
                if (re.search(vars[i].name)) take(i);
        } else {
            for (std::size_t i = 0; i < vars.size(); ++i)
                if (vars[i].name == names_[pos]) take(i);
        }
        if (!any) throw SaveValidationException(pos);
    }
    return out;
}
