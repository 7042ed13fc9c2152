// Functions defined at the prompt: each becomes a function of the run-time that calls into the
// program parsed from the entry.
#include "console/PromptFunctions.hpp"

#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/interp/Interpreter.hpp"

#include <map>

namespace kalvex::console {

namespace {

std::map<std::string, std::string>& sources() {
    static std::map<std::string, std::string> s;
    return s;
}

}  // namespace

void definePromptFunctions(const std::string& text) {
    std::shared_ptr<const interp::Program> prog = interp::parseProgramText(text, "");
    for (const auto& function : interp::programFunctions(prog)) {
        const std::string& name = function.first;
        Runtime::instance().registerFunction(name, [prog, name](CallContext& ctx, std::vector<vxArray>& args) {
            return interp::callProgramFunction(prog, name, args, ctx.nargout);
        });
        sources()[name] = text;
    }
}

std::string promptFunctionSource(const std::string& name) {
    auto it = sources().find(name);
    return it == sources().end() ? std::string() : it->second;
}

}  // namespace kalvex::console
