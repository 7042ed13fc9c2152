// The files of one call and how they are put in place. The new version of the script and the
// new KVD-file are written to temporary files of their own and forced to the disk; only when both
// are complete is the pair committed, KVD-file first, then the script, under a commit journal
// beside the script. A call that writes no KVD-file and replaces the script by a rename needs no
// journal: the rename is the one step that puts the new script in place. The old files a rename
// replaces are held across it and let go in the background once the call has stopped waiting,
// so that freeing a large old script is not part of the call's time.
//
// Saves of one script are serialised by a lock beside it, taken before the old script is read
// and held until the call ends. Whoever takes the lock first repairs what an interrupted save
// left: with its journal it either completes the pair (the new script was already in place) or
// restores the old pair, and it removes the temporary files of processes that died.
//
// A file is replaced by a rename where that keeps what the file is (owner, group, permissions,
// its only name). Where it cannot (other hard links, a folder that is not writable, an owner
// this user may not give), the new content is written into the file in place, after a complete
// backup copy that the journal names, so that a kill in the middle can be undone.
#pragma once

#include "host/services.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace SaveVars {

class ScriptFiles {
public:
    // Paths in UTF-16 as the call has them; the script and KVD paths are full paths.
    ScriptFiles(std::u16string scriptPath, std::u16string kvdPath, std::u16string scriptName);
    ~ScriptFiles();  // undoes and removes whatever was not put in place, then releases the lock
    ScriptFiles(const ScriptFiles&) = delete;
    ScriptFiles& operator=(const ScriptFiles&) = delete;

    // Takes the lock of the script and repairs what an interrupted save of it left behind.
    void lock();

    // Whether the script is a regular file (or a link to one) this user may write, or nothing
    // that a new file could not take the place of.
    bool scriptReplaceable() const;
    // Creates the new script version, a file of its own (no other process or call can share
    // it). Null when it cannot be created.
    std::FILE* createNewScript();
    // Ends the new script: KALVEX:savevars:SaveVarsKFileWriteError when what was written cannot
    // be handed to the system. Its sync to the disk begins and goes on while the call does the
    // rest of its work (the KVD-file); commit waits for it.
    void finishNewScript();
    // Whether the script is written in place rather than replaced by a rename.
    bool scriptWrittenInPlace() const { return scriptInPlace_; }

    // A fresh file for `save` to write the KVD-file into; when appendToExisting is set, the
    // existing KVD-file is copied there first so that `save -append` extends a copy. False, with
    // failureText() naming the KVD-file, when the KVD path is not a regular file (or a link to
    // one, or nothing) or the file cannot be made. copiedExisting tells whether a copy was made.
    bool prepareNewKvdFile(bool appendToExisting, bool& copiedExisting);
    std::u16string newKvdPath() const { return newKvd_; }
    // A text that names the temporary KVD-file, with the user's KVD path in its place.
    std::string withUserPaths(std::string text) const;

    // ScriptWriteFailed: the new script could not be synced to the disk.
    enum class CommitResult { Done, ScriptFailed, KvdFailed, ScriptWriteFailed };
    // Puts the new KVD-file (when one was saved) and then the new script in place. On failure
    // the old pair is restored and failureText() says what failed.
    CommitResult commit();
    const std::string& failureText() const { return failure_; }

private:
    struct Entry;
    struct PendingSync;
    void discard();
    void recover();
    void sweepLeftovers(const std::u16string& folder);
    std::u16string tempFolder();
    std::u16string journalPath();
    bool writeJournal(const Entry& script, const Entry& kvd, std::vector<PendingSync>& syncs);
    bool scriptSynced();
    bool markJournalDone();
    void rollBack(const Entry& script, const Entry& kvd);

    std::u16string scriptPath_, kvdPath_, scriptName_, folder_;
    std::u16string scriptTarget_, kvdTarget_;  // where the files really live (link targets)
    std::u16string newScript_, newKvd_;
    std::u16string tempFolder_;
    bool scriptInPlace_ = false, kvdInPlace_ = false;
    ioFileStatus oldScript_, oldKvd_;
    std::FILE* stream_ = nullptr;
    std::FILE* syncing_ = nullptr;  // the new script, closed when its sync is done
    ioPendingSync* scriptSync_ = nullptr;
    ioFileLock* lock_ = nullptr;
    std::string failure_;
};

}  // namespace SaveVars
