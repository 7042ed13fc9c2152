// The generator against a bare loop that formats the same numbers (or copies the same text)
// with the same formatter into one buffer. Each pair runs in the same process; the table at
// the end gives nanoseconds per element and the ratio generator / bare loop. The bare loops
// marked "same text" write exactly the statements the generator writes (checked at start).
#include "generator/SaveVarsStream.hpp"
#include "host/interpreter.hpp"
#include "host/numberformat.hpp"
#include "host/vxarray.hpp"
#include "qxsavevars/ModuleEntry.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/startup/HostStartup.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The seed is fixed, so each run of the program times the same data. Everything random in the
// fixture draws from this one engine, so the values depend on the order of the draws: adding or
// moving one changes the data built after it.
std::mt19937_64& rng() {
    static std::mt19937_64 g(12345);
    return g;
}

// A complex array stores its numbers interleaved, real part then imaginary part, so 100 x 100
// complex takes 20000 draws. BM_Bare_ComplexMatrix relies on that layout when it reads p[2 * k]
// and p[2 * k + 1].
vxArray randomDoubles(std::vector<vxSize> dims, bool complex = false) {
    vxArray a = vxArray::numeric(vxDOUBLE_CLASS, std::move(dims), complex);
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    double* p = a.mutableElements<double>();
    for (vxSize k = 0; k < a.numel() * (complex ? 2 : 1); ++k) p[k] = u(rng());
    return a;
}

// Holds the input shared by the generator runs and the bare loops. texts and structValues repeat
// what is stored in cells and structs, so that the bare loops can write the same content without
// reading it through the host. They must be filled in step with the arrays.
struct Fixture {
    vxArray matrix = randomDoubles({100, 100});
    vxArray complexMatrix = randomDoubles({100, 100}, true);
    vxArray ints;
    vxArray chars;
    vxArray structs;
    vxArray cells;
    vxArray sparse;
    vxArray logicals;
    std::vector<std::string> texts;
    std::vector<double> structValues;

    Fixture() {
        ints = vxArray::numeric(vxINT32_CLASS, {1, 10000});
        std::uniform_int_distribution<std::int32_t> ui(-2000000000, 2000000000);
        for (vxSize k = 0; k < 10000; ++k) ints.mutableElements<std::int32_t>()[k] = ui(rng());
        std::u16string text;
        // The letters a to z repeat, so index 26 is 'a' again. There is no quote among them, which
        // lets sameTextChars copy them without doubling any, and they fit in one byte when cast to
        // char.
        for (int k = 0; k < 10000; ++k) text += char16_t(u'a' + k % 26);
        chars = vxArray::charRow(text);
        structs = vxArray::structArray({1, 1000}, {"alpha", "beta", "gamma"});
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (vxSize k = 0; k < 1000; ++k)
            for (int f = 0; f < 3; ++f) {
                // The values lie element by element, with the three fields side by side: field
                // gamma (f = 2) of the second element (k = 1) is at 1 * 3 + 2 = 5. sameTextStructs
                // uses this index.
                structValues.push_back(u(rng()));
                structs.setFieldAt(k, f, vxArray::scalar(structValues.back()));
            }
        // A 300 x 300 sparse double matrix with 900 nonzeros (at most), and a 1 x 10000 logical row.
        std::vector<double> dense(300 * 300, 0.0);
        std::uniform_int_distribution<int> where(0, 300 * 300 - 1);
        // Positions can repeat, and a later value then replaces the earlier one. With 900 draws
        // over 90000 places about 895 distinct positions are expected, while the table still
        // divides by 900.
        for (int k = 0; k < 900; ++k) dense[static_cast<std::size_t>(where(rng()))] = u(rng());
        sparse = vxArray::fromDoubles({300, 300}, dense);
        vxArray* sp = nullptr;
        {
            // The sparse form is made by the host's own sparse function from the full matrix, so
            // the host has to be initialized before a Fixture is built.
            const vxArray* in[] = {&sparse};
            vxArray* outv[1] = {nullptr};
            inCallFcn(1, outv, 1, in, "sparse");
            sp = outv[0];
        }
        // The result has to be assigned before destroyArray, because sp can't be read afterwards.
        sparse = *sp;
        destroyArray(sp);
        logicals = vxArray::numeric(vxLOGICAL_CLASS, {1, 10000});
        // The first pair of parentheses fetches the engine and the second draws from it; the
        // lowest bit of the draw is the element. Elements take one byte, the type sameTextLogicals
        // reads them back as.
        for (vxSize k = 0; k < 10000; ++k) logicals.mutableElements<std::uint8_t>()[k] = (rng()() & 1) != 0;
        cells = vxArray::cell({1, 1000});
        for (vxSize k = 0; k < 1000; ++k) {
            texts.push_back("text number " + std::to_string(k));
            cells.setCell(k, vxArray::charRowUtf8(texts.back()));
        }
    }
};

// Built on the first call and kept until the program ends, so pointers into it stay valid during
// the benchmarks. main makes that first call after starting the host and before running anything,
// which keeps the set-up out of the measured times.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// One generator serves all iterations of a run. init and the three setters are inside the timed
// loop, so their cost counts towards the generator's time per element.
void runGenerator(benchmark::State& state, const vxArray& value) {
    SaveVars::SaveVarsStream gen;
    // The defaults are set first and read back, so that only the five element limits change and
    // the text width keeps its default, which the wrapped same-text loops depend on. The limit of
    // 100000 is above the 90000 elements of the sparse matrix, the largest array here.
    gen.setCutOffSizes();
    SaveVarsTypeForVarStream::CutoffSizeStruct c = gen.getCutOffSizes();
    c.maxNumericElems = c.maxCharElems = c.maxCellElems = c.maxStructElems = c.maxLogicalElems = 100000;
    gen.setCutOffSizes(c);
    for (auto _ : state) {
        gen.init();
        gen.setVarName("x");
        gen.setDirectVarName("x");
        gen.setInstantiationNeeded(true);
        bool ok = gen.writeTheVar(&value);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(gen.getKCodeBuffer().text().data());
    }
}

template <class F>
void runBare(benchmark::State& state, F&& body) {
    // The string lives outside the loop and is only cleared. Its memory is normally kept by clear,
    // so after the first iteration the loop measures writing rather than allocation.
    std::string out;
    for (auto _ : state) {
        out.clear();
        body(out);
        benchmark::DoNotOptimize(out.data());
    }
}

// The formatter fills buf while the arguments of append are evaluated, so the text is ready when
// append copies it.
void appendDouble(std::string& out, double v) {
    char buf[kNumberTextBufferSize];
    out.append(buf, getDoubleValueStr(v, buf));
}

// ---- 100x100 double matrix ----
void BM_Gen_DoubleMatrix(benchmark::State& s) { runGenerator(s, fixture().matrix); }
void BM_Bare_DoubleMatrix(benchmark::State& s) {
    const double* p = fixture().matrix.elements<double>();
    runBare(s, [&](std::string& out) {
        for (int k = 0; k < 10000; ++k) { appendDouble(out, p[k]); out += ' '; }
    });
}
// The two candidate formatters on the same numbers.
void BM_Bare_DoubleMatrix_ToChars(benchmark::State& s) {
    // Without a format argument std::to_chars writes the shortest text that reads back as the same
    // double, at most 24 characters, so the 79 offered are ample. It returns the end of the text,
    // which makes buf and ptr a range for append.
    const double* p = fixture().matrix.elements<double>();
    runBare(s, [&](std::string& out) {
        char buf[80];
        for (int k = 0; k < 10000; ++k) { out.append(buf, std::to_chars(buf, buf + 79, p[k]).ptr); out += ' '; }
    });
}
void BM_Bare_DoubleMatrix_Fmt(benchmark::State& s) {
    const double* p = fixture().matrix.elements<double>();
    // format_to_n stops after 79 characters and its out member points past the last one written,
    // so the range is valid without a terminating zero.
    runBare(s, [&](std::string& out) {
        char buf[80];
        for (int k = 0; k < 10000; ++k) { out.append(buf, fmt::format_to_n(buf, 79, "{}", p[k]).out); out += ' '; }
    });
}

// ---- 1x10000 int32 row ----
void BM_Gen_Int32Row(benchmark::State& s) { runGenerator(s, fixture().ints); }
void BM_Bare_Int32Row(benchmark::State& s) {
    const std::int32_t* p = fixture().ints.elements<std::int32_t>();
    // The longest value in the fixture, such as -2000000000, takes 11 characters.
    runBare(s, [&](std::string& out) {
        char buf[32];
        for (int k = 0; k < 10000; ++k) { out.append(buf, std::to_chars(buf, buf + 32, p[k]).ptr); out += ' '; }
    });
}

// ---- 1x10000 char row ----
void BM_Gen_CharRow(benchmark::State& s) { runGenerator(s, fixture().chars); }
void BM_Bare_CharRow(benchmark::State& s) {
    const char16_t* p = fixture().chars.elements<char16_t>();
    runBare(s, [&](std::string& out) {
        for (int k = 0; k < 10000; ++k) out += static_cast<char>(p[k]);
    });
}
// The generator's text for the row: one quoted run wrapped at the default width of 70.
void sameTextChars(std::string& out) {
    // Traced: "x = ['" is 6 characters, so the length first exceeds 70 at 71, after 65 letters.
    // Continuation lines also start with 6 characters and hold 65 letters. That gives 153 full
    // lines (9945 letters) and a last one of 55, closed by the final statement.
    const char16_t* p = fixture().chars.elements<char16_t>();
    out += "x = ['";
    std::size_t lineStart = 0;
    for (int k = 0; k < 10000; ++k) {
        out += static_cast<char>(p[k]);
        if (out.size() - lineStart > 70) {
            out += "' ...\n";
            // The line start is taken after the newline but before the indent, so the indent and
            // the opening quote count towards the width of the new line.
            lineStart = out.size();
            out += "     '";
        }
    }
    out += "'];\n";
}
void BM_Same_CharRow(benchmark::State& s) { runBare(s, sameTextChars); }

// ---- 100x100 complex double matrix ----
void BM_Gen_ComplexMatrix(benchmark::State& s) { runGenerator(s, fixture().complexMatrix); }
void BM_Bare_ComplexMatrix(benchmark::State& s) {
    const double* p = fixture().complexMatrix.elements<double>();
    runBare(s, [&](std::string& out) {
        // The sign is a fixed " + ", so a negative imaginary part gives text such as "1.5 +
        // -2.5i". This loop measures formatting only and isn't compared with the generator's text.
        for (int k = 0; k < 10000; ++k) {
            appendDouble(out, p[2 * k]);
            out += " + ";
            appendDouble(out, p[2 * k + 1]);
            out += "i ";
        }
    });
}

// ---- 1x1000 struct array with three numeric fields ----
void BM_Gen_StructArray(benchmark::State& s) { runGenerator(s, fixture().structs); }
void BM_Bare_StructArray(benchmark::State& s) {
    const std::vector<double>& v = fixture().structValues;
    runBare(s, [&](std::string& out) {
        for (double d : v) { appendDouble(out, d); out += '\n'; }
    });
}

// ---- 1000-element cell of short texts ----
void BM_Gen_CellOfTexts(benchmark::State& s) { runGenerator(s, fixture().cells); }
void BM_Bare_CellOfTexts(benchmark::State& s) {
    const std::vector<std::string>& t = fixture().texts;
    runBare(s, [&](std::string& out) {
        for (const std::string& x : t) { out += x; out += '\n'; }
    });
}
// Reading every element through the host interface, as a writer does before it writes anything:
// the element, its class and dimensions, and its units.
void BM_Read_CellOfTexts(benchmark::State& s) {
    const vxArray& c = fixture().cells;
    for (auto _ : s) {
        // The sum uses each character and is handed to DoNotOptimize below, so the compiler can't
        // drop the reads.
        std::size_t sum = 0;
        for (vxSize k = 0, n = vxGetNumberOfElements(&c); k < n; ++k) {
            const vxArray* e = vxGetCell(&c, k);
            if (vxGetClassID(e) != vxCHAR_CLASS || vxGetNumberOfDimensions(e) != 2) continue;
            const char16_t* u = vxGetChars(e);
            // The texts are stored as rows, so the second dimension is the length.
            for (vxSize i = 0, m = vxGetDimensions(e)[1]; i < m; ++i) sum += u[i];
        }
        benchmark::DoNotOptimize(sum);
    }
}

// ---- bare loops that write the generator's own statements ----
void appendIndex(std::string& out, vxSize k) {
    // A 64-bit index has at most 20 digits, so 24 characters are enough. The index is written as
    // given: callers add the 1 that turns a zero-based position into a script index.
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, k).ptr);
}

// Writes one statement per field, element by element, for example "x(1).alpha = ...;" and then
// "x(1).beta = ...;". The order of names must match the field order used in the fixture.
void sameTextStructs(std::string& out) {
    static const char* const names[] = {"alpha", "beta", "gamma"};
    const std::vector<double>& v = fixture().structValues;
    out += "x = struct;\n";
    for (vxSize k = 0; k < 1000; ++k)
        for (int f = 0; f < 3; ++f) {
            out += "x(";
            appendIndex(out, k + 1);
            out += ").";
            out += names[f];
            out += " = ";
            appendDouble(out, v[k * 3 + static_cast<vxSize>(f)]);
            out += ";\n";
        }
}

void sameTextCells(std::string& out) {
    out += "x = cell(1, 1000);\n";
    for (vxSize k = 0; k < 1000; ++k) {
        out += "x{";
        appendIndex(out, k + 1);
        // The first element gives "x{1} = 'text number 0';". The texts contain no quotes, so they
        // go between the quotes unchanged.
        out += "} = '";
        out += fixture().texts[k];
        out += "';\n";
    }
}

// Column c owns the entries jc[c] up to but not including jc[c + 1], and ir holds their zero-based
// rows. An entry with row 4 in column 2 becomes "x(5,3) = ...;", and an empty column writes
// nothing. The script fills a full matrix first and converts it in the last statement.
void sameTextSparse(std::string& out) {
    const vxArray& a = fixture().sparse;
    const vxIndex* ir = vxGetIr(&a);
    const vxIndex* jc = vxGetJc(&a);
    const double* pr = a.elements<double>();
    out += "x = zeros(300,300);\n";
    for (vxSize c = 0; c < 300; ++c)
        for (vxIndex k = jc[c]; k < jc[c + 1]; ++k) {
            out += "x(";
            appendIndex(out, static_cast<vxSize>(ir[k]) + 1);
            out += ',';
            appendIndex(out, c + 1);
            out += ") = ";
            appendDouble(out, pr[k]);
            out += ";\n";
        }
    out += "x = sparse(x);\n";
}

// The generator's text for the row: the bits wrapped at the default width of 70, each line
// continued with "..." and the next indented under the first bit.
void sameTextLogicals(std::string& out) {
    // Traced: "x = logical([" is 13 characters and a bit with its space adds 2, so the length
    // reaches 13 + 58 = 71 after 29 bits and the line breaks. Later lines start with 13 spaces and
    // also hold 29 bits, which leaves 24 for the last line.
    const std::uint8_t* p = fixture().logicals.elements<std::uint8_t>();
    out += "x = logical([";
    const std::size_t indent = out.size();
    std::size_t lineStart = 0;
    for (vxSize k = 0; k < 10000; ++k) {
        const bool last = k + 1 == 10000;
        out += p[k] ? '1' : '0';
        if (!last) out += ' ';
        if (out.size() - lineStart > 70) {
            // The last bit gets no space of its own, so one is added if the line breaks right
            // after it, to keep the dots apart from the bit. With 10000 bits this case doesn't
            // arise.
            if (last) out += ' ';
            out += "...\n";
            lineStart = out.size();
            out.append(indent, ' ');
        }
    }
    out += "]);\n";
}

// Uses the same set-up as runGenerator, so the text checked is the text being timed. With wrapped
// false, the width of 2^30 is far beyond the length of these texts. The result is a copy, as the
// generator and its buffer end with the call.
std::string generatorText(const vxArray& value, bool wrapped) {
    SaveVars::SaveVarsStream gen;
    gen.setCutOffSizes();
    SaveVarsTypeForVarStream::CutoffSizeStruct c = gen.getCutOffSizes();
    c.maxNumericElems = c.maxCharElems = c.maxCellElems = c.maxStructElems = c.maxLogicalElems = 100000;
    if (!wrapped) c.maxTextWidth = 1u << 30;
    gen.setCutOffSizes(c);
    gen.init();
    gen.setVarName("x");
    gen.setDirectVarName("x");
    gen.setInstantiationNeeded(true);
    gen.writeTheVar(&value);
    return std::string(gen.getKCodeBuffer().text());
}

void BM_Same_StructArray(benchmark::State& s) { runBare(s, sameTextStructs); }
void BM_Same_CellOfTexts(benchmark::State& s) { runBare(s, sameTextCells); }
void BM_Gen_Sparse(benchmark::State& s) { runGenerator(s, fixture().sparse); }
void BM_Same_Sparse(benchmark::State& s) { runBare(s, sameTextSparse); }
void BM_Gen_LogicalRow(benchmark::State& s) { runGenerator(s, fixture().logicals); }
void BM_Same_LogicalRow(benchmark::State& s) { runBare(s, sameTextLogicals); }

// Each same-text loop against the generator's statements; a difference is reported, since the
// ratio would then compare different work.
void checkSameText() {
    // The value is held by reference, which works because the arrays belong to the static fixture.
    struct Check { const char* label; const vxArray& value; void (*bare)(std::string&); };
    const Check checks[] = {{"char", fixture().chars, sameTextChars},
                            {"struct", fixture().structs, sameTextStructs},
                            {"cell", fixture().cells, sameTextCells},
                            {"sparse", fixture().sparse, sameTextSparse},
                            {"logical", fixture().logicals, sameTextLogicals}};
    for (const Check& c : checks) {
        std::string bare;
        c.bare(bare);
        const std::string gen = generatorText(c.value, true);
        if (gen != bare) {
            // Ends at the first differing byte, or at the length of the shorter text when that is
            // the beginning of the longer one; the shorter side then prints as empty. The warning
            // doesn't stop the benchmarks.
            std::size_t at = 0;
            while (at < gen.size() && at < bare.size() && gen[at] == bare[at]) ++at;
            std::printf("warning: the %s bare loop differs from the generator at byte %zu:\n  gen:  %.80s\n  bare: %.80s\n",
                        c.label, at, gen.c_str() + std::min(at, gen.size()), bare.c_str() + std::min(at, bare.size()));
        }
    }
}

// gen and bare are looked up by name in the reporter's results, so they must match the registered
// function names exactly. elements divides both times and doesn't affect the ratio.
struct Pair { const char* label; const char* gen; const char* bare; double elements; };
const Pair kPairs[] = {
    {"100x100 double", "BM_Gen_DoubleMatrix", "BM_Bare_DoubleMatrix", 10000},
    {"1x10000 int32", "BM_Gen_Int32Row", "BM_Bare_Int32Row", 10000},
    {"1x10000 char", "BM_Gen_CharRow", "BM_Bare_CharRow", 10000},
    {"  same text", "BM_Gen_CharRow", "BM_Same_CharRow", 10000},
    {"100x100 complex", "BM_Gen_ComplexMatrix", "BM_Bare_ComplexMatrix", 10000},
    {"1x1000 struct, 3 fields", "BM_Gen_StructArray", "BM_Bare_StructArray", 3000},
    {"  same text", "BM_Gen_StructArray", "BM_Same_StructArray", 3000},
    {"1000 cell of texts", "BM_Gen_CellOfTexts", "BM_Bare_CellOfTexts", 1000},
    {"  same text", "BM_Gen_CellOfTexts", "BM_Same_CellOfTexts", 1000},
    {"  host reads / same text", "BM_Read_CellOfTexts", "BM_Same_CellOfTexts", 1000},
    {"sparse 300x300, 900 nz", "BM_Gen_Sparse", "BM_Same_Sparse", 900},
    {"1x10000 logical, same text", "BM_Gen_LogicalRow", "BM_Same_LogicalRow", 10000},
};

// Keeps the time per iteration of every run for the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median is kept, otherwise the single run.
        for (const Run& r : runs) {
            // Brings the reported time to nanoseconds: 2.5 in microseconds becomes 2500.
            const double scale = r.time_unit == benchmark::kMicrosecond ? 1e3 : r.time_unit == benchmark::kMillisecond ? 1e6 : 1.0;
            // The function name alone leaves out suffixes such as the repetition count, so it
            // matches the names in kPairs.
            const std::string name = r.run_name.function_name;
            // Once a median is stored, fromMedian_ keeps single runs of that benchmark from
            // replacing it. Without a median, a later run replaces an earlier one.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                nsPerIteration_[name] = r.GetAdjustedRealTime() * scale;
                fromMedian_[name] = true;
            } else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !fromMedian_[name]) {
                nsPerIteration_[name] = r.GetAdjustedRealTime() * scale;
            }
        }
        // The base class still prints the usual console lines.
        ConsoleReporter::ReportRuns(runs);
    }
    void printTable() const {
        std::printf("\n%-26s %14s %14s %8s\n", "case", "gen ns/elem", "bare ns/elem", "ratio");
        for (const Pair& p : kPairs) {
            auto g = nsPerIteration_.find(p.gen), b = nsPerIteration_.find(p.bare);
            // A benchmark that wasn't run, for instance because of a filter on the command line,
            // has no entry, and its row is left out.
            if (g == nsPerIteration_.end() || b == nsPerIteration_.end()) continue;
            // For example, 50000 ns against 20000 ns over 10000 elements prints 5.00, 2.00 and a
            // ratio of 2.50.
            std::printf("%-26s %14.2f %14.2f %8.2f\n", p.label, g->second / p.elements, b->second / p.elements,
                        g->second / b->second);
        }
        // This line needs the results of the three matrix loops; the 10000 is the number of
        // elements in the 100 x 100 matrix.
        auto t = nsPerIteration_.find("BM_Bare_DoubleMatrix_ToChars"), f = nsPerIteration_.find("BM_Bare_DoubleMatrix_Fmt");
        auto h = nsPerIteration_.find("BM_Bare_DoubleMatrix");
        if (t != nsPerIteration_.end() && f != nsPerIteration_.end() && h != nsPerIteration_.end())
            std::printf("formatter: host %.2f ns/number, std::to_chars %.2f ns/number, {fmt} %.2f ns/number\n",
                        h->second / 10000, t->second / 10000, f->second / 10000);
    }

private:
    std::map<std::string, double> nsPerIteration_;
    std::map<std::string, bool> fromMedian_;
};

}  // namespace

// Benchmarks run in the order they are registered here. A new row in kPairs needs both of its
// functions registered, otherwise printTable skips it.
BENCHMARK(BM_Gen_DoubleMatrix);
BENCHMARK(BM_Bare_DoubleMatrix);
BENCHMARK(BM_Bare_DoubleMatrix_ToChars);
BENCHMARK(BM_Bare_DoubleMatrix_Fmt);
BENCHMARK(BM_Gen_Int32Row);
BENCHMARK(BM_Bare_Int32Row);
BENCHMARK(BM_Gen_CharRow);
BENCHMARK(BM_Bare_CharRow);
BENCHMARK(BM_Same_CharRow);
BENCHMARK(BM_Gen_ComplexMatrix);
BENCHMARK(BM_Bare_ComplexMatrix);
BENCHMARK(BM_Gen_StructArray);
BENCHMARK(BM_Bare_StructArray);
BENCHMARK(BM_Gen_CellOfTexts);
BENCHMARK(BM_Bare_CellOfTexts);
BENCHMARK(BM_Same_StructArray);
BENCHMARK(BM_Same_CellOfTexts);
BENCHMARK(BM_Read_CellOfTexts);
BENCHMARK(BM_Gen_Sparse);
BENCHMARK(BM_Same_Sparse);
BENCHMARK(BM_Gen_LogicalRow);
BENCHMARK(BM_Same_LogicalRow);

// The order matters: the library takes its own flags from the command line first, the host starts
// before the module and the fixture, and the text check comes before the timing. The table is
// printed last, when the reporter has collected the results.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kalvex::initializeHost();
    KLInitialize_libqxsavevars();  // the writers of cells and structs
    fixture();
    checkSameText();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return 0;
}
