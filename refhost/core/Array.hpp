// The reference host's array model. A vxArray is a cheap handle to shared, copy-on-write data:
// copying a vxArray shares the data, and the first change through mut() makes a private copy.
// A default-constructed vxArray is the null array: an absent cell element or struct value.
#pragma once

#include "host/vxarray.hpp"
#include "refhost/core/CompactStorage.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct vxArray;

namespace kalvex {

struct ObjectClass;

// The dimensions of an array: those of a matrix are kept inline; at most 65535 of them.
using ArrayDims = InlineVector<vxSize, 2, 2>;

// One class-system object (an element of an object array). Handle objects are shared by
// reference; value objects are copied with the array that holds them.
struct ObjectInstance {
    std::shared_ptr<const ObjectClass> cls;
    std::string className;
    std::vector<std::pair<std::string, vxArray>> properties;  // in declaration order
    bool isHandle = false;
    // The member objects of an enumeration class (each member is one shared instance).
    bool isEnumerationMember = false;
    // A handle object that delete() has ended: it stays referenced but is no longer valid.
    bool deleted = false;
};

// The count of handles that share an array record. Copying a record starts a new count.
struct RefCount {
    RefCount() noexcept = default;
    RefCount(const RefCount&) noexcept {}
    RefCount& operator=(const RefCount&) noexcept { return *this; }
    std::atomic<std::uint32_t> n{0};
};

// The parts of an array record that few arrays use (containers, sparse indexes, strings, objects,
// function handles), kept together in one block that a record makes when it first needs one.
struct ArrayExtras {
    std::vector<vxArray> elems;                           // cell: n; struct: n x F, entry k*F + f
    std::vector<std::string> fields;                      // struct field names, in order
    std::string className;                                // objects and opaque arrays; other classes use the class id
    std::vector<vxIndex> ir, jc;                          // sparse layout
    std::vector<std::optional<std::u16string>> strings;   // string arrays; nullopt = missing
    std::string text;                                     // function handle text ("@sin", "@(x) x+1")
    std::shared_ptr<const void> payload;                  // interpreter data of a function handle
    std::vector<std::shared_ptr<ObjectInstance>> objects;  // object arrays
};

// What a record without a block of extras reads: every part empty.
extern const ArrayExtras noArrayExtras;

struct ArrayData {
    ArrayData() = default;
    ArrayData(const ArrayData& o);
    ArrayData(ArrayData&&) = default;
    ArrayData& operator=(const ArrayData& o);
    ArrayData& operator=(ArrayData&&) = default;
    ~ArrayData();  // releases nested elements level by level, without recursion

    // Laid out so that a scalar, a short text or a small matrix is one heap block of 56 bytes
    // (with the shared count): the dimensions of a matrix and up to 16 bytes of data are kept
    // inside the record, the flags, the count and the class sit in the bytes after the short
    // element counts of the two vectors, and the parts few arrays use live in a block of their
    // own, made on first use.
    [[no_unique_address]] ArrayDims dims{0, 0};  // at least two
    bool complex = false;
    bool sparse = false;
    RefCount refs;  // the handles (vxArray) that share this record
    // Full numeric data (complex interleaved), logical bytes, char units; for sparse arrays the
    // stored values (nzmax elements). At most 2^48 - 1 bytes.
    [[no_unique_address]] InlineVector<std::uint8_t, 16, 6> bytes;
    std::uint16_t cls = vxDOUBLE_CLASS;  // a vxClassID

    // The rarely used parts. Reading one never makes the block; the mut... forms make it.
    const ArrayExtras& extras() const noexcept { return extras_ ? *extras_ : noArrayExtras; }
    bool hasExtras() const noexcept { return extras_ != nullptr; }
    ArrayExtras& mutExtras() {
        if (!extras_) extras_ = std::make_unique<ArrayExtras>();
        return *extras_;
    }
    const std::vector<vxArray>& elems() const noexcept { return extras().elems; }
    const std::vector<std::string>& fields() const noexcept { return extras().fields; }
    const std::string& className() const noexcept { return extras().className; }
    const std::vector<vxIndex>& ir() const noexcept { return extras().ir; }
    const std::vector<vxIndex>& jc() const noexcept { return extras().jc; }
    const std::vector<std::optional<std::u16string>>& strings() const noexcept { return extras().strings; }
    const std::string& text() const noexcept { return extras().text; }
    const std::shared_ptr<const void>& payload() const noexcept { return extras().payload; }
    const std::vector<std::shared_ptr<ObjectInstance>>& objects() const noexcept { return extras().objects; }
    std::vector<vxArray>& mutElems() { return mutExtras().elems; }
    std::vector<std::string>& mutFields() { return mutExtras().fields; }
    std::string& mutClassName() { return mutExtras().className; }
    std::vector<vxIndex>& mutIr() { return mutExtras().ir; }
    std::vector<vxIndex>& mutJc() { return mutExtras().jc; }
    std::vector<std::optional<std::u16string>>& mutStrings() { return mutExtras().strings; }
    std::string& mutText() { return mutExtras().text; }
    std::shared_ptr<const void>& mutPayload() { return mutExtras().payload; }
    std::vector<std::shared_ptr<ObjectInstance>>& mutObjects() { return mutExtras().objects; }

private:
    std::unique_ptr<ArrayExtras> extras_;
};

// Class names and sizes.
const char* classNameOf(vxClassID cls);
vxClassID classIdFromName(const std::string& name);  // vxUNKNOWN_CLASS when not a built-in class
bool isNumericClass(vxClassID cls);
bool isIntegerClass(vxClassID cls);
std::size_t classElementSize(vxClassID cls);  // bytes of one real element; 0 for containers
// Inline: the element count is asked for on every access of an array.
inline vxSize product(const vxSize* dims, std::size_t ndims) {
    if (ndims == 2) return dims[0] * dims[1];
    vxSize n = 1;
    for (std::size_t i = 0; i < ndims; ++i) n *= dims[i];
    return n;
}
inline vxSize product(const std::vector<vxSize>& dims) { return product(dims.data(), dims.size()); }
inline vxSize product(const ArrayDims& dims) { return product(dims.data(), dims.size()); }
// Drops trailing singleton dimensions beyond the second.
std::vector<vxSize> normalizeDims(std::vector<vxSize> dims);

// A counted reference to an array record (the record holds its own count, so a scalar is one
// heap block and a handle one pointer).
class ArrayRef {
public:
    ArrayRef() noexcept = default;
    ArrayRef(std::nullptr_t) noexcept {}  // NOLINT: implicit
    ArrayRef(const ArrayRef& o) noexcept : p_(o.p_) {
        if (p_) p_->refs.n.fetch_add(1, std::memory_order_relaxed);
    }
    ArrayRef(ArrayRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ArrayRef& operator=(const ArrayRef& o) noexcept {
        ArrayRef(o).swap(*this);
        return *this;
    }
    ArrayRef& operator=(ArrayRef&& o) noexcept {
        ArrayRef(std::move(o)).swap(*this);
        return *this;
    }
    ~ArrayRef() { release(); }
    // A new record made from the arguments, with this reference as its only handle.
    template <class... A>
    static ArrayRef make(A&&... args) {
        ArrayRef r;
        r.p_ = new ArrayData(std::forward<A>(args)...);
        r.p_->refs.n.store(1, std::memory_order_relaxed);
        return r;
    }

    void reset() noexcept { ArrayRef().swap(*this); }
    void swap(ArrayRef& o) noexcept { std::swap(p_, o.p_); }
    ArrayData* get() const noexcept { return p_; }
    ArrayData& operator*() const noexcept { return *p_; }
    ArrayData* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    long use_count() const noexcept { return p_ ? static_cast<long>(p_->refs.n.load(std::memory_order_relaxed)) : 0; }
    friend bool operator==(const ArrayRef& a, const ArrayRef& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const ArrayRef& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    void release() noexcept {
        if (p_ && p_->refs.n.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
    }
    ArrayData* p_ = nullptr;
};

}  // namespace kalvex

struct vxArray {
    kalvex::ArrayRef d;

    vxArray() = default;
    explicit vxArray(kalvex::ArrayRef data) : d(std::move(data)) {}

    bool isNull() const { return !d; }
    explicit operator bool() const { return d != nullptr; }
    const kalvex::ArrayData& data() const { return *d; }
    kalvex::ArrayData& mut();  // private copy when shared

    // ---- shape and class ----
    vxClassID classID() const { return d->cls; }
    std::string className() const;
    const kalvex::ArrayDims& dims() const { return d->dims; }
    vxSize numel() const { return kalvex::product(d->dims); }
    vxSize rows() const { return d->dims[0]; }
    vxSize cols() const;  // product of the dimensions after the first
    bool isEmpty() const { return numel() == 0; }
    bool isScalar() const { return d->dims.size() == 2 && d->dims[0] == 1 && d->dims[1] == 1; }
    bool isComplex() const { return d->complex; }
    bool isSparse() const { return d->sparse; }
    bool isNumeric() const { return kalvex::isNumericClass(d->cls); }
    std::size_t elementSize() const;  // of one element, both parts for complex

    // ---- typed element access for full numeric, logical and char arrays ----
    template <class T> const T* elements() const { return reinterpret_cast<const T*>(d->bytes.data()); }
    template <class T> T* mutableElements() { return reinterpret_cast<T*>(mut().bytes.data()); }

    // ---- factories ----
    static vxArray numeric(vxClassID cls, std::vector<vxSize> dims, bool complex = false);
    // The same with its data not set: for a reader that writes every byte (large data need not be
    // cleared first).
    static vxArray numericForOverwrite(vxClassID cls, std::vector<vxSize> dims, bool complex = false);
    static vxArray scalar(double v);
    static vxArray complexScalar(double re, double im);
    static vxArray fromDoubles(std::vector<vxSize> dims, const std::vector<double>& values);
    static vxArray logical(std::vector<vxSize> dims);
    static vxArray logicalScalar(bool v);
    static vxArray chars(std::vector<vxSize> dims);
    static vxArray charRow(std::u16string_view text);
    static vxArray charRowUtf8(std::string_view utf8);
    static vxArray sparseMatrix(vxClassID cls, vxSize m, vxSize n, vxSize nzmax, bool complex = false);
    static vxArray cell(std::vector<vxSize> dims);  // every element absent
    static vxArray structArray(std::vector<vxSize> dims, std::vector<std::string> fields);  // values absent
    static vxArray stringArray(std::vector<vxSize> dims);  // every element ""
    static vxArray stringScalar(std::u16string_view text);
    static vxArray functionHandle(std::string text, std::shared_ptr<const void> payload = nullptr);
    static vxArray objectArray(std::string className, std::vector<vxSize> dims);

    // ---- containers ----
    const vxArray& cellAt(vxSize k) const { return d->elems()[k]; }
    void setCell(vxSize k, vxArray v) { mut().mutElems()[k] = std::move(v); }
    int fieldCount() const { return static_cast<int>(d->fields().size()); }
    int fieldIndex(std::string_view name) const;  // -1 when absent
    const vxArray& fieldAt(vxSize k, int f) const { return d->elems()[k * d->fields().size() + f]; }
    void setFieldAt(vxSize k, int f, vxArray v) {
        kalvex::ArrayData& m = mut();
        m.mutElems()[k * m.fields().size() + f] = std::move(v);
    }
    int addField(const std::string& name);  // index of the (new or existing) field
};

namespace kalvex {

// Bit-for-bit identity: class, dimensions, complexity, sparsity, every element's bits, absent
// elements, field names and their order, missing strings, function handle texts.
bool identical(const vxArray& a, const vxArray& b);
// A short human-readable description of a value, for test failures.
std::string describe(const vxArray& a, std::size_t maxElements = 40);

}  // namespace kalvex
