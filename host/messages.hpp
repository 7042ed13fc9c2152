// The host's message and error services: message objects, user errors, warnings and the
// message catalogue.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// One message argument: a signed 64-bit integer, a UTF-8 text or a UTF-16 text.
using MessageArg = std::variant<std::int64_t, std::string, std::u16string>;

struct Message {
    std::string component;  // for example "KALVEX:savevars"
    std::string name;       // for example "SaveVarsTooManyElems"
    std::vector<MessageArg> args;

    Message() = default;
    Message(std::string comp, std::string nm, std::vector<MessageArg> a = {})
        : component(std::move(comp)), name(std::move(nm)), args(std::move(a)) {}
    std::string identifier() const { return component + ":" + name; }
};

// Builds a message from a full identifier "COMPONENT:...:NAME" (the name is the last part).
Message makeMessage(std::string_view identifier, std::vector<MessageArg> args = {});

// A host user error: carries the identifier, the arguments and the text from the catalogue.
class HostUserError : public std::runtime_error {
public:
    explicit HostUserError(Message m);
    HostUserError(std::string identifier, std::string text);  // an error without catalogue entry
    const std::string& identifier() const { return identifier_; }
    const Message& message() const { return message_; }
    const std::string& text() const { return text_; }  // UTF-8

private:
    Message message_;
    std::string identifier_;
    std::string text_;
};

// Any other host failure (not a user error) that the interpreter may raise.
class HostInternalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void vxErrorMsgId(const Message& m);  // raises HostUserError
void vxWarningMsgId(const Message& m);            // issues a warning to the warning sink

// The catalogue's text of a message, its arguments filled in order (current locale: English).
std::u16string get_message(const Message& m);
std::string get_message_utf8(const Message& m);
bool hasCatalogueEntry(std::string_view identifier);
