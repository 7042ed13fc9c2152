// The writers of large numeric arrays make their element texts a block at a time and lay them
// out in runs. Each piece is checked against the one-element-at-a-time rule it replaces: the
// texts against formatNumber, the layout against appendWrapped, and whole statements of arrays
// larger than a block against the statement the element rule builds.
#include "GeneratorTestSupport.hpp"

#include "generator/ElementTexts.hpp"
#include "generator/NumberText.hpp"

#include <cmath>
#include <limits>
#include <random>

using namespace gentest;
using SaveVars::ElementTexts;
using SaveVars::NumericKind;
using SaveVars::SaveVarsStream;

namespace {

constexpr vxSize kBlock = ElementTexts::kBlock;

// Random bits, with doubles and singles drawn often from the values that have texts of their
// own (small integers, both zeros, NaN, the infinities) and from the multiples of 1e5.
void fillRandom(vxArray& a, std::uint64_t seed, bool specials = true) {
    std::mt19937_64 rng(seed);
    const vxClassID cls = a.classID();
    const std::size_t numbers = a.numel() * (a.isComplex() ? 2 : 1);
    const double kSpecials[] = {0.0, -0.0, 1.0, -3.0, 1e5, -9e5, 999999.0, 1e6, 0.5, 2.5e9,
                               std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 5e-324, 1e-310};
    unsigned char* bytes = static_cast<unsigned char*>(vxGetData(&a));
    const std::size_t size = vxGetElementSize(&a) / (a.isComplex() ? 2 : 1);
    for (std::size_t k = 0; k < numbers; ++k) {
        const std::uint64_t bits = rng();
        if ((cls == vxDOUBLE_CLASS || cls == vxSINGLE_CLASS) && (bits % 3 == 0 || !specials)) {
            const double v = specials ? kSpecials[(bits >> 8) % (sizeof kSpecials / sizeof kSpecials[0])]
                                      : std::ldexp(static_cast<double>(bits >> 11), -40 + int(bits % 64));
            if (cls == vxDOUBLE_CLASS) std::memcpy(bytes + k * size, &v, size);
            else {
                const float f = static_cast<float>(v);
                std::memcpy(bytes + k * size, &f, size);
            }
        } else {
            std::memcpy(bytes + k * size, &bits, size);
        }
    }
}

const vxClassID kNumericClasses[] = {vxDOUBLE_CLASS, vxSINGLE_CLASS, vxINT8_CLASS,  vxUINT8_CLASS,  vxINT16_CLASS,
                                     vxUINT16_CLASS, vxINT32_CLASS,  vxUINT32_CLASS, vxINT64_CLASS, vxUINT64_CLASS};

TEST(ElementTexts, EveryClassOrderAndPartGivesTheTextsOfFormatNumber) {
    const vxSize rows = 3, cols = kBlock / 3 + 7;  // more than one block
    for (vxClassID cls : kNumericClasses) {
        for (bool complex : {false, true}) {
            vxArray a = vxArray::numeric(cls, {rows, cols}, complex);
            fillRandom(a, static_cast<std::uint64_t>(cls) * 2 + complex);
            const char* className = vxGetClassName(&a);
            const NumericKind kind = SaveVars::numericKindOf(className);
            const vxSize n = rows * cols;
            for (vxSize byRows : {vxSize{0}, rows}) {
                for (int part = 0; part < (complex ? 2 : 1); ++part) {
                    ElementTexts texts(&a, part, byRows);
                    int mismatches = 0;
                    // Whole blocks, and one that starts inside a row.
                    const std::pair<vxSize, vxSize> blocks[] = {{0, kBlock}, {kBlock, n - kBlock}, {5, 1000}};
                    for (auto [first, count] : blocks) {
                        texts.make(first, count);
                        for (vxSize k = 0; k < count; ++k) {
                            const vxSize pos = first + k;
                            const vxSize element = byRows ? pos / cols + pos % cols * rows : pos;
                            char buf[SaveVars::kNumberBufferSize];
                            const std::size_t len = SaveVars::formatNumber(
                                buf, vxGetData(&a), complex ? 2 * element + part : element, kind);
                            const std::string want(buf, len);
                            const std::string got(texts.slots() + k * ElementTexts::kSlot, texts.lengths()[k]);
                            if (got != want && ++mismatches <= 3)
                                ADD_FAILURE() << className << (complex ? " complex" : "") << " part " << part
                                              << (byRows ? " by rows" : "") << " position " << pos << ": " << want
                                              << " made as " << got;
                        }
                    }
                    EXPECT_EQ(mismatches, 0) << className;
                }
            }
        }
    }
}

// Runs of texts break exactly where appendWrapped, element by element, breaks: every width from
// 1 to 80, both separators, indents, lines that start past the width, runs longer than the
// writer's piece, and runs that end a row or not.
TEST(ElementTexts, RunsBreakWhereTheElementRuleBreaks) {
    std::mt19937_64 rng(11);
    int failures = 0;
    for (int round = 0; round < 400 && failures < 3; ++round) {
        const std::uint64_t width = 1 + rng() % 80;
        const SaveVarsStream gen = gentest::generatorOfWidth(width);
        const std::size_t n = 1 + rng() % 700;
        std::vector<char> slots(n * ElementTexts::kSlot);
        std::vector<std::uint8_t> lengths(n);
        std::vector<std::string> texts(n);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t len = 1 + rng() % 28;
            for (std::size_t c = 0; c < len; ++c) texts[k] += static_cast<char>('0' + rng() % 10);
            std::memcpy(slots.data() + k * ElementTexts::kSlot, texts[k].data(), len);
            lengths[k] = static_cast<std::uint8_t>(len);
        }
        const std::string_view sep = rng() % 2 ? " " : "; ";
        const std::size_t indent = rng() % 4 == 0 ? 0 : rng() % 45;
        const bool endsRow = rng() % 2;
        const std::string start(rng() % 100, 'x');
        const std::size_t startLine = start.size() ? rng() % start.size() : 0;

        std::string want = start, got = start;
        std::size_t wantLine = startLine, gotLine = startLine;
        for (std::size_t k = 0; k < n; ++k)
            gen.appendWrapped(want, texts[k], sep, endsRow && k + 1 == n, wantLine, indent);
        gen.appendWrappedTexts(got, slots.data(), ElementTexts::kSlot, lengths.data(), n, sep, endsRow, gotLine,
                               indent);
        if (got != want || gotLine != wantLine) {
            ++failures;
            ADD_FAILURE() << "width " << width << " n " << n << " indent " << indent << " ends row " << endsRow
                          << "\n--- want ---\n" << want << "\n--- got ---\n" << got;
        }
    }
}

// The statement of an array, built element by element with numberToText and appendWrapped (at
// the width of gen) as the writer lays it out: a vector, a matrix, or the complex(...) form of a
// matrix.
std::string elementRuleStatement(const vxArray& a, const std::string& name, const SaveVarsStream& gen) {
    const char* cls = vxGetClassName(&a);
    const bool wrap = SaveVars::needsClassWrapper(cls);
    const vxSize rows = vxGetM(&a), cols = vxGetN(&a), n = rows * cols;
    const bool complex = a.isComplex();
    std::string stmt = name + " = ";
    std::size_t lineStart = 0;
    auto text = [&](vxSize element, int part) {
        return SaveVars::numberToText(vxGetData(&a), complex ? 2 * element + part : element, cls);
    };
    // A part of the complex(...) form measures its lines from its own start; a real matrix
    // from the line that the opening "..." ended.
    auto matrixPart = [&](int part, bool ownStart) {
        std::size_t partLine = ownStart ? stmt.size() : lineStart;
        const std::size_t partStart = partLine;
        stmt += "[";
        for (vxSize r = 0; r < rows; ++r) {
            for (vxSize c = 0; c < cols; ++c)
                gen.appendWrapped(stmt, text(r + c * rows, part), " ", c + 1 == cols, partLine, 2);
            if (r + 1 < rows) {
                stmt += ";\n";
                partLine = stmt.size();
                stmt += "   ";
            }
        }
        stmt += "]";
        if (partLine != partStart) lineStart = partLine;
    };
    if (complex) {  // arrays of the complex(...) form only
        stmt += "complex(";
        for (int part = 0; part < 2; ++part) {
            if (part) stmt += ",";
            if (wrap) stmt += std::string(cls) + "(";
            matrixPart(part, true);
            if (wrap) stmt += ")";
        }
        return stmt + ");";
    }
    if (rows > 1 && cols > 1) {
        stmt += wrap ? std::string(cls) + "( ...\n" : "...\n";
        lineStart = stmt.size();
        stmt += "  ";
        matrixPart(0, false);
    } else {
        if (wrap) stmt += std::string(cls) + "(";
        const std::size_t indent = gen.breakIfPrefixLong(stmt, stmt.size(), lineStart, wrap ? " " : "");
        stmt += "[";
        for (vxSize k = 0; k < n; ++k)
            gen.appendWrapped(stmt, text(k, 0), rows > 1 ? "; " : " ", k + 1 == n, lineStart, indent);
        stmt += "]";
    }
    if (wrap) stmt += ")";
    return stmt + ";";
}

TEST(ElementTexts, LargeArraysAreWrittenAsTheElementRuleWritesThem) {
    struct Shape { vxSize rows, cols; };
    const Shape shapes[] = {{1, kBlock + 300}, {kBlock + 3, 1}, {150, 70}, {7, kBlock / 7 + 2}, {2, kBlock + 5},
                            {40, 5 * kBlock / 40 + 1}};
    for (std::uint64_t width : {std::uint64_t{70}, std::uint64_t{9}, std::uint64_t{100000}}) {
        for (vxClassID cls : {vxDOUBLE_CLASS, vxSINGLE_CLASS, vxINT16_CLASS, vxUINT64_CLASS}) {
            for (const Shape& s : shapes) {
                for (bool complex : {false, true}) {
                    if (complex && (s.rows == 1 || s.cols == 1)) continue;
                    vxArray a = vxArray::numeric(cls, {s.rows, s.cols}, complex);
                    // The last shape holds numbers that all need the host's formatter, in blocks
                    // large enough for it to share them out while the rows are laid out.
                    fillRandom(a, s.rows * 31 + s.cols + width, s.rows != 40);
                    // A zero part puts complex doubles in the complex(...) form too.
                    if (complex && cls == vxDOUBLE_CLASS) static_cast<double*>(vxGetData(&a))[1] = 0;
                    const std::string name = width == 9 ? "averyveryverylongnameofavariablethatbreaks" : "x";
                    SaveVarsStream gen;
                    gen.setCutOffSizes();
                    SaveVarsTypeForVarStream::CutoffSizeStruct cut = gen.getCutOffSizes();
                    cut.maxTextWidth = width;
                    gen.setCutOffSizes(cut);
                    gen.init();
                    SaveVars::KCodeBuffer buffer;
                    gen.writeNumericVariable(&a, name, 0, 0, buffer);
                    ASSERT_EQ(buffer.size(), 1u);
                    const std::string want = elementRuleStatement(a, name, gen);
                    EXPECT_TRUE(buffer[0] == want)
                        << vxGetClassName(&a) << " " << s.rows << "x" << s.cols << (complex ? " complex" : "")
                        << " width " << width << "\n--- want (start) ---\n" << want.substr(0, 400)
                        << "\n--- got (start) ---\n" << std::string(buffer[0]).substr(0, 400);
                }
            }
        }
    }
}

}  // namespace
