// The reference host's array model: construction, element access and comparison of arrays.
#include "refhost/core/Array.hpp"

#include "refhost/core/Utf.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace kalvex {

namespace {

// Builds, copies, compares, prints and releases array records. The factories make a record through
// makeData, fill its data or containers and wrap it in a vxArray handle; a later change goes
// through mut, which first splits off a private record when others share it. Comparison walks two
// values side by side, alternating between arrays and the objects in them, with one table of
// handle pairs that identical empties at the end. Release starts in the destructor, which puts
// nested records on a work list instead of letting destructors nest.
bool holdsElements(const ArrayData& x) {
    return x.hasExtras() && (!x.elems().empty() || !x.objects().empty());
}

// Takes the elements of a value that is being released out of it: an element that holds
// elements itself and has no other owner goes to `pending`, any other is let go at once (a leaf,
// or one still used elsewhere).
void detachElements(ArrayData& x, std::vector<ArrayRef>& pending) {
    auto detach = [&pending](vxArray& e) {
        if (!e.d) return;
        // A count of one means that this handle is the last owner, so the record may be taken
        // apart later; a shared record only loses one count here.
        if (e.d.use_count() == 1 && holdsElements(*e.d))
            pending.push_back(std::move(e.d));
        else
            e.d.reset();
    };
    // Tested first because mutExtras would allocate a block for a record that has none.
    if (!x.hasExtras()) return;
    ArrayExtras& more = x.mutExtras();
    for (vxArray& e : more.elems) detach(e);
    // Each handle in the vector is empty by now, so clearing it starts no nested release. The loop
    // below empties the properties of an object only when this array is its last owner, since
    // other holders still read them.
    more.elems.clear();
    for (auto& obj : more.objects)
        if (obj && obj.use_count() == 1)
            for (auto& property : obj->properties) detach(property.second);
}

}  // namespace

// Constant-initialised where the compiler can evaluate the empty strings at compile time (g++);
// clang with this standard library cannot, and rejected constinit here (the clang and fuzz builds).
const ArrayExtras noArrayExtras{};

// The handle count is left out, so the new record starts at zero and ArrayRef::make sets it to
// one. The block of extras is duplicated, but its elements are handles: nested arrays and object
// instances are shared with the source, not cloned.
ArrayData::ArrayData(const ArrayData& o)
    : dims(o.dims), complex(o.complex), sparse(o.sparse), bytes(o.bytes), cls(o.cls),
      extras_(o.extras_ ? std::make_unique<ArrayExtras>(*o.extras_) : nullptr) {}

ArrayData& ArrayData::operator=(const ArrayData& o) {
    if (this != &o) {
        // The copy is complete before the old contents go, so a failed allocation leaves this
        // record unchanged, and o may even be nested inside it. The count of handles on this
        // record stays as it was, because assigning a RefCount does nothing.
        ArrayData copy(o);
        *this = std::move(copy);
    }
    return *this;
}

// A value nested a million levels deep (a cell in a cell in a cell ...) would overflow the stack
// if each level's release released the next one; the levels are released one after another.
ArrayData::~ArrayData() {
    // An array without elements or objects leaves here, before any work list is built.
    if (!holdsElements(*this)) return;
    std::vector<ArrayRef> pending;
    detachElements(*this, pending);
    while (!pending.empty()) {
        // The reference is moved out and popped before detachElements appends to the same vector.
        // The record dies at the end of the pass, already stripped of its elements, so for a cell
        // in a cell in a cell each level is freed in a pass of its own.
        ArrayRef next = std::move(pending.back());
        pending.pop_back();
        detachElements(*next, pending);
    }
}

const char* classNameOf(vxClassID cls) {
    switch (cls) {
    case vxCELL_CLASS: return "cell";
    case vxSTRUCT_CLASS: return "struct";
    case vxLOGICAL_CLASS: return "logical";
    case vxCHAR_CLASS: return "char";
    case vxVOID_CLASS: return "void";
    case vxDOUBLE_CLASS: return "double";
    case vxSINGLE_CLASS: return "single";
    case vxINT8_CLASS: return "int8";
    case vxUINT8_CLASS: return "uint8";
    case vxINT16_CLASS: return "int16";
    case vxUINT16_CLASS: return "uint16";
    case vxINT32_CLASS: return "int32";
    case vxUINT32_CLASS: return "uint32";
    case vxINT64_CLASS: return "int64";
    case vxUINT64_CLASS: return "uint64";
    case vxFUNCTION_CLASS: return "function_handle";
    case vxSTRING_CLASS: return "string";
    default: return "";
    }
}

vxClassID classIdFromName(const std::string& name) {
    for (vxClassID c = vxCELL_CLASS; c <= vxSTRING_CLASS; ++c) {
        // These two ids have no fixed name; their arrays carry a class name of their own.
        if (c == vxOPAQUE_CLASS || c == vxOBJECT_CLASS) continue;
        if (name == classNameOf(c)) return c;
    }
    return vxUNKNOWN_CLASS;
}

// Both range tests depend on the order of the class ids: the numeric ones must stay contiguous,
// with double and single ahead of the integers.
bool isNumericClass(vxClassID cls) { return cls >= vxDOUBLE_CLASS && cls <= vxUINT64_CLASS; }
bool isIntegerClass(vxClassID cls) { return cls >= vxINT8_CLASS && cls <= vxUINT64_CLASS; }

std::size_t classElementSize(vxClassID cls) {
    switch (cls) {
    case vxLOGICAL_CLASS: case vxINT8_CLASS: case vxUINT8_CLASS: return 1;
    case vxCHAR_CLASS: case vxINT16_CLASS: case vxUINT16_CLASS: return 2;
    case vxSINGLE_CLASS: case vxINT32_CLASS: case vxUINT32_CLASS: return 4;
    case vxDOUBLE_CLASS: case vxINT64_CLASS: case vxUINT64_CLASS: return 8;
    default: return 0;
    }
}

// Missing dimensions are filled up to two: an empty list becomes 0x1 and {3} becomes 3x1. Then {2,
// 3, 1, 1} shrinks to 2x3, while {2, 1, 4} keeps its inner 1.
std::vector<vxSize> normalizeDims(std::vector<vxSize> dims) {
    while (dims.size() < 2) dims.push_back(dims.empty() ? 0 : 1);
    while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
    return dims;
}


}  // namespace kalvex

using kalvex::ArrayData;

kalvex::ArrayData& vxArray::mut() {
    if (!d) throw std::logic_error("change of a null array");
    // Only this level is duplicated; elements stay shared until they are changed through their own
    // mut. The reference returned is private only until the handle is copied again, so it should
    // not be kept across such a copy.
    if (d.use_count() > 1) d = kalvex::ArrayRef::make(*d);
    return *d;
}

std::string vxArray::className() const {
    if (!d) return "";
    if (d->cls == vxOBJECT_CLASS || d->cls == vxOPAQUE_CLASS) return d->className();
    return kalvex::classNameOf(d->cls);
}

vxSize vxArray::cols() const {
    vxSize n = 1;
    // Later dimensions are folded into the columns: a 2x3x4 array has 12.
    for (std::size_t i = 1; i < d->dims.size(); ++i) n *= d->dims[i];
    return n;
}

std::size_t vxArray::elementSize() const {
    std::size_t s = kalvex::classElementSize(d->cls);
    return d->complex ? 2 * s : s;
}

// The dimensions as a record keeps them: at least two, no trailing singletons beyond the second.
static kalvex::ArrayDims normalized(kalvex::ArrayDims dims) {
    while (dims.size() < 2) dims.push_back(dims.empty() ? 0 : 1);
    while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
    return dims;
}

// Sets only the class and the dimensions. Each factory must still size the storage that its class
// uses, and should do so from p->dims, since the argument has been moved from.
static kalvex::ArrayRef makeData(vxClassID cls, kalvex::ArrayDims dims) {
    auto p = kalvex::ArrayRef::make();
    p->cls = cls;
    p->dims = normalized(std::move(dims));
    return p;
}

vxArray vxArray::numeric(vxClassID cls, kalvex::ArrayDims dims, bool complex) {
    auto p = makeData(cls, std::move(dims));
    p->complex = complex;
    // A complex element takes two adjacent numbers, so a 2x3 complex double array needs 6 * 8 * 2
    // = 96 bytes, all set to zero.
    p->bytes.assign(kalvex::product(p->dims) * kalvex::classElementSize(cls) * (complex ? 2 : 1), 0);
    return vxArray(p);
}

vxArray vxArray::numericForOverwrite(vxClassID cls, kalvex::ArrayDims dims, bool complex) {
    auto p = makeData(cls, std::move(dims));
    p->complex = complex;
    p->bytes.resizeForOverwrite(kalvex::product(p->dims) * kalvex::classElementSize(cls) * (complex ? 2 : 1));
    return vxArray(p);
}

vxArray vxArray::scalar(double v) {
    vxArray a = numeric(vxDOUBLE_CLASS, {1, 1});
    // The record is new and has one owner, so it is written directly without mut. Copying bytes
    // avoids treating the byte buffer as doubles.
    std::memcpy(a.d->bytes.data(), &v, sizeof v);
    return a;
}

vxArray vxArray::complexScalar(double re, double im) {
    vxArray a = numeric(vxDOUBLE_CLASS, {1, 1}, true);
    double v[2] = {re, im};
    std::memcpy(a.d->bytes.data(), v, sizeof v);
    return a;
}

vxArray vxArray::fromDoubles(kalvex::ArrayDims dims, const std::vector<double>& values) {
    vxArray a = numeric(vxDOUBLE_CLASS, std::move(dims));
    if (values.size() != a.numel()) throw std::invalid_argument("fromDoubles: element count differs from the dimensions");
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(a.d->bytes.data(), values.data(), values.size() * sizeof(double));
    return a;
}

vxArray vxArray::logical(kalvex::ArrayDims dims) { return numeric(vxLOGICAL_CLASS, std::move(dims)); }

vxArray vxArray::logicalScalar(bool v) {
    vxArray a = logical({1, 1});
    a.d->bytes[0] = v ? 1 : 0;
    return a;
}

vxArray vxArray::chars(kalvex::ArrayDims dims) { return numeric(vxCHAR_CLASS, std::move(dims)); }

vxArray vxArray::charRow(std::u16string_view text) {
    // Empty text becomes 0x0 rather than 1x0. Otherwise the columns count UTF-16 units of two
    // bytes each, so a character outside the basic plane takes two columns.
    vxArray a = chars({text.empty() ? 0u : 1u, text.size()});
    if (!text.empty()) std::memcpy(a.d->bytes.data(), text.data(), text.size() * 2);
    return a;
}

vxArray vxArray::charRowUtf8(std::string_view utf8) { return charRow(kalvex::utf16Of(utf8)); }

vxArray vxArray::sparseMatrix(vxClassID cls, vxSize m, vxSize n, vxSize nzmax, bool complex) {
    auto p = makeData(cls, {m, n});
    p->sparse = true;
    p->complex = complex;
    // Room for one stored value is kept even when none is asked for, so the value and row index
    // lists have an entry.
    if (nzmax == 0) nzmax = 1;
    p->bytes.assign(nzmax * kalvex::classElementSize(cls) * (complex ? 2 : 1), 0);
    p->mutIr().assign(nzmax, 0);
    // One entry per column and one more: n = 3 gives four. The last is the number of stored
    // values, which comparison and printing read, and it starts at zero.
    p->mutJc().assign(n + 1, 0);
    return vxArray(p);
}

vxArray vxArray::cell(kalvex::ArrayDims dims) {
    auto p = makeData(vxCELL_CLASS, std::move(dims));
    p->mutElems().resize(kalvex::product(p->dims));
    return vxArray(p);
}

vxArray vxArray::structArray(kalvex::ArrayDims dims, std::vector<std::string> fields) {
    auto p = makeData(vxSTRUCT_CLASS, std::move(dims));
    p->mutFields() = std::move(fields);
    // The names were moved into the record, so their count is read from there. A 1x3 struct with
    // two fields gets six absent values; one without fields gets no entries, whatever its
    // dimensions.
    p->mutElems().resize(kalvex::product(p->dims) * p->fields().size());
    return vxArray(p);
}

vxArray vxArray::stringArray(kalvex::ArrayDims dims) {
    auto p = makeData(vxSTRING_CLASS, std::move(dims));
    // Assigned rather than resized, because a resized list would hold missing strings instead of
    // empty ones.
    p->mutStrings().assign(kalvex::product(p->dims), std::u16string());
    return vxArray(p);
}

vxArray vxArray::stringScalar(std::u16string_view text) {
    vxArray a = stringArray({1, 1});
    a.d->mutStrings()[0] = std::u16string(text);
    return a;
}

vxArray vxArray::functionHandle(std::string text, std::shared_ptr<const void> payload) {
    auto p = makeData(vxFUNCTION_CLASS, {1, 1});
    p->mutText() = std::move(text);
    // The payload takes no part in comparison: two handles with equal text are identical.
    p->mutPayload() = std::move(payload);
    return vxArray(p);
}

vxArray vxArray::objectArray(std::string className, kalvex::ArrayDims dims) {
    auto p = makeData(vxOBJECT_CLASS, std::move(dims));
    p->mutClassName() = std::move(className);
    // The instances start as null pointers; the caller puts the objects in.
    p->mutObjects().resize(kalvex::product(p->dims));
    return vxArray(p);
}

int vxArray::fieldIndex(std::string_view name) const {
    const auto& f = d->fields();
    for (std::size_t i = 0; i < f.size(); ++i)
        if (f[i] == name) return static_cast<int>(i);
    return -1;
}

int vxArray::addField(const std::string& name) {
    int existing = fieldIndex(name);
    // Returning before mut spares a shared array a private copy when the field already exists.
    if (existing >= 0) return existing;
    ArrayData& m = mut();
    std::size_t F = m.fields().size();
    std::size_t n = kalvex::product(m.dims);
    // Values are grouped by element, so a new field shifts those of later elements. With two
    // elements and two fields, a0 b0 a1 b1 becomes a0 b0 _ a1 b1 _, and b1 moves from entry 3 to
    // 4. The gaps are null values for the new field.
    std::vector<vxArray> grown(n * (F + 1));
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t f = 0; f < F; ++f) grown[k * (F + 1) + f] = std::move(m.mutElems()[k * F + f]);
    m.mutElems() = std::move(grown);
    m.mutFields().push_back(name);
    return static_cast<int>(F);
}

namespace kalvex {

namespace {

// While one comparison runs: the pairs of handle objects compared so far (or being compared
// further up). A pair met again counts as equal, so a graph that loops back ends the walk where
// it loops; a difference anywhere still makes the whole comparison fail.
struct HandleMatching {
    std::set<std::pair<const ObjectInstance*, const ObjectInstance*>> pairs;
    int depth = 0;
};

HandleMatching& handleMatching() {
    static HandleMatching m;
    return m;
}

// Declared ahead because the two functions call each other: arrays hold objects, and the
// properties of objects are arrays.
bool identicalData(const vxArray& a, const vxArray& b);

bool identicalObjects(const ArrayData& x, const ArrayData& y) {
    if (x.objects().size() != y.objects().size()) return false;
    HandleMatching& hm = handleMatching();
    for (std::size_t i = 0; i < x.objects().size(); ++i) {
        const auto& p = x.objects()[i];
        const auto& q = y.objects()[i];
        // An unset instance matches only another unset one.
        if (!p || !q) {
            if (p != q) return false;
            continue;
        }
        if (p->isHandle != q->isHandle || p->deleted != q->deleted || p->className != q->className ||
            p->properties.size() != q->properties.size())
            return false;
        // The pair is recorded before its properties are walked, which is what stops a loop: if
        // a.next is a and b.next is b, the second meeting of (a, b) fails to insert and is
        // skipped. Value objects are not recorded and are compared each time.
        if (p->isHandle && (p == q || !hm.pairs.emplace(p.get(), q.get()).second)) continue;
        for (std::size_t k = 0; k < p->properties.size(); ++k)
            if (p->properties[k].first != q->properties[k].first ||
                !identicalData(p->properties[k].second, q->properties[k].second))
                return false;
    }
    return true;
}

bool identicalData(const vxArray& a, const vxArray& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    const ArrayData& x = a.data();
    const ArrayData& y = b.data();
    // One shared record settles the answer at once, except for classes that can hold other values;
    // those are still walked.
    if (a.d == b.d && x.cls != vxOBJECT_CLASS && x.cls != vxOPAQUE_CLASS && x.cls != vxCELL_CLASS &&
        x.cls != vxSTRUCT_CLASS)
        return true;
    if (x.cls != y.cls || x.className() != y.className() || x.dims != y.dims || x.complex != y.complex ||
        x.sparse != y.sparse)
        return false;
    if (x.sparse) {
        vxSize nnz = x.jc().empty() ? 0 : x.jc().back();
        // Equal column lists must come first: they prove that y stores as many values as x, so the
        // reads below stay within both. Only the stored entries count, so matrices that reserve 5
        // and 10 places but hold the same 3 values are identical.
        if (x.jc() != y.jc()) return false;
        std::size_t es = classElementSize(x.cls) * (x.complex ? 2 : 1);
        return std::equal(x.ir().begin(), x.ir().begin() + nnz, y.ir().begin()) &&
               std::memcmp(x.bytes.data(), y.bytes.data(), nnz * es) == 0;
    }
    switch (x.cls) {
    case vxCELL_CLASS:
    case vxSTRUCT_CLASS:
        // Field order matters: the same fields and values in another order are not identical.
        // Cells have no field names, so for them this compares just the element counts.
        if (x.fields() != y.fields() || x.elems().size() != y.elems().size()) return false;
        for (std::size_t i = 0; i < x.elems().size(); ++i)
            if (!identicalData(x.elems()[i], y.elems()[i])) return false;
        return true;
    case vxSTRING_CLASS: return x.strings() == y.strings();
    case vxFUNCTION_CLASS: return x.text() == y.text();
    case vxOBJECT_CLASS:
    case vxOPAQUE_CLASS: return identicalObjects(x, y);
    // Bytes are compared, not numbers: 0.0 and -0.0 differ, while two NaNs with the same bits are
    // equal.
    default: return x.bytes == y.bytes;
    }
}

}  // namespace

bool identical(const vxArray& a, const vxArray& b) {
    HandleMatching& hm = handleMatching();
    struct Level {
        HandleMatching& hm;
        explicit Level(HandleMatching& m) : hm(m) { ++hm.depth; }
        ~Level() {
            // Runs on a normal return and on an exception alike. The table holds bare pointers, so
            // a pair left behind could match new objects at the same addresses in a later
            // comparison and hide a difference.
            if (--hm.depth == 0) hm.pairs.clear();
        }
    } level(hm);
    return identicalData(a, b);
}

static std::string dimsText(const std::vector<vxSize>& dims) {
    std::string s;
    for (std::size_t i = 0; i < dims.size(); ++i) s += (i ? "x" : "") + std::to_string(dims[i]);
    return s;
}

// Here k counts single real numbers, not elements: in a complex array, element i has its real part
// at 2 * i and its imaginary part at 2 * i + 1.
static std::string numberText(const ArrayData& x, std::size_t k) {
    char buf[64];
    const std::uint8_t* p = x.bytes.data() + k * classElementSize(x.cls);
    switch (x.cls) {
    // 17 significant digits tell any two different finite doubles apart, as 9 do for singles; 0.1
    // prints as 0.10000000000000001.
    case vxDOUBLE_CLASS: { double v; std::memcpy(&v, p, 8); std::snprintf(buf, sizeof buf, "%.17g", v); break; }
    case vxSINGLE_CLASS: { float v; std::memcpy(&v, p, 4); std::snprintf(buf, sizeof buf, "%.9g", v); break; }
    case vxINT8_CLASS: std::snprintf(buf, sizeof buf, "%d", *reinterpret_cast<const std::int8_t*>(p)); break;
    case vxUINT8_CLASS: case vxLOGICAL_CLASS: std::snprintf(buf, sizeof buf, "%u", *p); break;
    case vxINT16_CLASS: { std::int16_t v; std::memcpy(&v, p, 2); std::snprintf(buf, sizeof buf, "%d", v); break; }
    case vxUINT16_CLASS: case vxCHAR_CLASS: { std::uint16_t v; std::memcpy(&v, p, 2); std::snprintf(buf, sizeof buf, "%u", v); break; }
    case vxINT32_CLASS: { std::int32_t v; std::memcpy(&v, p, 4); std::snprintf(buf, sizeof buf, "%d", v); break; }
    case vxUINT32_CLASS: { std::uint32_t v; std::memcpy(&v, p, 4); std::snprintf(buf, sizeof buf, "%u", v); break; }
    case vxINT64_CLASS: { long long v; std::memcpy(&v, p, 8); std::snprintf(buf, sizeof buf, "%lld", v); break; }
    case vxUINT64_CLASS: { unsigned long long v; std::memcpy(&v, p, 8); std::snprintf(buf, sizeof buf, "%llu", v); break; }
    default: buf[0] = 0;
    }
    return buf;
}

std::string describe(const vxArray& a, std::size_t maxElements) {
    if (a.isNull()) return "<absent>";
    const ArrayData& x = a.data();
    std::ostringstream os;
    os << "<" << dimsText(x.dims) << " " << a.className() << (x.complex ? " complex" : "")
       << (x.sparse ? " sparse" : "") << ">";
    std::size_t n = a.numel();
    // Must return before the element loops: n counts all positions, but only the stored values
    // have bytes, so reading n of them could run past the end.
    if (x.sparse) {
        vxSize nnz = x.jc().empty() ? 0 : x.jc().back();
        os << " nnz=" << nnz;
        return os.str();
    }
    switch (x.cls) {
    case vxCELL_CLASS:
        os << " {";
        // The limit applies anew at each nesting level, not to the whole text.
        for (std::size_t i = 0; i < std::min(n, maxElements); ++i) os << (i ? ", " : "") << describe(x.elems()[i], maxElements);
        os << (n > maxElements ? ", ...}" : "}");
        break;
    case vxSTRUCT_CLASS:
        os << " fields(";
        for (std::size_t f = 0; f < x.fields().size(); ++f) os << (f ? "," : "") << x.fields()[f];
        os << ")";
        // For a single element, entry f is simply the value of field f. Struct arrays of other
        // sizes show their field names alone.
        if (n == 1)
            for (std::size_t f = 0; f < x.fields().size(); ++f) os << " " << x.fields()[f] << "=" << describe(x.elems()[f], maxElements);
        break;
    case vxSTRING_CLASS:
        for (std::size_t i = 0; i < std::min(n, maxElements); ++i)
            os << " " << (x.strings()[i] ? "\"" + kalvex::utf8Of(*x.strings()[i]) + "\"" : std::string("<missing>"));
        break;
    case vxFUNCTION_CLASS: os << " " << x.text(); break;
    case vxCHAR_CLASS: {
        std::u16string u(reinterpret_cast<const char16_t*>(x.bytes.data()), n);
        // Text has its own limit of 200 units, whatever maxElements is, and is cut without a mark.
        os << " '" << kalvex::utf8Of(u.substr(0, std::min<std::size_t>(n, 200))) << "'";
        break;
    }
    case vxOBJECT_CLASS:
    case vxOPAQUE_CLASS: break;
    default:
        for (std::size_t i = 0; i < std::min(n, maxElements); ++i) {
            os << " " << numberText(x, x.complex ? 2 * i : i);
            if (x.complex) os << (x.cls == vxDOUBLE_CLASS || x.cls == vxSINGLE_CLASS ? "" : "") << "+" << numberText(x, 2 * i + 1) << "i";
        }
        if (n > maxElements) os << " ...";
    }
    return os.str();
}

}  // namespace kalvex
