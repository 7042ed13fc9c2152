// writeWorkspaceVariables: named variables of the caller's workspace written with the default
// limits, the code of each returned in a struct field instead of a file. It runs on a
// generator of its own (with a stream of its own for class authors' methods), so calling it
// while a save is running leaves that save as it was.
#include "api/ApiClasses.hpp"
#include "generator/SaveOneVariable.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/interpreter.hpp"
#include "host/vxarray.hpp"

#include <set>

namespace SaveVars {

namespace {

std::string onOneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

// The names: every element a non-empty char row holding a valid, new variable name.
bool readNames(const vxArray* names, std::vector<std::string>& out) {
    if (!names || !vxIsCell(names)) return false;
    const vxSize n = vxGetNumberOfElements(names);
    std::set<std::string> seen;
    for (vxSize k = 0; k < n; ++k) {
        const vxArray* e = vxGetCell(names, k);
        if (!e || !vxIsChar(e) || vxIsEmpty(e) || vxGetM(e) != 1) return false;
        std::string name = get_string(e);
        if (!vxIsValidKvdName(name.c_str()) || !seen.insert(name).second) return false;
        out.push_back(std::move(name));
    }
    return !out.empty();
}

}  // namespace

vxArray* SaveVarsStream::writeWSVars(const vxArray* varStream, const vxArray* names) {
    (void)varStream;
    std::vector<std::string> fields;
    if (!readNames(names, fields)) return nullptr;
    std::vector<const char*> fieldNames;
    for (const std::string& f : fields) fieldNames.push_back(f.c_str());
    vxArrayPtr result(vxCreateStructMatrix(1, 1, static_cast<int>(fieldNames.size()), fieldNames.data()));
    if (!result) raiseOutOfMemory();

    auto gen = std::make_shared<SaveVarsStream>();
    vxArrayPtr stream(createVarStream(gen));
    gen->setVxArray(stream.get());
    struct Detach {
        const vxArray* stream;
        ~Detach() { detachVarStream(stream); }
    } detach{stream.get()};

    vxWorkspace* ws = inGetCallersWorkSpace();
    for (const std::string& name : fields) {
        vxArray* found = nullptr;
        if (inEvalExpInDesiredWS(name, ws, 1, &found, false) != 0 || !found) {
            if (found) destroyArray(found);
            continue;
        }
        vxArrayPtr value(found);
        gen->setCutOffSizes();
        gen->init();
        gen->setVarName(name);
        gen->setDirectVarName(name);
        gen->setInstantiationNeeded(true);
        vxArray* cell = nullptr;
        if (gen->writeTheVar(value.get())) {
            const KCodeBuffer& code = gen->getKCodeBuffer();
            cell = vxCreateCellMatrix(code.size(), 1);
            if (!cell) raiseOutOfMemory();
            for (std::size_t k = 0; k < code.size(); ++k) vxSetCell(cell, k, vxCreateString(std::string(code[k]).c_str()));
        } else {
            cell = vxCreateCellMatrix(1, 1);
            if (!cell) raiseOutOfMemory();
            const std::string line = name + " = " + kKvdVarName + "." + name + "; % " +
                                     onOneLine(getUnsupportedCaseViolationTxt(*gen, value.get(), name));
            vxSetCell(cell, 0, vxCreateString(line.c_str()));
        }
        vxSetField(result.get(), 0, name.c_str(), cell);
    }
    return result.release();
}

}  // namespace SaveVars
