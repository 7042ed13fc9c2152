// The host's warning sink: every warning (from vxWarningMsgId or the warning() function) goes
// here. It keeps the last warning, lets tests capture warnings, and hands each warning to the
// printer (the console prints "Warning: <text> [<identifier>]" to standard error).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kalvex {

struct Warning {
    std::string identifier;  // may be empty
    std::string text;        // UTF-8
};

void issueWarning(const std::string& identifier, const std::string& text);
Warning lastWarning();
void setLastWarning(const Warning& w);
// Replaces the printer; returns the previous one. The default printer writes to stderr.
std::function<void(const Warning&)> setWarningPrinter(std::function<void(const Warning&)> printer);
// Turns warnings with an identifier off or on (warning('off', id)); "all" stands for every one.
void setWarningEnabled(const std::string& identifier, bool enabled);
// True when a warning with this identifier is shown; a warning without identifier follows "all".
bool isWarningEnabled(const std::string& identifier);
// Every identifier on again and the last warning emptied (for tests).
void resetWarningState();
// The printer the sink starts with: one line "Warning: <text> [<identifier>]" on stderr.
std::function<void(const Warning&)> defaultWarningPrinter();

// Collects the warnings issued while it is alive, instead of printing them. When captures are
// nested, the innermost one collects. A warning that is turned off is not collected.
class WarningCapture {
public:
    WarningCapture();
    ~WarningCapture();
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;
    const std::vector<Warning>& warnings() const { return warnings_; }
    void add(const Warning& w) { warnings_.push_back(w); }

private:
    WarningCapture* previous_;
    std::vector<Warning> warnings_;
};

}  // namespace kalvex
