// A fresh temporary folder for one test, made the current folder while the test runs, and
// removed with everything in it afterwards.
#pragma once

#include "tests/support/ScratchFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

class TestFolder : public testsupport::ScratchFolder {
public:
    TestFolder() : ScratchFolder("kalvex-services"), current_(path()) {}

private:
    testsupport::CurrentFolder current_;  // left before the folder is removed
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
