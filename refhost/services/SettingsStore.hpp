// Where the reference host's settings tree is read from. By default the JSON file named by the
// environment variable KALVEX_SETTINGS_FILE (unset or empty: built-in defaults only); a path set
// here overrides the environment variable until it is reset.
#pragma once

#include <optional>
#include <string>

namespace kalvex {

// Reads the settings from this file from now on ("" means built-in defaults only).
void setSettingsFile(const std::string& path);
// Back to the environment variable.
void resetSettingsFile();
// The file the next getSettingsRoot() reads; "" when only the defaults apply.
std::string settingsFilePath();

// Sets a settings file for the lifetime of a scope and restores the previous choice after it.
class ScopedSettingsFile {
public:
    explicit ScopedSettingsFile(const std::string& path);
    ~ScopedSettingsFile();
    ScopedSettingsFile(const ScopedSettingsFile&) = delete;
    ScopedSettingsFile& operator=(const ScopedSettingsFile&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace kalvex
