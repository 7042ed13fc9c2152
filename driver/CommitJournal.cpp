// The journal's text, its checks, and the names of temporary files.
#include "driver/CommitJournal.hpp"

#include "files/FileOperations.hpp"
#include "files/FileStatus.hpp"
#include "files/PathBytes.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>

namespace SaveVars {

namespace {

// parseJournal compares the whole first line with this text, so a change to the entry format needs
// a new value here, and a journal that begins with another text is then refused instead of
// misread.
constexpr const char* kJournalMagic = "kalvex-savevars-commit 2";
// What may follow the unique part of a temporary file a journal names.
constexpr const char* kFreshSuffixes[] = {".k.tmp", ".kvd"};
constexpr const char* kBackupSuffix = ".old";

// Paths in the journal: their bytes in hexadecimal, so that every path survives.
std::string encodePath(const std::string& path) {
    // An empty path still needs a visible field, because parseJournal splits the line at white
    // space; "-" cannot be confused with hexadecimal digits.
    if (path.empty()) return "-";
    std::string out;
    char unit[3];
    // The unsigned char keeps bytes above 0x7f at two digits; a sign-extended value would not fit
    // in unit. The path "/a b" becomes "2f612062", without the space that would split the field.
    for (unsigned char c : path) {
        std::snprintf(unit, sizeof unit, "%02x", static_cast<unsigned>(c));
        out += unit;
    }
    return out;
}

bool decodePath(const std::string& text, std::string& path) {
    path.clear();
    if (text == "-") return true;
    // A field missing from a journal line arrives here as empty text and is refused, unlike the
    // "-" of an empty path.
    if (text.empty() || text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (std::size_t k = i; k < i + 2; ++k) {
            const char c = text[k];
            // Upper-case digits are refused, as encodePath writes lower case. On failure, path may
            // hold the bytes decoded so far.
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        path += static_cast<char>(value);
    }
    return true;
}

// Whether `path` is a temporary file of the script in one of the folders, ending in one of the
// suffixes; not a hidden name.
bool isOwnTemporary(const std::string& path, const JournalRules& rules, std::initializer_list<const char*> suffixes) {
    // Folders are compared as text, so rules.folders must spell them the way files::folderOf
    // returns them.
    if (std::find(rules.folders.begin(), rules.folders.end(), files::folderOf(path)) == rules.folders.end())
        return false;
    const std::string name = files::nameOf(path);
    std::string suffix;
    // ownerOfTemporary accepts a name with a leading dot, so hidden names have to be excluded
    // here.
    if (name.empty() || name[0] == '.' || ownerOfTemporary(name, rules.scriptName, &suffix) == 0) return false;
    return std::any_of(suffixes.begin(), suffixes.end(), [&](const char* s) { return suffix == s; });
}

}  // namespace

// The closing dot keeps the temporary files of a script "foobar" from matching the script "foo".
std::string temporaryPrefix(const std::string& scriptName) { return "TMP_" + scriptName + "."; }

std::string uniquePart() {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char unique[64];
    // The mask keeps the random part at exactly eight digits, the number ownerOfTemporary demands.
    // The atomic counter separates the threads of one process, and the random part helps when a
    // process id is used again.
    std::snprintf(unique, sizeof unique, "%lld-%u-%08llx", files::processId(), counter.fetch_add(1),
                  static_cast<unsigned long long>(rng() & 0xffffffffULL));
    return unique;
}

// Walks the name from left to right: "TMP_foo.12-3-0000abcd.kvd" for the script "foo" gives 12 and
// the suffix ".kvd". When 0 is returned for a malformed name, suffix is left untouched.
long long ownerOfTemporary(const std::string& entry, const std::string& scriptName, std::string* suffix) {
    const std::string prefix = temporaryPrefix(scriptName);
    const std::size_t at = entry.rfind(prefix, 1);  // also the hidden files the host's save makes
    if (at == std::string::npos || at > 1 || (at == 1 && entry[0] != '.')) return 0;
    std::size_t i = at + prefix.size();
    long long pid = 0;
    const std::size_t digits = i;
    // At most 12 digits are read, so pid cannot overflow; a 13th digit then fails the test for
    // "-".
    while (i < entry.size() && entry[i] >= '0' && entry[i] <= '9' && i - digits < 12)
        pid = pid * 10 + (entry[i++] - '0');
    if (i == digits || i >= entry.size() || entry[i] != '-') return 0;
    const std::size_t counter = ++i;
    while (i < entry.size() && entry[i] >= '0' && entry[i] <= '9') ++i;
    if (i == counter || i >= entry.size() || entry[i] != '-') return 0;
    ++i;
    const auto hexDigit = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    for (int k = 0; k < 8; ++k, ++i)
        if (i >= entry.size() || !hexDigit(entry[i])) return 0;
    if (suffix) *suffix = entry.substr(i);
    return pid;
}

std::string journalBeside(const std::string& scriptFolder, const std::string& scriptName) {
    return files::joinPath(scriptFolder, "TMP_" + scriptName + ".commit");
}

std::string journalInFolder(const std::string& privateFolder, const std::string& besideScript,
                            const std::string& scriptName) {
    std::uint64_t hash = 1469598103934665603ULL;
    // The multiplication wraps modulo 2^64. Changing the start value or the multiplier changes the
    // file name, and journals already written would no longer be found under it. Should two
    // folders share a hash, parseJournal still refuses the entry of the other script by its
    // target.
    for (unsigned char c : files::resolvePath(besideScript).path) hash = (hash ^ c) * 1099511628211ULL;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return files::joinPath(privateFolder, "TMP_" + scriptName + "." + hex + ".commit");
}

std::string journalText(const CommitJournal& journal) {
    std::string text = std::string(kJournalMagic) + "\n";
    for (const JournalEntry* e : {&journal.script, &journal.kvd}) {
        // An unused entry leaves no line. The done flag is not written either; parseJournal reads
        // it from a line of its own.
        if (!e->used) continue;
        text += std::string(e == &journal.script ? "script " : "kvd ") + (e->inPlace ? "inplace " : "rename ") +
                encodePath(e->target) + " " + encodePath(e->fresh) + " " + encodePath(e->backup) + "\n";
    }
    return text;
}

bool parseJournal(const std::string& text, const JournalRules& rules, CommitJournal& journal, std::string& why) {
    journal = CommitJournal{};
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kJournalMagic) return why = "it does not begin as a journal", false;
    while (std::getline(in, line)) {
        if (line == "done") {
            journal.done = true;
            continue;
        }
        std::istringstream fields(line);
        std::string what, mode, target, fresh, backup, extra;
        fields >> what >> mode >> target >> fresh >> backup >> extra;
        JournalEntry* e = what == "script" ? &journal.script : what == "kvd" ? &journal.kvd : nullptr;
        // A second line for the same file is refused, so a later entry cannot replace one already
        // checked. The returns use the comma operator: why is set, then false is returned, and
        // journal may be partly filled.
        if (!e || e->used || (mode != "rename" && mode != "inplace") || !extra.empty())
            return why = "a line of it is not a journal entry", false;
        e->used = true;
        e->inPlace = mode == "inplace";
        if (!decodePath(target, e->target) || !decodePath(fresh, e->fresh) || !decodePath(backup, e->backup) ||
            e->target.empty() || e->fresh.empty())
            return why = "a line of it is not a journal entry", false;
        const std::string& own = e == &journal.script ? rules.scriptTarget : rules.kvdTarget;
        // With an empty rules.kvdTarget every kvd entry fails here, since an empty target was
        // refused above.
        if (e->target != own) return why = "it names a file that is not the script or its KVD-file", false;
        if (!isOwnTemporary(e->fresh, rules, {kFreshSuffixes[0], kFreshSuffixes[1]}) ||
            (!e->backup.empty() && !isOwnTemporary(e->backup, rules, {kBackupSuffix})))
            return why = "it names a file that is not a temporary file of this script", false;
    }
    // The kvd entry is optional, but the script entry is not.
    if (!journal.script.used) return why = "it names no script", false;
    return true;
}

}  // namespace SaveVars
