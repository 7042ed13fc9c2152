// Running generated scripts back: numeric matrices (also holding NaN, Inf and -0), many scalar
// variables, large struct arrays and cells of texts, each at several sizes. Every script is run
// by name in a fresh workspace, as a user would, and compared in the same run with the floor of
// reading the same file and converting every number token with std::from_chars. The table at
// the end gives the cost per unit at each size, the ratio to the floor and the peak memory of a
// run in a child process against the size of the values it creates plus the script's text.
#include "BenchSupport.hpp"

#include "refhost/core/SearchPath.hpp"
#include "refhost/interp/Interpreter.hpp"

#include <benchmark/benchmark.h>

#include <map>

namespace {

using bench::fs::path;

struct Case {
    Case(std::string f, std::string u, double n, std::string script, int r)
        : family(std::move(f)), unit(std::move(u)), units(n), name(std::move(script)), runs(r) {}
    std::string family;  // rows of one family are compared with each other (cost per unit)
    std::string unit;
    double units = 0;
    std::string name;    // script name without ".k"
    int runs = 3;
    int earlierRuns = 0;  // untimed runs of the same script before the timed one (its tree kept, cached)
    // results
    double runSeconds = -1, floorSeconds = -1, peakBytes = -1, valueBytes = 0, textBytes = 0;
    std::string skipped;
};

std::vector<Case>& cases() {
    static std::vector<Case> c;
    return c;
}

std::string scriptPath(const Case& c) { return (bench::scratchFolder() / (c.name + ".k")).string(); }

// Scripts the library writes: the base workspace filled by `fill`, saved and cleared.
void saveCase(const Case& c, const std::function<void(kalvex::Workspace&)>& fill) {
    kalvex::Workspace& base = kalvex::Runtime::instance().base();
    base.clear();
    fill(base);
    bench::saveBaseWorkspace(scriptPath(c));
    base.clear();
}

// Scripts beyond the library's array-size limit, written in the layout the library uses.
void writeScript(const Case& c, const std::string& text) {
    FILE* f = std::fopen(scriptPath(c).c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string structScript(std::size_t n) {
    std::string s = "s = struct;\n";
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    char buf[64];
    for (std::size_t k = 1; k <= n; ++k) {
        const std::string idx = std::to_string(k);
        s += "s(" + idx + ").value = ";
        s.append(buf, std::to_chars(buf, buf + sizeof buf, u(bench::rng())).ptr);
        s += ";\ns(" + idx + ").label = 'item " + idx + "';\n";
    }
    return s;
}

std::string cellScript(std::size_t n) {
    std::string s = "c = cell(1, " + std::to_string(n) + ");\n";
    for (std::size_t k = 1; k <= n; ++k) s += "c{" + std::to_string(k) + "} = 'text number " + std::to_string(k) + "';\n";
    return s;
}

void runByName(const Case& c, kalvex::Workspace& ws) { kalvex::interp::runCode(c.name + ";", ws); }

void prepareCases() {
    bench::startHost();
    kalvex::addSearchFolder(bench::scratchFolder().string());
    auto& all = cases();
    auto add = [&](Case c) { all.push_back(std::move(c)); return &all.back(); };

    Case m("1e6 doubles, 100 matrices 100x100", "double", 1e6, "matrices", 5);
    saveCase(m, [](kalvex::Workspace& ws) { bench::fillMatrices(ws, 100, 100, 100, false); });
    add(m);
    Case ms("1e6 doubles with NaN, Inf, -0", "double", 1e6, "matrices_specials", 5);
    saveCase(ms, [](kalvex::Workspace& ws) { bench::fillMatrices(ws, 100, 100, 100, true); });
    add(ms);
    for (std::size_t n : {1000u, 10000u, 100000u}) {
        Case c("scalar variables", "variable", double(n), "scalars_" + std::to_string(n), n >= 100000 ? 2 : 5);
        saveCase(c, [n](kalvex::Workspace& ws) { bench::fillScalars(ws, n); });
        add(c);
    }
    for (std::size_t n : {1000u, 10000u, 100000u}) {
        Case c("struct array elements, 2 fields", "element", double(n), "structs_" + std::to_string(n), n >= 100000 ? 2 : 5);
        writeScript(c, structScript(n));
        add(c);
    }
    for (std::size_t n : {1000u, 10000u, 100000u}) {
        Case c("c{k} = 'text'; statements", "statement", double(n), "cells_" + std::to_string(n), n >= 100000 ? 2 : 5);
        writeScript(c, cellScript(n));
        add(c);
    }
    // A short script run again: the second run keeps its statements, the third runs the cached tree.
    for (int earlier : {1, 2}) {
        Case c(earlier == 1 ? "c{k} = 'text'; second run, kept" : "c{k} = 'text'; third run, cached", "statement", 1e3,
               "cells_1000", 5);
        c.earlierRuns = earlier;
        add(c);
    }
    Case big("4e6 doubles (memory)", "double", 4e6, "matrices_4e6", 1);
    saveCase(big, [](kalvex::Workspace& ws) { bench::fillMatrices(ws, 400, 100, 100, false); });
    add(big);
    for (Case& c : all) c.textBytes = static_cast<double>(bench::fs::file_size(scriptPath(c)));
}

// A larger size of a family is skipped when the previous one already took this long: costs that
// grow with the square of the size would run for many minutes.
constexpr double kSkipAfterSeconds = 1.5;
constexpr double kRepeatWhileBelowSeconds = 4.0;

void BM_Run(benchmark::State& state, std::size_t index) {
    Case& c = cases()[index];
    if (index > 0) {
        const Case& prev = cases()[index - 1];
        if (prev.family == c.family && (prev.runSeconds > kSkipAfterSeconds || !prev.skipped.empty())) {
            c.skipped = "skipped: the previous size took " + std::to_string(prev.runSeconds) + " s";
            state.SkipWithError(c.skipped.c_str());
            return;
        }
    }
    // Several runs inside one benchmark iteration: a slow run is not repeated.
    double best = std::numeric_limits<double>::infinity(), total = 0;
    for (auto _ : state) {
        for (int r = 0; r < c.runs && total < kRepeatWhileBelowSeconds; ++r) {
            kalvex::Runtime::instance().forgetFile("");
            for (int k = 0; k < c.earlierRuns; ++k) {
                kalvex::Workspace earlier;
                runByName(c, earlier);
            }
            auto ws = std::make_unique<kalvex::Workspace>();
            auto t0 = std::chrono::steady_clock::now();
            runByName(c, *ws);
            auto t1 = std::chrono::steady_clock::now();
            best = std::min(best, bench::seconds(t0, t1));
            total += bench::seconds(t0, t1);
            if (c.valueBytes == 0) c.valueBytes = bench::valueBytes(*ws);
        }
    }
    c.runSeconds = best;
    state.counters["ns_per_" + c.unit] = best * 1e9 / c.units;
}

void BM_Floor(benchmark::State& state, std::size_t index) {
    Case& c = cases()[index];
    double best = std::numeric_limits<double>::infinity();
    std::size_t numbers = 0;
    for (auto _ : state) {
        double sum = 0;
        auto t0 = std::chrono::steady_clock::now();
        numbers = bench::readNumbersFloor(scriptPath(c), sum);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sum);
        best = std::min(best, bench::seconds(t0, t1));
    }
    c.floorSeconds = best;
    state.counters["numbers"] = static_cast<double>(numbers);
}

void measurePeakMemory() {
    for (Case& c : cases()) {
        if (c.runSeconds < 0 || c.runSeconds > 5 || c.earlierRuns > 0) continue;
        c.peakBytes = bench::numberFromFreshProcess("--peak-memory-run '" + bench::scratchFolder().string() + "' " + c.name);
    }
}

// In the fresh process: runs the script once and prints how far the resident size grew.
int peakMemoryRun(const std::string& folder, const std::string& name) {
    bench::startHost();
    kalvex::addSearchFolder(folder);
    kalvex::Workspace ws;
    bench::PeakSampler sampler;
    kalvex::interp::runCode(name + ";", ws);
    std::printf("%.0f\n", sampler.growth());
    return 0;
}

void printTable() {
    std::printf("\nRunning generated scripts by name (best of several runs; the floor reads the same file and\n"
                "converts every number token with std::from_chars). Peak: growth of the resident size of a\n"
                "fresh process that runs the script once; limit: 2 x the values created + the script text.\n\n");
    std::printf("%-34s %9s %12s %12s %8s %8s %10s %10s\n", "workload", "size", "run ns/unit", "floor ns/u",
                "ratio", "growth", "peak MB", "limit MB");
    std::map<std::string, double> firstPerUnit;
    for (const Case& c : cases()) {
        if (c.runSeconds < 0) {
            std::printf("%-34s %9.0e %s\n", c.family.c_str(), c.units, c.skipped.empty() ? "not run" : c.skipped.c_str());
            continue;
        }
        const double perUnit = c.runSeconds * 1e9 / c.units;
        const double floorPerUnit = c.floorSeconds * 1e9 / c.units;
        if (!firstPerUnit.count(c.family)) firstPerUnit[c.family] = perUnit;
        const double limit = 2 * c.valueBytes + c.textBytes;
        std::printf("%-34s %9.0e %12.1f %12.1f %8.2f %8.2f", c.family.c_str(), c.units, perUnit, floorPerUnit,
                    c.runSeconds / c.floorSeconds, perUnit / firstPerUnit[c.family]);
        if (c.peakBytes >= 0) std::printf(" %10.1f %10.1f\n", c.peakBytes / 1e6, limit / 1e6);
        else std::printf(" %10s %10.1f\n", "-", limit / 1e6);
    }
    std::printf("(ratio: run / floor; growth: cost per unit / cost per unit at the smallest size of the workload)\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--peak-memory-run") return peakMemoryRun(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    prepareCases();
    for (std::size_t k = 0; k < cases().size(); ++k) {
        const Case& c = cases()[k];
        const std::string label = c.name + (c.earlierRuns > 0 ? "_run" + std::to_string(c.earlierRuns + 1) : "");
        benchmark::RegisterBenchmark(("floor/" + label).c_str(), BM_Floor, k)
            ->Iterations(c.runs)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("run/" + label).c_str(), BM_Run, k)->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    measurePeakMemory();
    printTable();
    benchmark::Shutdown();
    bench::removeScratchFolder();
    return 0;
}
