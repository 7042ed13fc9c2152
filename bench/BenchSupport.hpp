// Shared pieces of the end-to-end benchmarks: the workloads (workspaces of many numbers, many
// variables, large struct arrays and cells of texts), saving a workspace through the library,
// the number-reading floor, best-of timing and the peak memory of a child process.
#pragma once

#include "driver/ModuleEntry.hpp"
#include "host/interpreter.hpp"
#include "host/messages.hpp"
#include "host/vxarray.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/startup/HostStartup.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

inline const fs::path& scratchFolder() {
    static const fs::path p = [] {
        fs::path d = fs::temp_directory_path() / ("kalvex-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return p;
}

inline void removeScratchFolder() {
    std::error_code ec;
    fs::remove_all(scratchFolder(), ec);
}

inline double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The best time of `runs` runs of body (each run may do untimed set-up in prepare).
inline double bestOf(int runs, const std::function<void()>& body, const std::function<void()>& prepare = {}) {
    double best = std::numeric_limits<double>::infinity();
    for (int r = 0; r < runs; ++r) {
        if (prepare) prepare();
        auto t0 = std::chrono::steady_clock::now();
        body();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, seconds(t0, t1));
    }
    return best;
}

inline std::string readWholeFile(const std::string& path) {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    std::fseek(f, 0, SEEK_END);
    s.resize(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    std::size_t got = std::fread(s.data(), 1, s.size(), f);
    std::fclose(f);
    s.resize(got);
    return s;
}

// The floor of running a script of numbers: read it, scan it and convert every number token
// with std::from_chars (NaN and Inf count as numbers). Returns the number of numbers.
inline std::size_t readNumbersFloor(const std::string& path, double& sum) {
    const std::string text = readWholeFile(path);
    const char* p = text.data();
    const char* e = p + text.size();
    std::size_t n = 0;
    auto isIdent = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (p < e) {
        const char c = *p;
        if (c == '%') {
            while (p < e && *p != '\n') ++p;
        } else if (c == '\'') {
            ++p;
            while (p < e && *p != '\'') ++p;
            ++p;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const char* s = p;
            while (p < e && isIdent(*p)) ++p;
            if (p - s == 3 && (std::memcmp(s, "NaN", 3) == 0 || std::memcmp(s, "Inf", 3) == 0)) {
                sum += s[0] == 'N' ? 0.0 : 1.0;
                ++n;
            }
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && p + 1 < e && std::isdigit(static_cast<unsigned char>(p[1])))) {
            double v = 0;
            auto r = std::from_chars(p, e, v);
            p = r.ptr == p ? p + 1 : r.ptr;
            sum += v;
            ++n;
        } else {
            ++p;
        }
    }
    return n;
}

// ---- workspaces -------------------------------------------------------------------------------

inline std::mt19937_64& rng() {
    static std::mt19937_64 g(20261223);
    return g;
}

// `count` matrices rows x cols of random doubles; with specials, about one element in 30 is NaN,
// Inf, -Inf or -0.
inline void fillMatrices(kalvex::Workspace& ws, int count, vxSize rows, vxSize cols, bool specials) {
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    std::uniform_int_distribution<int> pick(0, 119);
    const double kSpecials[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), -0.0};
    for (int m = 0; m < count; ++m) {
        vxArray a = vxArray::numeric(vxDOUBLE_CLASS, {rows, cols});
        double* p = a.mutableElements<double>();
        for (vxSize k = 0; k < rows * cols; ++k) {
            const int s = specials ? pick(rng()) : 99;
            p[k] = s < 4 ? kSpecials[s] : u(rng());
        }
        ws.set("M" + std::to_string(m), std::move(a));
    }
}

inline void fillScalars(kalvex::Workspace& ws, std::size_t count) {
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    for (std::size_t k = 0; k < count; ++k) ws.set("v" + std::to_string(k), vxArray::scalar(u(rng())));
}

// A 1 x n struct array with a number and a short text in each element.
inline void fillStructArray(kalvex::Workspace& ws, vxSize n) {
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    vxArray s = vxArray::structArray({1, n}, {"value", "label"});
    for (vxSize k = 0; k < n; ++k) {
        s.setFieldAt(k, 0, vxArray::scalar(u(rng())));
        s.setFieldAt(k, 1, vxArray::charRowUtf8("item " + std::to_string(k)));
    }
    ws.set("s", std::move(s));
}

// A 1 x n cell of short texts.
inline void fillCellOfTexts(kalvex::Workspace& ws, vxSize n) {
    vxArray c = vxArray::cell({1, n});
    for (vxSize k = 0; k < n; ++k) c.setCell(k, vxArray::charRowUtf8("text number " + std::to_string(k)));
    ws.set("c", std::move(c));
}

// The bytes of the values of a workspace (numbers and characters, recursively).
inline double valueBytes(const vxArray& a) {
    double b = 0;
    if (vxIsStruct(&a)) {
        const vxSize n = vxGetNumberOfElements(&a);
        const int f = get_number_of_struct_fields(&a);
        for (vxSize k = 0; k < n; ++k)
            for (int j = 0; j < f; ++j)
                if (const vxArray* v = vxGetFieldByNumber(&a, k, j)) b += valueBytes(*v);
    } else if (vxIsCell(&a)) {
        const vxSize n = vxGetNumberOfElements(&a);
        for (vxSize k = 0; k < n; ++k)
            if (const vxArray* v = vxGetCell(&a, k)) b += valueBytes(*v);
    } else {
        b += static_cast<double>(vxGetNumberOfElements(&a) * vxGetElementSize(&a));
    }
    return b;
}

inline double valueBytes(const kalvex::Workspace& ws) {
    double b = 0;
    for (const auto& [name, v] : ws.entries()) b += valueBytes(v);
    return b;
}

// ---- the library ------------------------------------------------------------------------------

inline void startHost() {
    static bool started = [] {
        kalvex::initializeHost();
        KLInitialize_libqxsavevars();
        return true;
    }();
    (void)started;
}

// Saves the base workspace to `path` through saveVariablesToScript (arrays up to 10000
// elements as code).
// kvdFileExpected: some variables are meant to go to the KVD-file (and its warning is not shown).
inline void saveBaseWorkspace(const std::string& path, bool kvdFileExpected = false) {
    vxArrayPtr fileName(vxCreateString(path.c_str()));
    vxArrayPtr option(vxCreateString("MaximumArraySize"));
    vxArrayPtr limit(vxCreateDoubleScalar(10000));
    const vxArray* inputs[] = {fileName.get(), option.get(), limit.get()};
    vxArray* outputs[2] = {nullptr, nullptr};
    inCallFcn(2, outputs, 3, inputs, "kalvex.io.saveVariablesToScript");
    vxArrayPtr written(outputs[0]), saved(outputs[1]);
    if ((vxGetNumberOfElements(saved.get()) != 0) != kvdFileExpected)
        throw std::runtime_error(kvdFileExpected ? "no variable went to the KVD-file" : "a variable went to the KVD-file");
}

// ---- peak memory ------------------------------------------------------------------------------

inline long residentBytesNow() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long size = 0, resident = 0;
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Follows the resident size of this process on a thread of its own (every millisecond) and
// keeps its maximum: the kernel's high-water mark is updated too lazily to be read here.
class PeakSampler {
public:
    PeakSampler() : start_(residentBytesNow()), peak_(start_), thread_([this] {
        while (!stop_.load()) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }) {}
    ~PeakSampler() { stopSampling(); }
    PeakSampler(const PeakSampler&) = delete;
    PeakSampler& operator=(const PeakSampler&) = delete;
    void sample() {
        const long now = residentBytesNow();
        long seen = peak_.load();
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
    }
    void stopSampling() {
        if (!thread_.joinable()) return;
        stop_ = true;
        thread_.join();
    }
    // How far the resident size rose above the size at the start.
    double growth() {
        sample();
        return static_cast<double>(peak_.load() - start_);
    }

private:
    long start_;
    std::atomic<long> peak_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Runs this program again with `arguments` and returns the first number it prints, -1 when it
// fails. A fresh process: in a forked copy, memory the parent has freed would be reused.
inline double numberFromFreshProcess(const std::string& arguments) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = '\0';
    std::fflush(stdout);
    FILE* p = ::popen(("'" + std::string(self) + "' " + arguments).c_str(), "r");
    if (!p) return -1;
    double v = -1;
    if (std::fscanf(p, "%lf", &v) != 1) v = -1;
    if (::pclose(p) != 0) return -1;
    return v;
}

}  // namespace bench
