// The settings tree: built-in defaults with the values of a JSON settings file laid over them.
// Nested JSON objects are the nodes; a dotted path names a node below another one.
//
// The file is read again by every getSettingsRoot(), so a change of the file (or of the file
// chosen through SettingsStore.hpp) is seen by the next root. A file that does not exist gives
// the defaults. A file that cannot be parsed makes the first getNode() of that root raise
// SettingsReadException; the root then falls back to the defaults, so that a caller that asks
// again (after warning the user) goes on with the default values.
#include "host/settings.hpp"

#include "host/vxarray.hpp"
#include "refhost/services/SettingsStore.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

using nlohmann::json;

SettingsReadException::SettingsReadException(std::u16string detail)
    : std::runtime_error(ustring_to_utf8(detail)), detail_(std::move(detail)) {}

namespace kalvex {

namespace {

std::optional<std::string>& overridePath() {
    static std::optional<std::string> path;
    return path;
}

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

std::shared_ptr<Tree> readTree() {
    auto tree = std::make_shared<Tree>();
    tree->data = defaults();
    std::string file = settingsFilePath();
    if (file.empty()) return tree;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return tree;
    tree->file = file;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    if (!in || std::filesystem::is_directory(file, ec)) {
        tree->parseError = "Settings file '" + file + "' cannot be read.";
        return tree;
    }
    json stored;
    try {
        stored = json::parse(text.str());
    } catch (const json::exception& e) {
        tree->parseError = "Settings file '" + file + "' is not valid JSON: " + e.what();
        return tree;
    }
    if (!stored.is_object()) {
        tree->parseError = "Settings file '" + file + "' must hold a JSON object, but it holds " + typeName(stored) + ".";
        return tree;
    }
    overlay(tree->data, stored);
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
