// The driver: one call of saveVariablesToScript from the argument checks to the last clean-up.
#include "driver/SaveVarsExec.hpp"

#include "driver/CmdLineArguments.hpp"
#include "objects/HostCall.hpp"
#include "driver/KvdFallback.hpp"
#include "driver/NewScriptWriter.hpp"
#include "driver/SaveCall.hpp"
#include "driver/ScriptFile.hpp"
#include "driver/ScriptOpenProblem.hpp"
#include "driver/ScriptRewrite.hpp"
#include "driver/Selection.hpp"
#include "generator/Interruption.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "files/FileStatus.hpp"
#include "files/PathBytes.hpp"
#include "host/services.hpp"


namespace SaveVars {

vxArray* namesToCell(const std::vector<std::string>& names) {
    vxArrayPtr cell(vxCreateCellMatrix(names.size(), 1));
    if (!cell) raiseOutOfMemory();
    for (std::size_t i = 0; i < names.size(); ++i) {
        vxArray* name = vxCreateString(names[i].c_str());
        if (!name) raiseOutOfMemory();
        vxSetCell(cell.get(), i, name);
    }
    return cell.release();
}

namespace {

std::u16string textOf(const vxArray* a) { return vxIsChar(a) ? get_ustring(a) : utf8_to_ustring(getString(a)); }

void callWithText(const char* function, const std::u16string& text, const char* errorName) {
    vxArrayPtr input(create(text));
    const vxArray* inputs[] = {input.get()};
    const Outcome called = callHostFunction(0, nullptr, 1, inputs, function);
    if (called.failed()) raiseError(errorName, {called.errorText()});
}

}  // namespace

void saveVarsExec(SaveVarsStream* gen, int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs) {
    const KALVEXSaveVarsCmdLineArguments args;

    if (nlhs > 2) raiseError("SaveVarsTooManyOutputArg");
    if (nrhs < 1) raiseError("SaveVarsTooFewInputArg");

    SaveVarsOptionState state;
    SaveVarsOptionValues values = readSettingsDefaults();

    if (!isText(prhs[0])) raiseError("SaveVarsFirstArgumentMustBeFileName");
    const std::u16string fileName = textOf(prhs[0]);

    if (nrhs >= 2) {
        if (vxIsCell(prhs[1])) {
            readNameCell(prhs[1], 1, args, state.names);
            state.namesGiven = true;
            if (nrhs >= 3 && !isText(prhs[2])) raiseError("SaveVarsArgDataTypeMismatch", {std::int64_t{3}});
            parseOptions(2, nrhs, prhs, args, values, state);
        } else {
            if (!isText(prhs[1])) raiseError("SaveVarsArgumentMustBeCellArrayOrString");
            parseOptions(1, nrhs, prhs, args, values, state);
        }
    }
    SaveModeCounters& modes = state.modes;
    if (modes.create == 0 && modes.update == 0 && modes.append == 0) modes.create = 1;
    const bool createMode = modes.create != 0;

    if (fileName.empty()) raiseError("SaveVarsFirstArgumentMustBeFileName");

    const std::u16string expandedFileName = ioExpandFileName(fileName);
    const ShallowVariableVector selection = selectVariables(expandedFileName, state.regExp, state.names);

    gen->setCutOffSizes(makeCutoffSizes(values));

    std::vector<SelectedVariable> selected = toSelectedVariables(selection);
    if (selected.empty()) raiseError("SaveVarsNOMatchingVariables");

    ScriptFileNames names = deriveFileNames(expandedFileName, selected);
    SaveCall call(*gen, std::move(names), std::move(selected));
    const ScriptFileNames& fileNames = call.fileNames;

    // The new script and KVD-file are written to files of their own and put in place together
    // at the end; until then neither the script nor its KVD-file is touched. The lock keeps
    // other saves of the same script out from the reading of the old script to the commit.
    ScriptFiles files(fileNames.scriptPath, fileNames.kvdPath, fileNames.scriptName);
    // A wait for another process's save of the script stops at Ctrl-C.
    files.lock(interruptRequested);

    if (createMode) {
        if (!files.scriptReplaceable())
            raiseError("SaveVarsKFileOpenW", {fileNames.scriptPath, scriptOpenProblem(fileNames.scriptPath)});
        call.out.file = files.createNewScript();
        if (!call.out.file) raiseError("SaveVarsKFileOpenW", {fileNames.scriptPath, scriptOpenProblem(fileNames.scriptPath)});
        writeCreateBody(call);
        files.finishNewScript();
    } else {
        // The old script is read once, and both its layout and the lines the rewrite copies come
        // from those bytes.
        OldScript old;
        readExistingScript(call, modes.update != 0, old);
        if (!files.scriptReplaceable())
            raiseError("SaveVarsKFileOpenW", {fileNames.scriptPath, scriptOpenProblem(fileNames.scriptPath)});
        call.oldScript = old.stream();
        call.out.file = files.createNewScript();
        if (!call.out.file) raiseError("SaveVarsTempFileOpen", {fileNames.scriptPath});
        if (modes.update)
            writeUpdateBody(call);
        else
            writeAppendBody(call);
        files.finishNewScript();
        call.oldScript = nullptr;
    }
    call.out.file = nullptr;  // finished by finishNewScript, closed once it is on the disk
    const std::vector<std::string>& writtenNames = call.out.writtenNames;
    const std::vector<std::string>& kvdNames = call.out.kvdNames;

    // The kept code reads variables from the KVD-file of the script's (new) name: it must be
    // there, or those variables would be lost.
    if (!call.freshKvd && !files::statusOfPath(files::pathBytes(fileNames.kvdPath)).exists)
        raiseError("SaveVarsKVDFileMissing", {fileNames.scriptPath, fileNames.kvdPath});

    // Ctrl-C stops the call up to the commit; from there on the pair is put in place whole.
    stopIfInterrupted();
    if (!kvdNames.empty()) {
        bool extendsExisting = false;
        if (!files.prepareNewKvdFile(!call.freshKvd, extendsExisting))
            raiseError("SaveVarsKVDFileSaveFailed", {files.failureText()});
        const Outcome saved = saveKvdFile(files.newKvdPath(), kvdNames, extendsExisting, state.versionOption);
        if (saved.failed()) raiseError("SaveVarsKVDFileSaveFailed", {files.withUserPaths(saved.errorText())});
    }

    stopIfInterrupted();
    switch (files.commit()) {
        case ScriptFiles::CommitResult::Done: break;
        case ScriptFiles::CommitResult::KvdFailed: raiseError("SaveVarsKVDFileSaveFailed", {files.failureText()});
        case ScriptFiles::CommitResult::ScriptFailed: raiseError("SaveVarsKFileRename", {fileNames.scriptPath, files.failureText()});
        case ScriptFiles::CommitResult::ScriptWriteFailed:
            raiseError("SaveVarsKFileWriteError", {fileNames.scriptPath, files.failureText()});
    }

    if (call.cleanup.announceKvdFile) issueWarning("SaveVarsKVDFileCreation", {fileNames.kvdPath});
    // Only a KVD-file is deleted: a FIFO, a device or a folder of that name is not one.
    const files::FileStatus oldKvd = files::statusOfPath(files::pathBytes(fileNames.kvdPath));
    if (call.cleanup.pending && (!oldKvd.exists || oldKvd.regular))
        deleteKvdFile(fileNames.kvdPath, call.cleanup.cleanupWarning);

    vxArrayPtr written, saved;
    if (nlhs >= 1) written.reset(namesToCell(writtenNames));
    if (nlhs >= 2) saved.reset(namesToCell(kvdNames));

    callWithText("clear", fileNames.scriptName, "SaveVarsErrorInClearCommand");
    if (createMode) callWithText("fschange", fileNames.scriptPath, "SaveVarsErrorInFschangeCommand");

    if (nlhs >= 1) plhs[0] = written.release();
    if (nlhs >= 2) plhs[1] = saved.release();
}

}  // namespace SaveVars
