// The warning sink: last warning, captures, the printer and the on/off state of identifiers.
#include "refhost/services/Warnings.hpp"

#include <cstdio>
#include <map>

namespace kalvex {

namespace {

// Sends each warning through one process-wide state. issueWarning records it as the last warning,
// asks isWarningEnabled whether it is on, and then hands it to the innermost WarningCapture or,
// with no capture alive, to the printer. Captures link themselves into the state when built and
// put the previous one back when destroyed, so they must end in the reverse order of their
// creation.
struct WarningState {
    Warning last;
    WarningCapture* capture = nullptr;  // the innermost live capture
    std::function<void(const Warning&)> printer = defaultWarningPrinter();
    bool allEnabled = true;
    std::map<std::string, bool> byIdentifier;  // exceptions to allEnabled
};

WarningState& state() {
    static WarningState s;
    return s;
}

}  // namespace

std::function<void(const Warning&)> defaultWarningPrinter() {
    return [](const Warning& w) {
        std::string line = "Warning: " + w.text;
        if (!w.identifier.empty()) line += " [" + w.identifier + "]";
        line += '\n';
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    };
}

// An entry for the identifier wins over allEnabled: after "all" is set off and "a:b" on, "a:b" is
// shown and other warnings are not.
bool isWarningEnabled(const std::string& identifier) {
    const WarningState& s = state();
    if (!identifier.empty()) {
        auto it = s.byIdentifier.find(identifier);
        if (it != s.byIdentifier.end()) return it->second;
    }
    return s.allEnabled;
}

void issueWarning(const std::string& identifier, const std::string& text) {
    WarningState& s = state();
    Warning w{identifier, text};
    // The last warning is kept whether or not the warning is shown.
    s.last = w;
    if (!isWarningEnabled(identifier)) return;
    if (s.capture) {
        s.capture->add(w);
        return;
    }
    if (s.printer) s.printer(w);
}

Warning lastWarning() { return state().last; }

void setLastWarning(const Warning& w) { state().last = w; }

std::function<void(const Warning&)> setWarningPrinter(std::function<void(const Warning&)> printer) {
    // The old printer is taken out before the new one is stored. An empty printer is accepted and
    // makes issueWarning print nothing.
    std::function<void(const Warning&)> previous = std::move(state().printer);
    state().printer = std::move(printer);
    return previous;
}

void setWarningEnabled(const std::string& identifier, bool enabled) {
    WarningState& s = state();
    // Setting "all" drops the entries of single identifiers, so it overrides them; entries set
    // afterwards are exceptions again.
    if (identifier == "all") {
        s.allEnabled = enabled;
        s.byIdentifier.clear();
        return;
    }
    s.byIdentifier[identifier] = enabled;
}

void resetWarningState() {
    WarningState& s = state();
    s.allEnabled = true;
    s.byIdentifier.clear();
    s.last = Warning{};
}

WarningCapture::WarningCapture() : previous_(state().capture) { state().capture = this; }

WarningCapture::~WarningCapture() { state().capture = previous_; }

}  // namespace kalvex
