// The commit journal of a script and the names of a save's temporary files. The journal names,
// for the script and for its KVD-file, where the file goes, its new content and the backup of the
// old one; the repair after a killed save reads it back. It is read only when it is a regular
// file of this user, small enough to be a journal, and names nothing but the pair and temporary
// files of the pair's own pattern ("TMP_<name>.<pid>-<n>-<hex><suffix>") in the folders the
// save uses: what anyone else could have put there is never obeyed.
#pragma once

#include <string>
#include <vector>

namespace SaveVars {

// One file of the pair as the journal records it: where it goes, the new content, the backup of
// the old content ("" when the file did not exist, or when a rename keeps the old file until the
// new one takes its place), and whether it is written in place. Paths are bytes.
struct JournalEntry {
    bool used = false;
    bool inPlace = false;
    std::string target, fresh, backup;
};

struct CommitJournal {
    JournalEntry script, kvd;
    bool done = false;  // the script was written in place completely
};

// The largest journal a save writes is two entries of a few paths.
inline constexpr long long kJournalMaxBytes = 64 * 1024;

// "TMP_<name>.": the start of every temporary file of the script <name> (without ".k").
std::string temporaryPrefix(const std::string& scriptName);
// A part no other process or call can make at the same time: "<pid>-<n>-<8 hex digits>".
std::string uniquePart();
// The process id in a temporary file name of the script, or 0 when the name is not one (the
// host's save may make a hidden ".TMP_..." beside it); `suffix` receives what follows the unique
// part.
long long ownerOfTemporary(const std::string& entry, const std::string& scriptName, std::string* suffix = nullptr);

// The journal beside the script, and the one in this user's private temporary folder for a
// script whose folder takes no new file. The second name tells apart the folders the script may
// come from: a hash of where the journal would stand beside the script, folders resolved.
std::string journalBeside(const std::string& scriptFolder, const std::string& scriptName);
std::string journalInFolder(const std::string& privateFolder, const std::string& besideScript,
                            const std::string& scriptName);

std::string journalText(const CommitJournal& journal);

// What the pair and its folders must be for a journal to be obeyed.
struct JournalRules {
    std::string scriptName, scriptTarget, kvdTarget;
    std::vector<std::string> folders;  // where its temporary files and backups may stand
};
// Reads the journal text; false with `why` saying what is wrong when it is not a complete
// journal of this pair.
bool parseJournal(const std::string& text, const JournalRules& rules, CommitJournal& journal, std::string& why);

}  // namespace SaveVars
