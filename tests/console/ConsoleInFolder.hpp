// A fixture that runs the kalvex program in a scratch folder of its own, without input, and
// keeps its exit status and what it wrote to standard output and standard error.
#pragma once

#include "tests/support/ScratchFolder.hpp"
#include "tests/support/TextFiles.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kalvex::testing {

struct Outcome {
    int status = -1;
    std::string out, err;
};

class ConsoleInFolder : public ::testing::Test {
protected:
    // `arguments` and `environment` ("NAME=value ...") are shell words.
    Outcome kalvex(const std::string& arguments, const std::string& environment = "") {
        std::string cmd = "cd '" + folder + "' && " + environment + " '" + KALVEX_BINARY_DIR + "/kalvex' " + arguments +
                          " < /dev/null > out.txt 2> err.txt";
        int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, testsupport::readFile(folder + "/out.txt"),
                testsupport::readFile(folder + "/err.txt")};
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(folder + "/" + name) << text; }
    void TearDown() override { testsupport::removeScratchFolder(folder); }
    std::string folder = testsupport::makeScratchFolder("kalvex-console");
};

}  // namespace kalvex::testing
