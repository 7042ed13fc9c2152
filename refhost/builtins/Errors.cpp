// Errors and warnings raised from host-language code: error, warning, lastwarn, assert.
#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"
#include "refhost/builtins/Text.hpp"
#include "refhost/services/Warnings.hpp"

#include "host/messages.hpp"

namespace kalvex::builtins {

namespace {

// An identifier: parts separated by colons, no white space, at least one colon, no part empty.
bool looksLikeIdentifier(const std::string& s) {
    // The test for a colon comes first, so an empty string returns here before front() and back()
    // could be called on it.
    if (s.find(':') == std::string::npos || s.front() == ':' || s.back() == ':') return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Two colons in a row would mean an empty part, so "a::b" is refused while "a:b" passes.
        if (c == ':' && i + 1 < s.size() && s[i + 1] == ':') return false;
        // Restricting the characters is what separates identifiers from formats that contain a
        // colon: "Value: %d" fails on the space and "Ratio:%d" on the percent sign.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
                  c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// Both fields start empty. Callers of the functions below treat an empty text as no message,
// except assert, which throws regardless.
struct MessageParts {
    std::string identifier;
    std::string text;
};

// The identifier and text of error(...), warning(...) and assert(cond, ...) arguments from
// position from: a single text is used as it is; with more arguments the first text is an
// identifier when it looks like one, and the next is a format for the rest.
MessageParts messageFrom(const std::string& fn, const Args& args, std::size_t from) {
    // Requires from <= args.size(), because the subtraction is unsigned. For error('a:b', 'n=%d',
    // 3) with from 0, n is 3, the identifier is 'a:b', the format is at 1 and its values start at
    // 2.
    MessageParts m;
    std::size_t n = args.size() - from;
    if (n == 0) return m;
    const vxArray& first = args[from];
    if (n == 1) {
        // No formatting happens for a lone text, so a percent sign or backslash in it reaches the
        // message unchanged.
        m.text = requireText(fn, first, "The message");
        return m;
    }
    std::string t = requireText(fn, first, "The message or identifier");
    std::size_t formatAt = from;
    if (looksLikeIdentifier(t)) {
        m.identifier = t;
        // At least two arguments remain at this point, so the format at from + 1 exists even when
        // the first one is taken as the identifier.
        formatAt = from + 1;
    }
    std::string format = requireText(fn, args[formatAt], "The message format");
    m.text = formatText(fn, format, args, formatAt + 1);
    return m;
}

// Reads the message from a 1x1 struct. A field that is absent or unset leaves its part empty
// instead of failing, so a struct without a message yields no text.
MessageParts messageFromStruct(const std::string& fn, const vxArray& s) {
    if (s.numel() != 1) fail(fn, "InvalidStruct", "the message struct must be 1x1.");
    MessageParts m;
    int fm = s.fieldIndex("message");
    int fi = s.fieldIndex("identifier");
    if (fm >= 0 && !s.fieldAt(0, fm).isNull()) m.text = requireText(fn, s.fieldAt(0, fm), "The message field");
    if (fi >= 0 && !s.fieldAt(0, fi).isNull()) m.identifier = requireText(fn, s.fieldAt(0, fi), "The identifier field");
    return m;
}

Results fnError(CallContext&, Args& args) {
    checkArgs("error", args, 1, 100000);
    MessageParts m;
    if (args.size() == 1 && args[0].classID() == vxSTRUCT_CLASS) {
        m = messageFromStruct("error", args[0]);
    } else {
        m = messageFrom("error", args, 0);
    }
    // An empty message raises nothing.
    if (m.text.empty()) return {};
    throw HostUserError(m.identifier, m.text);
}

// Builds the same identifier and state fields that fnWarning accepts as a struct argument, so a
// result can be passed back to restore the state. The name "all" is looked up as the empty
// identifier.
vxArray stateStruct(const std::string& id) {
    vxArray s = vxArray::structArray({1, 1}, {"identifier", "state"});
    s.setFieldAt(0, 0, charResult(id));
    s.setFieldAt(0, 1, charResult(isWarningEnabled(id == "all" ? "" : id) ? "on" : "off"));
    return s;
}

// Three uses share this entry: a struct to restore states or issue a message, a state command, and
// a plain message. The order of the tests decides which one applies.
Results fnWarning(CallContext& ctx, Args& args) {
    checkArgs("warning", args, 0, 100000);
    if (args.empty()) return {};
    if (args[0].classID() == vxSTRUCT_CLASS) {
        if (args.size() != 1) fail("warning", "TooManyInputs", "a struct argument comes alone.");
        const vxArray& st = args[0];
        int fs = st.fieldIndex("state"), fi = st.fieldIndex("identifier");
        // Both fields together mark a struct of states; any other struct is read as a message.
        if (fs >= 0 && fi >= 0) {
            // States as warning('query') or warning('off', id) returned them.
            for (vxSize k = 0; k < st.numel(); ++k) {
                std::string id = requireText("warning", st.fieldAt(k, fi), "The identifier field");
                std::string state = requireText("warning", st.fieldAt(k, fs), "The state field");
                // Elements are applied one by one, so a bad state at a later element leaves the
                // earlier ones already changed.
                if (state != "on" && state != "off") fail("warning", "InvalidState", "the state must be 'on' or 'off'.");
                setWarningEnabled(id, state == "on");
            }
            return {};
        }
        MessageParts m = messageFromStruct("warning", st);
        if (!m.text.empty()) issueWarning(m.identifier, m.text);
        return {};
    }
    std::string first = requireText("warning", args[0], "The message or state");
    // With three or more arguments, even a first text of "on" is treated as a message format.
    if ((first == "on" || first == "off" || first == "query") && args.size() <= 2) {
        std::string id = args.size() == 2 ? requireText("warning", args[1], "The identifier") : "all";
        // The state must be captured before the change below, so that the caller gets the value to
        // restore and not the new one.
        vxArray previous = stateStruct(id);
        if (first != "query") setWarningEnabled(id, first == "on");
        if (ctx.nargout > 0 || first == "query") return {previous};
        return {};
    }
    if (ctx.nargout > 0) fail("warning", "TooManyOutputs", "issuing a warning gives no output.");
    MessageParts m = messageFrom("warning", args, 0);
    if (m.text.empty()) return {};
    issueWarning(m.identifier, m.text);
    return {};
}

Results fnLastwarn(CallContext& ctx, Args& args) {
    checkArgs("lastwarn", args, 0, 2);
    checkNargout("lastwarn", ctx, 2);
    // Read before any replacement, so a call that sets a new warning can still return the old one.
    Warning previous = lastWarning();
    if (!args.empty()) {
        // Starting from a fresh Warning means that giving only a message also clears the stored
        // identifier.
        Warning w;
        w.text = requireText("lastwarn", args[0], "The message");
        if (args.size() == 2) w.identifier = requireText("lastwarn", args[1], "The identifier");
        setLastWarning(w);
        if (ctx.nargout == 0) return {};
    }
    return {charResult(previous.text), charResult(previous.identifier)};
}

Results fnAssert(CallContext&, Args& args) {
    checkArgs("assert", args, 1, 100000);
    const vxArray& cond = args[0];
    // Text is turned away explicitly, so a message passed in place of the condition is reported
    // and not tested as numbers.
    if (!isNumberLike(cond) || cond.classID() == vxCHAR_CLASS)
        fail("assert", "InvalidCondition", "the condition must be logical or numeric, not " + cond.className() + ".");
    if (truthOf(cond)) return {};
    if (args.size() == 1) throw HostUserError("KALVEX:assertion:failed", "Assertion failed.");
    // At least one argument follows the condition here. Unlike error, a failed condition throws
    // even if the resulting text is empty.
    MessageParts m = messageFrom("assert", args, 1);
    throw HostUserError(m.identifier, m.text);
}

}  // namespace

void registerErrors(Runtime& rt) {
    define(rt, "error", fnError, kAnyOutputs);
    define(rt, "warning", fnWarning);
    define(rt, "lastwarn", fnLastwarn, 2);
    define(rt, "assert", fnAssert, 0);
}

}  // namespace kalvex::builtins
