// Interpreter throughput on a long script of numeric assignments in the layout that generated
// scripts use (row vectors wrapped with "...", matrices row by row, scalars), the cost of
// reading number literals compared with std::from_chars on the same literals in the same run,
// and the time and memory of a loop over a long range.
#include "BenchSupport.hpp"

#include "host/messages.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/interp/Interpreter.hpp"
#include "refhost/interp/Lexer.hpp"
#include "refhost/interp/Parser.hpp"
#include "refhost/startup/HostStartup.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds two synthetic texts from fixed random seeds, a long script of numeric assignments and a
// plain list of literals, and times the interpreter on the script in growing depth: tokens only,
// then parsing, then running it from a file into a workspace. Those three benchmarks share one
// script, built on the first call of script() and fetched before their timed loops so that
// generation is not measured. The literal benchmark keeps its own clock and reports through
// counters, since it times two readers within one iteration.
constexpr std::size_t kScriptBytes = 56u << 20;  // a little over 50 MB

// Mixes literal shapes: three draws in ten give whole numbers from -1000000 to 1000000, one a
// value below 1e-8, one a negative value down to -1e12, and half a value from -500 up to 500.
// rng() >> 11 keeps 53 bits, which a double holds exactly, and ldexp by -53 scales them to [0, 1).
std::string numberText(std::mt19937_64& rng) {
    char buf[64];
    std::uniform_int_distribution<int> kind(0, 9);
    double v;
    switch (kind(rng)) {
        case 0:
        case 1:
        case 2: v = static_cast<double>(static_cast<int>(rng() % 2000001) - 1000000); break;
        case 3: v = std::ldexp(static_cast<double>(rng() >> 11), -53) * 1e-8; break;
        case 4: v = -std::ldexp(static_cast<double>(rng() >> 11), -53) * 1e12; break;
        default: v = std::ldexp(static_cast<double>(rng() >> 11), -53) * 1000.0 - 500.0; break;
    }
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // at most 24 characters, so it fits in buf.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Statements as the library writes them, width 70.
const std::string& script() {
    static const std::string text = [] {
        std::mt19937_64 rng(12345);
        std::string s;
        s.reserve(kScriptBytes + 4096);
        std::size_t var = 0;
        while (s.size() < kScriptBytes) {
            // The name uses var before the increment and the switch uses it after, so v0 is a
            // matrix, v1 a scalar and v2 a row vector. Names repeat after 1000 statements; as 1000
            // is not a multiple of 3, v0 then comes back as a scalar, and the reassignment changes
            // its kind.
            std::string name = "v" + std::to_string(var++ % 1000);
            switch (var % 3) {
                case 0: {  // row vector with continuations
                    std::string line = name + " = [";
                    std::size_t indent = line.size();
                    std::string stmt;
                    for (int k = 0; k < 200; ++k) {
                        line += numberText(rng);
                        if (k != 199) line += ' ';
                        if (line.size() > 70) {
                            // The other numbers already have a space behind them; the last one
                            // needs it here, or its digits would run into the dots of the
                            // continuation. The closing bracket then stands on a line of its own.
                            if (k == 199) line += ' ';
                            stmt += line + "...\n";
                            line = std::string(indent, ' ');
                        }
                    }
                    stmt += line + "];\n";
                    s += stmt;
                    break;
                }
                case 1: {  // matrix, row by row
                    s += name + " = ...\n  [";
                    for (int r = 0; r < 20; ++r) {
                        for (int c = 0; c < 5; ++c) {
                            s += numberText(rng);
                            if (c != 4) s += ' ';
                        }
                        s += r != 19 ? ";\n   " : "];\n";
                    }
                    break;
                }
                default: s += name + " = " + numberText(rng) + ";\n"; break;
            }
        }
        return s;
    }();
    return text;
}

// The number literals of a text of literals separated by single spaces.
struct Literals {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
};

const Literals& literals() {
    static const Literals lits = [] {
        Literals l;
        std::mt19937_64 rng(777);
        while (l.text.size() < (8u << 20)) {
            std::string t = numberText(rng);
            // Offsets rather than pointers, because text may reallocate as it grows. The literals
            // "12" and "-7" would give the spans (0, 2) and (3, 2).
            l.spans.emplace_back(l.text.size(), t.size());
            l.text += t;
            l.text += ' ';
        }
        return l;
    }();
    return lits;
}

void BM_Lex(benchmark::State& state) {
    const std::string& s = script();
    for (auto _ : state) {
        kalvex::interp::Lexer lx(s);
        std::size_t n = 0;
        for (;;) {
            kalvex::interp::Token t = lx.next();
            if (t.kind == kalvex::interp::Tok::EndOfInput) break;
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Parse(benchmark::State& state) {
    const std::string& s = script();
    for (auto _ : state) {
        kalvex::interp::Parser p(s);
        std::size_t n = 0;
        while (!p.atScriptEnd()) {
            // The statement is freed at the end of each pass, so the time covers destroying it as
            // well as building it.
            auto st = p.parseStatement();
            benchmark::DoNotOptimize(st.get());
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Run(benchmark::State& state) {
    kalvex::initializeHost();
    const std::string& s = script();
    std::string dir = (std::filesystem::temp_directory_path() / ("kalvex-bench-interp-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    std::string path = dir + "/long_script.k";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the first run reads it.
    std::ofstream(path, std::ios::binary) << s;
    for (auto _ : state) {
        kalvex::Workspace ws;
        kalvex::interp::runScriptFile(path, ws);
        benchmark::DoNotOptimize(ws.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Run)->Unit(benchmark::kMillisecond)->Iterations(2);

// Reading number literals: the lexer over a text of literals, against std::from_chars over the
// same literals; the counter "ratio" is lexer time / from_chars time.
void BM_NumberLiterals(benchmark::State& state) {
    const Literals& l = literals();
    double lexSeconds = 0, fromCharsSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        kalvex::interp::Lexer lx(l.text);
        double sum = 0;
        for (;;) {
            kalvex::interp::Token t = lx.next();
            if (t.kind == kalvex::interp::Tok::EndOfInput) break;
            sum += t.number;
        }
        auto t1 = std::chrono::steady_clock::now();
        double sum2 = 0;
        for (const auto& [off, len] : l.spans) {
            double v = 0;
            std::from_chars(l.text.data() + off, l.text.data() + off + len, v);
            sum2 += v;
        }
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(sum2);
        lexSeconds += std::chrono::duration<double>(t1 - t0).count();
        fromCharsSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    double n = static_cast<double>(l.spans.size()) * static_cast<double>(state.iterations());
    // The seconds are summed over all iterations, so n counts the literals of all iterations too:
    // 0.4 s for 10000000 literals is 40 ns each.
    state.counters["lexer_ns_per_literal"] = lexSeconds * 1e9 / n;
    state.counters["from_chars_ns_per_literal"] = fromCharsSeconds * 1e9 / n;
    state.counters["ratio"] = lexSeconds / fromCharsSeconds;
}
BENCHMARK(BM_NumberLiterals)->Unit(benchmark::kMillisecond)->Iterations(5);

// A loop over 1:n that leaves at once, and one that runs all n steps: the range is never made,
// so the memory (counter "growth_bytes", the rise of the resident size) stays flat however
// long the range, and the first stays as fast for 1:1e10 as for 1:1e3.
void BM_ForOverRange(benchmark::State& state) {
    kalvex::initializeHost();
    const bool whole = state.range(1) != 0;
    const std::string n = std::to_string(state.range(0));
    const std::string code =
        whole ? "s = 0; for k = 1:" + n + ", s = s + k; end" : "for k = 1:" + n + ", break, end";
    double growth = 0;
    for (auto _ : state) {
        kalvex::Workspace ws;
        bench::PeakSampler peak;
        kalvex::interp::runCode(code, ws);
        growth = std::max(growth, peak.growth());
    }
    state.counters["growth_bytes"] = growth;
}
BENCHMARK(BM_ForOverRange)
    ->Args({1000, 0})
    ->Args({10000000000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
