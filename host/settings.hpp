// The host settings tree: named nodes with typed values.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Raised when the stored settings data cannot be read.
class SettingsReadException : public std::runtime_error {
public:
    explicit SettingsReadException(std::u16string detail);
    const std::u16string& detailedMessage() const { return detail_; }

private:
    std::u16string detail_;
};

class SettingsNode {
public:
    virtual ~SettingsNode() = default;
    // A child node by dotted path ("desktop.workspace.savevariablestoscript").
    virtual std::shared_ptr<SettingsNode> getNode(const std::string& path) = 0;
    // Values; the second text is a context text the reference host ignores.
    virtual double getDouble(const std::string& key, const std::string& context) = 0;
    virtual bool getBool(const std::string& key, const std::string& context) = 0;
    virtual std::vector<double> getDoubleList(const std::string& key, const std::string& context) = 0;
};

// The settings root of the current context.
std::shared_ptr<SettingsNode> getSettingsRoot();
