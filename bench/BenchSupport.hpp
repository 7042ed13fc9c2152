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

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
inline void saveBaseWorkspace(const std::string& path) {
    vxArrayPtr fileName(vxCreateString(path.c_str()));
    vxArrayPtr option(vxCreateString("MaximumArraySize"));
    vxArrayPtr limit(vxCreateDoubleScalar(10000));
    const vxArray* inputs[] = {fileName.get(), option.get(), limit.get()};
    vxArray* outputs[2] = {nullptr, nullptr};
    inCallFcn(2, outputs, 3, inputs, "kalvex.io.saveVariablesToScript");
    vxArrayPtr written(outputs[0]), saved(outputs[1]);
    if (vxGetNumberOfElements(saved.get()) != 0) throw std::runtime_error("a variable went to the KVD-file");
}

// ---- peak memory ------------------------------------------------------------------------------

inline long residentKiB(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long v = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) v = std::atol(line + n);
    std::fclose(f);
    return v;
}

// Runs body in a child process and returns how far its peak resident size grew above the size
// it had when it started (bytes); -1 when the child failed.
inline double peakGrowthInChild(const std::function<void()>& body) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const long start = residentKiB("VmRSS:");
        try {
            body();
        } catch (...) {
            ::_exit(2);
        }
        const long peak = residentKiB("VmHWM:");
        // The growth in KiB, as the exit code cannot carry it: through a pipe would be cleaner,
        // a file in the scratch folder is simpler.
        FILE* f = std::fopen((scratchFolder() / "peak.txt").c_str(), "w");
        if (f) {
            std::fprintf(f, "%ld\n", peak - start);
            std::fclose(f);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    const std::string text = readWholeFile((scratchFolder() / "peak.txt").string());
    return std::atof(text.c_str()) * 1024.0;
}

}  // namespace bench
