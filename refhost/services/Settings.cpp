// The settings tree: built-in defaults with the values of a JSON settings file laid over them.
// Nested JSON objects are the nodes; a dotted path names a node below another one.
//
// The file is read again by every getSettingsRoot(), so a change of the file (or of the file
// chosen through SettingsStore.hpp) is seen by the next root. What is wrong with the file makes
// the first getNode() of that root raise SettingsReadException with a text that names the file
// (and the key); a caller that asks again (after warning the user) goes on with what can be
// used:
// - a named file that does not exist: the defaults;
// - a file that cannot be used (not a regular file, larger than 1 MiB, nested more than 64
//   levels deep, not a JSON object): the defaults;
// - a stored value of another kind than the built-in setting (a string where a number belongs):
//   the stored values, with the built-in value in place of that one.
#include "host/settings.hpp"

#include "host/vxarray.hpp"
#include "refhost/services/SettingsStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;

SettingsReadException::SettingsReadException(std::u16string detail)
    : std::runtime_error(ustring_to_utf8(detail)), detail_(std::move(detail)) {}

namespace kalvex {

namespace {

std::optional<std::string>& overridePath() {
    static std::optional<std::string> path;
    return path;
}

// A settings file is small and shallow; one beyond these limits is not read.
constexpr std::size_t kMaxSettingsFileSize = std::size_t{1} << 20;
constexpr std::size_t kMaxSettingsDepth = 64;

[[noreturn]] void raise(const std::string& detail) { throw SettingsReadException(utf8_to_ustring(detail)); }

const json& defaults() {
    static const json d = {{"kalvex",
                            {{"desktop",
                              {{"workspace",
                                {{"savevariablestoscript",
                                  {{"MaximumArraySize", 1000},
                                   {"MaximumNestingLevel", 20},
                                   {"Using2Dslice", false},
                                   {"ArrayDimensionsFor2Dslice", {1, 2}},
                                   {"MaximumTextWidth", 76}}}}}}}}}};
    return d;
}

// Lays the stored values over the defaults: objects are merged key by key, any other stored
// value (of whatever type) replaces the default.
void overlay(json& base, const json& stored) {
    if (!base.is_object() || !stored.is_object()) {
        base = stored;
        return;
    }
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        auto found = base.find(it.key());
        if (found == base.end())
            base[it.key()] = it.value();
        else
            overlay(*found, it.value());
    }
}

const char* typeName(const json& v) {
    if (v.is_number()) return "a number";
    if (v.is_boolean()) return "a boolean";
    if (v.is_string()) return "a string";
    if (v.is_array()) return "a list";
    if (v.is_object()) return "a settings node";
    return "null";
}

// The whole tree of one root, shared by its nodes.
struct Tree {
    std::string file;         // "" when only the defaults apply
    json data;                // defaults with the stored values laid over them
    std::string parseError;   // not empty: the file could not be read; reported once
};

class JsonSettingsNode : public SettingsNode {
public:
    JsonSettingsNode(std::shared_ptr<Tree> tree, std::string path) : tree_(std::move(tree)), path_(std::move(path)) {}

    std::shared_ptr<SettingsNode> getNode(const std::string& path) override {
        if (!tree_->parseError.empty()) {
            std::string detail = std::move(tree_->parseError);
            tree_->parseError.clear();
            raise(detail);
        }
        if (path.empty()) return std::make_shared<JsonSettingsNode>(tree_, path_);
        std::string full = path_;
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t dot = path.find('.', start);
            if (dot == std::string::npos) dot = path.size();
            std::string part = path.substr(start, dot - start);
            if (part.empty()) raise("Invalid settings path '" + path + "'.");
            full += (full.empty() ? "" : ".") + part;
            start = dot + 1;
        }
        const json& node = at(full);
        if (!node.is_object())
            raise(where() + ": '" + full + "' must be a settings node, but it is " + typeName(node) + ".");
        return std::make_shared<JsonSettingsNode>(tree_, full);
    }

    double getDouble(const std::string& key, const std::string&) override {
        const json& v = value(key);
        if (!v.is_number()) wrongType(key, v, "a number");
        return v.get<double>();
    }

    bool getBool(const std::string& key, const std::string&) override {
        const json& v = value(key);
        if (!v.is_boolean()) wrongType(key, v, "true or false");
        return v.get<bool>();
    }

    std::vector<double> getDoubleList(const std::string& key, const std::string&) override {
        const json& v = value(key);
        if (!v.is_array()) wrongType(key, v, "a list of numbers");
        std::vector<double> out;
        for (const auto& e : v) {
            if (!e.is_number()) wrongType(key, v, "a list of numbers");
            out.push_back(e.get<double>());
        }
        return out;
    }

private:
    std::string where() const {
        return tree_->file.empty() ? std::string("Built-in settings") : "Settings file '" + tree_->file + "'";
    }

    // The JSON value at a full dotted path; raises when some part is missing.
    const json& at(const std::string& full) const {
        const json* cur = &tree_->data;
        std::size_t start = 0;
        while (start < full.size()) {
            std::size_t dot = full.find('.', start);
            if (dot == std::string::npos) dot = full.size();
            std::string part = full.substr(start, dot - start);
            if (!cur->is_object())
                raise(where() + ": '" + full.substr(0, start - 1) + "' must be a settings node, but it is " +
                      typeName(*cur) + ".");
            auto it = cur->find(part);
            if (it == cur->end()) raise(where() + ": there is no setting '" + full.substr(0, dot) + "'.");
            cur = &*it;
            start = dot + 1;
        }
        return *cur;
    }

    const json& value(const std::string& key) const {
        if (key.empty() || key.find('.') != std::string::npos) raise(where() + ": invalid settings key '" + key + "'.");
        return at(path_.empty() ? key : path_ + "." + key);
    }

    [[noreturn]] void wrongType(const std::string& key, const json& v, const char* wanted) const {
        raise(where() + ": the value of '" + (path_.empty() ? key : path_ + "." + key) + "' must be " + wanted +
              ", but it is " + typeName(v) + ".");
    }

    std::shared_ptr<Tree> tree_;
    std::string path_;
};

// Reads the whole settings file into `text`; "" on success, else why it cannot be used. Only a
// regular file (or a link to one) of at most kMaxSettingsFileSize bytes is read: a FIFO or a
// device could block the call or never end.
std::string readSettingsText(const std::string& file, std::string& text) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string("it cannot be opened: ") + std::strerror(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::string("it cannot be read: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (st.st_size > static_cast<off_t>(kMaxSettingsFileSize)) return "it is larger than " + std::to_string(kMaxSettingsFileSize) + " bytes";
    // The size can change while the file is read; never read more than the limit.
    text.clear();
    char buf[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::string("it cannot be read: ") + std::strerror(errno);
        }
        if (got == 0) return "";
        text.append(buf, static_cast<std::size_t>(got));
        if (text.size() > kMaxSettingsFileSize) return "it is larger than " + std::to_string(kMaxSettingsFileSize) + " bytes";
    }
}

// The deepest nesting of JSON lists and objects in the text (strings are skipped), counted
// before the text is parsed, so that a hostile file cannot exhaust the stack of the parser or of
// the tree operations after it.
std::size_t nestingDepth(const std::string& text) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// A stored value of another kind than the built-in setting of the same name (a string where a
// number belongs) is replaced by the built-in value. Returns the report of every such value,
// naming the file and the keys; "" when every kind is right.
std::string keepBuiltInKinds(json& data, const json& builtIn, const std::string& file, const std::string& path) {
    std::string report;
    for (auto it = builtIn.begin(); it != builtIn.end(); ++it) {
        auto found = data.find(it.key());
        if (found == data.end()) continue;
        const std::string key = path.empty() ? it.key() : path + "." + it.key();
        const json& want = it.value();
        json& have = *found;
        bool sameKind = want.is_object() ? have.is_object()
                        : want.is_array() ? have.is_array() && std::all_of(have.begin(), have.end(), [](const json& e) { return e.is_number(); })
                        : want.is_number() ? have.is_number()
                                           : want.is_boolean() && have.is_boolean();
        std::string problem;
        if (!sameKind) {
            const char* wanted = want.is_object() ? "a settings node"
                                 : want.is_array() ? "a list of numbers"
                                 : want.is_number() ? "a number"
                                                    : "true or false";
            const char* is = want.is_array() && have.is_array() ? "a list that holds more than numbers" : typeName(have);
            problem = "Settings file '" + file + "': the value of '" + key + "' must be " + wanted + ", but it is " + is +
                      "; the built-in value is used.";
            have = want;
        } else if (want.is_object()) {
            problem = keepBuiltInKinds(have, want, file, key);
        }
        if (!problem.empty()) report += (report.empty() ? "" : " ") + problem;
    }
    return report;
}

std::shared_ptr<Tree> readTree() {
    auto tree = std::make_shared<Tree>();
    tree->data = defaults();
    std::string file = settingsFilePath();
    if (file.empty()) return tree;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        // A file that is named but missing is most likely a mistyped name: the user is told.
        tree->parseError = "Settings file '" + file + "' does not exist; the built-in settings are used.";
        return tree;
    }
    tree->file = file;
    std::string text;
    if (std::string why = readSettingsText(file, text); !why.empty()) {
        tree->parseError = "Settings file '" + file + "' cannot be read: " + why + ".";
        return tree;
    }
    if (nestingDepth(text) > kMaxSettingsDepth) {
        tree->parseError = "Settings file '" + file + "' is nested more than " + std::to_string(kMaxSettingsDepth) +
                           " levels deep.";
        return tree;
    }
    json stored;
    try {
        stored = json::parse(text);
    } catch (const json::exception& e) {
        tree->parseError = "Settings file '" + file + "' is not valid JSON: " + e.what();
        return tree;
    }
    if (!stored.is_object()) {
        tree->parseError = "Settings file '" + file + "' must hold a JSON object, but it holds " + typeName(stored) + ".";
        return tree;
    }
    overlay(tree->data, stored);
    tree->parseError = keepBuiltInKinds(tree->data, defaults(), file, "");
    return tree;
}

}  // namespace

void setSettingsFile(const std::string& path) { overridePath() = path; }

void resetSettingsFile() { overridePath().reset(); }

std::string settingsFilePath() {
    if (overridePath()) return *overridePath();
    const char* env = std::getenv("KALVEX_SETTINGS_FILE");
    return env ? std::string(env) : std::string();
}

ScopedSettingsFile::ScopedSettingsFile(const std::string& path) : previous_(overridePath()) { setSettingsFile(path); }

ScopedSettingsFile::~ScopedSettingsFile() { overridePath() = previous_; }

}  // namespace kalvex

std::shared_ptr<SettingsNode> getSettingsRoot() {
    return std::make_shared<kalvex::JsonSettingsNode>(kalvex::readTree(), std::string());
}
