// The files of one call: the new version of the script is written to a temporary file created
// beside the script, the KVD-file is saved the same way, and both are put in place by rename
// only when everything has succeeded. A call that fails leaves the old script and the old
// KVD-file exactly as they were, and no temporary file behind.
#pragma once

#include <cstdio>
#include <string>

namespace SaveVars {

class ScriptFiles {
public:
    // Paths in UTF-16 as the call has them; the script and KVD paths are full paths.
    ScriptFiles(std::u16string scriptPath, std::u16string kvdPath, std::u16string scriptName);
    ~ScriptFiles();  // closes and removes whatever was not put in place
    ScriptFiles(const ScriptFiles&) = delete;
    ScriptFiles& operator=(const ScriptFiles&) = delete;

    // Creates the new script version, a file of its own beside the script (no other process or
    // call can share it). Null when it cannot be created.
    std::FILE* createNewScript();
    // The new script version's path (empty before createNewScript); after a failed
    // createNewScript, the path it last tried.
    std::u16string newScriptPath() const;
    // Whether the script exists and may be replaced by this user.
    bool scriptExists() const;
    bool scriptReplaceable() const;
    // Flushes the new script to disk and closes it; KALVEX:savevars:SaveVarsKFileWriteError when
    // that fails.
    void finishNewScript();

    // A fresh file name beside the KVD-file for `save` to write; when appendToExisting is set,
    // the existing KVD-file is copied there first so that `save -append` extends a copy.
    // Returns false when the path cannot be made. copiedExisting tells whether a copy was made.
    bool prepareNewKvdFile(bool appendToExisting, bool& copiedExisting);
    std::u16string newKvdPath() const;

    // Puts the new KVD-file (when one was saved) and then the new script in place. Each step is
    // an atomic rename; if the script cannot be put in place, the old KVD-file is restored.
    // False when nothing was changed.
    bool commit();

private:
    void discard();

    std::string scriptPath_, kvdPath_, scriptName_;
    std::string scriptTarget_;  // where the script really lives (the target of a link)
    std::string newScript_, newKvd_;
    std::FILE* stream_ = nullptr;
    std::string attempted_;
};

}  // namespace SaveVars
