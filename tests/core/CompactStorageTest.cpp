// The compact parts of the array record and the workspace index, each checked against the plain
// standard container it replaces: the same random changes must give the same contents, also
// across the point where inline storage gives way to a heap block and back.
#include "refhost/core/Array.hpp"
#include "refhost/core/CompactStorage.hpp"
#include "refhost/core/Runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

TEST(InlineVector, RandomChangesMatchStdVectorAcrossTheInlineLimit) {
    std::mt19937 rng(7);
    InlineVector<std::uint8_t, 16> v;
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
        case 7: { InlineVector<std::uint8_t, 16> copy(v); v = std::move(copy); break; }
        case 8: { InlineVector<std::uint8_t, 16> moved(std::move(v)); v = moved; expectSame(moved, model, step); break; }
        default: { std::size_t n = rng() % 40; v.assign(n, value); model.assign(n, value); break; }
        }
        expectSame(v, model, step);
        ASSERT_TRUE((v == InlineVector<std::uint8_t, 16>(model)));
    }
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

}  // namespace
