// Small helpers for the built-in function tests: calling by name and making values briefly.
#pragma once

#include "host/messages.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/startup/HostStartup.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace bt {

using kalvex::describe;
using kalvex::identical;

// Initializes the host before each call, so a test needs no fixture and can run alone or in any
// order.
inline std::vector<vxArray> callN(const std::string& name, std::vector<vxArray> args, int nargout) {
    kalvex::initializeHost();
    return kalvex::callFunction(name, std::move(args), nargout);
}

// Asks for one output. A function that returns none yields a default vxArray, which avoids reading
// r[0] of an empty list.
inline vxArray call(const std::string& name, std::vector<vxArray> args = {}) {
    auto r = callN(name, std::move(args), 1);
    if (r.empty()) return vxArray();
    return r[0];
}

// The identifier of the error a call raises ("" when it raises none).
inline std::string errorId(const std::string& name, std::vector<vxArray> args, int nargout = 1) {
    // Outputs are discarded and just HostUserError is turned into a result; an exception of
    // another type leaves this function and fails the test.
    try {
        callN(name, std::move(args), nargout);
    } catch (const HostUserError& e) {
        return e.identifier();
    }
    return "";
}

inline vxArray num(double v) { return vxArray::scalar(v); }
inline vxArray row(const std::vector<double>& v) { return vxArray::fromDoubles({1, v.size()}, v); }
inline vxArray col(const std::vector<double>& v) { return vxArray::fromDoubles({v.size(), 1}, v); }
// Values go column by column: mat({2, 3}, {1, 4, 2, 5, 3, 6}) has the rows 1 2 3 and 4 5 6.
inline vxArray mat(std::vector<vxSize> dims, const std::vector<double>& v) { return vxArray::fromDoubles(std::move(dims), v); }
inline vxArray str(const std::string& s) { return vxArray::charRowUtf8(s); }
inline vxArray sstr(const std::u16string& s) { return vxArray::stringScalar(s); }
inline vxArray empty() { return vxArray::numeric(vxDOUBLE_CLASS, {0, 0}); }
inline vxArray lg(std::vector<vxSize> dims, const std::vector<int>& v) {
    vxArray a = vxArray::logical(std::move(dims));
    for (std::size_t i = 0; i < v.size(); ++i) a.mut().bytes[i] = static_cast<std::uint8_t>(v[i]);
    return a;
}
// Copies raw bytes without conversion, so T must be the storage type of cls and v must fit dims.
// The empty check keeps memcpy away from a possibly null pointer.
template <class T> vxArray typed(vxClassID cls, std::vector<vxSize> dims, const std::vector<T>& v) {
    vxArray a = vxArray::numeric(cls, std::move(dims));
    if (!v.empty()) std::memcpy(a.mut().bytes.data(), v.data(), v.size() * sizeof(T));
    return a;
}
// Elements past the end of v are left unset.
inline vxArray cellOf(std::vector<vxSize> dims, const std::vector<vxArray>& v) {
    vxArray c = vxArray::cell(std::move(dims));
    for (std::size_t i = 0; i < v.size(); ++i) c.setCell(i, v[i]);
    return c;
}
inline std::string text(const vxArray& a) {
    std::u16string u(a.elements<char16_t>(), a.numel());
    return ustring_to_utf8(u);
}
// The last column offset equals the total number of stored entries, so s must be sparse.
inline vxSize storedCountOf(const vxArray& s) { return s.data().jc().back(); }
// Reads the first 8 bytes as a double without checking the class, so the array must be a
// non-empty, full double.
inline double scalarOf(const vxArray& a) {
    double v;
    std::memcpy(&v, a.data().bytes.data(), 8);
    return v;
}

}  // namespace bt

// Each argument is evaluated once, though it is used for both the comparison and the message.
// Commas inside a bare braced list would split the macro arguments, so such lists must sit within
// a call's parentheses.
#define EXPECT_SAME(actual, expected)                                                     \
    do {                                                                                 \
        vxArray a_ = (actual), e_ = (expected);                                          \
        EXPECT_TRUE(kalvex::identical(a_, e_)) << "actual   " << kalvex::describe(a_) << "\n" \
                                               << "expected " << kalvex::describe(e_);    \
    } while (0)
