// The compact parts of the array record and the workspace index, each checked against the plain
// standard container it replaces: the same random changes must give the same contents, also
// across the point where inline storage gives way to a heap block and back.
#include "refhost/core/Array.hpp"
#include "refhost/core/CompactStorage.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/interp/Interpreter.hpp"
#include "refhost/startup/HostStartup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <random>
#include <string>
#include <vector>

namespace {

using kalvex::InlineVector;

template <class A, class B>
void expectSame(const A& got, const std::vector<B>& want, int step) {
    ASSERT_EQ(got.size(), want.size()) << "step " << step;
    for (std::size_t k = 0; k < want.size(); ++k) ASSERT_EQ(got[k], want[k]) << "step " << step << " element " << k;
}

template <class V>
void randomChangesMatchStdVector() {
    std::mt19937 rng(7);
    V v;
    std::vector<std::uint8_t> model;
    auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % (n + 1)); };
    for (int step = 0; step < 20000; ++step) {
        const auto value = static_cast<std::uint8_t>(rng());
        switch (rng() % 10) {
        case 0: { std::size_t n = rng() % 40; v.resize(n, value); model.resize(n, value); break; }
        case 1: v.push_back(value); model.push_back(value); break;
        case 2: if (!model.empty()) { v.pop_back(); model.pop_back(); } break;
        case 3: {
            std::size_t at = pick(model.size()), n = rng() % 20;
            v.insert(v.begin() + at, n, value);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), n, value);
            break;
        }
        case 4: {  // a range of the vector itself, inserted into itself
            std::size_t a = pick(model.size()), b = a + pick(model.size() - a), at = pick(model.size());
            std::vector<std::uint8_t> piece(model.begin() + static_cast<std::ptrdiff_t>(a), model.begin() + static_cast<std::ptrdiff_t>(b));
            v.insert(v.begin() + at, v.begin() + a, v.begin() + b);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
            break;
        }
        case 5: {
            std::size_t a = pick(model.size()), b = a + pick(model.size() - a);
            v.erase(v.begin() + a, v.begin() + b);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(a), model.begin() + static_cast<std::ptrdiff_t>(b));
            break;
        }
        case 6: {  // assigning a part of itself
            std::size_t a = pick(model.size()), b = a + pick(model.size() - a);
            v.assign(v.begin() + a, v.begin() + b);
            model = std::vector<std::uint8_t>(model.begin() + static_cast<std::ptrdiff_t>(a), model.begin() + static_cast<std::ptrdiff_t>(b));
            break;
        }
        case 7: { V copy(v); v = std::move(copy); break; }
        case 8: { V moved(std::move(v)); v = moved; expectSame(moved, model, step); break; }
        default: { std::size_t n = rng() % 40; v.assign(n, value); model.assign(n, value); break; }
        }
        expectSame(v, model, step);
        ASSERT_TRUE((v == V(model)));
    }
}

// With a full-width count and with the short counts the array record uses.
TEST(InlineVector, RandomChangesMatchStdVectorAcrossTheInlineLimit) {
    randomChangesMatchStdVector<InlineVector<std::uint8_t, 16>>();
    randomChangesMatchStdVector<InlineVector<std::uint8_t, 16, 6>>();
    randomChangesMatchStdVector<InlineVector<std::uint8_t, 16, 2>>();
}

// The record keeps its flags, count and class in the bytes after the short counts of its
// dimensions and data: changing those vectors, inline or on the heap, leaves them as they were.
TEST(CompactRecord, MembersBesideTheVectorsSurviveTheirChanges) {
    EXPECT_EQ(sizeof(kalvex::ArrayData), 56u);
    vxArray a = vxArray::numeric(vxINT16_CLASS, {1, 1}, true);
    vxArray other = a;  // a second handle: two counted references
    kalvex::ArrayData& d = *a.d;
    for (std::size_t n : {3u, 1u, 70000u, 2u, 40u, 0u, 16u, 17u, 100000u, 8u}) {
        d.dims.resize(n % 20 + 2, 1);
        d.dims.push_back(7);
        d.bytes.resize(n, 0xAB);
        if (n) d.bytes.back() = 0xCD;
        d.bytes.assign(d.bytes.begin(), d.bytes.end());
        ASSERT_EQ(d.cls, vxINT16_CLASS) << n;
        ASSERT_TRUE(d.complex) << n;
        ASSERT_FALSE(d.sparse) << n;
        ASSERT_EQ(a.d.use_count(), 2) << n;
        ASSERT_EQ(d.bytes.size(), n);
        ASSERT_EQ(d.dims.back(), 7u);
    }
    kalvex::ArrayDims dims;
    EXPECT_THROW(dims.resize(70000), std::length_error);
    EXPECT_TRUE(dims.empty());
}

// Values whose data sits inline are copied on the first change like any other value.
TEST(CompactRecord, SharedValuesOfEverySizeStayApartAfterAChange) {
    for (std::size_t n : {0u, 1u, 2u, 3u, 8u, 9u, 20u}) {
        std::vector<vxSize> dims = n == 3 ? std::vector<vxSize>{1, 1, 3} : std::vector<vxSize>{1, n};
        vxArray a = vxArray::numeric(vxUINT16_CLASS, dims);
        for (std::size_t k = 0; k < n; ++k) a.mutableElements<std::uint16_t>()[k] = static_cast<std::uint16_t>(k + 1);
        vxArray b = a;
        if (n) b.mutableElements<std::uint16_t>()[n - 1] = 999;
        b.mut().dims.push_back(1);
        for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(a.elements<std::uint16_t>()[k], k + 1) << n;
        EXPECT_EQ(std::vector<vxSize>(a.dims()), kalvex::normalizeDims(dims)) << n;
        EXPECT_EQ(vxGetNumberOfElements(&a), n);
        EXPECT_EQ(vxGetDimensions(&a)[1], n == 3 ? 1 : n);
    }
    vxArray s = vxArray::stringScalar(u"text");
    vxArray t = s;
    t.mut().mutStrings()[0] = u"other";
    EXPECT_EQ(*s.data().strings()[0], u"text");
    EXPECT_TRUE(vxArray::scalar(1).data().strings().empty());
}

// Plain values (numbers, texts, logical and numeric matrices) carry no block of rare parts, also
// when scripts make and change them; containers, sparse arrays and handles make one, and a copy
// that changes keeps its block apart from the original's.
TEST(CompactRecord, OnlyValuesThatUseTheRarePartsCarryThem) {
    kalvex::initializeHost();
    kalvex::Workspace ws;
    kalvex::interp::runCode("x = 1; t = 'text number 1'; m = [1 2; 3 4]; m(2, 1) = 5; y = x + 1; r = m(2, :);"
                            " b = m > 2; z = 1 + 2i; e = []; c = {1, 'a'}; s.f = 1; s(2).f = 'b'; q = \"s\";",
                            ws);
    for (const char* plain : {"x", "t", "m", "y", "r", "b", "z", "e"}) {
        ASSERT_NE(ws.find(plain), nullptr) << plain;
        EXPECT_FALSE(ws.find(plain)->data().hasExtras()) << plain;
    }
    for (const char* plain : {"c", "s"})
        for (const vxArray& e : ws.find(plain)->data().elems()) EXPECT_FALSE(e.data().hasExtras()) << plain;
    EXPECT_EQ(ws.find("c")->data().elems().size(), 2u);
    EXPECT_EQ(ws.find("s")->data().fields(), std::vector<std::string>{"f"});
    EXPECT_TRUE(ws.find("q")->data().hasExtras());

    vxArray cell = *ws.find("c");
    vxArray copy = cell;
    copy.setCell(0, vxArray::scalar(7));
    EXPECT_EQ(vxGetScalar(&cell.cellAt(0)), 1.0);
    EXPECT_EQ(vxGetScalar(&copy.cellAt(0)), 7.0);
    vxArray handle = vxArray::functionHandle("@sin");
    vxArray renamed = handle;
    renamed.mut().mutText() = "@cos";
    EXPECT_EQ(handle.data().text(), "@sin");
    vxArray sparse = vxArray::sparseMatrix(vxDOUBLE_CLASS, 2, 2, 2);
    vxArray other = sparse;
    other.mut().mutIr()[0] = 1;
    EXPECT_EQ(sparse.data().ir()[0], 0u);
    EXPECT_EQ(other.data().ir()[0], 1u);
}

TEST(WorkspaceIndex, RandomDefinitionsAndRemovalsMatchAMap) {
    std::mt19937 rng(11);
    kalvex::Workspace ws;
    std::map<std::string, double> model;
    std::vector<std::string> order;  // names in order of definition
    for (int step = 0; step < 20000; ++step) {
        const std::string name = "v" + std::to_string(rng() % 3000);
        if (rng() % 4 == 0) {
            const bool had = model.erase(name) > 0;
            ASSERT_EQ(ws.remove(name), had) << name;
            if (had) order.erase(std::find(order.begin(), order.end(), name));
        } else {
            const double v = step;
            if (!model.count(name)) order.push_back(name);
            model[name] = v;
            ws.set(name, vxArray::scalar(v));
        }
        const std::string probe = "v" + std::to_string(rng() % 3000);
        const vxArray* found = ws.find(probe);
        ASSERT_EQ(found != nullptr, model.count(probe) == 1) << probe;
        if (found) {
            ASSERT_EQ(vxGetScalar(found), model[probe]) << probe;
        }
    }
    EXPECT_EQ(ws.names(), order);
    ws.clear();
    EXPECT_EQ(ws.find(order.front()), nullptr);
    ws.set("x", vxArray::scalar(1));
    EXPECT_EQ(ws.names(), std::vector<std::string>{"x"});
}

// Many variables fill the growing entry blocks and then the fixed-size ones, and many names
// several pages; a variable stays where it is while others are defined, and removals in any
// place keep the order and the index (also after the pages of names are compacted).
TEST(WorkspaceIndex, ManyVariablesAcrossEntryBlocksAndNamePages) {
    kalvex::Workspace ws;
    std::vector<std::string> order;
    // Longer than a page of names, and most of the bytes of all names: removing it compacts them.
    const std::string longName(300000, 'n');
    for (int k = 0; k < 10000; ++k) {
        order.push_back(k == 9000 ? longName : "variable" + std::to_string(k));
        ws.set(order.back(), vxArray::scalar(k));
    }
    const vxArray* first = ws.find("variable0");
    for (int k = 10000; k < 12000; ++k) {
        order.push_back("variable" + std::to_string(k));
        ws.set(order.back(), vxArray::scalar(k));
    }
    EXPECT_EQ(ws.find("variable0"), first);
    ASSERT_EQ(ws.size(), order.size());
    EXPECT_EQ(ws.names(), order);
    std::mt19937 rng(5);
    for (int step = 0; step < 600; ++step) {
        const std::size_t at = step == 300 ? static_cast<std::size_t>(std::find(order.begin(), order.end(), longName) - order.begin())
                                           : rng() % order.size();
        ASSERT_TRUE(ws.remove(order[at])) << order[at];
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(at));
        if (step % 100 == 0) {
            ASSERT_EQ(ws.names(), order) << step;
        }
    }
    EXPECT_EQ(ws.names(), order);
    std::size_t k = 0;
    for (const auto& [name, value] : ws.variables()) {
        ASSERT_EQ(name, order[k]);
        ASSERT_EQ(ws.find(name), &value);
        ++k;
    }
    EXPECT_EQ(k, order.size());
    EXPECT_EQ(ws.find(longName), nullptr);

    kalvex::Workspace copy = ws;
    copy.set(order[0], vxArray::scalar(-1));
    EXPECT_NE(vxGetScalar(ws.find(order[0])), -1.0);
    kalvex::Workspace moved = std::move(copy);
    EXPECT_EQ(vxGetScalar(moved.find(order[0])), -1.0);
    EXPECT_EQ(moved.names(), order);
    ws.set("", vxArray::scalar(3));
    EXPECT_EQ(vxGetScalar(ws.find("")), 3.0);
}

}  // namespace
