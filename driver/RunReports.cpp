// The end-of-run reports: shared handle objects and unwritten run-time properties.
#include "driver/RunReports.hpp"

#include "generator/SaveVarsBasics.hpp"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace SaveVars {

// Builds one line per object that has more than one recorded path and at least one place written
// as code. The text stays empty when no entry qualifies, which reportSharedReferences takes as
// nothing to report.
std::string sharedReferencesText(const std::vector<SaveVarsTypeForVarStream::RefTableEntryStruct>& table) {
    std::ostringstream text;
    for (const auto& entry : table) {
        // Sharing is lost only where a place of the object is written as code.
        const bool broken = std::find(entry.inCode.begin(), entry.inCode.end(), true) != entry.inCode.end();
        if (entry.varNames.size() <= 1 || !broken) continue;
        // The width pads a short class name to 30 columns on its left; a longer one is printed in
        // full.
        text << "         Object of " << std::setw(30) << std::right << entry.className << " by variable(s): ";
        const std::string* previous = nullptr;
        for (const std::string& path : entry.varNames) {
            // Drops only adjacent repeats: a, a, b prints a and b, but a, b, a prints a twice.
            if (previous && *previous == path) continue;
            text << "'" << path << "' ";
            previous = &path;
        }
        text << "\n";
    }
    return text.str();
}

std::string runTimePropertiesText(const std::vector<std::string>& names) {
    std::string text;
    const std::size_t n = names.size();
    for (std::size_t i = 0; i < n; ++i) {
        text += "'" + names[i] + "'";
        text += i + 1 < n ? ", " : " ";
        // Breaks the line after each tenth name unless it is the last: 10 names stay on one line,
        // 11 put the eleventh on a second.
        if (i % 10 == 9 && i + 1 < n) text += "\n         ";
    }
    return text;
}

void reportSharedReferences(const std::vector<SaveVarsTypeForVarStream::RefTableEntryStruct>& table) {
    const std::string text = sharedReferencesText(table);
    if (!text.empty()) issueWarning("SaveVarsSharedReferences", {text});
}

void reportRunTimeProperties(const std::vector<std::string>& names) {
    if (names.empty()) return;
    issueWarning("SaveVarsRunTimeProperties", {runTimePropertiesText(names)});
}

}  // namespace SaveVars
