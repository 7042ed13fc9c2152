// The files of one call: the lock of the script, the temporary versions of the script and of
// the KVD-file, the commit of the pair under a journal, and the repair of an interrupted save.
#include "driver/ScriptFile.hpp"

#include "generator/SaveVarsBasics.hpp"
#include "driver/FaultInjection.hpp"
#include "objects/HostCall.hpp"
#include "host/vxarray.hpp"

#include <algorithm>
#include <atomic>
#include <random>
#include <sstream>
#include <vector>

namespace SaveVars {

namespace faultinjection {

namespace {
std::atomic<StreamOpener> streamOpener{nullptr};
std::atomic<Renamer> renamer{nullptr};
std::atomic<CommitStepHook> commitStepHook{nullptr};
}  // namespace

StreamOpener setScriptStreamOpener(StreamOpener opener) { return streamOpener.exchange(opener); }
Renamer setRenamer(Renamer r) { return renamer.exchange(r); }
CommitStepHook setCommitStepHook(CommitStepHook hook) { return commitStepHook.exchange(hook); }

}  // namespace faultinjection

namespace {

void commitStep(const char* step) {
    if (faultinjection::CommitStepHook hook = faultinjection::commitStepHook.load()) hook(step);
}

bool renameFile(const std::u16string& from, const std::u16string& to) {
    if (faultinjection::Renamer r = faultinjection::renamer.load()) return r(from, to);
    return ioRenameFile(from, to);
}

std::u16string folderOf(const std::u16string& path) {
    const auto slash = path.find_last_of(u'/');
    if (slash == std::u16string::npos) return u".";
    return slash == 0 ? std::u16string(u"/") : path.substr(0, slash);
}

std::u16string joinPath(const std::u16string& folder, const std::u16string& name) {
    if (!folder.empty() && folder.back() == u'/') return folder + name;
    return folder + u"/" + name;
}

bool exists(const std::u16string& path) { return !path.empty() && ioStatusOfPath(path).exists; }

std::string quoted(const std::u16string& path) { return "'" + ustring_to_utf8(path) + "'"; }

// Temporary files of a script are named "TMP_<script>.<pid>-<n>-<random><suffix>", so that the
// leftovers of a process that died can be told from the files of one that is running.
std::u16string uniquePart() {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char unique[64];
    std::snprintf(unique, sizeof unique, "%lld-%u-%08llx", ioProcessId(), counter.fetch_add(1),
                  static_cast<unsigned long long>(rng() & 0xffffffffULL));
    return utf8_to_ustring(unique);
}

std::u16string tempPrefix(const std::u16string& scriptName) { return u"TMP_" + scriptName + u"."; }

// The process id in a temporary file name of the script, or 0 when the name is not one.
long long ownerOfTemporary(const std::u16string& entry, const std::u16string& scriptName) {
    const std::u16string prefix = tempPrefix(scriptName);
    std::size_t at = entry.rfind(prefix, 1);  // also the hidden files the host's save makes
    if (at == std::u16string::npos || at > 1 || (at == 1 && entry[0] != u'.')) return 0;
    std::size_t i = at + prefix.size();
    long long pid = 0;
    const std::size_t digits = i;
    while (i < entry.size() && entry[i] >= u'0' && entry[i] <= u'9' && i - digits < 12)
        pid = pid * 10 + (entry[i++] - u'0');
    if (i == digits || i >= entry.size() || entry[i] != u'-') return 0;
    const std::size_t counter = ++i;
    while (i < entry.size() && entry[i] >= u'0' && entry[i] <= u'9') ++i;
    if (i == counter || i >= entry.size() || entry[i] != u'-') return 0;
    ++i;
    const auto hexDigit = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    for (int k = 0; k < 8; ++k, ++i)
        if (i >= entry.size() || !hexDigit(entry[i])) return 0;
    return pid;
}

// Creates a new file with a unique temporary name in the folder; null when it cannot be made.
std::FILE* createTemporary(const std::u16string& folder, const std::u16string& scriptName, const char16_t* suffix,
                           std::u16string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = joinPath(folder, tempPrefix(scriptName) + uniquePart() + suffix);
        if (std::FILE* f = ioCreateExclusive(path, 0666)) return f;
        if (exists(path)) continue;  // taken: another name
        break;
    }
    path.clear();
    return nullptr;
}

// Writes the content of `from` into the existing file `to`, keeping `to` itself (its links,
// owner and permissions); false on any error (then `to` may be incomplete).
bool writeInPlace(const std::u16string& from, const std::u16string& to) {
    std::FILE* out = ioOpenForRewrite(to);
    if (!out) return false;
    bool ok = ioCopyFileContents(from, out) && ioSyncFile(out);
    if (std::fclose(out) != 0) ok = false;
    return ok;
}

// A complete copy of a file, with its permissions, owner and group where permitted.
bool backUp(const std::u16string& file, const ioFileStatus& status, const std::u16string& folder,
            const std::u16string& scriptName, bool linkWhenPossible, std::u16string& backup) {
    if (linkWhenPossible) {
        // A second name for the old file is a backup that cannot differ from it.
        backup = joinPath(folder, tempPrefix(scriptName) + uniquePart() + u".old");
        if (ioLinkFile(file, backup)) return true;
    }
    std::FILE* f = createTemporary(folder, scriptName, u".old", backup);
    if (!f) return false;
    bool ok = ioCopyFileContents(file, f) && ioSyncFile(f);
    if (std::fclose(f) != 0) ok = false;
    if (ok) (void)ioCopyAttributes(status, backup);
    if (!ok) {
        ioRemoveFile(backup);
        backup.clear();
    }
    return ok;
}

// Paths in the journal: the UTF-16 code units in hexadecimal, so that every path survives.
std::string encodePath(const std::u16string& path) {
    if (path.empty()) return "-";
    std::string out;
    char unit[5];
    for (char16_t c : path) {
        std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(c));
        out += unit;
    }
    return out;
}

bool decodePath(const std::string& text, std::u16string& path) {
    path.clear();
    if (text == "-") return true;
    if (text.empty() || text.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        unsigned value = 0;
        for (std::size_t k = i; k < i + 4; ++k) {
            const char c = text[k];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        path += static_cast<char16_t>(value);
    }
    return true;
}

constexpr const char* kJournalMagic = "kalvex-savevars-commit 1";

}  // namespace

// One file of the pair as the journal records it: where it goes, the new content, the backup
// of the old content ("" when the file did not exist, or when a rename keeps the old file until
// the new one takes its place), and whether it is written in place.
struct ScriptFiles::Entry {
    bool used = false;
    bool inPlace = false;
    std::u16string target, fresh, backup;
};

// A sync begun, and the stream to close once it is done (none for a folder).
struct ScriptFiles::PendingSync {
    ioPendingSync* sync = nullptr;
    std::FILE* file = nullptr;
};

namespace {

// Waits for every sync; false when one of them failed.
template <class Syncs>
bool finishSyncs(Syncs& syncs) {
    bool ok = true;
    for (auto& p : syncs) {
        if (!ioFinishSync(p.sync)) ok = false;
        if (p.file && std::fclose(p.file) != 0) ok = false;
    }
    syncs.clear();
    return ok;
}

}  // namespace

ScriptFiles::ScriptFiles(std::u16string scriptPath, std::u16string kvdPath, std::u16string scriptName)
    : scriptPath_(std::move(scriptPath)),
      kvdPath_(std::move(kvdPath)),
      scriptName_(std::move(scriptName)),
      folder_(folderOf(scriptPath_)),
      scriptTarget_(ioResolvedPath(scriptPath_)),
      kvdTarget_(ioResolvedPath(kvdPath_)) {}

ScriptFiles::~ScriptFiles() {
    discard();
    ioUnlock(lock_);
}

void ScriptFiles::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    (void)scriptSynced();
    if (!newScript_.empty()) ioRemoveFile(newScript_);
    if (!newKvd_.empty()) ioRemoveFile(newKvd_);
    newScript_.clear();
    newKvd_.clear();
}

std::u16string ScriptFiles::tempFolder() {
    if (!tempFolder_.empty()) return tempFolder_;
    vxArray* out[1] = {nullptr};
    const std::string error = callHostFunction(1, out, 0, nullptr, "tempdir");
    vxArrayPtr folder(out[0]);
    if (error.empty() && folder && vxIsChar(folder.get())) tempFolder_ = get_ustring(folder.get());
    while (tempFolder_.size() > 1 && tempFolder_.back() == u'/') tempFolder_.pop_back();
    return tempFolder_;
}

std::u16string ScriptFiles::journalPath() {
    if (ioFolderWritable(folder_)) return joinPath(folder_, ioCommitJournalName(scriptName_));
    // A folder that takes no new file: the journal goes to the temporary folder, where a load
    // of the KVD-file looks for it too.
    return ioCommitJournalInTemporaryFolder(tempFolder(), folder_, scriptName_);
}

void ScriptFiles::lock() {
    if (lock_) return;
    lock_ = ioLockBeside(joinPath(folder_, u"TMP_" + scriptName_ + u".lock"), folder_);
    recover();
    sweepLeftovers(folder_);
    if (folderOf(scriptTarget_) != folder_) sweepLeftovers(folderOf(scriptTarget_));
    if (folderOf(kvdTarget_) != folder_ && folderOf(kvdTarget_) != folderOf(scriptTarget_))
        sweepLeftovers(folderOf(kvdTarget_));
    // Files written in place get their new versions in the temporary folder when their own
    // folder takes no new file.
    if (!ioFolderWritable(folderOf(scriptTarget_)) || !ioFolderWritable(folderOf(kvdTarget_)))
        if (!tempFolder().empty()) sweepLeftovers(tempFolder());
}

void ScriptFiles::sweepLeftovers(const std::u16string& folder) {
    const long long self = ioProcessId();
    for (const std::u16string& entry : ioFolderEntries(folder)) {
        const long long pid = ownerOfTemporary(entry, scriptName_);
        if (pid == 0 || pid == self || ioProcessRunning(pid)) continue;
        ioRemoveFile(joinPath(folder, entry));
    }
}

// Repairs the pair after a save that died while committing: the journal tells which files it
// was putting in place and where it kept the old ones.
void ScriptFiles::recover() {
    const std::u16string path = journalPath();
    std::FILE* f = ioFopenErrorChk(path, "r");
    if (!f) return;
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);

    std::istringstream in(text);
    std::string line;
    Entry script, kvd;
    bool valid = std::getline(in, line) && line == kJournalMagic;
    bool done = false;
    while (valid && std::getline(in, line)) {
        if (line == "done") {
            done = true;
            continue;
        }
        std::istringstream fields(line);
        std::string what, mode, target, fresh, backup;
        fields >> what >> mode >> target >> fresh >> backup;
        Entry* e = what == "script" ? &script : what == "kvd" ? &kvd : nullptr;
        if (!e || (mode != "rename" && mode != "inplace")) {
            valid = false;
            break;
        }
        e->used = true;
        e->inPlace = mode == "inplace";
        valid = decodePath(target, e->target) && decodePath(fresh, e->fresh) && decodePath(backup, e->backup) &&
                !e->target.empty() && !e->fresh.empty();
    }
    if (valid && script.used) {
        // The new script in place means the pair is new: what remains is to drop the backups.
        const bool committed = done || (!script.inPlace && !exists(script.fresh));
        if (committed) {
            if (kvd.used && !kvd.backup.empty()) ioRemoveFile(kvd.backup);
            if (!script.backup.empty()) ioRemoveFile(script.backup);
            if (kvd.used) ioRemoveFile(kvd.fresh);
            ioRemoveFile(script.fresh);
        } else {
            rollBack(script, kvd);
        }
    }
    ioRemoveFile(path);
    ioSyncFolder(folderOf(path));
}

void ScriptFiles::rollBack(const Entry& script, const Entry& kvd) {
    // The KVD-file first: until the new script is removed, the journal can still tell that the
    // pair is not complete.
    if (kvd.used) {
        if (kvd.inPlace) {
            if (exists(kvd.backup) && writeInPlace(kvd.backup, kvd.target)) ioRemoveFile(kvd.backup);
        } else if (!kvd.backup.empty()) {
            const ioFileStatus backup = ioStatusOfPath(kvd.backup), now = ioStatusOfPath(kvd.target);
            // A backup that is a second name of the file still in place: the file was never
            // replaced, and a rename between two names of one file would do nothing.
            if (backup.exists && now.exists && backup.inode == now.inode && backup.device == now.device)
                ioRemoveFile(kvd.backup);
            else if (backup.exists)
                (void)ioRenameFile(kvd.backup, kvd.target);
        } else if (!exists(kvd.fresh)) {
            ioRemoveFile(kvd.target);  // there was none before
        }
        ioRemoveFile(kvd.fresh);
    }
    if (script.inPlace && exists(script.backup) && writeInPlace(script.backup, script.target))
        ioRemoveFile(script.backup);
    ioRemoveFile(script.fresh);
    ioSyncFolder(folderOf(kvd.used ? kvd.target : script.target));
}

bool ScriptFiles::scriptReplaceable() const {
    const ioFileStatus st = ioStatusOfPath(scriptTarget_);
    if (!st.exists) return true;
    return st.regular && ioFileWritable(scriptTarget_);
}

std::FILE* ScriptFiles::createNewScript() {
    oldScript_ = ioStatusOfPath(scriptTarget_);
    const std::u16string folder = folderOf(scriptTarget_);
    const bool folderWritable = ioFolderWritable(folder);
    scriptInPlace_ = oldScript_.exists && (!folderWritable || oldScript_.hardLinks > 1);
    std::FILE* f = nullptr;
    if (!scriptInPlace_) {
        f = createTemporary(folder, scriptName_, u".k.tmp", newScript_);
        if (f && oldScript_.exists && !ioCopyAttributes(oldScript_, newScript_)) {
            // The owner cannot be kept by a new file: the old one is written in place instead.
            std::fclose(f);
            ioRemoveFile(newScript_);
            newScript_.clear();
            f = nullptr;
            scriptInPlace_ = true;
        }
    }
    if (scriptInPlace_) f = createTemporary(folderWritable ? folder : tempFolder(), scriptName_, u".k.tmp", newScript_);
    if (!f) return nullptr;
    if (faultinjection::StreamOpener opener = faultinjection::streamOpener.load()) f = opener(f);
    stream_ = f;
    if (!stream_) {
        ioRemoveFile(newScript_);
        newScript_.clear();
    }
    return stream_;
}

void ScriptFiles::finishNewScript() {
    if (!stream_) return;
    std::FILE* f = stream_;
    stream_ = nullptr;
    if (std::fflush(f) != 0 || std::ferror(f)) {
        std::fclose(f);
        raiseError("SaveVarsKFileWriteError");
    }
    syncing_ = f;
    scriptSync_ = ioStartSync(f);
}

// Waits for the sync of the new script and closes it; false when it failed.
bool ScriptFiles::scriptSynced() {
    if (!syncing_) return true;
    bool ok = ioFinishSync(scriptSync_);
    scriptSync_ = nullptr;
    if (std::fclose(syncing_) != 0) ok = false;
    syncing_ = nullptr;
    return ok;
}

bool ScriptFiles::prepareNewKvdFile(bool appendToExisting, bool& copiedExisting) {
    copiedExisting = false;
    oldKvd_ = ioStatusOfPath(kvdTarget_);
    if (oldKvd_.exists && !oldKvd_.regular) {
        failure_ = quoted(kvdPath_) + " is not a regular file; it is left as it is.";
        return false;
    }
    if (oldKvd_.exists && !ioFileWritable(kvdTarget_)) {
        failure_ = "no permission to write " + quoted(kvdPath_) + ".";
        return false;
    }
    const std::u16string folder = folderOf(kvdTarget_);
    const bool folderWritable = ioFolderWritable(folder);
    if (!oldKvd_.exists && !folderWritable) {
        failure_ = "cannot create " + quoted(kvdPath_) + ": " + ioLastErrorText() + ".";
        return false;
    }
    kvdInPlace_ = oldKvd_.exists && (!folderWritable || oldKvd_.hardLinks > 1);
    std::FILE* f = createTemporary(folderWritable ? folder : tempFolder(), scriptName_, u".kvd", newKvd_);
    if (!f) {
        failure_ = "cannot create a file beside " + quoted(kvdPath_) + ": " + ioLastErrorText() + ".";
        return false;
    }
    bool ok = true;
    if (oldKvd_.exists) {
        if (!kvdInPlace_ && !ioCopyAttributes(oldKvd_, newKvd_)) kvdInPlace_ = true;
        if (appendToExisting) ok = copiedExisting = ioCopyFileContents(kvdTarget_, f);
    }
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        failure_ = "cannot copy " + quoted(kvdPath_) + ": " + ioLastErrorText() + ".";
        ioRemoveFile(newKvd_);
        newKvd_.clear();
    }
    return ok;
}

std::string ScriptFiles::withUserPaths(std::string text) const {
    if (newKvd_.empty()) return text;
    const std::string temp = ustring_to_utf8(newKvd_), user = ustring_to_utf8(kvdPath_);
    for (std::size_t at = text.find(temp); at != std::string::npos; at = text.find(temp, at + user.size()))
        text.replace(at, temp.size(), user);
    return text;
}

// Puts the journal in place and begins its sync and that of its folder; the caller waits for
// them (syncs) before anything is replaced. A journal that is there but did not reach the disk
// can only be met after a crash before that point, when the old pair is still whole: the repair
// then finds an incomplete journal and removes it.
// Puts the journal in place and begins its sync and that of its folder (added to syncs); the
// caller waits for them before anything is replaced. A journal that is there but did not reach
// the disk can only be met after a crash before that point, when the old pair is still whole:
// the repair then finds an incomplete journal and removes it.
bool ScriptFiles::writeJournal(const Entry& script, const Entry& kvd, std::vector<PendingSync>& syncs) {
    std::string text = std::string(kJournalMagic) + "\n";
    for (const Entry* e : {&script, &kvd}) {
        if (!e->used) continue;
        text += std::string(e == &script ? "script " : "kvd ") + (e->inPlace ? "inplace " : "rename ") +
                encodePath(e->target) + " " + encodePath(e->fresh) + " " + encodePath(e->backup) + "\n";
    }
    // Written under a temporary name and renamed, so that a journal is never incomplete.
    const std::u16string path = journalPath();
    std::u16string temp;
    std::FILE* f = createTemporary(folderOf(path), scriptName_, u".commit.tmp", temp);
    if (!f) return false;
    if (!(std::fputs(text.c_str(), f) >= 0 && std::fflush(f) == 0 && ioRenameFile(temp, path))) {
        std::fclose(f);
        ioRemoveFile(temp);
        return false;
    }
    syncs.push_back({ioStartSync(f), f});
    syncs.push_back({ioStartSyncFolder(folderOf(path)), nullptr});
    return true;
}

bool ScriptFiles::markJournalDone() {
    std::FILE* f = ioFopenErrorChk(journalPath(), "a");
    if (!f) return false;
    bool ok = std::fputs("done\n", f) >= 0 && ioSyncFile(f);
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

ScriptFiles::CommitResult ScriptFiles::commit() {
    failure_.clear();
    if (newScript_.empty() || stream_) return CommitResult::ScriptFailed;

    Entry script{true, scriptInPlace_, scriptTarget_, newScript_, {}};
    Entry kvd;
    if (!newKvd_.empty()) {
        kvd = Entry{true, kvdInPlace_, kvdTarget_, newKvd_, {}};
        // `save` may have made the file anew: it gets the old one's permissions again.
        if (oldKvd_.exists) (void)ioCopyAttributes(oldKvd_, newKvd_);
    }
    auto removeBackups = [&] {
        if (!script.backup.empty()) ioRemoveFile(script.backup);
        if (!kvd.backup.empty()) ioRemoveFile(kvd.backup);
    };

    if (!kvd.used && !script.inPlace) {
        // Only the script changes, and a rename replaces it in one step: before the rename the
        // old script is there, after it the new one, and the KVD-file (kept, or deleted after
        // the call) is the same in both. No journal is needed.
        if (!scriptSynced()) return CommitResult::ScriptWriteFailed;
        commitStep("new-files-synced");
        // Held across the rename, the old script is freed after the call's wait rather than
        // inside the rename; its content is not needed once the new one has its name.
        ioFileHold* replaced = oldScript_.exists ? ioHoldFile(script.target) : nullptr;
        if (!renameFile(script.fresh, script.target)) {
            ioReleaseInBackground(replaced);
            failure_ = "cannot put the new version of " + quoted(scriptPath_) + " in place: " + ioLastErrorText() + ".";
            ioRemoveFile(newScript_);
            newScript_.clear();
            return CommitResult::ScriptFailed;
        }
        newScript_.clear();
        commitStep("script-in-place");
        ioSyncFolder(folderOf(scriptTarget_));
        ioReleaseInBackground(replaced);
        commitStep("cleaned-up");
        return CommitResult::Done;
    }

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
        kvdSync.file = ioFopenErrorChk(kvd.fresh, "r");
        if (!kvdSync.file) {
            failure_ = "cannot write " + quoted(kvdPath_) + " to the disk: " + ioLastErrorText() + ".";
            return abandon(CommitResult::KvdFailed);
        }
        kvdSync.sync = ioStartSync(kvdSync.file);
    }

    // The old contents kept until the pair is complete. A rename keeps the old script until the
    // new one takes its place, so only a script written in place needs a copy.
    const bool scriptFolderWritable = ioFolderWritable(folderOf(scriptTarget_));
    if (script.inPlace &&
        !backUp(scriptTarget_, oldScript_, scriptFolderWritable ? folderOf(scriptTarget_) : tempFolder(), scriptName_,
                false, script.backup)) {
        failure_ = "cannot make a backup copy of " + quoted(scriptPath_) + ": " + ioLastErrorText() + ".";
        return abandon(CommitResult::ScriptFailed);
    }
    if (kvd.used && oldKvd_.exists) {
        const bool kvdFolderWritable = ioFolderWritable(folderOf(kvdTarget_));
        if (!backUp(kvdTarget_, oldKvd_, kvdFolderWritable ? folderOf(kvdTarget_) : tempFolder(), scriptName_,
                    !kvd.inPlace, kvd.backup)) {
            failure_ = "cannot make a backup copy of " + quoted(kvdPath_) + ": " + ioLastErrorText() + ".";
            return abandon(CommitResult::KvdFailed);
        }
    }
    // A backup that is a second name lives in the KVD-file's folder, which may not be the
    // journal's.
    if (!kvd.backup.empty() && folderOf(kvd.backup) != folderOf(journalPath()))
        syncs.push_back({ioStartSyncFolder(folderOf(kvd.backup)), nullptr});
    commitStep("backups-made");
    if (!writeJournal(script, kvd, syncs)) {
        failure_ = "cannot write the commit journal beside " + quoted(scriptPath_) + ": " + ioLastErrorText() + ".";
        return abandon(CommitResult::ScriptFailed);
    }
    const bool scriptOnDisk = scriptSynced();
    std::vector<PendingSync> kvdOnly{kvdSync};
    kvdSync = PendingSync{};
    const bool kvdOnDisk = finishSyncs(kvdOnly);
    const bool journalOnDisk = finishSyncs(syncs);
    if (!scriptOnDisk || !kvdOnDisk || !journalOnDisk) {
        if (!kvdOnDisk) failure_ = "cannot write " + quoted(kvdPath_) + " to the disk: " + ioLastErrorText() + ".";
        else if (!journalOnDisk)
            failure_ = "cannot write the commit journal beside " + quoted(scriptPath_) + ": " + ioLastErrorText() + ".";
        ioRemoveFile(journalPath());
        removeBackups();
        return !scriptOnDisk ? CommitResult::ScriptWriteFailed
               : !kvdOnDisk  ? CommitResult::KvdFailed
                             : CommitResult::ScriptFailed;
    }
    commitStep("journal-written");

    // The old files replaced by a rename are held, so that their blocks are freed after the
    // call's last wait, not inside the rename or the removal of the backup.
    std::vector<ioFileHold*> replaced;
    if (!script.inPlace && oldScript_.exists) replaced.push_back(ioHoldFile(script.target));
    if (kvd.used && !kvd.inPlace && oldKvd_.exists) replaced.push_back(ioHoldFile(kvd.target));
    auto releaseReplaced = [&] {
        for (ioFileHold* hold : replaced) ioReleaseInBackground(hold);
        replaced.clear();
    };
    auto fail = [&](CommitResult result, const std::u16string& file) {
        failure_ = "cannot put the new version of " + quoted(file) + " in place: " + ioLastErrorText() + ".";
        releaseReplaced();
        rollBack(script, kvd);
        ioRemoveFile(journalPath());
        newScript_.clear();
        newKvd_.clear();
        return result;
    };
    if (kvd.used) {
        const bool placed = kvd.inPlace ? writeInPlace(kvd.fresh, kvd.target) : renameFile(kvd.fresh, kvd.target);
        if (!placed) return fail(CommitResult::KvdFailed, kvdPath_);
        if (kvd.inPlace) ioRemoveFile(kvd.fresh);
        newKvd_.clear();
    }
    commitStep("kvd-in-place");
    const bool placed =
        script.inPlace ? writeInPlace(script.fresh, script.target) : renameFile(script.fresh, script.target);
    if (!placed) return fail(CommitResult::ScriptFailed, scriptPath_);
    commitStep("script-in-place");
    // A rename is its own mark; a script written in place is complete only when the journal
    // says so.
    if (script.inPlace && !markJournalDone()) return fail(CommitResult::ScriptFailed, scriptPath_);
    commitStep("journal-done");
    if (script.inPlace) ioRemoveFile(script.fresh);
    newScript_.clear();
    removeBackups();
    ioRemoveFile(journalPath());
    // The renames and removals on the disk, in every folder they touched.
    std::vector<std::u16string> folders{folderOf(scriptTarget_), folderOf(journalPath())};
    if (kvd.used) folders.push_back(folderOf(kvdTarget_));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::u16string& folder : folders) syncs.push_back({ioStartSyncFolder(folder), nullptr});
    finishSyncs(syncs);
    releaseReplaced();
    commitStep("cleaned-up");
    return CommitResult::Done;
}

}  // namespace SaveVars
