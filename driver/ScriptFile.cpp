// The files of one call: the lock of the script, the temporary versions of the script and of
// the KVD-file, the commit of the pair (by a rename alone, or under a journal), and the repair
// of an interrupted save.
#include "driver/ScriptFile.hpp"

#include "files/FaultInjection.hpp"
#include "files/FileFailure.hpp"
#include "files/FileOperations.hpp"
#include "files/FileSync.hpp"
#include "files/PathBytes.hpp"
#include "objects/HostCall.hpp"
#include "generator/Interruption.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "host/vxarray.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include <unistd.h>

namespace SaveVars {

using faultinjection::commitStep;
using files::pathBytes;
using files::pathText;

namespace {

std::string quoted(const std::u16string& path) { return "'" + ustring_to_utf8(path) + "'"; }

bool exists(const std::string& path, const files::Folders& folders) {
    return !path.empty() && files::statusOfEntry(path, &folders).exists;
}

// The scripts this process is saving now, each with the thread that saves it: a save of one of
// them from that same thread (a class's method called by the save) would wait for itself.
std::mutex savingMutex;
std::vector<std::pair<std::string, std::thread::id>> saving;

// The temporary files of calls stopped by Ctrl-C: their names are removed at once, but freeing
// their blocks (for a large script a wait for the disk of up to a second, as the removal waits
// for the writeback begun while it was written) is left to the next save of this process, or to
// its end, so that the interrupted call returns at once.
std::mutex discardedMutex;
std::vector<files::FileHold*> discarded;

void removeTemporary(const std::string& path, const files::Folders* folders) {
    files::FileHold* hold = interruptRequested() ? files::holdFile(path) : nullptr;
    files::removeOwnFile(path, folders);
    if (!hold) return;
    const std::lock_guard<std::mutex> guard(discardedMutex);
    discarded.push_back(hold);
}

void freeDiscardedFiles() {
    std::vector<files::FileHold*> holds;
    {
        const std::lock_guard<std::mutex> guard(discardedMutex);
        holds.swap(discarded);
    }
    for (files::FileHold* hold : holds) files::release(hold);
}

// The statement that stands first in a script written in place while the rest of it is
// written: run before the save is complete, the script fails loudly instead of defining nothing.
constexpr const char* kInterruptedSaveStatement =
    "error('KALVEX:savevars:SaveVarsSaveInterrupted', 'This script was being replaced when its save stopped; "
    "the next saveVariablesToScript call on it restores it.');";

// The guard for new content: the statement, padded with a comment to the length of the new
// content's first whole lines, so that what follows it starts a line. "" when the content has no
// such lines.
std::string guardFor(int fresh) {
    const std::string statement = kInterruptedSaveStatement;
    std::string head;
    if (!files::readHead(fresh, 4096, head)) return {};
    for (std::size_t end = head.find('\n'); end != std::string::npos; end = head.find('\n', end + 1)) {
        if (end < statement.size() + 2) continue;
        return statement + " %" + std::string(end - statement.size() - 2, ' ') + "\n";
    }
    return {};
}

// Creates a new file with a unique temporary name in the folder; null when it cannot be made.
std::FILE* createTemporary(const std::string& folder, const std::string& scriptName, const char* suffix,
                           unsigned mode, std::string& path, const files::Folders& folders) {
    for (int attempt = 0; attempt < 100 && !folder.empty(); ++attempt) {
        path = files::joinPath(folder, temporaryPrefix(scriptName) + uniquePart() + suffix);
        if (std::FILE* f = files::createExclusive(path, mode, &folders)) return f;
        if (files::lastFailure().error != EEXIST) break;  // taken: another name
    }
    path.clear();
    return nullptr;
}

}  // namespace

// A sync begun, and the stream or descriptor to close once it is done (none for a folder).
struct ScriptFiles::PendingSync {
    files::PendingSync* sync = nullptr;
    std::FILE* file = nullptr;
    int fd = -1;
};

namespace {

// Waits for every sync; false when one of them failed.
template <class Syncs>
bool finishSyncs(Syncs& syncs) {
    bool ok = true;
    for (auto& p : syncs) {
        if (!files::finishSync(p.sync)) ok = false;
        if (p.file && std::fclose(p.file) != 0) ok = false;
        if (p.fd >= 0) ::close(p.fd);
    }
    syncs.clear();
    return ok;
}

}  // namespace

ScriptFiles::ScriptFiles(std::u16string scriptPath, std::u16string kvdPath, std::u16string scriptName)
    : scriptPath_(std::move(scriptPath)),
      kvdPath_(std::move(kvdPath)),
      script_(pathBytes(scriptPath_)),
      kvd_(pathBytes(kvdPath_)),
      name_(pathBytes(scriptName)),
      folder_(files::folderOf(script_)) {
    files::ResolvedPath s = files::resolvePath(script_), k = files::resolvePath(kvd_);
    scriptTarget_ = std::move(s.path);
    scriptRefusedLink_ = std::move(s.refusedLink);
    kvdTarget_ = std::move(k.path);
    kvdRefusedLink_ = std::move(k.refusedLink);
    for (const std::string& folder : {folder_, files::folderOf(scriptTarget_), files::folderOf(kvdTarget_)})
        folders_.add(folder);
}

ScriptFiles::~ScriptFiles() {
    discard();
    closeJournal();
    if (scriptFd_ >= 0) ::close(scriptFd_);
    if (kvdFd_ >= 0) ::close(kvdFd_);
    if (registered_) {
        const std::lock_guard<std::mutex> guard(savingMutex);
        const auto self = std::make_pair(scriptTarget_, std::this_thread::get_id());
        const auto at = std::find(saving.begin(), saving.end(), self);
        if (at != saving.end()) saving.erase(at);
    }
    files::unlock(lock_);
}

void ScriptFiles::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    // A script that is not kept need not reach the disk: its sync is given up, not waited for.
    if (syncing_) {
        files::abandonSync(scriptSync_);
        scriptSync_ = nullptr;
        std::fclose(syncing_);
        syncing_ = nullptr;
    }
    if (!newScript_.empty()) removeTemporary(newScript_, &folders_);
    if (!newKvd_.empty()) removeTemporary(newKvd_, &folders_);
    newScript_.clear();
    newKvd_.clear();
}

std::string ScriptFiles::privateFolder() {
    if (!privateFolder_.empty()) return privateFolder_;
    if (tempFolder_.empty()) {
        vxArray* out[1] = {nullptr};
        const std::string error = callHostFunction(1, out, 0, nullptr, "tempdir").errorText();
        vxArrayPtr folder(out[0]);
        if (error.empty() && folder && vxIsChar(folder.get())) tempFolder_ = pathBytes(get_ustring(folder.get()));
        while (tempFolder_.size() > 1 && tempFolder_.back() == '/') tempFolder_.pop_back();
    }
    privateFolder_ = files::privateFolderIn(tempFolder_, &folders_);
    if (privateFolder_.empty())
        privateProblem_ = catalogueText("SaveVarsDetailPrivateFolder",
                                        {pathText(files::lastFailure().path), files::lastFailureText()});
    return privateFolder_;
}

std::string ScriptFiles::privateFolderOrFail() {
    const std::string own = privateFolder();
    if (own.empty()) raiseError("SaveVarsKFileOpenW", {scriptPath_, privateProblem_});
    return own;
}

std::string ScriptFiles::journalPath() {
    const std::string beside = journalBeside(folder_, name_);
    if (files::folderWritable(folder_)) return beside;
    // A folder that takes no new file: the journal goes to this user's folder in the temporary
    // folder, where a load of the KVD-file looks for it too.
    const std::string own = privateFolder();
    return own.empty() ? std::string() : journalInFolder(own, beside, name_);
}

void ScriptFiles::lock(const std::function<bool()>& stopRequested) {
    if (lock_ || registered_) return;
    freeDiscardedFiles();
    if (!scriptRefusedLink_.empty())
        raiseError("SaveVarsKFileOpenW",
                   {scriptPath_, catalogueText("SaveVarsDetailUnsafeLink", {pathText(scriptRefusedLink_)})});
    {
        const std::lock_guard<std::mutex> guard(savingMutex);
        if (std::find(saving.begin(), saving.end(), std::make_pair(scriptTarget_, std::this_thread::get_id())) !=
            saving.end())
            raiseError("SaveVarsNestedSave", {scriptPath_});
    }
    const std::string lockPath = files::joinPath(folder_, "TMP_" + name_ + ".lock");
    files::LockWait wait;
    wait.stopRequested = stopRequested;
    wait.waiting = [](const std::string& path) { issueWarning("SaveVarsWaitingForLock", {pathText(path)}); };
    switch (files::lockBeside(lockPath, folder_, wait, lock_)) {
        case files::LockOutcome::Held: break;
        case files::LockOutcome::Refused:
            raiseError("SaveVarsKFileOpenW",
                       {scriptPath_, catalogueText("SaveVarsDetailLockNotOurs", {pathText(lockPath)})});
        case files::LockOutcome::Stopped:
            stopIfInterrupted();  // stopped by Ctrl-C: the host's interrupt error
            raiseError("SaveVarsLockWaitStopped", {pathText(lockPath)});
        case files::LockOutcome::TimedOut:
            raiseError("SaveVarsLockTimeout",
                       {pathText(lockPath), static_cast<std::int64_t>(wait.limit.count() / 1000)});
        case files::LockOutcome::Failed: break;  // no lock to be had: the steps after say why
    }
    {
        const std::lock_guard<std::mutex> guard(savingMutex);
        saving.emplace_back(scriptTarget_, std::this_thread::get_id());
        registered_ = true;
    }
    recover();
    sweepLeftovers(folder_);
    const std::string scriptFolder = files::folderOf(scriptTarget_), kvdFolder = files::folderOf(kvdTarget_);
    if (scriptFolder != folder_) sweepLeftovers(scriptFolder);
    if (kvdFolder != folder_ && kvdFolder != scriptFolder) sweepLeftovers(kvdFolder);
    // Files written in place get their new versions in this user's temporary folder when their
    // own folder takes no new file.
    if (!files::folderWritable(scriptFolder) || !files::folderWritable(kvdFolder))
        if (!privateFolder().empty()) sweepLeftovers(privateFolder());
}

void ScriptFiles::sweepLeftovers(const std::string& folder) {
    const long long self = files::processId();
    for (const std::string& entry : files::folderEntries(folder)) {
        const long long pid = ownerOfTemporary(entry, name_);
        if (pid == 0 || pid == self || files::processRunning(pid)) continue;
        files::removeOwnFile(files::joinPath(folder, entry), &folders_);  // another user's is left alone
    }
}

// Repairs the pair after a save that died while committing: the journal tells which files it
// was putting in place and where it kept the old ones. Only a journal this save may have
// written is obeyed; anything else under its name is left as it is, with a warning.
void ScriptFiles::recover() {
    const std::string path = journalPath();
    if (path.empty()) return;
    const files::FileStatus there = files::statusOfEntry(path, &folders_);
    if (!there.exists) return;
    auto ignore = [&](const std::string& why) {
        journalBlocked_ = true;
        issueWarning("SaveVarsJournalIgnored", {pathText(path), why});
    };
    if (!there.regular) return ignore(catalogueText("SaveVarsDetailJournalNotAFile"));
    if (there.owner != files::effectiveUser()) return ignore(catalogueText("SaveVarsDetailJournalOfAnotherUser"));
    if (there.size > kJournalMaxBytes) return ignore(catalogueText("SaveVarsDetailJournalTooLarge"));
    const int fd = files::openRegularFile(path, false, &folders_);
    if (fd < 0) return ignore(files::lastFailureText());
    std::string text(static_cast<std::size_t>(kJournalMaxBytes) + 1, '\0');
    std::size_t got = 0;
    for (ssize_t n; got < text.size() && (n = ::read(fd, text.data() + got, text.size() - got)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    if (got > static_cast<std::size_t>(kJournalMaxBytes)) return ignore(catalogueText("SaveVarsDetailJournalTooLarge"));
    // A journal whose name reached the disk before its content (a crash right after it was put
    // there) is empty: nothing had been replaced yet, and the old pair is whole.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c == '\0'; })) {
        files::removeOwnFile(path, &folders_);
        files::syncFolder(files::folderOf(path));
        return;
    }
    JournalRules rules{name_, scriptTarget_, kvdTarget_, {files::folderOf(scriptTarget_), files::folderOf(kvdTarget_)}};
    if (!files::folderWritable(rules.folders[0]) || !files::folderWritable(rules.folders[1]))
        if (!privateFolder().empty()) rules.folders.push_back(privateFolder());
    CommitJournal journal;
    std::string why;
    if (!parseJournal(text, rules, journal, why)) return ignore(why);
    const JournalEntry &script = journal.script, &kvd = journal.kvd;
    // The new script in place means the pair is new: what remains is to drop the backups.
    if (journal.done || (!script.inPlace && !exists(script.fresh, folders_))) {
        if (kvd.used && !kvd.backup.empty()) files::removeOwnFile(kvd.backup, &folders_);
        if (!script.backup.empty()) files::removeOwnFile(script.backup, &folders_);
        if (kvd.used) files::removeOwnFile(kvd.fresh, &folders_);
        files::removeOwnFile(script.fresh, &folders_);
    } else {
        rollBack(script, kvd);
    }
    files::removeOwnFile(path, &folders_);
    files::syncFolder(files::folderOf(path));
}

bool ScriptFiles::writeInPlace(const JournalEntry& entry, int file) {
    const int opened = file >= 0 ? -1 : files::openRegularFile(entry.target, true, &folders_);
    const int fresh = files::openRegularFile(entry.fresh, false, &folders_);
    const bool isScript = entry.target == scriptTarget_;
    bool ok = fresh >= 0 && (file >= 0 || opened >= 0) &&
              files::rewriteContent(file >= 0 ? file : opened, fresh, isScript ? guardFor(fresh) : std::string());
    if (fresh >= 0) ::close(fresh);
    if (opened >= 0) ::close(opened);
    return ok;
}

void ScriptFiles::rollBack(const JournalEntry& script, const JournalEntry& kvd) {
    // The old content back into a file written in place, from its backup.
    auto restore = [&](const JournalEntry& e, int file) {
        if (!exists(e.backup, folders_)) return;
        const JournalEntry fromBackup{true, true, e.target, e.backup, {}};
        if (writeInPlace(fromBackup, file)) files::removeOwnFile(e.backup, &folders_);
    };
    // The KVD-file first: until the new script is removed, the journal can still tell that the
    // pair is not complete.
    if (kvd.used) {
        if (kvd.inPlace) {
            restore(kvd, kvd.target == kvdTarget_ ? kvdFd_ : -1);
        } else if (!kvd.backup.empty()) {
            const files::FileStatus backup = files::statusOfEntry(kvd.backup, &folders_), now = files::statusOfEntry(kvd.target, &folders_);
            // A backup that is a second name of the file still in place: the file was never
            // replaced, and a rename between two names of one file would do nothing.
            if (backup.sameFileAs(now))
                files::removeOwnFile(kvd.backup, &folders_);
            else if (backup.exists)
                (void)files::renameFile(kvd.backup, kvd.target, &folders_);
        } else if (!exists(kvd.fresh, folders_)) {
            files::removeOwnFile(kvd.target, &folders_);  // there was none before
        }
        files::removeOwnFile(kvd.fresh, &folders_);
    }
    if (script.inPlace) restore(script, script.target == scriptTarget_ ? scriptFd_ : -1);
    files::removeOwnFile(script.fresh, &folders_);
    files::syncFolder(files::folderOf(kvd.used ? kvd.target : script.target));
}

bool ScriptFiles::scriptReplaceable() const {
    const files::FileStatus st = files::statusOfPath(scriptTarget_);
    if (!st.exists) return true;
    return st.regular && files::fileWritable(scriptTarget_);
}

std::FILE* ScriptFiles::createNewScript() {
    oldScript_ = files::statusOfPath(scriptTarget_);
    const std::string folder = files::folderOf(scriptTarget_);
    const bool folderWritable = files::folderWritable(folder);
    scriptInPlace_ = oldScript_.exists && (!folderWritable || oldScript_.hardLinks > 1);
    const unsigned mode = oldScript_.exists ? oldScript_.mode & 0777 : files::defaultFileMode();
    std::FILE* f = nullptr;
    if (!scriptInPlace_) {
        f = createTemporary(folder, name_, ".k.tmp", mode, newScript_, folders_);
        if (f && oldScript_.exists && !files::copyAttributes(oldScript_, ::fileno(f))) {
            // The owner cannot be kept by a new file: the old one is written in place instead.
            std::fclose(f);
            files::removeOwnFile(newScript_, &folders_);
            newScript_.clear();
            f = nullptr;
            scriptInPlace_ = true;
        }
    }
    if (scriptInPlace_) {
        // The file written in place is opened now, once; what is at its path later (another
        // file or a link swapped in meanwhile) is never written.
        scriptFd_ = files::openRegularFile(scriptTarget_, true, &folders_);
        if (scriptFd_ < 0) return nullptr;
        if (!files::statusOfDescriptor(scriptFd_).sameFileAs(oldScript_)) {
            files::recordFailure(scriptTarget_, EAGAIN);
            return nullptr;
        }
        f = createTemporary(folderWritable ? folder : privateFolderOrFail(), name_, ".k.tmp", 0600, newScript_, folders_);
    }
    if (!f) return nullptr;
    stream_ = faultinjection::openScriptStream(f);
    if (!stream_) {
        files::removeOwnFile(newScript_, &folders_);
        newScript_.clear();
    }
    return stream_;
}

void ScriptFiles::finishNewScript() {
    if (!stream_) return;
    std::FILE* f = stream_;
    stream_ = nullptr;
    if (std::fflush(f) != 0 || std::ferror(f)) {
        files::recordFailure(newScript_);
        std::fclose(f);
        raiseError("SaveVarsKFileWriteError", {scriptPath_, files::lastFailureText()});
    }
    syncing_ = f;
    scriptSync_ = files::startSync(f);
}

// Waits for the sync of the new script and closes it; false when it failed.
bool ScriptFiles::scriptSynced() {
    if (!syncing_) return true;
    bool ok = files::finishSync(scriptSync_);
    scriptSync_ = nullptr;
    if (std::fclose(syncing_) != 0) ok = false;
    syncing_ = nullptr;
    return ok;
}

bool ScriptFiles::prepareNewKvdFile(bool appendToExisting, bool& copiedExisting) {
    copiedExisting = false;
    if (!kvdRefusedLink_.empty()) {
        failure_ = catalogueText("SaveVarsDetailUnsafeLink", {pathText(kvdRefusedLink_)}) + ".";
        return false;
    }
    oldKvd_ = files::statusOfPath(kvdTarget_);
    if (oldKvd_.exists && !oldKvd_.regular) {
        failure_ = quoted(kvdPath_) + " is not a regular file; it is left as it is.";
        return false;
    }
    if (oldKvd_.exists && !files::fileWritable(kvdTarget_)) {
        failure_ = "no permission to write " + quoted(kvdPath_) + ".";
        return false;
    }
    const std::string folder = files::folderOf(kvdTarget_);
    const bool folderWritable = files::folderWritable(folder);
    if (!oldKvd_.exists && !folderWritable) {
        failure_ = failedText("cannot create", kvdPath_);
        return false;
    }
    kvdInPlace_ = oldKvd_.exists && (!folderWritable || oldKvd_.hardLinks > 1);
    const unsigned mode = oldKvd_.exists ? oldKvd_.mode & 0777 : files::defaultFileMode();
    if (!folderWritable && privateFolder().empty()) {
        failure_ = privateProblem_ + ".";
        return false;
    }
    std::FILE* f = createTemporary(folderWritable ? folder : privateFolder(), name_, ".kvd", kvdInPlace_ ? 0600 : mode,
                                   newKvd_, folders_);
    if (!f) {
        failure_ = failedText("cannot create a file beside", kvdPath_);
        return false;
    }
    bool ok = true;
    if (oldKvd_.exists && !kvdInPlace_ && !files::copyAttributes(oldKvd_, ::fileno(f))) kvdInPlace_ = true;
    if (kvdInPlace_) {
        // Opened once, as the script written in place is.
        kvdFd_ = files::openRegularFile(kvdTarget_, true, &folders_);
        ok = kvdFd_ >= 0 && files::statusOfDescriptor(kvdFd_).sameFileAs(oldKvd_);
    }
    if (ok && oldKvd_.exists && appendToExisting) {
        const int source = kvdInPlace_ ? kvdFd_ : files::openRegularFile(kvdTarget_, false, &folders_);
        ok = copiedExisting = source >= 0 && files::copyContent(source, f);
        if (!kvdInPlace_ && source >= 0) ::close(source);
    }
    if (std::fclose(f) != 0) ok = files::recordFailure(newKvd_);
    if (!ok) {
        failure_ = failedText("cannot copy", kvdPath_);
        files::removeOwnFile(newKvd_, &folders_);
        newKvd_.clear();
    }
    return ok;
}

std::u16string ScriptFiles::newKvdPath() const { return pathText(newKvd_); }

std::string ScriptFiles::withUserPaths(std::string text) const {
    if (newKvd_.empty()) return text;
    const std::string temp = ustring_to_utf8(pathText(newKvd_)), user = ustring_to_utf8(kvdPath_);
    for (std::size_t at = text.find(temp); at != std::string::npos; at = text.find(temp, at + user.size()))
        text.replace(at, temp.size(), user);
    return text;
}

std::string ScriptFiles::failedText(const std::string& what, const std::u16string& file, const char* after) const {
    return what + " " + quoted(file) + after + ": " + files::lastFailureText() + ".";
}

// A complete copy of an open file, owned by this user, never readable by more users than the
// original (its permission bits from the moment it is created).
bool ScriptFiles::backUp(int file, const files::FileStatus& status, const std::string& folder, std::string& backup) {
    std::FILE* f = createTemporary(folder, name_, ".old", status.mode & 0777, backup, folders_);
    if (!f) return false;
    bool ok = files::copyContent(file, f) && files::syncFile(f);
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        files::removeOwnFile(backup, &folders_);
        backup.clear();
    }
    return ok;
}

// Puts the journal in place (never over anything already there) and begins its sync and that of
// its folder (added to syncs); the caller waits for them before anything is replaced. A journal
// that is there but did not reach the disk can only be met after a crash before that point, when
// the old pair is still whole: the repair then finds an empty journal and removes it. The journal
// stays open until the pair is complete.
bool ScriptFiles::writeJournal(const CommitJournal& journal, std::vector<PendingSync>& syncs) {
    const std::string text = journalText(journal);
    const std::string path = journalPath();
    std::string temp;
    std::FILE* f = createTemporary(files::folderOf(path), name_, ".commit.tmp", 0600, temp, folders_);
    if (!f) return false;
    if (!(std::fputs(text.c_str(), f) >= 0 && std::fflush(f) == 0 && files::renameNoReplace(temp, path, &folders_))) {
        std::fclose(f);
        files::removeOwnFile(temp, &folders_);
        return false;
    }
    journal_ = f;
    syncs.push_back({files::startSync(f), nullptr, -1});
    syncs.push_back({files::startSyncFolder(files::folderOf(path)), nullptr, -1});
    return true;
}

bool ScriptFiles::markJournalDone() {
    return journal_ && std::fputs("done\n", journal_) >= 0 && files::syncFile(journal_);
}

void ScriptFiles::closeJournal() {
    if (journal_) std::fclose(journal_);
    journal_ = nullptr;
}

ScriptFiles::CommitResult ScriptFiles::commit() {
    failure_.clear();
    if (newScript_.empty() || stream_) return CommitResult::ScriptFailed;
    JournalEntry script{true, scriptInPlace_, scriptTarget_, newScript_, {}};
    JournalEntry kvd;
    if (!newKvd_.empty()) kvd = JournalEntry{true, kvdInPlace_, kvdTarget_, newKvd_, {}};
    // Only the script changes, and a rename replaces it in one step: no journal is needed.
    if (!kvd.used && !script.inPlace) return commitByRename();
    return commitUnderJournal(std::move(script), std::move(kvd));
}

// Before the rename the old script is there, after it the new one, and the KVD-file (kept, or
// deleted after the call) is the same in both.
ScriptFiles::CommitResult ScriptFiles::commitByRename() {
    if (!scriptSynced()) {
        failure_ = failedText("cannot write", scriptPath_);
        return CommitResult::ScriptWriteFailed;
    }
    stopIfInterrupted();  // the last moment at which Ctrl-C leaves the old script
    commitStep("new-files-synced");
    // Held across the rename, the old script is freed after the call's last wait rather than
    // inside the rename; its content is not needed once the new one has its name.
    files::FileHold* replaced = oldScript_.exists ? files::holdFile(scriptTarget_) : nullptr;
    if (!faultinjection::renameIntoPlace(newScript_, scriptTarget_, &folders_)) {
        failure_ = failedText("cannot put the new version of", scriptPath_, " in place");
        files::release(replaced);
        files::removeOwnFile(newScript_, &folders_);
        newScript_.clear();
        return CommitResult::ScriptFailed;
    }
    newScript_.clear();
    commitStep("script-in-place");
    files::syncFolder(files::folderOf(scriptTarget_));
    files::release(replaced);
    commitStep("cleaned-up");
    return CommitResult::Done;
}

ScriptFiles::CommitResult ScriptFiles::commitUnderJournal(JournalEntry script, JournalEntry kvd) {
    stopIfInterrupted();
    const std::string journalFile = journalPath();
    if (journalBlocked_ || journalFile.empty()) {
        failure_ = journalFile.empty()
                       ? "cannot write the commit journal of " + quoted(scriptPath_) + ": " + privateProblem_ + "."
                       : catalogueText("SaveVarsDetailJournalInTheWay", {pathText(journalFile), scriptPath_});
        return CommitResult::ScriptFailed;
    }
    auto removeBackups = [&] {
        if (!script.backup.empty()) files::removeOwnFile(script.backup, &folders_);
        if (!kvd.backup.empty()) files::removeOwnFile(kvd.backup, &folders_);
    };
    // Everything the pair needs on the disk before the first file is replaced is synced at
    // once: the new script (its sync began when it was finished), the new KVD-file, the backups,
    // the journal and the folders that name them.
    std::vector<PendingSync> syncs;
    PendingSync kvdSync;
    auto abandon = [&](CommitResult result) {
        (void)scriptSynced();
        finishSyncs(syncs);
        std::vector<PendingSync> last{kvdSync};
        finishSyncs(last);
        removeBackups();
        return result;
    };
    if (kvd.used && !kvd.inPlace) {
        kvdSync.fd = files::openRegularFile(kvd.fresh, false, &folders_);
        if (kvdSync.fd < 0) {
            failure_ = failedText("cannot write", kvdPath_);
            return abandon(CommitResult::KvdFailed);
        }
        // `save` may have made the file anew: it gets the old one's permissions again.
        if (oldKvd_.exists) (void)files::copyAttributes(oldKvd_, kvdSync.fd);
        kvdSync.sync = files::startSyncDescriptor(kvdSync.fd);
    }

    // The old contents kept until the pair is complete. A rename keeps the old script until the
    // new one takes its place, so only a script written in place needs a copy.
    const std::string scriptFolder = files::folderOf(scriptTarget_), kvdFolder = files::folderOf(kvdTarget_);
    if (script.inPlace &&
        !backUp(scriptFd_, oldScript_, files::folderWritable(scriptFolder) ? scriptFolder : privateFolder(),
                script.backup)) {
        failure_ = failedText("cannot make a backup copy of", scriptPath_);
        return abandon(CommitResult::ScriptFailed);
    }
    if (kvd.used && oldKvd_.exists) {
        bool kept = false;
        if (!kvd.inPlace) {
            // A second name for the old file is a backup that cannot differ from it.
            kvd.backup = files::joinPath(kvdFolder, temporaryPrefix(name_) + uniquePart() + ".old");
            kept = files::linkFile(kvdTarget_, kvd.backup, &folders_);
            if (!kept) kvd.backup.clear();
        }
        if (!kept) {
            const int source = kvd.inPlace ? kvdFd_ : files::openRegularFile(kvdTarget_, false, &folders_);
            kept = source >= 0 &&
                   backUp(source, oldKvd_, files::folderWritable(kvdFolder) ? kvdFolder : privateFolder(), kvd.backup);
            if (!kvd.inPlace && source >= 0) ::close(source);
        }
        if (!kept) {
            failure_ = failedText("cannot make a backup copy of", kvdPath_);
            return abandon(CommitResult::KvdFailed);
        }
    }
    // A backup that is a second name lives in the KVD-file's folder, which may not be the
    // journal's.
    if (!kvd.backup.empty() && files::folderOf(kvd.backup) != files::folderOf(journalFile))
        syncs.push_back({files::startSyncFolder(files::folderOf(kvd.backup)), nullptr, -1});
    commitStep("backups-made");
    if (!writeJournal(CommitJournal{script, kvd, false}, syncs)) {
        failure_ = failedText("cannot write the commit journal beside", scriptPath_);
        return abandon(CommitResult::ScriptFailed);
    }
    const bool scriptOnDisk = scriptSynced();
    const std::string scriptError = scriptOnDisk ? std::string() : failedText("cannot write", scriptPath_);
    std::vector<PendingSync> kvdOnly{kvdSync};
    kvdSync = PendingSync{};
    const bool kvdOnDisk = finishSyncs(kvdOnly);
    if (!kvdOnDisk) failure_ = failedText("cannot write", kvdPath_);
    const bool journalOnDisk = finishSyncs(syncs);
    if (!journalOnDisk && kvdOnDisk) failure_ = failedText("cannot write the commit journal beside", scriptPath_);
    if (!scriptOnDisk || !kvdOnDisk || !journalOnDisk) {
        if (!scriptOnDisk) failure_ = scriptError;
        files::removeOwnFile(journalFile, &folders_);
        closeJournal();
        removeBackups();
        return !scriptOnDisk ? CommitResult::ScriptWriteFailed
               : !kvdOnDisk  ? CommitResult::KvdFailed
                             : CommitResult::ScriptFailed;
    }
    if (interruptRequested()) {
        // Nothing is replaced yet: Ctrl-C still leaves the old pair as it was. From the first
        // replacement on, the commit runs to its end.
        files::removeOwnFile(journalFile, &folders_);
        closeJournal();
        removeBackups();
        stopIfInterrupted();
    }
    commitStep("journal-written");

    // The old files replaced by a rename are held, so that their blocks are freed after the
    // call's last wait, not inside the rename or the removal of the backup.
    std::vector<files::FileHold*> replaced;
    if (!script.inPlace && oldScript_.exists) replaced.push_back(files::holdFile(script.target));
    if (kvd.used && !kvd.inPlace && oldKvd_.exists) replaced.push_back(files::holdFile(kvd.target));
    auto releaseReplaced = [&] {
        for (files::FileHold* hold : replaced) files::release(hold);
        replaced.clear();
    };
    auto fail = [&](CommitResult result, const std::u16string& file) {
        failure_ = failedText("cannot put the new version of", file, " in place");
        releaseReplaced();
        rollBack(script, kvd);
        files::removeOwnFile(journalFile, &folders_);
        closeJournal();
        newScript_.clear();
        newKvd_.clear();
        return result;
    };
    if (kvd.used) {
        const bool placed =
            kvd.inPlace ? writeInPlace(kvd, kvdFd_) : faultinjection::renameIntoPlace(kvd.fresh, kvd.target, &folders_);
        if (!placed) return fail(CommitResult::KvdFailed, kvdPath_);
        if (kvd.inPlace) files::removeOwnFile(kvd.fresh, &folders_);
        newKvd_.clear();
    }
    commitStep("kvd-in-place");
    const bool placed =
        script.inPlace ? writeInPlace(script, scriptFd_) : faultinjection::renameIntoPlace(script.fresh, script.target, &folders_);
    if (!placed) return fail(CommitResult::ScriptFailed, scriptPath_);
    commitStep("script-in-place");
    // A rename is its own mark; a script written in place is complete only when the journal
    // says so.
    if (script.inPlace && !markJournalDone()) return fail(CommitResult::ScriptFailed, scriptPath_);
    commitStep("journal-done");
    if (script.inPlace) files::removeOwnFile(script.fresh, &folders_);
    newScript_.clear();
    removeBackups();
    files::removeOwnFile(journalFile, &folders_);
    closeJournal();
    // The renames and removals on the disk, in every folder they touched.
    std::vector<std::string> folders{scriptFolder, files::folderOf(journalFile)};
    if (kvd.used) folders.push_back(kvdFolder);
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders) syncs.push_back({files::startSyncFolder(folder), nullptr, -1});
    finishSyncs(syncs);
    releaseReplaced();
    commitStep("cleaned-up");
    return CommitResult::Done;
}

}  // namespace SaveVars
