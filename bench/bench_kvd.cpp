// Save and load of a 1x12500000 double row (100 MB) to KVD-files with -v6 and -v7, against
// plain fwrite and fread of the same bytes in the same run. Each benchmark runs five times and
// reports its rate (bytes_per_second); the summary printed at the end gives each median rate in
// MB/s and as a ratio to the baseline of its direction. File-system caching makes single runs
// noisy, so compare medians of one run, not figures of different runs. -v7 deflates and inflates
// a record this large in parallel chunks, so its figures also depend on how busy the cores are.
#include "refhost/core/Array.hpp"
#include "refhost/kvd/ChunkWorkers.hpp"
#include "refhost/kvd/KvdFile.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr vxSize kElements = 12500000;
constexpr double kBytes = kElements * 8.0;

const vxArray& row() {
    static const vxArray a = [] {
        vxArray r = vxArray::numeric(vxDOUBLE_CLASS, {1, kElements});
        std::mt19937_64 gen(42);
        std::normal_distribution<double> dist;
        double* p = r.mutableElements<double>();
        // Measured data rounded to four decimals: random, but not incompressible.
        for (vxSize k = 0; k < kElements; ++k) p[k] = std::round(dist(gen) * 1e4) / 1e4;
        return r;
    }();
    return a;
}

const fs::path& folder() {
    static const fs::path p = [] {
        fs::path d = fs::temp_directory_path() / ("bench_kvd-" + std::to_string(std::random_device{}()));
        fs::create_directories(d);
        return d;
    }();
    return p;
}

std::map<std::string, double>& rates() {
    static std::map<std::string, double> r;
    return r;
}

void record(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_fwrite(benchmark::State& state) {
    const std::string path = (folder() / "plain.bin").string();
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(row().data().bytes.data(), 1, row().data().bytes.size(), f);
        std::fclose(f);
    }
    record(state);
}

void BM_fread(benchmark::State& state) {
    const std::string path = (folder() / "plain.bin").string();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(row().data().bytes.data(), 1, row().data().bytes.size(), f);
        std::fclose(f);
    }
    for (auto _ : state) {
        std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[row().data().bytes.size()]);
        FILE* f = std::fopen(path.c_str(), "rb");
        std::size_t got = std::fread(buf.get(), 1, row().data().bytes.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(got);
        benchmark::DoNotOptimize(buf.get());
    }
    record(state);
}

void BM_save(benchmark::State& state, kalvex::kvd::Version v) {
    const std::string path = (folder() / ("save" + kalvex::kvd::versionOption(v) + ".kvd")).string();
    for (auto _ : state) kalvex::kvd::writeKvdFile(path, {{"x", row()}}, v);
    state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    record(state);
}

void BM_load(benchmark::State& state, kalvex::kvd::Version v) {
    const std::string path = (folder() / ("load" + kalvex::kvd::versionOption(v) + ".kvd")).string();
    kalvex::kvd::writeKvdFile(path, {{"x", row()}}, v);
    for (auto _ : state) {
        auto c = kalvex::kvd::readKvdFile(path);
        benchmark::DoNotOptimize(c.variables.data());
    }
    if (!kalvex::identical(kalvex::kvd::readKvdFile(path).variables.at(0).second, row()))
        state.SkipWithError("the loaded row differs from the saved one");
    // 1 when -v7 loads inflate the row in parallel chunks, 0 when they inflate it in one piece.
    const std::uint64_t before = kalvex::kvd::detail::chunkedInflations();
    kalvex::kvd::readKvdFile(path);
    state.counters["parallel"] = static_cast<double>(kalvex::kvd::detail::chunkedInflations() - before);
    record(state);
}

}  // namespace

BENCHMARK(BM_fwrite)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_save, v6, kalvex::kvd::Version::V6)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_save, v7, kalvex::kvd::Version::V7)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_fread)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_load, v6, kalvex::kvd::Version::V6)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_load, v7, kalvex::kvd::Version::V7)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->UseRealTime();

namespace {

// Collects the median rate (MB/s) of each benchmark while printing as usual.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median" || r.error_occurred) continue;
            // The median of the repetitions' real time per iteration, in the benchmark's unit (ms).
            const double seconds = r.GetAdjustedRealTime() / 1e3;
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
            rates()[name] = kBytes / seconds / 1e6;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& r = rates();
    auto ratio = [&](const std::string& name, const std::string& base) {
        if (!r.count(name) || !r.count(base)) return;
        std::printf("%-18s %9.1f MB/s   %.2f of %s (%.1f MB/s)\n", name.c_str(), r[name], r[name] / r[base],
                    base.c_str(), r[base]);
    };
    std::printf("\n1x%llu double row, %.0f MB; -v7 records this large use up to %zu threads (%u cores)\n",
                static_cast<unsigned long long>(kElements), kBytes / 1e6, kalvex::kvd::chunkWorkerLimit(),
                std::thread::hardware_concurrency());
    ratio("BM_save/v6", "BM_fwrite");
    ratio("BM_save/v7", "BM_fwrite");
    ratio("BM_load/v6", "BM_fread");
    ratio("BM_load/v7", "BM_fread");
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(folder(), ec);
    return 0;
}
