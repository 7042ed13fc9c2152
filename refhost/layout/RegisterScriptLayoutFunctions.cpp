// kalvex.io.savevars.internal.getVariableCodelineRangefromKFile(scriptPath):
//   output 1: a 1x1 struct, one field per variable the script assigns in a range of its own (the
//             load statement as saveVarsKvd), in line order; each value is the 1x4 double
//             [firstLine lastLine inCode 0], inCode 0 when the code reads saveVarsKvd;
//   output 2: the 1x5 double [headerLine loadLine firstCodeLine lastKeptLine endLine];
//   output 3: logical, true when code outside the ranges reads (or loads) saveVarsKvd.
#include "refhost/layout/Registration.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/layout/ScriptLayout.hpp"
#include "refhost/services/FunctionSupport.hpp"

namespace kalvex {

namespace {

std::vector<vxArray> getVariableCodelineRange(CallContext& ctx, std::vector<vxArray>& args) {
    const std::string fn = "getVariableCodelineRangefromKFile";
    services::checkInputs(fn, args, 1, 1);
    services::checkOutputs(fn, ctx, 3);
    const std::string path = services::requireText(fn, args, 1);
    if (path.empty()) services::fail(fn, "invalidInput", "the script path is empty.");
    const layout::ScriptLayoutInfo info = layout::readScriptLayoutFile(path);

    std::vector<std::string> names;
    for (const layout::VariableLines& r : info.ranges) names.push_back(r.name);
    vxArray variables = vxArray::structArray({1, 1}, names);
    for (std::size_t f = 0; f < info.ranges.size(); ++f) {
        const layout::VariableLines& r = info.ranges[f];
        variables.setFieldAt(0, static_cast<int>(f),
                             vxArray::fromDoubles({1, 4}, {static_cast<double>(r.firstLine),
                                                           static_cast<double>(r.lastLine), r.inCode ? 1.0 : 0.0, 0.0}));
    }
    // A sixth number tells why code appended at the end would not run (0: it would).
    vxArray numbers = vxArray::fromDoubles(
        {1, 6}, {static_cast<double>(info.headerLine), static_cast<double>(info.loadLine),
                 static_cast<double>(info.firstCodeLine), static_cast<double>(info.lastKeptLine),
                 static_cast<double>(info.endLine), static_cast<double>(info.appendBlocker)});
    return {variables, numbers, vxArray::logicalScalar(info.carriedTextReadsKvd)};
}

}  // namespace

void registerScriptLayout(Runtime& rt) {
    rt.registerFunction(layout::kLayoutFunctionName, getVariableCodelineRange);
}

}  // namespace kalvex
