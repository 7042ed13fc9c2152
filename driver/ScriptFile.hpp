// The files of one call and how they are put in place. The new version of the script and the
// new KVD-file are written to temporary files of their own and forced to the disk; only when both
// are complete is the pair committed, KVD-file first, then the script, under a commit journal
// beside the script. A call that writes no KVD-file and replaces the script by a rename needs no
// journal: the rename is the one step that puts the new script in place. The old files a rename
// replaces are held across it and let go in the background once the call has stopped waiting,
// so that freeing a large old script is not part of the call's time.
//
// Saves of one script are serialised by a lock beside it, taken before the old script is read
// and held until the call ends; a save of a script that the same call is already saving is
// refused at once, and a wait for another process's save is announced and has a limit. Whoever takes the lock first repairs what an interrupted save
// left: with its journal it either completes the pair (the new script was already in place) or
// restores the old pair, and it removes the temporary files of processes that died.
//
// A file is replaced by a rename where that keeps what the file is (owner, group, permissions,
// its only name). Where it cannot (other hard links, a folder that is not writable, an owner
// this user may not give), the new content is written into the file in place, after a complete
// backup copy that the journal names, so that a kill in the middle can be undone. Such a file is
// opened once, when the save begins, and everything after (backup, rewrite, attributes) goes
// through that descriptor; its first line is replaced by one that fails until the rest is in.
//
// Everything goes through the library's own file layer (files/), on paths as bytes.
#pragma once

#include "driver/CommitJournal.hpp"
#include "files/FileLock.hpp"
#include "files/FileStatus.hpp"
#include "files/Folders.hpp"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace SaveVars {

namespace files {
struct PendingSync;
struct FileHold;
}  // namespace files

class ScriptFiles {
public:
    // Paths in UTF-16 as the call has them; the script and KVD paths are full paths.
    ScriptFiles(std::u16string scriptPath, std::u16string kvdPath, std::u16string scriptName);
    ~ScriptFiles();  // undoes and removes whatever was not put in place, then releases the lock
    ScriptFiles(const ScriptFiles&) = delete;
    ScriptFiles& operator=(const ScriptFiles&) = delete;

    // Takes the lock of the script and repairs what an interrupted save of it left behind.
    // Raises an error when the script is already being saved by this call (a class's method
    // saving it from inside the save), when what stands under the lock's name is not a lock of
    // this user, or when the script's name is a link another user planted in a shared folder.
    // A wait for another process's save warns once, asks stopRequested (when given) at every
    // look and gives up with an error naming the lock file after files::kLockWaitLimit.
    void lock(const std::function<bool()>& stopRequested = {});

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

    // A fresh file for `save` to write the KVD-file into; when appendToExisting is set, the
    // existing KVD-file is copied there first so that `save -append` extends a copy. False, with
    // failureText() naming the KVD-file, when the KVD path is not a regular file (or a link to
    // one, or nothing) or the file cannot be made. copiedExisting tells whether a copy was made.
    bool prepareNewKvdFile(bool appendToExisting, bool& copiedExisting);
    std::u16string newKvdPath() const;
    // A text that names the temporary KVD-file, with the user's KVD path in its place.
    std::string withUserPaths(std::string text) const;

    // ScriptWriteFailed: the new script could not be synced to the disk.
    enum class CommitResult { Done, ScriptFailed, KvdFailed, ScriptWriteFailed };
    // Puts the new KVD-file (when one was saved) and then the new script in place. On failure
    // the old pair is restored and failureText() says what failed.
    CommitResult commit();
    const std::string& failureText() const { return failure_; }

private:
    struct PendingSync;
    void discard();
    void recover();
    void sweepLeftovers(const std::string& folder);
    std::string privateFolder();  // "" (privateProblem_ says why) when there is none to be had
    std::string privateFolderOrFail();
    std::string journalPath();
    CommitResult commitByRename();
    CommitResult commitUnderJournal(JournalEntry script, JournalEntry kvd);
    bool writeJournal(const CommitJournal& journal, std::vector<PendingSync>& syncs);
    bool scriptSynced();
    bool markJournalDone();
    void closeJournal();
    void rollBack(const JournalEntry& script, const JournalEntry& kvd);
    bool backUp(int file, const files::FileStatus& status, const std::string& folder, std::string& backup);
    bool writeInPlace(const JournalEntry& entry, int file);
    // "<what> '<file>'<after>: <the cause of the last failure>."
    std::string failedText(const std::string& what, const std::u16string& file, const char* after = "") const;

    std::u16string scriptPath_, kvdPath_;      // as the user named them, for messages
    std::string script_, kvd_, name_, folder_;  // bytes from here on
    std::string scriptTarget_, kvdTarget_;     // where the files really live (link targets)
    std::string scriptRefusedLink_, kvdRefusedLink_;
    std::string newScript_, newKvd_;
    std::string tempFolder_, privateFolder_, privateProblem_;
    bool scriptInPlace_ = false, kvdInPlace_ = false;
    bool journalBlocked_ = false;  // something that is not this user's journal has the journal's name
    files::Folders folders_;  // the folders of the pair and of this user's temporary files, open
    files::FileStatus oldScript_, oldKvd_;
    int scriptFd_ = -1, kvdFd_ = -1;  // the files written in place, opened once
    std::FILE* stream_ = nullptr;
    std::FILE* syncing_ = nullptr;  // the new script, closed when its sync is done
    std::FILE* journal_ = nullptr;  // the journal while the pair is put in place
    files::PendingSync* scriptSync_ = nullptr;
    files::FileLock* lock_ = nullptr;
    bool registered_ = false;
    std::string failure_;
};

}  // namespace SaveVars
