// Message objects, user errors, warnings and the text of a message from the catalogue.
#include "host/messages.hpp"

#include "host/vxarray.hpp"
#include "refhost/services/MessageCatalogue.hpp"
#include "refhost/services/Warnings.hpp"

#include <algorithm>
#include <cstddef>

namespace {

std::string argumentText(const MessageArg& arg) {
    if (const auto* i = std::get_if<std::int64_t>(&arg)) return std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&arg)) return *s;
    return ustring_to_utf8(std::get<std::u16string>(arg));
}

// The highest placeholder number "{n}" in a text, 0 when there is none.
std::size_t highestPlaceholder(std::string_view text) {
    std::size_t highest = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '{') continue;
        std::size_t j = i + 1, n = 0;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i < 4) n = n * 10 + static_cast<std::size_t>(text[j++] - '0');
        if (j > i + 1 && j < text.size() && text[j] == '}') highest = std::max(highest, n);
    }
    return highest;
}

// Resolves the detail sections of a catalogue text. "[[A||B]]" stands for A when every argument
// A refers to is given, and for B otherwise ("[[A]]" drops A). A message raised with detail
// arguments after its usual ones thus reads differently from the same message without them.
std::string resolveDetailSections(std::string_view text, std::size_t argCount) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t open = text.find("[[", pos);
        std::size_t close = open == std::string_view::npos ? open : text.find("]]", open + 2);
        if (close == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, open - pos));
        std::string_view section = text.substr(open + 2, close - open - 2);
        std::size_t bar = section.find("||");
        std::string_view given = section.substr(0, bar);
        std::string_view otherwise = bar == std::string_view::npos ? std::string_view() : section.substr(bar + 2);
        std::size_t needs = highestPlaceholder(given);
        out.append(needs > 0 && needs <= argCount ? given : otherwise);
        pos = close + 2;
    }
    return out;
}

// Fills "{n}" (n = 1, 2, ...) with the n-th argument. A placeholder without argument stays as
// it is, so a wrong argument count shows in the text instead of hiding.
std::string fillPlaceholders(std::string_view text, const std::vector<MessageArg>& args) {
    std::string out;
    out.reserve(text.size() + 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            std::size_t j = i + 1;
            std::size_t n = 0;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i < 4) n = n * 10 + static_cast<std::size_t>(text[j++] - '0');
            if (j > i + 1 && j < text.size() && text[j] == '}' && n >= 1 && n <= args.size()) {
                out += argumentText(args[n - 1]);
                i = j;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

Message makeMessage(std::string_view identifier, std::vector<MessageArg> args) {
    auto colon = identifier.rfind(':');
    if (colon == std::string_view::npos) return Message("", std::string(identifier), std::move(args));
    return Message(std::string(identifier.substr(0, colon)), std::string(identifier.substr(colon + 1)), std::move(args));
}

namespace {

std::string fullIdentifier(const Message& m) { return m.component.empty() ? m.name : m.identifier(); }

}  // namespace

std::string get_message_utf8(const Message& m) {
    std::string id = fullIdentifier(m);
    const char* text = kalvex::catalogueText(id);
    if (!text) return id;
    return fillPlaceholders(resolveDetailSections(text, m.args.size()), m.args);
}

std::u16string get_message(const Message& m) { return utf8_to_ustring(get_message_utf8(m)); }

bool hasCatalogueEntry(std::string_view identifier) { return kalvex::catalogueText(identifier) != nullptr; }

HostUserError::HostUserError(Message m)
    : std::runtime_error(get_message_utf8(m)), message_(std::move(m)), identifier_(fullIdentifier(message_)),
      text_(std::runtime_error::what()) {}

HostUserError::HostUserError(std::string identifier, std::string text)
    : std::runtime_error(text), message_(makeMessage(identifier)), identifier_(std::move(identifier)),
      text_(std::move(text)) {}

void vxErrorMsgId(const Message& m) { throw HostUserError(m); }

void vxWarningMsgId(const Message& m) { kalvex::issueWarning(fullIdentifier(m), get_message_utf8(m)); }
