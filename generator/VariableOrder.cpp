// The order and form in which variables named like functions are written.
#include "generator/VariableOrder.hpp"

#include "generator/CodeNames.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"

#include <algorithm>
#include <functional>
#include <queue>
#include <string_view>
#include <unordered_map>

namespace SaveVars {

std::set<std::string> namesCalledBy(const VariableCode& code) {
    std::set<std::string> names(code.knownNames.begin(), code.knownNames.end());
    for (std::size_t k = code.knownStatements; k < code.lines.size(); ++k)
        for (const StatementNames& statement : statementNames(code.lines[k]))
            for (const std::string& name : statement.used) names.insert(name);
    return names;
}

bool callsOwnNameAfterAssigning(const VariableCode& code) {
    // One statement cannot call the name after it has assigned it.
    if (code.lines.size() == 1 && code.knownStatements == 1) return false;
    // Every statement starts with the name it assigns; the name anywhere else is needed for a call.
    const bool elsewhere = std::any_of(code.lines.begin(), code.lines.end(), [&](std::string_view line) {
        return line.size() > code.name.size() && line.find(code.name, 1) != std::string::npos;
    });
    if (!elsewhere) return false;
    bool assigned = false;
    for (std::string_view entry : code.lines) {
        for (const StatementNames& statement : statementNames(entry)) {
            // The right-hand side runs before the assignment it belongs to. A statement that
            // assigns the whole variable from a conversion of it ("x = sparse(x);") reads the
            // variable, which is meant.
            const bool convertsItself = statement.wholeTarget && statement.target == code.name;
            for (std::size_t k = 0; assigned && k < statement.used.size(); ++k) {
                if (statement.used[k] != code.name) continue;
                if (convertsItself && statement.bare[k]) continue;
                if (k == 0 && statement.memberCall) continue;  // a method call on the variable
                if (statement.onTarget[k]) continue;            // "a(2) = a(2).setMode(4);"
                return true;
            }
            if (statement.target == code.name) assigned = true;
        }
    }
    return false;
}

namespace {

std::string hiddenFunctionReason(const VariableCode& code, const std::string& function) {
    return valueDescription(code.value) + catalogueText("SaveVarsFunctionHidden", {function});
}

// The first name in assignedBefore that the code calls, or "".
std::string firstHiddenCall(const VariableCode& code, const std::set<std::string>& assignedBefore) {
    if (assignedBefore.empty()) return std::string();
    for (const std::string& name : namesCalledBy(code))
        if (name != code.name && assignedBefore.count(name)) return name;
    return std::string();
}

// The handle objects the variable's code met, as the reference table records them.
void forgetReferences(SaveVarsStream& gen, std::uint64_t serial) {
    auto& table = gen.getRefTable();
    for (auto& entry : table) {
        for (std::size_t k = entry.variableSerials.size(); k-- > 0;) {
            if (entry.variableSerials[k] != serial) continue;
            entry.variableSerials.erase(entry.variableSerials.begin() + static_cast<std::ptrdiff_t>(k));
            if (k < entry.varNames.size()) entry.varNames.erase(entry.varNames.begin() + static_cast<std::ptrdiff_t>(k));
            if (k < entry.inCode.size()) entry.inCode.erase(entry.inCode.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    table.erase(std::remove_if(table.begin(), table.end(), [](const auto& e) { return e.varNames.empty(); }),
                table.end());
}

void markReferencesSaved(SaveVarsStream& gen, std::uint64_t serial) {
    for (auto& entry : gen.getRefTable())
        for (std::size_t k = 0; k < entry.variableSerials.size() && k < entry.inCode.size(); ++k)
            if (entry.variableSerials[k] == serial) entry.inCode[k] = false;
}

void remakeThroughTemporary(SaveVarsStream& gen, VariableCode& code) {
    // The first version is not written: its objects are met afresh by the second.
    forgetReferences(gen, code.serial);
    std::vector<std::string> runTimePropertyNames;  // already reported by the first version
    code = saveOneVariable(gen, code.value, code.name, runTimePropertyNames, true);
}

void readFromKvdFile(SaveVarsStream& gen, VariableCode& code, const std::string& hiddenFunction) {
    sendToKvdFile(code, hiddenFunctionReason(code, hiddenFunction));
    markReferencesSaved(gen, code.serial);
}

}  // namespace

void protectFromHiddenFunctions(SaveVarsStream& gen, VariableCode& code, const std::set<std::string>& assignedBefore) {
    if (!code.asCode) return;
    if (callsOwnNameAfterAssigning(code)) remakeThroughTemporary(gen, code);
    const std::string hidden = firstHiddenCall(code, assignedBefore);
    if (!hidden.empty()) readFromKvdFile(gen, code, hidden);
}

std::vector<std::size_t> arrangeVariables(SaveVarsStream& gen, std::vector<VariableCode>& codes,
                                          const std::set<std::string>& assignedBefore) {
    const std::size_t n = codes.size();
    for (VariableCode& code : codes) protectFromHiddenFunctions(gen, code, assignedBefore);

    // calls[i]: the other variables whose names the code of variable i calls; i goes before
    // each of them.
    std::vector<std::vector<std::size_t>> calls(n);
    std::vector<std::size_t> waitingFor(n, 0);
    std::unordered_map<std::string_view, std::size_t> indexOf;  // made when some code calls a name
    for (std::size_t i = 0; i < n; ++i) {
        if (!codes[i].asCode) continue;
        const std::set<std::string> called = namesCalledBy(codes[i]);
        if (!called.empty() && indexOf.empty()) {
            indexOf.reserve(n);
            for (std::size_t j = 0; j < n; ++j) indexOf.emplace(codes[j].name, j);
        }
        for (const std::string& name : called) {
            auto it = indexOf.find(name);
            if (it == indexOf.end() || it->second == i) continue;
            calls[i].push_back(it->second);
            ++waitingFor[it->second];
        }
    }
    std::vector<bool> placed(n, false);
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    auto release = [&](std::size_t i) {
        for (std::size_t j : calls[i])
            if (--waitingFor[j] == 0) ready.push(j);
        calls[i].clear();
    };
    for (std::size_t i = 0; i < n; ++i)
        if (waitingFor[i] == 0) ready.push(i);

    // Always the earliest variable that no unwritten code still calls, so that the order
    // changes only where it has to.
    std::vector<std::size_t> order;
    while (order.size() < n) {
        if (ready.empty()) {
            // Every variable left is called by another one left. The earliest of those that
            // call another no longer calls anything once it is read from the KVD-file.
            std::size_t pick = 0;
            while (placed[pick] || calls[pick].empty()) ++pick;
            readFromKvdFile(gen, codes[pick], codes[calls[pick].front()].name);
            release(pick);
            continue;
        }
        const std::size_t i = ready.top();
        ready.pop();
        placed[i] = true;
        order.push_back(i);
        release(i);
    }
    return order;
}

}  // namespace SaveVars
