// A script and a KVD-file that belong together, and a child process to save them in: what the
// commit tests and the tests of hostile files share.
#pragma once

#include "DriverFixture.hpp"

#include <cstdio>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace drivertest {

// tag is written as code and big goes to the KVD-file (it is larger than the limit), so a
// script and a KVD-file belong together when big holds tag's value.
inline void setPair(double tag) {
    kalvex::Runtime::instance().base().set("tag", vxArray::scalar(tag));
    kalvex::Runtime::instance().base().set("big", vxArray::fromDoubles({1, 5}, std::vector<double>(5, tag)));
}

inline std::vector<vxArray> pairInputs(const std::string& script, const char* mode) {
    return {txt(script), cellOf({txt("tag"), txt("big")}), txt("MaximumArraySize"), num(3), txt("SaveMode"), txt(mode)};
}

// Runs fn in a child process; returns its wait status.
template <class Fn>
int inChildProcess(Fn fn) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            code = fn();
        } catch (...) {
            code = 99;
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

}  // namespace drivertest
