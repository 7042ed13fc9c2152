// The reasons given when a script file cannot be opened or replaced.
#include "driver/ScriptOpenProblem.hpp"

#include "generator/SaveVarsBasics.hpp"
#include "files/FileFailure.hpp"
#include "files/FileStatus.hpp"
#include "files/PathBytes.hpp"

namespace SaveVars {

namespace {

// Explains a failed open or replace by testing the script first and then the folder that
// folderPart cuts from its path, falling back on the system's own error text.
std::u16string folderPart(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u'/');
    if (slash == std::u16string::npos) return u".";
    // "/a.m" gives "/" rather than an empty path, and "/x/a.m" gives "/x".
    return slash == 0 ? u"/" : path.substr(0, slash);
}

}  // namespace

std::string scriptOpenProblem(const std::u16string& scriptPath) {
    // Read before the checks below, whose own system calls could replace the last error.
    const std::string systemError = files::lastFailureText();
    const std::string path = files::pathBytes(scriptPath);
    const files::FileStatus script = files::statusOfPath(path);
    // A missing script or a dangling link passes both script tests, so the folder decides.
    if (script.exists && !script.regular && !script.dangling) return catalogueText("SaveVarsDetailNotAFile");
    if (script.exists && script.regular && !files::fileWritable(path)) return catalogueText("SaveVarsDetailFileNotWritable");
    const std::u16string folder = folderPart(scriptPath);
    const files::FileStatus where = files::statusOfPath(files::pathBytes(folder));
    if (!where.exists) return catalogueText("SaveVarsDetailNoSuchFolder", {folder});
    if (!files::folderWritable(files::pathBytes(folder))) return catalogueText("SaveVarsDetailFolderNotWritable", {folder});
    return systemError;
}

}  // namespace SaveVars
