// Update and Append of saved scripts that people edited by hand: random workspaces are saved,
// the scripts edited the way people edit them, then changed and new variables are written with
// Update or Append and a random selection. The result must run in a clean workspace and give
// every reported variable its new value, every other variable the value the edited script gave
// it, keep every hand line exactly once and in order, leave nothing behind, and name in a
// warning every selected variable the script assigns that was not written.
#include "RandomValues.hpp"
#include "RewriteSupport.hpp"

#include "host/messages.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/services/Warnings.hpp"
#include "tests/support/ScratchFolder.hpp"
#include "tests/support/ScriptRoundTrip.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>

namespace fs = std::filesystem;
using kalvex::Runtime;
using testsupport::readFile;
using testsupport::writeFile;
using rewritetest::splitLines;

namespace {

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// The lines after which a statement of generated code has ended: a ';' at the end, outside
// brackets and quotes (a matrix row also ends with ';').
std::vector<std::size_t> statementEnds(const std::vector<std::string>& lines) {
    std::vector<std::size_t> ends;
    int depth = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        char quote = 0, last = 0;
        for (std::size_t k = 0; k < l.size(); ++k) {
            const char c = l[k];
            if (quote) {
                if (c == quote && k + 1 < l.size() && l[k + 1] == quote) ++k;
                else if (c == quote) quote = 0;
                continue;
            }
            if (c == '%' || l.compare(k, 3, "...") == 0) break;
            if (c == '"' || (c == '\'' && !(std::isalnum(static_cast<unsigned char>(last)) || last == ')' ||
                                              last == ']' || last == '}' || last == '.' || last == '\'')))
                quote = c;
            else if (c == '(' || c == '[' || c == '{') ++depth;
            else if (c == ')' || c == ']' || c == '}') --depth;
            if (c != ' ') last = c;
        }
        if (depth == 0 && !l.empty() && l.back() == ';') ends.push_back(i);
    }
    return ends;
}

bool sameValue(const vxArray& a, const vxArray& b) {
    return kalvex::identical(roundtrip::withAbsentAsEmpty(a), roundtrip::withAbsentAsEmpty(b));
}

// A run of lines of the edited script: a variable's code as Create wrote it (with what was
// edited into it), or lines of the person's own.
struct Segment {
    std::vector<std::string> lines;
    int owner = -1;  // the index of the variable whose code this is; -1: hand lines, separators
};

// Every hand insertion carries a marker "handN" (a comment, or the name a statement assigns).
const std::regex kMarker("hand([0-9]+)");

std::vector<int> markersOf(const std::string& text) {
    std::vector<int> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kMarker); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1].str()));
    return out;
}

class RewriteProperty : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::startHostAndLibrary();
        dir_ = testsupport::makeScratchFolder("kalvex-rewrite-property");
        Runtime::instance().base().clear();
    }
    void TearDown() override {
        Runtime::instance().base().clear();
        testsupport::removeScratchFolder(dir_.string());
    }

    static int runCount() {
        const char* s = std::getenv("KALVEX_REWRITE_RUNS");
        return s && *s ? std::atoi(s) : 100;
    }

    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return pick(100) < percent; }

    // A new hand marker, with the variable whose lines it goes into (-1: none).
    int marker(int owner) {
        markerOwner_[next_] = owner < 0 ? "" : "v" + std::to_string(owner);
        return next_++;
    }
    // A statement of the person's own: it assigns the variable named by its marker.
    std::string handStatement() {
        const int m = next_++;
        markerOwner_[m] = "hand" + std::to_string(m);
        handVariables_.push_back(markerOwner_[m]);
        return markerOwner_[m] + " = " + std::to_string(m) + ";";
    }
    std::string handComment(int owner) { return "% hand" + std::to_string(marker(owner)) + " a note"; }

    // Hand lines between segments: comments, a block comment, blank lines, a statement of its
    // own, a control block around other code.
    std::vector<std::string> handLines() {
        switch (pick(6)) {
        case 0: return {handComment(-1)};
        case 1: return {"%{", "hand" + std::to_string(marker(-1)) + " notes in a block", "%}"};
        case 2: return {"", "  "};
        case 3: return {handStatement()};
        case 4: {  // the comment is on the statement's line: it goes with that variable
            const std::string statement = handStatement();
            const int m = marker(-1);
            markerOwner_[m] = handVariables_.back();
            return {statement + " % hand" + std::to_string(m)};
        }
        default:
            return {"if true % hand" + std::to_string(marker(-1)), "  " + handStatement(),
                    "end % hand" + std::to_string(marker(-1))};
        }
    }

    // Edits inside a variable's code: a trailing comment, a comment line or a statement between
    // its statements (among its temporaries too), a statement on its first line, a control block
    // around it.
    void editVariable(Segment& s) {
        std::vector<std::string>& l = s.lines;
        // A statement among its temporaries, where it has some, often: the edit that splits a
        // variable's code between two variables.
        std::vector<std::size_t> amongTemps;
        for (std::size_t e : statementEnds(l))
            if (l[e].rfind("saveVarsTmp", 0) == 0) amongTemps.push_back(e);
        if (!amongTemps.empty() && chance(40)) {
            const std::size_t at = amongTemps[static_cast<std::size_t>(pick(static_cast<int>(amongTemps.size())))] + 1;
            l.insert(l.begin() + static_cast<std::ptrdiff_t>(at), handStatement());
            return;
        }
        switch (pick(5)) {
        case 0: {
            std::string& line = l[static_cast<std::size_t>(pick(static_cast<int>(l.size())))];
            if (!line.empty()) line += " % hand" + std::to_string(marker(s.owner));
            break;
        }
        case 1:
        case 2: {
            std::vector<std::size_t> ends = statementEnds(l);
            if (!ends.empty() && ends.back() + 1 == l.size()) ends.pop_back();  // between, not after
            if (ends.empty()) break;
            const std::size_t at = ends[static_cast<std::size_t>(pick(static_cast<int>(ends.size())))] + 1;
            l.insert(l.begin() + static_cast<std::ptrdiff_t>(at), chance(50) ? handComment(s.owner) : handStatement());
            break;
        }
        case 3: l.front() = handStatement() + " " + l.front(); break;
        default:
            l.insert(l.begin(), "if true % hand" + std::to_string(marker(-1)));
            l.push_back("end % hand" + std::to_string(marker(-1)));
            break;
        }
    }

    void checkRun(std::uint64_t seed);

    fs::path dir_;
    std::mt19937_64 rng_;
    std::map<int, std::string> markerOwner_;  // the variable whose lines a marker is on ("": none)
    std::vector<std::string> handVariables_;
    int next_ = 0;
    int notUpdatedWarned_ = 0;
};

void RewriteProperty::checkRun(std::uint64_t seed) {
    const std::string context = "run " + std::to_string(seed) + ": ";
    rng_.seed(seed * 2654435761u);
    markerOwner_.clear();
    handVariables_.clear();
    next_ = 0;
    roundtrip::RandomValues values(seed);
    kalvex::Workspace& ws = Runtime::instance().base();
    kalvex::WarningCapture quiet;

    // Create: the whole script, and each variable alone to know its code.
    ws.clear();
    const int count = 2 + pick(4);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back("v" + std::to_string(i));
        ws.set(names.back(), values.any());
        // A container that holds a sparse array is built in a temporary.
        if (chance(30)) {
            vxArray sparse = vxArray::sparseMatrix(vxDOUBLE_CLASS, 2, 2, 1);
            sparse.mut().mutIr() = {1};
            sparse.mut().mutJc() = {0, 0, 1};
            reinterpret_cast<double*>(sparse.mut().bytes.data())[0] = 1 + pick(9);
            vxArray c = vxArray::cell({1, 2});
            c.setCell(0, values.any());
            c.setCell(1, sparse);
            ws.set(names.back(), c);
        }
    }
    const std::string script = (dir_ / "s.k").string();
    fs::remove(script);
    fs::remove(dir_ / "s.kvd");
    testsupport::saveWorkspace(ws, script);
    const std::string created = readFile(script);
    const std::vector<std::string> createdLines = splitLines(created);
    // Each variable's code: Create writes the variables in order, each followed by an empty
    // line; an empty line inside a variable's code (a sparse array that stores nothing) is
    // followed by more of its own code or by a second empty line.
    const bool hasClear = createdLines.back().rfind("clear saveVarsKvd", 0) == 0;
    const std::vector<std::string> preamble(createdLines.begin(), createdLines.begin() + 6);
    std::vector<Segment> seq;
    {
        const std::size_t end = createdLines.size() - (hasClear ? 1 : 0);
        std::vector<std::string> code;
        auto nameOf = [](const std::string& line) { return line.substr(0, line.find_first_of(" =({.")); };
        for (std::size_t i = 6; i < end; ++i) {
            const bool last = i + 1 == end;
            const std::string& next = last ? std::string() : createdLines[i + 1];
            bool tempsOpen = false;  // temporaries built and not cleared yet
            for (const std::string& line : code)
                tempsOpen = nameOf(line) == "saveVarsTmp" || (tempsOpen && line.rfind("clear saveVarsTmp", 0) != 0);
            const bool ownsEmptyLine = !code.empty() && createdLines[i].empty() && !last &&
                                       (next.empty() || tempsOpen || nameOf(next) == "v" + std::to_string(seq.size() / 2));
            if (!createdLines[i].empty() || ownsEmptyLine) {
                code.push_back(createdLines[i]);
                continue;
            }
            ASSERT_FALSE(code.empty()) << context << "the code of v" << seq.size() / 2 << "\n" << created;
            seq.push_back({code, static_cast<int>(seq.size() / 2)});
            seq.push_back({{""}, -1});
            code.clear();
        }
        ASSERT_EQ(static_cast<int>(seq.size()), 2 * count) << context << created;
        std::vector<std::string> all = preamble;
        for (const Segment& s : seq) all.insert(all.end(), s.lines.begin(), s.lines.end());
        if (hasClear) all.push_back(createdLines.back());
        ASSERT_EQ(joinLines(all) + (created.back() == '\n' ? "\n" : ""), created)
            << context << "the variables' code, one by one";
        // Each block assigns its own variable (after the temporaries it builds).
        for (int i = 0; i < count; ++i) {
            const std::vector<std::string>& l = seq[2 * static_cast<std::size_t>(i)].lines;
            ASSERT_TRUE(std::any_of(l.begin(), l.end(), [&](const std::string& line) {
                return nameOf(line) == names[static_cast<std::size_t>(i)];
            }))
                << context << "block " << i << ": " << joinLines(l);
        }
    }

    // Hand edits.
    std::set<int> deleted;
    if (chance(25) && count > 2) {  // two blocks change places
        const std::size_t a = 2 * static_cast<std::size_t>(pick(count)), b = 2 * static_cast<std::size_t>(pick(count));
        std::swap(seq[a], seq[b]);
    }
    if (chance(20)) {  // a block is deleted
        const std::size_t a = 2 * static_cast<std::size_t>(pick(count));
        deleted.insert(seq[a].owner);
        seq.erase(seq.begin() + static_cast<std::ptrdiff_t>(a), seq.begin() + static_cast<std::ptrdiff_t>(a) + 2);
    }
    for (Segment& s : seq)
        if (s.owner >= 0 && chance(40)) editVariable(s);
    for (int k = pick(4); k > 0; --k) {
        const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(seq.size()) + 1));
        seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(at), Segment{handLines(), -1});
    }
    std::vector<std::string> edited = preamble;
    for (const Segment& s : seq) edited.insert(edited.end(), s.lines.begin(), s.lines.end());
    if (hasClear) edited.push_back(createdLines.back());
    if (chance(30)) {  // lines after the final clear
        const std::vector<std::string> more = chance(50) ? std::vector<std::string>{handComment(-1)} : handLines();
        edited.insert(edited.end(), more.begin(), more.end());
    }
    const std::string editedText = joinLines(edited) + (chance(25) ? "" : "\n");
    writeFile(script, editedText);

    // What the edited script gives.
    try {
        testsupport::clearAndRun(ws, script);
    } catch (const HostUserError& e) {
        FAIL() << context << "the edited script does not run: " << e.text() << "\n" << editedText;
    }
    const testsupport::Variables baseline = ws.entries();

    // Changed and new variables, a random selection, Update or Append.
    std::map<std::string, vxArray> now;
    for (const auto& [name, value] : baseline) now[name] = value;
    std::vector<std::string> candidates = names;
    for (int i = 0; i < count; ++i)
        if (chance(50) || deleted.count(i) || !now.count(names[static_cast<std::size_t>(i)]))
            now[names[static_cast<std::size_t>(i)]] = values.any();
    for (const std::string& h : handVariables_)
        if (chance(50)) {
            candidates.push_back(h);
            now[h] = values.any();
        }
    for (int j = pick(3); j > 0; --j) {
        candidates.push_back("n" + std::to_string(j));
        now[candidates.back()] = values.any();
    }
    std::vector<std::string> selected;
    for (const std::string& n : candidates)
        if (chance(50)) selected.push_back(n);
    if (selected.empty()) selected.push_back(candidates[static_cast<std::size_t>(pick(static_cast<int>(candidates.size())))]);
    const bool update = chance(50);
    ws.clear();
    for (const auto& [name, value] : now) ws.set(name, value);
    vxArray selection = vxArray::cell({1, selected.size()});
    for (std::size_t k = 0; k < selected.size(); ++k) selection.setCell(k, vxArray::charRowUtf8(selected[k]));

    kalvex::WarningCapture capture;
    std::vector<vxArray> reported;
    try {
        reported = testsupport::saveWorkspace(
            ws, script, {selection, vxArray::charRowUtf8("SaveMode"), vxArray::charRowUtf8(update ? "Update" : "Append")});
    } catch (const HostUserError& e) {
        // An Update of a script with no variable code it can replace is refused, unchanged.
        EXPECT_TRUE(update && e.identifier() == "KALVEX:savevars:SaveVarsNoVariables")
            << context << e.identifier() << ": " << e.text() << "\n" << editedText;
        EXPECT_EQ(readFile(script), editedText) << context;
        return;
    }
    std::set<std::string> written;
    for (const vxArray& list : reported)
        for (vxSize k = 0; k < list.numel(); ++k) written.insert(get_string(&list.cellAt(k)));
    const std::string result = readFile(script);
    const std::string detail = "\n--- edited\n" + editedText + "\n--- result\n" + result;

    // Every selected variable the script assigned and that was not written is named in a warning.
    std::string warned;
    for (const kalvex::Warning& w : capture.warnings()) warned += w.text + "\n";
    for (const std::string& n : selected) {
        const bool assigned = std::any_of(baseline.begin(), baseline.end(), [&](const auto& e) { return e.first == n; });
        if (!written.count(n) && assigned) {
            EXPECT_NE(warned.find(" " + n + " ("), std::string::npos) << context << n << " left old in silence" << detail;
            ++notUpdatedWarned_;
        }
    }

    // The result runs in a clean workspace: reported variables new, every other one as before.
    try {
        testsupport::clearAndRun(ws, script);
    } catch (const HostUserError& e) {
        FAIL() << context << "the result does not run: " << e.text() << detail;
    }
    testsupport::Variables expected = baseline;
    for (auto& [name, value] : expected)
        if (written.count(name)) value = now[name];
    for (const std::string& n : written)
        if (std::none_of(expected.begin(), expected.end(), [&](const auto& e) { return e.first == n; }))
            expected.emplace_back(n, now[n]);
    testsupport::expectSameVariables(expected, ws, script, sameValue, context);

    // Every hand line once and in order; the lines of a written variable (its statement, for a
    // person's own variable; comments on its lines) may go with it.
    auto kept = [&](const std::vector<int>& markers) {
        std::vector<int> out;
        for (int m : markers)
            if (!written.count(markerOwner_[m])) out.push_back(m);
        return out;
    };
    const std::vector<int> after = kept(markersOf(result));
    EXPECT_EQ(after, kept(markersOf(editedText))) << context << "hand lines lost, doubled or moved" << detail;
    EXPECT_EQ(std::set<int>(after.begin(), after.end()).size(), after.size()) << context << "a hand line twice" << detail;
}

TEST_F(RewriteProperty, HandEditedScriptsSurviveUpdateAndAppend) {
    const int runs = runCount();
    for (int seed = 1; seed <= runs; ++seed) {
        checkRun(static_cast<std::uint64_t>(seed));
        if (::testing::Test::HasFailure()) break;  // the first failing run is the one to read
    }
    // The runs reach variables that cannot be updated, and the warning that names them.
    EXPECT_GT(notUpdatedWarned_, runs / 20);
}

}  // namespace
