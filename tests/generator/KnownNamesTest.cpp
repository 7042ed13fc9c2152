// The numeric writers tell which names their statements call, so that the variables can be
// ordered without reading those statements back. What they tell must be exactly what the
// scanner of called names reads in the statements.
#include "GeneratorTestSupport.hpp"

#include "generator/CodeNames.hpp"
#include "generator/VariableOrder.hpp"

#include <limits>
#include <random>
#include <set>

using namespace gentest;

namespace {

// Gathers the names used in the first count lines; count must not exceed the number of lines, and
// 0 gives an empty set. Being a set, it ignores order and repeats.
std::set<std::string> scannedNames(const SaveVars::KCodeBuffer& lines, std::size_t count) {
    std::set<std::string> names;
    // One line may hold several statements, so the names of each are merged.
    for (std::size_t k = 0; k < count; ++k)
        for (const auto& statement : SaveVars::statementNames(lines[k]))
            for (const std::string& name : statement.used) names.insert(name);
    return names;
}

// Crosses class, shape, value pool, complexity and slicing, and makes two comparisons for each
// array: the names the writer reports against a scan of the statements it vouches for, and the
// names of the whole variable against a scan of all its lines.
TEST(KnownNames, NumericStatementsCallWhatTheScannerReads) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const vxClassID classes[] = {vxDOUBLE_CLASS, vxSINGLE_CLASS, vxINT8_CLASS,   vxUINT16_CLASS,
                                 vxINT32_CLASS,  vxINT64_CLASS,  vxUINT64_CLASS};
    const std::vector<std::vector<vxSize>> shapes = {{0, 0}, {1, 1}, {1, 5}, {4, 1}, {3, 4}, {2, 2, 2}, {1, 1, 3}};
    const std::vector<std::vector<double>> values = {
        {1, 2.5, -0.0, 1e6}, {nan, 1}, {-inf, 0.1}, {inf, nan, 7}, {123456789.125, -3}};
    // The fixed seed gives the same draws in each run, so a failure can be repeated.
    std::mt19937 rng(3);
    int checked = 0;
    for (vxClassID cls : classes) {
        for (const auto& dims : shapes) {
            for (const auto& pool : values) {
                for (bool complex : {false, true}) {
                    for (std::uint64_t slices : {std::uint64_t{0}, std::uint64_t{1}}) {
                        vxArray a = vxArray::numeric(cls, dims, complex);
                        // A complex array stores real and imaginary parts side by side, so it has
                        // twice as many numbers to fill: 24 for a complex 3x4. For 0x0 the loop
                        // does nothing.
                        for (std::size_t k = 0; k < a.numel() * (complex ? 2 : 1); ++k) {
                            // Only double and single take the drawn value. The integer classes
                            // take the counter k, which stays small enough for int8, and int32
                            // takes it negated so that minus signs occur too.
                            const double v = pool[rng() % pool.size()];
                            if (cls == vxDOUBLE_CLASS) a.mutableElements<double>()[k] = v;
                            else if (cls == vxSINGLE_CLASS) a.mutableElements<float>()[k] = static_cast<float>(v);
                            else if (cls == vxINT8_CLASS) a.mutableElements<std::int8_t>()[k] = static_cast<std::int8_t>(k);
                            else if (cls == vxUINT16_CLASS) a.mutableElements<std::uint16_t>()[k] = static_cast<std::uint16_t>(k);
                            else if (cls == vxINT32_CLASS) a.mutableElements<std::int32_t>()[k] = -static_cast<std::int32_t>(k);
                            else if (cls == vxINT64_CLASS) a.mutableElements<std::int64_t>()[k] = static_cast<std::int64_t>(k);
                            else a.mutableElements<std::uint64_t>()[k] = k;
                        }
                        SaveVars::SaveVarsStream gen;
                        gen.setCutOffSizes();
                        // This is a copy, so the slice settings reach the generator only through
                        // the second setCutOffSizes call.
                        auto cut = gen.getCutOffSizes();
                        cut.sliceDim1 = 0;
                        // With 1 here an N-D array is written slice by slice; with 0 a real one is
                        // expected as a single statement. Shapes of two dimensions must give the
                        // same count of known statements either way.
                        cut.sliceDim2 = slices;
                        gen.setCutOffSizes(cut);
                        std::vector<std::string> runTime;
                        const SaveVars::VariableCode code = SaveVars::saveOneVariable(gen, &a, "x", runTime);
                        ASSERT_TRUE(code.asCode);
                        const bool nd = dims.size() > 2;
                        // Real arrays in one statement are known; complex ones and slices are read.
                        EXPECT_EQ(code.knownStatements, complex || (nd && slices) ? 0u : 1u) << code.lines[0];
                        const std::set<std::string> known(code.knownNames.begin(), code.knownNames.end());
                        // When no statement is known the scan covers no lines, so this also
                        // requires knownNames to be empty.
                        EXPECT_EQ(known, scannedNames(code.lines, code.knownStatements)) << code.lines[0];
                        // This must hold for known and unknown statements alike, since
                        // namesCalledBy answers for the whole variable.
                        EXPECT_EQ(SaveVars::namesCalledBy(code), scannedNames(code.lines, code.lines.size()))
                            << code.lines[0];
                        ++checked;
                    }
                }
            }
        }
    }
    // Guards against a pass in which the loops never ran; a full run checks 7 * 7 * 5 * 2 * 2 =
    // 980 arrays.
    EXPECT_GT(checked, 0);
}

// Only statements that directly follow known ones from the first on are known: a numeric
// element of a cell is read back with the rest of the cell's code.
TEST(KnownNames, StatementsOfContainersAreRead) {
    SaveVars::SaveVarsStream gen;
    gen.setCutOffSizes();
    std::vector<std::string> runTime;
    // Both elements are real rows, which as variables of their own would count as known; inside
    // the cell they must not, while the names found must still match the scan.
    const vxArray c = cellOf({1, 2}, {doubles({1, 2}, {1, std::numeric_limits<double>::quiet_NaN()}), row({1, 2})});
    const SaveVars::VariableCode code = SaveVars::saveOneVariable(gen, &c, "c", runTime);
    EXPECT_EQ(code.knownStatements, 0u);
    EXPECT_EQ(SaveVars::namesCalledBy(code), scannedNames(code.lines, code.lines.size()));
}

}  // namespace
