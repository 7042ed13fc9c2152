// Shared helpers of the driver tests: a fresh folder per test, calls of saveVariablesToScript
// through the host, host functions replaced for a scope, and readable message arguments.
#pragma once

#include "driver/ModuleEntry.hpp"

#include <algorithm>
#include "host/interpreter.hpp"
#include "host/messages.hpp"
#include "host/vxarray.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/services/Warnings.hpp"
#include "refhost/startup/HostStartup.hpp"
#include "tests/support/ScratchFolder.hpp"
#include "tests/support/TextFiles.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace drivertest {

inline vxArray txt(const std::string& s) { return vxArray::charRowUtf8(s); }
inline vxArray num(double v) { return vxArray::scalar(v); }
inline vxArray row(std::vector<double> v) { return vxArray::fromDoubles({1, v.size()}, v); }
inline vxArray strScalar(const std::string& s) { return vxArray::stringScalar(utf8_to_ustring(s)); }
inline vxArray missingString() {
    vxArray s = vxArray::stringScalar(u"");
    s.mut().mutStrings()[0].reset();
    return s;
}
inline vxArray cellOf(std::vector<vxArray> items) {
    vxArray c = vxArray::cell({1, items.size()});
    for (std::size_t k = 0; k < items.size(); ++k) c.setCell(k, items[k]);
    return c;
}
inline vxArray int32Scalar(std::int32_t v) {
    vxArray a = vxArray::numeric(vxINT32_CLASS, {1, 1});
    a.mutableElements<std::int32_t>()[0] = v;
    return a;
}

// "name(args)" with each argument shown by kind, so that a mismatch is easy to read.
inline std::string describeArgs(const std::vector<MessageArg>& args) {
    std::ostringstream out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out << ", ";
        if (auto p = std::get_if<std::int64_t>(&args[i])) out << "int " << *p;
        if (auto p = std::get_if<std::string>(&args[i])) out << "utf8 '" << *p << "'";
        if (auto p = std::get_if<std::u16string>(&args[i])) out << "utf16 '" << ustring_to_utf8(*p) << "'";
    }
    return out.str();
}

using testsupport::readFile;
using testsupport::writeFile;

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

inline std::vector<std::string> cellTexts(const vxArray& cell) {
    std::vector<std::string> out;
    for (vxSize k = 0; k < cell.numel(); ++k) out.push_back(get_string(&cell.cellAt(k)));
    return out;
}

// Replaces a host function for the lifetime of the object.
class FunctionOverride {
public:
    FunctionOverride(std::string name, kalvex::NativeFunction replacement) : name_(std::move(name)) {
        auto& rt = kalvex::Runtime::instance();
        if (const kalvex::NativeFunction* f = rt.findFunction(name_)) original_ = *f;
        rt.registerFunction(name_, std::move(replacement));
    }
    ~FunctionOverride() {
        if (original_) kalvex::Runtime::instance().registerFunction(name_, *original_);
    }
    FunctionOverride(const FunctionOverride&) = delete;
    FunctionOverride& operator=(const FunctionOverride&) = delete;
    // Calls the function that was replaced.
    std::vector<vxArray> callOriginal(kalvex::CallContext& ctx, std::vector<vxArray>& args) const {
        return (*original_)(ctx, args);
    }

private:
    std::string name_;
    std::optional<kalvex::NativeFunction> original_;
};

class DriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kalvex::initializeHost();
        KLInitialize_libqxsavevars();
    }

    void SetUp() override {
        folder_ = testsupport::makeScratchFolder("driver-test");
        ws().clear();
    }

    void TearDown() override {
        ws().clear();
        testsupport::removeScratchFolder(folder_);
    }

    // The warnings issued during the test (not printed).
    const std::vector<kalvex::Warning>& warnings() const { return capture_.warnings(); }
    std::vector<std::string> warningIds() const {
        std::vector<std::string> out;
        for (const auto& w : capture_.warnings()) out.push_back(w.identifier);
        return out;
    }

    static kalvex::Workspace& ws() { return kalvex::Runtime::instance().base(); }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    const std::string& folder() const { return folder_; }

    // Names in the test folder, sorted.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Calls saveVariablesToScript the way a library or the console does.
    static std::vector<vxArray> save(int nargout, const std::vector<vxArray>& inputs) {
        std::vector<const vxArray*> in;
        for (const auto& a : inputs) in.push_back(&a);
        std::vector<vxArray*> out(static_cast<std::size_t>(std::max(nargout, 1)), nullptr);
        inCallFcn(nargout, out.data(), static_cast<int>(in.size()), in.data(), "kalvex.io.saveVariablesToScript");
        std::vector<vxArray> results;
        for (int i = 0; i < nargout; ++i) {
            vxArrayPtr owned(out[static_cast<std::size_t>(i)]);
            results.push_back(owned ? *owned : vxArray());
        }
        return results;
    }

    // The error a call raises; fails the test when it succeeds.
    static HostUserError failure(int nargout, const std::vector<vxArray>& inputs) {
        try {
            save(nargout, inputs);
        } catch (const HostUserError& e) {
            return e;
        }
        ADD_FAILURE() << "the call succeeded";
        return HostUserError("none", "none");
    }

private:
    std::string folder_;
    kalvex::WarningCapture capture_;
};

// A test of one script and its KVD-file: results.k and results.kvd in the scratch folder.
class ScriptPairTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        script = path("results.k");
        kvd = path("results.kvd");
    }

    std::string script, kvd;
};

// The first `count` arguments of an error (all when it has fewer).
inline std::vector<MessageArg> leadingArgs(const HostUserError& e, std::size_t count) {
    const auto& args = e.message().args;
    return std::vector<MessageArg>(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(std::min(count, args.size())));
}

// The identifier and its arguments; detail arguments that some errors add after them (texts that
// say which rule failed or why) are not compared here.
#define EXPECT_SAVEVARS_ERROR(error, name, ...)                                                   \
    do {                                                                                          \
        const HostUserError& e_ = (error);                                                        \
        EXPECT_EQ(e_.identifier(), std::string("KALVEX:savevars:") + (name)) << e_.text();        \
        const std::vector<MessageArg> expected_{__VA_ARGS__};                                     \
        EXPECT_EQ(::drivertest::describeArgs(::drivertest::leadingArgs(e_, expected_.size())),    \
                  ::drivertest::describeArgs(expected_));                                         \
    } while (0)

}  // namespace drivertest
