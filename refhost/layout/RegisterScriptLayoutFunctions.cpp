// kalvex.io.savevars.internal.getVariableCodelineRangefromKFile(scriptPath)
// kalvex.io.savevars.internal.getVariableCodelineRangefromKFile(scriptPath, scriptBytes):
//   the second form reads the layout of the bytes given (a uint8 row, as read from the file by
//   the caller) and uses the path only to name the script in errors;
//   output 1: a 1x1 struct, one field per variable the script assigns in a range of its own (the
//             load statement as saveVarsKvd), in line order; each value is the 1x4 double
//             [firstLine lastLine inCode 0], inCode 0 when the code reads saveVarsKvd;
//   output 2: the 1x5 double [headerLine loadLine firstCodeLine lastKeptLine endLine];
//   output 3: logical, true when code outside the ranges reads (or loads) saveVarsKvd;
//   output 4: a 1x1 struct: droppedLines, an N-by-2 double of [firstLine lastLine] of the old
//             "clear saveVarsKvd" statements the rewrite leaves out; notRewritable, a 1x1 struct
//             with one field per variable the script assigns without a range of its own, its
//             value the reason (1 inside a control block, 2 cleared or assigned by other code,
//             3 assigned more than once, 4 interleaved with other code, 5 on a line shared with
//             other code).
#include "refhost/layout/Registration.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/layout/ScriptLayout.hpp"
#include "refhost/services/FunctionSupport.hpp"

namespace kalvex {

namespace {

std::vector<vxArray> getVariableCodelineRange(CallContext& ctx, std::vector<vxArray>& args) {
    const std::string fn = "getVariableCodelineRangefromKFile";
    services::checkInputs(fn, args, 1, 2);
    services::checkOutputs(fn, ctx, 4);
    const std::string path = services::requireText(fn, args, 1);
    if (path.empty()) services::fail(fn, "invalidInput", "the script path is empty.");
    layout::ScriptLayoutInfo info;
    if (args.size() == 2) {
        const vxArray& bytes = args[1];
        if (bytes.isNull() || bytes.classID() != vxUINT8_CLASS || bytes.isComplex() || bytes.isSparse())
            services::fail(fn, "invalidInput", "the script's bytes must be a uint8 array.");
        const auto* data = bytes.elements<std::uint8_t>();
        info = layout::analyzeScriptLayout(
            std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(bytes.numel())), path);
    } else {
        info = layout::readScriptLayoutFile(path);
    }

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
    std::vector<double> dropped;
    for (const layout::LineSpan& d : info.droppedLines) dropped.push_back(d.firstLine);
    for (const layout::LineSpan& d : info.droppedLines) dropped.push_back(d.lastLine);
    std::vector<std::string> refusedNames;
    for (const layout::NotRewritable& r : info.notRewritable) refusedNames.push_back(r.name);
    vxArray refused = vxArray::structArray({1, 1}, refusedNames);
    for (std::size_t f = 0; f < info.notRewritable.size(); ++f)
        refused.setFieldAt(0, static_cast<int>(f), vxArray::scalar(static_cast<double>(info.notRewritable[f].reason)));
    vxArray more = vxArray::structArray({1, 1}, {"droppedLines", "notRewritable"});
    more.setFieldAt(0, 0, vxArray::fromDoubles({info.droppedLines.size(), 2}, dropped));
    more.setFieldAt(0, 1, refused);
    return {variables, numbers, vxArray::logicalScalar(info.carriedTextReadsKvd), more};
}

}  // namespace

void registerScriptLayout(Runtime& rt) {
    rt.registerFunction(layout::kLayoutFunctionName, getVariableCodelineRange);
}

}  // namespace kalvex
