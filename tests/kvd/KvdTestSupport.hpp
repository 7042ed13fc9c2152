// Shared helpers of the KVD-file tests: a temporary folder per test and a table of values that
// covers every class of the array model.
#pragma once

#include "tests/support/ScratchFolder.hpp"
#include "host/messages.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/kvd/KvdFile.hpp"
#include "refhost/startup/HostStartup.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace kvdtest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
using TempFolder = testsupport::ScratchFolder;

// Little-endian fields of n bytes, as the file stores them.
inline std::uint64_t loadLE(const std::uint8_t* p, int n) {
    // Starts at the highest byte and shifts the earlier ones up: for the bytes 34 12 and n = 2, v
    // is 0x12 and then 0x1234. n may be at most 8, and 0 gives 0.
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The reverse of loadLE: 0x1234 with n = 2 stores 34 12. Bits above the n bytes are dropped
// without notice, and p must have room for n bytes.
inline void storeLE(std::uint8_t* p, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A file that can't be opened gives an empty vector and no error. Binary mode matters where text
// mode translates line ends, because the file signature holds both \r\n and a lone \n.
inline std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncating is essential for tests that write one path again and again: a shorter content would
// otherwise keep the tail of the longer one before it. The stream closes on return, so the bytes
// are in the file before a reader opens it.
inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A numeric, logical or char array whose bytes follow a fixed pattern (every bit pattern
// occurs, NaN payloads and negative zeros included for floating-point classes).
inline vxArray patterned(vxClassID cls, std::vector<vxSize> dims, bool complex = false, unsigned seed = 1) {
    vxArray a = vxArray::numeric(cls, std::move(dims), complex);
    auto& b = a.mut().bytes;
    // As 37 is odd, k * 37 takes all 256 byte values within each 256 bytes, and k >> 8 makes
    // successive blocks differ. With seed 1, byte 0 is 101, byte 1 is 138 and byte 256 is 102.
    for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<std::uint8_t>(k * 37 + seed * 101 + (k >> 8));
    // Only the lowest bit is kept, because a logical element is 0 or 1 and the reader refuses
    // other bytes.
    if (cls == vxLOGICAL_CLASS)
        for (auto& x : b) x &= 1;
    return a;
}

inline vxArray doubles(std::vector<vxSize> dims, std::vector<double> v) { return vxArray::fromDoubles(std::move(dims), v); }

inline vxArray sparseDouble(bool complex) {
    // 4x5, columns 0 and 3 empty, room for more elements than are stored.
    vxArray s = vxArray::sparseMatrix(vxDOUBLE_CLASS, 4, 5, 9, complex);
    auto& x = s.mut();
    // Column j owns the elements from jc[j] up to, but not including, jc[j + 1], so five columns
    // need six entries. Column 1 owns elements 0 and 1, column 2 element 2, and column 4 elements
    // 3 and 4.
    x.mutJc() = {0, 0, 2, 3, 3, 5};
    // Rows ascend within each column: 0 and 3 in column 1, 2 in column 2, 1 and 2 in column 4.
    std::vector<vxIndex> ir = {0, 3, 2, 1, 2};
    // Five of the nine places are filled. The rest is spare room that doesn't belong to the
    // matrix's value.
    std::copy(ir.begin(), ir.end(), x.mutIr().begin());
    std::vector<double> vals = {1.5, -0.0, 3e300, -7, 0.125, 2, -2, 4, 8, 16};
    // The complex case copies all ten doubles, two for each stored element, and the real case only
    // the first five. The list includes a stored negative zero, which compares equal to 0 but has
    // other bits.
    std::memcpy(x.bytes.data(), vals.data(), (complex ? 10 : 5) * sizeof(double));
    return s;
}

// Three elements in a 3x2 matrix with room for four: row 2 in column 0, and rows 0 and 1 in column
// 1. Each value takes one byte and is 1.
inline vxArray sparseLogical() {
    vxArray s = vxArray::sparseMatrix(vxLOGICAL_CLASS, 3, 2, 4);
    auto& x = s.mut();
    x.mutJc() = {0, 1, 3};
    x.mutIr()[0] = 2;
    x.mutIr()[1] = 0;
    x.mutIr()[2] = 1;
    x.bytes[0] = x.bytes[1] = x.bytes[2] = 1;
    return s;
}

// Each call makes a new instance. To test shared identity, a caller has to pass the same returned
// pointer more than once, since a second call with equal arguments gives a different object.
inline std::shared_ptr<kalvex::ObjectInstance> object(std::string cls, bool handle,
                                                      std::vector<std::pair<std::string, vxArray>> props) {
    auto o = std::make_shared<kalvex::ObjectInstance>();
    o->className = std::move(cls);
    o->isHandle = handle;
    o->properties = std::move(props);
    return o;
}

// The list replaces the array's elements as a whole and isn't checked against dims, so the caller
// must pass as many pointers as the dimensions multiply to. A null pointer stands for an empty
// element.
inline vxArray objectArray(const std::string& cls, std::vector<vxSize> dims,
                           std::vector<std::shared_ptr<kalvex::ObjectInstance>> elems) {
    vxArray a = vxArray::objectArray(cls, std::move(dims));
    a.mut().mutObjects() = std::move(elems);
    return a;
}

// The label is there for failure messages only and takes no part in what is saved.
struct NamedValue {
    std::string label;
    vxArray value;
};

// Values a -v4 file holds: 2-D numeric, char and logical, full or sparse.
inline std::vector<NamedValue> plainValues() {
    std::vector<NamedValue> v;
    v.push_back({"double scalar", vxArray::scalar(3.25)});
    v.push_back({"negative zero", vxArray::scalar(-0.0)});
    v.push_back({"double 3x4 bit patterns", patterned(vxDOUBLE_CLASS, {3, 4})});
    v.push_back({"double complex 2x3", patterned(vxDOUBLE_CLASS, {2, 3}, true)});
    // The empty arrays hold no elements, so their class, complexity and dimensions are all that a
    // round trip can lose.
    v.push_back({"double 0x0", vxArray::numeric(vxDOUBLE_CLASS, {0, 0})});
    v.push_back({"double 0x3", vxArray::numeric(vxDOUBLE_CLASS, {0, 3})});
    v.push_back({"double 1x0", vxArray::numeric(vxDOUBLE_CLASS, {1, 0})});
    v.push_back({"complex 0x2", vxArray::numeric(vxDOUBLE_CLASS, {0, 2}, true)});
    for (vxClassID c : {vxSINGLE_CLASS, vxINT8_CLASS, vxUINT8_CLASS, vxINT16_CLASS, vxUINT16_CLASS, vxINT32_CLASS,
                        vxUINT32_CLASS, vxINT64_CLASS, vxUINT64_CLASS}) {
        const std::string n = kalvex::classNameOf(c);
        // The class number serves as the seed, so each class gets different bytes, and the complex
        // array beside it differs again through c + 7.
        v.push_back({n + " 2x5", patterned(c, {2, 5}, false, c)});
        v.push_back({n + " complex 3x2", patterned(c, {3, 2}, true, c + 7)});
        v.push_back({n + " 0x4", vxArray::numeric(c, {0, 4})});
    }
    v.push_back({"logical 2x3", patterned(vxLOGICAL_CLASS, {2, 3})});
    v.push_back({"logical 0x1", vxArray::logical({0, 1})});
    // The text has 12 characters but 13 UTF-16 units, as the emoji takes two. Dimensions count
    // units, so a length taken in characters would come out one short.
    v.push_back({"char row with surrogate pair", vxArray::charRow(u"h\u00e9llo \U0001F600 'q'\n")});
    v.push_back({"char 2x3", patterned(vxCHAR_CLASS, {2, 3})});
    v.push_back({"char 0x0", vxArray::charRow(u"")});
    v.push_back({"char 1x0", vxArray::chars({1, 0})});
    v.push_back({"sparse double", sparseDouble(false)});
    v.push_back({"sparse complex", sparseDouble(true)});
    v.push_back({"sparse logical", sparseLogical()});
    v.push_back({"sparse 0x0", vxArray::sparseMatrix(vxDOUBLE_CLASS, 0, 0, 0)});
    v.push_back({"sparse 3x0", vxArray::sparseMatrix(vxDOUBLE_CLASS, 3, 0, 0)});
    // It has room for five elements but stores none, unlike the two before it, which have no room
    // at all.
    v.push_back({"sparse all zero 3x3", vxArray::sparseMatrix(vxDOUBLE_CLASS, 3, 3, 5)});
    return v;
}

// Values only -v6, -v7 and -v7.3 hold.
inline std::vector<NamedValue> richValues() {
    std::vector<NamedValue> v;
    v.push_back({"double 2x3x4", patterned(vxDOUBLE_CLASS, {2, 3, 4})});
    v.push_back({"int16 complex 2x1x3", patterned(vxINT16_CLASS, {2, 1, 3}, true)});
    v.push_back({"double 3x0x2", vxArray::numeric(vxDOUBLE_CLASS, {3, 0, 2})});
    v.push_back({"double 1x1x0", vxArray::numeric(vxDOUBLE_CLASS, {1, 1, 0})});
    v.push_back({"char 2x2x2", patterned(vxCHAR_CLASS, {2, 2, 2})});
    v.push_back({"logical 1x2x3", patterned(vxLOGICAL_CLASS, {1, 2, 3})});

    vxArray str = vxArray::stringArray({2, 2});
    // One entry for each of the four elements. The second is missing and the third is empty, and
    // the two must not be mixed up on the way through a file.
    str.mut().mutStrings() = {std::u16string(u"one"), std::nullopt, std::u16string(), std::u16string(u"\U0001F600x")};
    v.push_back({"string 2x2 with missing", str});
    v.push_back({"string 0x0", vxArray::stringArray({0, 0})});
    v.push_back({"string 1x0x2", vxArray::stringArray({1, 0, 2})});

    vxArray cell = vxArray::cell({2, 2});
    cell.setCell(0, vxArray::scalar(1));
    cell.setCell(3, vxArray::charRowUtf8("x"));  // elements 1 and 2 stay absent
    vxArray nested = vxArray::cell({1, 2});
    nested.setCell(0, cell);
    nested.setCell(1, vxArray::cell({0, 0}));
    v.push_back({"cell with absent elements", cell});
    v.push_back({"nested cell", nested});
    v.push_back({"cell 0x0", vxArray::cell({0, 0})});
    v.push_back({"cell 1x0", vxArray::cell({1, 0})});
    v.push_back({"cell 2x1x2 all absent", vxArray::cell({2, 1, 2})});

    // The field names are deliberately not in alphabetical order here, so sorting them on the way
    // through a file would show up as a difference.
    vxArray s1 = vxArray::structArray({1, 1}, {"b", "a", "c"});
    s1.setFieldAt(0, 0, vxArray::scalar(2));
    s1.setFieldAt(0, 2, nested);  // field a stays absent
    vxArray s2 = vxArray::structArray({2, 1}, {"x"});
    // Only the second element gets a value, so the first keeps its field absent.
    s2.setFieldAt(1, 0, s1);
    v.push_back({"struct 1x1 ordered fields, absent value", s1});
    v.push_back({"struct 2x1 nested", s2});
    v.push_back({"struct 0x0 with fields", vxArray::structArray({0, 0}, {"p", "q"})});
    v.push_back({"struct 1x0 with fields", vxArray::structArray({1, 0}, {"p"})});
    v.push_back({"struct 1x1 no fields", vxArray::structArray({1, 1}, {})});
    v.push_back({"struct 1x2x2", vxArray::structArray({1, 2, 2}, {"f"})});

    v.push_back({"function handle name", vxArray::functionHandle("@sin")});
    v.push_back({"function handle anonymous", vxArray::functionHandle("@(x) x.^2 + 1")});
    vxArray handles = vxArray::cell({1, 2});
    handles.setCell(0, vxArray::functionHandle("@cos"));
    v.push_back({"cell of function handles", handles});

    auto inner = object("pkg.Inner", false, {{"w", vxArray::scalar(5)}});
    v.push_back({"value object", objectArray("pkg.Point", {1, 1},
                                             {object("pkg.Point", false,
                                                     {{"x", vxArray::scalar(1)},
                                                      {"tag", vxArray::charRowUtf8("p")},
                                                      {"inner", objectArray("pkg.Inner", {1, 1}, {inner})},
                                                      {"empty", vxArray()}})})});
    v.push_back({"handle object array 1x3 with empty element",
                 objectArray("pkg.Node", {1, 3},
                             {object("pkg.Node", true, {{"id", vxArray::scalar(1)}}), nullptr,
                              object("pkg.Node", true, {{"id", vxArray::scalar(3)}})})});
    v.push_back({"object array 0x0", objectArray("pkg.Node", {0, 0}, {})});
    // Built as an ordinary object array and then given the opaque class, so only the class id sets
    // it apart from the handle objects above.
    vxArray udd = objectArray("legacy.Widget", {1, 1}, {object("legacy.Widget", true, {{"Name", vxArray::charRowUtf8("w")}})});
    udd.mut().cls = vxOPAQUE_CLASS;
    v.push_back({"opaque object", udd});
    return v;
}

// The plain values come first, so an index into plainValues() means the same value here. Both
// lists are built anew on each call, and a test can change its copy freely.
inline std::vector<NamedValue> allValues() {
    auto v = plainValues();
    for (auto& e : richValues()) v.push_back(std::move(e));
    return v;
}

// Runs a host function as code in `ws` would, with a frame of its own (the host is started
// first).
inline std::vector<vxArray> call(kalvex::Workspace& ws, const std::string& fn, std::vector<std::string> args,
                                 int nargout = 0, const std::string& runningFile = "") {
    kalvex::initializeHost();
    // The frame points at the caller's workspace and lasts until this function returns, which
    // covers the whole call below. What the function sets or clears therefore ends up in ws.
    kalvex::FrameGuard guard(kalvex::Frame{&ws, runningFile, ""});
    std::vector<vxArray> in;
    // Every argument becomes a char row, as in command syntax. An empty string is still passed, as
    // an empty text.
    for (auto& a : args) in.push_back(vxArray::charRowUtf8(a));
    return kalvex::callFunction(fn, std::move(in), nargout);
}

// Expects a HostUserError whose identifier is `id` and whose text holds every one of `parts`.
template <class F>
void expectError(F&& f, const std::string& id, std::vector<std::string> parts) {
    // Unlike expectLoadError, this compares the whole identifier. The parts may occur anywhere in
    // the message and in any order, and a part that is missing is reported without stopping the
    // test. Other exception types pass through to the caller.
    try {
        f();
        ADD_FAILURE() << "no error raised; expected " << id;
    } catch (const HostUserError& e) {
        EXPECT_EQ(e.identifier(), id) << e.text();
        for (const auto& p : parts) EXPECT_NE(e.text().find(p), std::string::npos) << "'" << p << "' not in: " << e.text();
    }
}

}  // namespace kvdtest
