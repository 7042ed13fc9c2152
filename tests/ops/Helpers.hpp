// Small builders of host arrays for the array-operation tests.
#pragma once

#include "host/messages.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/ops/Operations.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace opstest {

using kalvex::ops::BinaryOp;
using kalvex::ops::Index;
using kalvex::ops::IndexList;
using kalvex::ops::UnaryOp;

// v lists the elements column by column: D({2, 2}, {1, 3, 2, 4}) is [1 2; 3 4].
inline vxArray D(std::vector<vxSize> dims, std::vector<double> v) { return vxArray::fromDoubles(std::move(dims), v); }
inline vxArray row(std::vector<double> v) { return D({1, v.size()}, v); }
inline vxArray col(std::vector<double> v) { return D({v.size(), 1}, v); }
inline vxArray num(double v) { return vxArray::scalar(v); }
inline vxArray empty() { return vxArray::numeric(vxDOUBLE_CLASS, {0, 0}); }

// Copies v as raw bytes, so T must be the storage type of cls. With complex set, v holds real and
// imaginary parts in turn, two values for each element.
template <class T> vxArray typed(vxClassID cls, std::vector<vxSize> dims, std::vector<T> v, bool complex = false) {
    vxArray a = vxArray::numeric(cls, std::move(dims), complex);
    EXPECT_EQ(a.data().bytes.size(), v.size() * sizeof(T));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!v.empty()) std::memcpy(a.mut().bytes.data(), v.data(), v.size() * sizeof(T));
    return a;
}
template <class T> vxArray scalarOf(vxClassID cls, T v) { return typed<T>(cls, {1, 1}, {v}); }

// The pairs are real, imaginary: {1, 0, 2, 3} with dims 1x2 is [1, 2+3i].
inline vxArray cplx(std::vector<vxSize> dims, std::vector<double> interleaved) {
    return typed<double>(vxDOUBLE_CLASS, std::move(dims), std::move(interleaved), true);
}
// Takes bytes rather than bool, because std::vector<bool> has no plain array to copy from.
inline vxArray logicals(std::vector<vxSize> dims, std::vector<std::uint8_t> v) {
    return typed<std::uint8_t>(vxLOGICAL_CLASS, std::move(dims), std::move(v));
}
inline vxArray text(const char* s) { return vxArray::charRowUtf8(s); }

inline Index at(vxArray v) { return Index::of(std::move(v)); }
inline Index at(double v) { return Index::of(vxArray::scalar(v)); }
// A list always becomes a row index. Where the shape of the index matters, pass an array such as
// col({2, 3}) instead.
inline Index at(std::vector<double> v) { return Index::of(row(std::move(v))); }
inline Index all() { return Index::all(); }

// Elements are given in column order, and a default vxArray() stands for an absent one.
inline vxArray cellOf(std::vector<vxSize> dims, std::vector<vxArray> elems) {
    vxArray c = vxArray::cell(std::move(dims));
    for (std::size_t k = 0; k < elems.size(); ++k) c.setCell(k, elems[k]);
    return c;
}

// values[f] belongs to fields[f], so the two lists must be in the same order.
inline vxArray structOf(std::vector<std::string> fields, std::vector<vxArray> values) {
    vxArray s = vxArray::structArray({1, 1}, fields);
    for (std::size_t f = 0; f < values.size(); ++f) s.setFieldAt(0, static_cast<int>(f), values[f]);
    return s;
}

// The identifier of the error an operation raises, or "" when it succeeds.
template <class F> std::string errorId(F&& f) {
    // Catches HostUserError alone; another exception type leaves the helper and fails the test.
    try {
        f();
    } catch (const HostUserError& e) {
        return e.identifier();
    }
    return "";
}
// Gives the message instead of the identifier, and "" without an error, so a search for expected
// words then fails.
template <class F> std::string errorText(F&& f) {
    try {
        f();
    } catch (const HostUserError& e) {
        return e.text();
    }
    return "";
}

// The locals make sure that each argument is evaluated once, although it is both compared and
// described. An argument must not itself use the names a_ or e_. A mismatch is reported without
// ending the test.
#define EXPECT_SAME(actual, expected)                                                                 \
    do {                                                                                              \
        vxArray a_ = (actual), e_ = (expected);                                                       \
        EXPECT_TRUE(kalvex::identical(a_, e_)) << "actual   " << kalvex::describe(a_) << "\nexpected " \
                                               << kalvex::describe(e_);                               \
    } while (0)

}  // namespace opstest
