// The result of a step that can fail without raising an error: success, or the text that says
// what failed (a host function's error, a rule a name breaks). The library's one way for such a
// step to report a failure; a failure that ends the call is raised as an error instead.
#pragma once

#include <string>
#include <utility>

namespace SaveVars {

class [[nodiscard]] Outcome {
public:
    Outcome() = default;  // success
    static Outcome failure(std::string text) {
        Outcome o;
        o.failed_ = true;
        o.text_ = std::move(text);
        return o;
    }
    bool failed() const { return failed_; }
    explicit operator bool() const { return !failed_; }  // true on success
    // What failed; empty on success.
    const std::string& errorText() const { return text_; }

private:
    bool failed_ = false;
    std::string text_;
};

}  // namespace SaveVars
