// Helpers of the generator tests: values built with the reference host's array model, written
// through saveOneVariable into a temporary file, and read back as text.
#pragma once

#include "driver/ScriptOutput.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/messages.hpp"
#include "host/services.hpp"
#include "objects/ValueWriters.hpp"
#include "refhost/core/Array.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace gentest {

// The result of one call of writeVariable: asCode is what saveOneVariable returned, and the three
// lists are the names it recorded in its ScriptOutput.
struct Written {
    bool asCode = false;
    std::string text;  // what reached the script file
    std::vector<std::string> written, kvd, runTime;
};

// The feature switches and the writers of containers and objects, as the library's start
// registers them.
inline void registerSwitches() {
    SaveVars::registerValueWriters();
    if (!svIsFeatureRegistered("WriteStringsAsChars")) svRegisterFeature("WriteStringsAsChars", 1);
    if (!svIsFeatureRegistered("WriteUnicodeToKVDFile")) svRegisterFeature("WriteUnicodeToKVDFile", 0);
}

// The limits are read from a new generator, so the tests need not repeat the numbers. A test
// changes single fields of its copy and hands the copy back through setCutOffSizes.
inline SaveVarsTypeForVarStream::CutoffSizeStruct defaultCutoffs() {
    SaveVars::SaveVarsStream g;
    g.setCutOffSizes();
    return g.getCutOffSizes();
}

inline Written writeVariable(SaveVars::SaveVarsStream& gen, const vxArray* value, const std::string& name) {
    registerSwitches();
    Written w;
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    SaveVars::ScriptOutput out;
    out.file = f;
    SaveVars::VariableCode code = SaveVars::saveOneVariable(gen, value, name, out.runTimePropertyNames);
    SaveVars::writeVariable(out, code);
    w.asCode = code.asCode;
    w.written = out.writtenNames;
    w.kvd = out.kvdNames;
    w.runTime = out.runTimePropertyNames;
    std::fflush(f);
    std::rewind(f);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) w.text.append(buf, n);
    std::fclose(f);
    return w;
}

// A generator that wraps its lines at the width.
inline SaveVars::SaveVarsStream generatorOfWidth(std::uint64_t width) {
    SaveVars::SaveVarsStream gen;
    SaveVarsTypeForVarStream::CutoffSizeStruct cut = defaultCutoffs();
    cut.maxTextWidth = width;
    gen.setCutOffSizes(cut);
    gen.init();
    return gen;
}

// Writes one value with the given limits and returns the script text.
inline std::string script(const vxArray& value, const std::string& name = "x",
                          SaveVarsTypeForVarStream::CutoffSizeStruct cut = defaultCutoffs()) {
    SaveVars::SaveVarsStream gen;
    gen.setCutOffSizes(cut);
    return writeVariable(gen, &value, name).text;
}

// Expected texts are built with this, so they hold the same catalogue message in UTF-8, with its
// arguments filled in.
inline std::string catalogue(const std::string& name, std::vector<MessageArg> args = {}) {
    return get_message_utf8(Message("KALVEX:savevars", name, std::move(args)));
}

// The KVD-file line of a refused variable.
inline std::string kvdLine(const std::string& name, const std::string& sizeAndClass, const std::string& message) {
    // For example, kvdLine("e", "1x0 double", m) gives "e = saveVarsKvd.e; % <1x0 double> "
    // followed by m and a line end.
    return name + " = saveVarsKvd." + name + "; % <" + sizeAndClass + "> " + message + "\n";
}

// Each line gets a line end, the last one too, as in a script file. An empty list gives an empty
// string.
inline std::string joinLines(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s.append(l).append("\n");
    return s;
}

// ---- value builders ----
template <class T>
vxArray numericArray(vxClassID cls, std::vector<vxSize> dims, std::initializer_list<T> values) {
    // T has to be the C++ type of one element of cls, such as std::int8_t for vxINT8_CLASS,
    // because the two are given separately. The values go in by storage order, column by column,
    // and must not outnumber the elements of dims.
    vxArray a = vxArray::numeric(cls, std::move(dims));
    T* p = a.mutableElements<T>();
    std::size_t k = 0;
    for (T v : values) p[k++] = v;
    return a;
}

inline vxArray doubles(std::vector<vxSize> dims, std::vector<double> values) {
    return vxArray::fromDoubles(std::move(dims), values);
}

inline vxArray row(std::vector<double> values) {
    const vxSize n = values.size();
    return vxArray::fromDoubles({1, n}, values);
}

template <class T>
vxArray complexArray(vxClassID cls, std::vector<vxSize> dims, std::initializer_list<std::complex<double>> values) {
    // Real and imaginary parts alternate in storage: the values 1+2i and 3 are stored as 1, 2, 3,
    // 0. For an integer class the cast drops any fraction.
    vxArray a = vxArray::numeric(cls, std::move(dims), true);
    T* p = a.mutableElements<T>();
    std::size_t k = 0;
    for (auto v : values) {
        p[2 * k] = static_cast<T>(v.real());
        p[2 * k + 1] = static_cast<T>(v.imag());
        ++k;
    }
    return a;
}

inline vxArray logicals(std::vector<vxSize> dims, std::initializer_list<int> values) {
    vxArray a = vxArray::logical(std::move(dims));
    std::uint8_t* p = a.mutableElements<std::uint8_t>();
    std::size_t k = 0;
    for (int v : values) p[k++] = static_cast<std::uint8_t>(v);
    return a;
}

inline vxArray charArray(std::vector<vxSize> dims, std::u16string units) {
    vxArray a = vxArray::chars(std::move(dims));
    // Each unit takes two bytes. The units are copied in storage order and must fit into dims; an
    // empty string skips the copy.
    if (!units.empty()) std::memcpy(a.mutableElements<char16_t>(), units.data(), units.size() * 2);
    return a;
}

inline vxArray cellOf(std::vector<vxSize> dims, std::vector<vxArray> elems) {
    vxArray c = vxArray::cell(std::move(dims));
    // Elements are set by linear index, so in a matrix of cells the first column is filled first.
    for (std::size_t k = 0; k < elems.size(); ++k) c.setCell(k, elems[k]);
    return c;
}

// A sparse array from (row, column, value) triples, 0-based, sorted by column then row. For a
// complex array the value is given as two numbers (real, imaginary) per triple in values.
struct SparseEntry { vxSize row, col; double re, im = 0; };
inline vxArray sparseOf(vxClassID cls, vxSize m, vxSize n, std::vector<SparseEntry> entries, bool complex = false) {
    // The number of entries is the room reserved for stored elements. An entry whose value is 0 is
    // still stored, which lets a test have an explicit zero.
    vxArray a = vxArray::sparseMatrix(cls, m, n, entries.size(), complex);
    kalvex::ArrayData& d = a.mut();
    for (std::size_t k = 0; k < entries.size(); ++k) {
        d.mutIr()[k] = entries[k].row;
        // jc[c] is the number of entries in the columns before c. Each entry raises the counts of
        // all later columns, and the next one overwrites them with a higher number, which is why
        // the order by column matters. With three columns and entries in columns 0 and 1, jc[1..3]
        // becomes 1, 1, 1 and then 1, 2, 2; the repeated 2 marks the empty last column.
        for (vxSize c = entries[k].col + 1; c <= n; ++c) d.mutJc()[c] = k + 1;
        // A logical entry takes one byte and ignores im. Other classes are stored as doubles, in
        // pairs if complex.
        if (cls == vxLOGICAL_CLASS) {
            d.bytes[k] = static_cast<std::uint8_t>(entries[k].re);
        } else {
            double* p = reinterpret_cast<double*>(d.bytes.data());
            if (complex) { p[2 * k] = entries[k].re; p[2 * k + 1] = entries[k].im; }
            else p[k] = entries[k].re;
        }
    }
    return a;
}

}  // namespace gentest
