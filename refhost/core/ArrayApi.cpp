// The C-style host array interface over the reference host's array model.
#include "host/vxarray.hpp"
#include "host/messages.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Names.hpp"
#include "refhost/core/Utf.hpp"
#include "refhost/core/HostQueries.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

using kalvex::ArrayData;

// Free functions that read, build and change arrays through vxArray pointers. Readers test both
// the pointer and the array behind it, so a null array gives a neutral answer such as zero, false,
// empty text or a null pointer. Pointers to data, cells and fields are borrowed from the array,
// while the creating and converting functions return a new object that the caller releases with
// destroyArray. vxSetCell and vxSetField take over the value they are given.
static const vxArray kNull;

vxClassID vxGetClassID(const vxArray* a) { return a && *a ? a->classID() : vxUNKNOWN_CLASS; }

const char* vxGetClassName(const vxArray* a) {
    if (!a || !*a) return "";
    // Object and opaque arrays carry their class name in their own record; for other classes the
    // id alone decides it. The returned text is not a copy for the caller to free.
    if (a->classID() == vxOBJECT_CLASS || a->classID() == vxOPAQUE_CLASS) return a->data().className().c_str();
    return kalvex::classNameOf(a->classID());
}

bool vxIsNumeric(const vxArray* a) { return a && *a && a->isNumeric(); }
bool vxIsSparse(const vxArray* a) { return a && *a && a->isSparse(); }
bool vxIsComplex(const vxArray* a) { return a && *a && a->isComplex(); }
bool vxIsEmpty(const vxArray* a) { return a && *a && a->isEmpty(); }
bool vxIsScalar(const vxArray* a) { return a && *a && a->isScalar(); }
bool vxIsLogical(const vxArray* a) { return vxGetClassID(a) == vxLOGICAL_CLASS; }
bool vxIsChar(const vxArray* a) { return vxGetClassID(a) == vxCHAR_CLASS; }
bool vxIsCell(const vxArray* a) { return vxGetClassID(a) == vxCELL_CLASS; }
bool vxIsStruct(const vxArray* a) { return vxGetClassID(a) == vxSTRUCT_CLASS; }
bool vxIsFunctionHandle(const vxArray* a) { return vxGetClassID(a) == vxFUNCTION_CLASS; }

// A null array has two dimensions, matching the two zeros vxGetDimensions returns, so a loop over
// the dimensions sees 0 by 0 without a check of its own.
vxSize vxGetNumberOfDimensions(const vxArray* a) { return a && *a ? a->dims().size() : 2; }
const vxSize* vxGetDimensions(const vxArray* a) {
    // Static, because the caller keeps the pointer after the return.
    static const vxSize zeros[2] = {0, 0};
    return a && *a ? a->dims().data() : zeros;
}
vxSize vxGetNumberOfElements(const vxArray* a) { return a && *a ? a->numel() : 0; }
vxSize vxGetM(const vxArray* a) { return a && *a ? a->rows() : 0; }
vxSize vxGetN(const vxArray* a) { return a && *a ? a->cols() : 0; }

const void* vxGetData(const vxArray* a) { return a && *a ? a->data().bytes.data() : nullptr; }
// The constness of the pointer picks the overload: this one goes through mut(), so pass a const
// pointer when only reading.
void* vxGetData(vxArray* a) { return a && *a ? a->mut().bytes.data() : nullptr; }
std::size_t vxGetElementSize(const vxArray* a) { return a && *a ? a->elementSize() : 0; }
// The class is not checked here or in vxGetChars: the bytes are merely cast, so test it first with
// vxIsLogical or vxIsChar.
const std::uint8_t* vxGetLogicals(const vxArray* a) { return static_cast<const std::uint8_t*>(vxGetData(a)); }
std::uint8_t* vxGetLogicals(vxArray* a) { return static_cast<std::uint8_t*>(vxGetData(a)); }
const char16_t* vxGetChars(const vxArray* a) { return static_cast<const char16_t*>(vxGetData(a)); }
const vxIndex* vxGetIr(const vxArray* a) { return a && *a ? a->data().ir().data() : nullptr; }
const vxIndex* vxGetJc(const vxArray* a) { return a && *a ? a->data().jc().data() : nullptr; }
vxIndex* vxGetIr(vxArray* a) { return a && *a ? a->mut().mutIr().data() : nullptr; }
vxIndex* vxGetJc(vxArray* a) { return a && *a ? a->mut().mutJc().data() : nullptr; }
// Counts the row-index entries that there is room for, which can exceed the number in use.
vxSize vxGetNzmax(const vxArray* a) { return a && *a && a->isSparse() ? a->data().ir().size() : 0; }

std::u16string get_ustring(const vxArray* a) {
    if (!a || !*a || a->classID() != vxCHAR_CLASS) return {};
    // The length comes from the element count, so zero units inside the text are kept.
    return std::u16string(a->elements<char16_t>(), a->numel());
}

std::string get_string(const vxArray* a) { return ustring_to_utf8(get_ustring(a)); }

char* vxArrayToString(const vxArray* a) {
    // Null means "not a char array"; an empty char array gives an allocated empty string instead.
    if (!a || !*a || a->classID() != vxCHAR_CLASS) return nullptr;
    std::string s = get_string(a);
    // Allocated with malloc because vxFree releases it with free. The size counts UTF-8 bytes, not
    // characters: "é" is one element but needs two bytes plus the terminator.
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

void vxFree(void* p) { std::free(p); }

std::string ustring_to_utf8(std::u16string_view s) { return kalvex::utf8Of(s); }
std::u16string utf8_to_ustring(std::string_view s) { return kalvex::utf16Of(s); }

const vxArray* vxGetCell(const vxArray* a, vxSize k) {
    // The index k counts from zero. An index out of range and a cell holding a null array both
    // give null, so callers cannot tell them apart by the result.
    if (!a || !*a || a->classID() != vxCELL_CLASS || k >= a->data().elems().size()) return nullptr;
    const vxArray& e = a->cellAt(k);
    return e ? &e : nullptr;
}

int get_number_of_struct_fields(const vxArray* a) { return vxIsStruct(a) ? a->fieldCount() : 0; }
std::vector<std::string> get_struct_field_names(const vxArray* a) { return vxIsStruct(a) ? a->data().fields() : std::vector<std::string>{}; }

const vxArray* vxGetFieldByNumber(const vxArray* a, vxSize k, int f) {
    // The test for a negative f also serves vxGetField, which passes on the -1 that
    // vxGetFieldNumber gives for a name it cannot resolve.
    if (!vxIsStruct(a) || f < 0 || f >= a->fieldCount() || k >= a->numel()) return nullptr;
    const vxArray& e = a->fieldAt(k, f);
    return e ? &e : nullptr;
}

const vxArray* vxGetField(const vxArray* a, vxSize k, const char* name) {
    return vxGetFieldByNumber(a, k, vxGetFieldNumber(a, name));
}

int vxGetFieldNumber(const vxArray* a, const char* name) { return vxIsStruct(a) && name ? a->fieldIndex(name) : -1; }

vxArray* vxGetPropertyShared(const vxArray* a, vxSize k, const char* name) {
    if (!a || !*a || !name || k >= a->data().objects().size()) return nullptr;
    const auto& obj = a->data().objects()[k];
    if (!obj) return nullptr;
    // Properties are searched in stored order. The match comes back as a new array object, which
    // the caller must destroy, unlike the borrowed pointer from vxGetField.
    for (const auto& [pn, pv] : obj->properties)
        if (pn == name) return new vxArray(pv);
    return nullptr;
}

double vxGetScalar(const vxArray* a) {
    if (!a || !*a || a->numel() == 0) return 0.0;
    const ArrayData& x = a->data();
    if (x.sparse) {
        // Sparse storage holds only some elements, so its first value is the array's first element
        // only if column 0 has an entry and that entry is in row 0. If the first entry is in row
        // 2, ir()[0] is 2 and the answer is 0.0.
        if (x.jc().empty() || x.jc()[1] == 0 || x.ir()[0] != 0) return 0.0;
    }
    const std::uint8_t* p = x.bytes.data();
    switch (x.cls) {
    // memcpy reads the value from raw bytes without relying on their alignment or type.
    case vxDOUBLE_CLASS: { double v; std::memcpy(&v, p, 8); return v; }
    case vxSINGLE_CLASS: { float v; std::memcpy(&v, p, 4); return v; }
    case vxINT8_CLASS: return *reinterpret_cast<const std::int8_t*>(p);
    case vxUINT8_CLASS: case vxLOGICAL_CLASS: return *p;
    case vxINT16_CLASS: { std::int16_t v; std::memcpy(&v, p, 2); return v; }
    // A char gives its UTF-16 unit as a number: 'A' gives 65.
    case vxUINT16_CLASS: case vxCHAR_CLASS: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
    case vxINT32_CLASS: { std::int32_t v; std::memcpy(&v, p, 4); return v; }
    case vxUINT32_CLASS: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
    // A double holds integers exactly only up to 2^53, so larger values may be rounded;
    // vxGetScalarInt avoids this path for full 64-bit arrays.
    case vxINT64_CLASS: { std::int64_t v; std::memcpy(&v, p, 8); return static_cast<double>(v); }
    case vxUINT64_CLASS: { std::uint64_t v; std::memcpy(&v, p, 8); return static_cast<double>(v); }
    default: return 0.0;
    }
}

std::int64_t vxGetScalarInt(const vxArray* a) {
    // 64-bit integers are read directly to keep every digit: 9007199254740993 would come back from
    // vxGetScalar as 9007199254740992.
    if (a && *a && !a->isSparse() && a->numel() > 0) {
        if (a->classID() == vxINT64_CLASS) return a->elements<std::int64_t>()[0];
        if (a->classID() == vxUINT64_CLASS) return static_cast<std::int64_t>(a->elements<std::uint64_t>()[0]);
    }
    double v = vxGetScalar(a);
    // Converting NaN or an out-of-range double to an integer is undefined, so these cases are
    // settled before the cast.
    if (std::isnan(v)) return 0;
    // The constant is 2^63, one more than INT64_MAX, which no double holds exactly; hence >= and
    // not >.
    if (v >= 9.2233720368547758e18) return INT64_MAX;
    if (v <= -9.2233720368547758e18) return INT64_MIN;
    // The cast drops the fraction toward zero: 2.7 gives 2 and -2.7 gives -2.
    return static_cast<std::int64_t>(v);
}

bool vxIsLogicalScalarTrue(const vxArray* a) {
    // vxIsLogical comes first because it also rules out null. A sparse scalar answers false
    // whatever it holds.
    return vxIsLogical(a) && a->isScalar() && !a->isSparse() && a->elements<std::uint8_t>()[0] != 0;
}

vxArray* vxCreateString(const char* utf8) { return new vxArray(vxArray::charRowUtf8(utf8 ? utf8 : "")); }
vxArray* vxCreateString_UTF16(std::u16string_view text) { return new vxArray(vxArray::charRow(text)); }
vxArray* create(std::u16string_view text) { return vxCreateString_UTF16(text); }
vxArray* vxCreateDoubleScalar(double v) { return new vxArray(vxArray::scalar(v)); }
vxArray* vxCreateLogicalScalar(bool v) { return new vxArray(vxArray::logicalScalar(v)); }

// dims must point to at least ndim sizes; nothing here checks it.
static std::vector<vxSize> dimsOf(vxSize ndim, const vxSize* dims) { return std::vector<vxSize>(dims, dims + ndim); }

vxArray* vxCreateNumericArray(vxSize ndim, const vxSize* dims, vxClassID cls, vxComplexity c) {
    // A class that is not numeric gives null, which vxCreateNumericMatrix passes on.
    if (!kalvex::isNumericClass(cls)) return nullptr;
    return new vxArray(vxArray::numeric(cls, dimsOf(ndim, dims), c == vxCOMPLEX));
}
vxArray* vxCreateNumericMatrix(vxSize m, vxSize n, vxClassID cls, vxComplexity c) {
    vxSize d[2] = {m, n};
    return vxCreateNumericArray(2, d, cls, c);
}
vxArray* vxCreateLogicalArray(vxSize ndim, const vxSize* dims) { return new vxArray(vxArray::logical(dimsOf(ndim, dims))); }
vxArray* vxCreateCharArray(vxSize ndim, const vxSize* dims) { return new vxArray(vxArray::chars(dimsOf(ndim, dims))); }
vxArray* vxCreateSparse(vxSize m, vxSize n, vxSize nzmax, vxComplexity c) {
    return new vxArray(vxArray::sparseMatrix(vxDOUBLE_CLASS, m, n, nzmax, c == vxCOMPLEX));
}
vxArray* vxCreateSparseLogicalMatrix(vxSize m, vxSize n, vxSize nzmax) {
    return new vxArray(vxArray::sparseMatrix(vxLOGICAL_CLASS, m, n, nzmax));
}
vxArray* vxCreateCellMatrix(vxSize m, vxSize n) { return new vxArray(vxArray::cell({m, n})); }
vxArray* vxCreateCellArray(vxSize ndim, const vxSize* dims) { return new vxArray(vxArray::cell(dimsOf(ndim, dims))); }

void vxSetCell(vxArray* a, vxSize k, vxArray* value) {
    // The content is moved out of value, and a null value stores an empty vxArray.
    if (a && vxIsCell(a) && k < a->numel()) a->setCell(k, value ? std::move(*value) : vxArray());
    // Runs even when nothing was stored, so the caller must not use or destroy value after the
    // call.
    delete value;
}

// A field name the language could not write is refused, as in the interpreter.
static void checkFieldName(const char* name) { kalvex::requireValidFieldName(name ? name : ""); }
static std::vector<std::string> namesOf(int nfields, const char** fieldnames) {
    std::vector<std::string> f;
    for (int i = 0; i < nfields; ++i) {
        // Must precede the next line: a null name is checked as "", whereas building a std::string
        // from null is undefined.
        checkFieldName(fieldnames[i]);
        f.emplace_back(fieldnames[i]);
    }
    return f;
}
vxArray* vxCreateStructMatrix(vxSize m, vxSize n, int nfields, const char** fieldnames) {
    return new vxArray(vxArray::structArray({m, n}, namesOf(nfields, fieldnames)));
}
vxArray* vxCreateStructArray(vxSize ndim, const vxSize* dims, int nfields, const char** fieldnames) {
    return new vxArray(vxArray::structArray(dimsOf(ndim, dims), namesOf(nfields, fieldnames)));
}

void vxSetField(vxArray* a, vxSize k, const char* name, vxArray* value) {
    // Takes ownership at once, so value is freed on every path, including when checkFieldName
    // throws.
    std::unique_ptr<vxArray> owned(value);
    if (a && vxIsStruct(a) && name && k < a->numel()) {
        // Only a name that would create a field is checked; writing to an existing field skips
        // this.
        if (a->fieldIndex(name) < 0) checkFieldName(name);
        int f = a->addField(name);
        a->setFieldAt(k, f, owned ? std::move(*owned) : vxArray());
    }
}

vxArray* vxDuplicateArray(const vxArray* a) { return a ? new vxArray(*a) : nullptr; }
void destroyArray(vxArray* a) { delete a; }

bool vxIsNaN(double v) { return std::isnan(v); }
bool vxIsInf(double v) { return std::isinf(v); }

bool vxIsValidKvdName(const char* name) { return name && kalvex::isValidName(name); }

bool isString(const vxArray* a) { return vxGetClassID(a) == vxSTRING_CLASS; }

bool isNonMissingScalarText(const vxArray* a) {
    if (!a || !*a) return false;
    // Char text counts when it is a single row or 0 by 0: 1 by 5 and 1 by 0 pass, 2 by 5 and 0 by
    // 5 do not.
    if (a->classID() == vxCHAR_CLASS)
        return a->dims().size() == 2 && (a->rows() == 1 || (a->rows() == 0 && a->dims()[1] == 0));
    // isScalar comes first because an empty string array has no element 0. A missing string is an
    // optional without a value.
    if (a->classID() == vxSTRING_CLASS) return a->isScalar() && a->data().strings()[0].has_value();
    return false;
}

bool hasMissingString(const vxArray* a) {
    if (!isString(a)) return false;
    for (const auto& s : a->data().strings())
        if (!s) return true;
    return false;
}

vxArray* convertStringsToChars(const vxArray* a) {
    // Other classes are copied, so a result that is not null belongs to the caller in every case.
    if (!isString(a)) return a ? new vxArray(*a) : nullptr;
    const ArrayData& x = a->data();
    if (a->isScalar()) return new vxArray(vxArray::charRow(x.strings()[0].value_or(u"")));
    // A string array becomes a cell array of the same shape with one char row per string: 2 by 1
    // strings give a 2 by 1 cell. Missing strings become empty text, so the difference is lost.
    vxArray c = vxArray::cell(x.dims);
    for (std::size_t k = 0; k < x.strings().size(); ++k) c.setCell(k, vxArray::charRow(x.strings()[k].value_or(u"")));
    return new vxArray(std::move(c));
}

std::string getString(const vxArray* a) {
    // Only the first string is returned; an empty array or a missing first string gives "".
    // Classes other than string and char also end as "", through get_ustring.
    if (isString(a)) return a->numel() > 0 && a->data().strings()[0] ? ustring_to_utf8(*a->data().strings()[0]) : "";
    return get_string(a);
}

namespace {
// One setting for the whole process, with no locking around it.
kalvex::JavaArrayQuery javaArrayQuery = nullptr;
}

void kalvex::setJavaArrayQuery(JavaArrayQuery query) { javaArrayQuery = query; }

// The array is handed on unchecked, so an installed query must cope with null.
bool ojIsJavaArray(const vxArray* a) { return javaArrayQuery && javaArrayQuery(a); }
