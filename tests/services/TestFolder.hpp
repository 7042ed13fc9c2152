// A fresh temporary folder for one test, made the current folder while the test runs, and
// removed with everything in it afterwards.
#pragma once

#include "tests/support/ScratchFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

class TestFolder {
public:
    TestFolder() : previous_(std::filesystem::current_path()) {
        std::string templ = testsupport::makeScratchFolder("kalvex-services");
        // The canonical form, so that comparisons with expanded names hold even if the
        // temporary folder is reached through a symbolic link.
        path_ = std::filesystem::canonical(templ).string();
        std::filesystem::current_path(path_);
    }
    ~TestFolder() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        testsupport::removeScratchFolder(path_);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::string& content) const {
        std::ofstream out(path_ + "/" + name, std::ios::binary);
        out << content;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }

private:
    std::filesystem::path previous_;
    std::string path_;
};

// Sets an environment variable for a scope and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        if (old) previous_ = old, hadValue_ = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (hadValue_)
            ::setenv(name_.c_str(), previous_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, previous_;
    bool hadValue_ = false;
};
