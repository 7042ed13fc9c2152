// Saving end to end through saveVariablesToScript: 1e6 doubles as 100 matrices 100x100 against
// the floor of a bare loop of std::to_chars and one fwrite of the same numbers (also with an
// fsync, the durability every save pays), and the cost per unit of saving many scalar
// variables, struct array elements and cell elements at several sizes. All figures are the best
// of several runs in this process; the table at the end gives the ratios.
#include "BenchSupport.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>

#include <map>

namespace {

// Times saves of several prepared workspaces and, for comparison, a bare formatting loop and a
// lone fsync, keeping the best iteration of each. prepareCases fills the list of cases, main
// registers benchmarks that refer to them by index, and the benchmarks leave their results in the
// cases and in file-level variables, from which printTable works out costs and ratios. Order
// matters: the save of the matrices comes first, because its fill supplies the numbers for the
// floor loop and its output is the text that the lone fsync writes again. A time of -1 marks
// something that has not run.
struct Case {
    Case(std::string f, std::string u, double n, std::string nm, std::function<void(kalvex::Workspace&)> fl, int r)
        : family(std::move(f)), unit(std::move(u)), units(n), name(std::move(nm)), fill(std::move(fl)), runs(r) {}
    std::string family, unit;
    double units;
    std::string name;
    std::function<void(kalvex::Workspace&)> fill;
    int runs;
    double saveSeconds = -1;
    double waitSeconds = -1;  // of the best run: wall time less the calling thread's CPU time
};

// Benchmarks hold references into this vector while they run, so all cases must be added before
// the first one starts; a later emplace_back could move them.
std::vector<Case>& cases() {
    static std::vector<Case> c;
    return c;
}

std::string pathOf(const std::string& name) { return (bench::scratchFolder() / (name + ".k")).string(); }

// The numbers of the matrix workload, kept to feed the floor.
std::vector<std::vector<double>>& matrixData() {
    static std::vector<std::vector<double>> d;
    return d;
}

double floorSeconds = -1, floorSyncSeconds = -1, syncSeconds = -1;
// The time the calling thread spends waiting (wall time less its own CPU time) in the best run:
// what the disk costs a save beyond its work, while syncs and flushes run beside it.
double floorSyncWaitSeconds = -1;

// Counts the CPU time of the calling thread only; work that other threads do during a save
// therefore shows up as waiting.
double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void floorLoop(bool sync) {
    std::string out;
    // Room for the whole text without regrowing: 1e6 numbers of at most 24 characters, each with a
    // space, and 10000 line ends make 25010000 bytes, below the 25165824 reserved.
    out.reserve(24u << 20);
    char buf[64];
    for (const auto& m : matrixData()) {
        for (int r = 0; r < 100; ++r) {
            for (int c = 0; c < 100; ++c) {
                // The elements lie column by column while the text goes row by row: row 2, column
                // 3 is element 3 * 100 + 2 = 302.
                out.append(buf, std::to_chars(buf, buf + sizeof buf, m[static_cast<std::size_t>(c * 100 + r)]).ptr);
                out += ' ';
            }
            out += '\n';
        }
    }
    FILE* f = std::fopen(pathOf("floor").c_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), f);
    // Hands the stdio buffer to the kernel first; fsync does not reach bytes still held in the
    // process.
    std::fflush(f);
    if (sync) ::fsync(::fileno(f));
    std::fclose(f);
}

void BM_Floor(benchmark::State& state, bool sync) {
    double best = std::numeric_limits<double>::infinity(), wait = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = threadCpuSeconds();
        floorLoop(sync);
        const double wall = bench::seconds(t0, std::chrono::steady_clock::now());
        // The waiting time must belong to the iteration with the best wall time, so both are
        // replaced together. With 120 ms of wall time and 90 ms of CPU time, wait is 30 ms.
        if (wall < best) {
            best = wall;
            wait = wall - (threadCpuSeconds() - cpu0);
        }
    }
    (sync ? floorSyncSeconds : floorSeconds) = best;
    if (sync) floorSyncWaitSeconds = wait;
}

// The fsync of a freshly written file of the size of the matrix script, alone.
void BM_SyncAlone(benchmark::State& state) {
    const std::string text = bench::readWholeFile(pathOf("matrices"));
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        // Rewriting the file gives each fsync new data to flush; repeating it on an unchanged file
        // would have little to do. best comes from the clock around the call alone, so closing the
        // file stays outside it.
        state.PauseTiming();
        FILE* f = std::fopen(pathOf("sync").c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fflush(f);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        ::fsync(::fileno(f));
        best = std::min(best, bench::seconds(t0, std::chrono::steady_clock::now()));
        std::fclose(f);
    }
    syncSeconds = best;
}

void BM_Save(benchmark::State& state, std::size_t index) {
    Case& c = cases()[index];
    kalvex::Workspace& base = kalvex::Runtime::instance().base();
    base.clear();
    c.fill(base);
    if (c.name == "pair") {
        vxArrayPtr off(vxCreateString("off")), id(vxCreateString("KALVEX:savevars:SaveVarsKVDFileCreation"));
        const vxArray* inputs[] = {off.get(), id.get()};
        inCallFcn(0, nullptr, 2, inputs, "warning");
    }
    double best = std::numeric_limits<double>::infinity(), wait = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = threadCpuSeconds();
        bench::saveBaseWorkspace(pathOf(c.name), c.name == "pair");
        const double wall = bench::seconds(t0, std::chrono::steady_clock::now());
        if (wall < best) {
            best = wall;
            wait = wall - (threadCpuSeconds() - cpu0);
        }
    }
    base.clear();
    c.saveSeconds = best;
    c.waitSeconds = wait;
    state.counters["ns_per_" + c.unit] = best * 1e9 / c.units;
}

void prepareCases() {
    bench::startHost();
    auto& all = cases();
    // The first two entries are addressed by position: main registers indexes 0 and 1 separately,
    // and printTable compares them with the floor. New cases belong after them.
    all.emplace_back("1e6 doubles, 100 matrices 100x100", "double", 1e6, "matrices",
                     [](kalvex::Workspace& ws) {
                         bench::fillMatrices(ws, 100, 100, 100, false);
                         // Keeps a single set of data if the fill runs again. The loop below takes
                         // 10000 doubles from each variable, so the workspace must hold nothing
                         // but the 100x100 matrices.
                         matrixData().clear();
                         for (const auto& [name, v] : ws.entries()) {
                             const double* p = v.elements<double>();
                             matrixData().emplace_back(p, p + 10000);
                         }
                     },
                     7);
    // The same number of doubles, a tenth of them in one array above the size limit: the script
    // and a KVD-file are written and committed as a pair.
    all.emplace_back("1e6 doubles, a tenth in KVD-file", "double", 1e6, "pair",
                     [](kalvex::Workspace& ws) {
                         bench::fillMatrices(ws, 100, 100, 100, false);
                         vxArray k = vxArray::numeric(vxDOUBLE_CLASS, {1, 100000});
                         double* out = k.mutableElements<double>();
                         // Gathers M90 to M99 into one row: ten times 10000 elements fill K
                         // exactly, and with the 90 matrices left the total stays 1e6. copy
                         // returns the next free position; remove comes after it because p points
                         // into the matrix.
                         for (int m = 90; m < 100; ++m) {
                             const std::string name = "M" + std::to_string(m);
                             const double* p = ws.find(name)->elements<double>();
                             out = std::copy(p, p + 10000, out);
                             ws.remove(name);
                         }
                         ws.set("K", std::move(k));
                     },
                     7);
    // The fill runs after this loop has ended, so it captures n by value. Sizes go up, because
    // printTable takes the first size of a family as its reference.
    for (std::size_t n : {1000u, 10000u, 100000u})
        all.emplace_back("scalar variables", "variable", double(n), "scalars_" + std::to_string(n),
                         [n](kalvex::Workspace& ws) { bench::fillScalars(ws, n); }, n >= 100000 ? 2 : 5);
    // The array-size limit is 10000 elements: 1e5 elements come as ten arrays.
    for (std::size_t n : {1000u, 10000u, 100000u})
        all.emplace_back("struct array elements, 2 fields", "element", double(n), "structs_" + std::to_string(n),
                         [n](kalvex::Workspace& ws) {
                             // Rounds up: 1000 elements give one array of 1000, 100000 give ten of
                             // 10000. Above 10000, n must be a multiple of it, or the elements
                             // made would no longer match units.
                             for (std::size_t k = 0; k < (n + 9999) / 10000; ++k) {
                                 bench::fillStructArray(ws, std::min<vxSize>(n, 10000));
                                 ws.set("s" + std::to_string(k), *ws.find("s"));
                                 ws.remove("s");
                             }
                         },
                         n >= 100000 ? 2 : 5);
    for (std::size_t n : {1000u, 10000u, 100000u})
        all.emplace_back("cell elements, texts", "element", double(n), "cells_" + std::to_string(n),
                         [n](kalvex::Workspace& ws) {
                             for (std::size_t k = 0; k < (n + 9999) / 10000; ++k) {
                                 bench::fillCellOfTexts(ws, std::min<vxSize>(n, 10000));
                                 // Stored under a numbered name and then dropped, so that the next
                                 // pass does not replace it and the save does not hold it twice.
                                 ws.set("c" + std::to_string(k), *ws.find("c"));
                                 ws.remove("c");
                             }
                         },
                         n >= 100000 ? 2 : 5);
}

void printTable() {
    std::printf("\nSaving end to end through saveVariablesToScript (best of several runs in one process).\n");
    if (!cases().empty() && cases()[0].saveSeconds > 0 && floorSeconds > 0) {
        const double save = cases()[0].saveSeconds;
        // Seconds for 1e6 doubles times 1e3 are nanoseconds per double, since 1e9 / 1e6 = 1e3:
        // 0.05 s is 50 ns. For the lone fsync the same factor turns seconds into milliseconds.
        std::printf("1e6 doubles: save %.1f ns/double; floor to_chars + fwrite %.1f ns/double (ratio %.2f);\n"
                    "             floor with fsync %.1f ns/double (ratio %.2f); fsync alone %.1f ms\n",
                    save * 1e3, floorSeconds * 1e3, save / floorSeconds, floorSyncSeconds * 1e3,
                    save / floorSyncSeconds, syncSeconds * 1e3);
        if (cases().size() > 1 && cases()[1].saveSeconds > 0)
            std::printf("             a tenth of them to the KVD-file (script and KVD-file committed as a pair):\n"
                        "             save %.1f ns/double (ratio %.2f to the floor)\n",
                        cases()[1].saveSeconds * 1e3, cases()[1].saveSeconds / floorSeconds);
        std::printf("             waiting (wall time less the calling thread's CPU time, best run): save %.1f ms,\n"
                    "             pair %.1f ms, floor with fsync %.1f ms\n",
                    cases()[0].waitSeconds * 1e3, cases().size() > 1 ? cases()[1].waitSeconds * 1e3 : -1.0,
                    floorSyncWaitSeconds * 1e3);
    }
    std::printf("\n%-34s %9s %14s %8s\n", "workload", "size", "save ns/unit", "growth");
    std::map<std::string, double> first;
    for (const Case& c : cases()) {
        if (c.saveSeconds < 0) continue;
        const double perUnit = c.saveSeconds * 1e9 / c.units;
        // The first case of a family that ran sets the reference, so its own growth is 1.00; with
        // 200 ns there and 220 ns at a larger size, the larger one shows 1.10.
        if (!first.count(c.family)) first[c.family] = perUnit;
        std::printf("%-34s %9.0e %14.1f %8.2f\n", c.family.c_str(), c.units, perUnit, perUnit / first[c.family]);
    }
    std::printf("(growth: cost per unit / cost per unit at the smallest size of the workload)\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Must come before the registrations, which read the run counts and names of the cases.
    prepareCases();
    benchmark::RegisterBenchmark("save/matrices", BM_Save, std::size_t{0})->Iterations(cases()[0].runs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("floor/to_chars+fwrite", BM_Floor, false)->Iterations(7)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("floor/to_chars+fwrite+fsync", BM_Floor, true)->Iterations(7)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fsync alone", BM_SyncAlone)->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("save/pair", BM_Save, std::size_t{1})->Iterations(cases()[1].runs)->Unit(benchmark::kMillisecond);
    for (std::size_t k = 2; k < cases().size(); ++k)
        benchmark::RegisterBenchmark(("save/" + cases()[k].name).c_str(), BM_Save, k)
            ->Iterations(cases()[k].runs)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    printTable();
    benchmark::Shutdown();
    bench::removeScratchFolder();
    return 0;
}
