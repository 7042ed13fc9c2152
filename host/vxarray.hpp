// The host's array interface: every value the library reads or makes is a host array reached
// through an opaque handle. The library never sees the array's representation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct vxArray;

using vxClassID = std::uint32_t;
using vxSize = std::uint64_t;   // dimensions and element counts
using vxIndex = std::uint64_t;  // sparse row indexes and column starts

enum : vxClassID {
    vxUNKNOWN_CLASS = 0,
    vxCELL_CLASS = 1,
    vxSTRUCT_CLASS = 2,
    vxLOGICAL_CLASS = 3,
    vxCHAR_CLASS = 4,
    vxVOID_CLASS = 5,
    vxDOUBLE_CLASS = 6,
    vxSINGLE_CLASS = 7,
    vxINT8_CLASS = 8,
    vxUINT8_CLASS = 9,
    vxINT16_CLASS = 10,
    vxUINT16_CLASS = 11,
    vxINT32_CLASS = 12,
    vxUINT32_CLASS = 13,
    vxINT64_CLASS = 14,
    vxUINT64_CLASS = 15,
    vxFUNCTION_CLASS = 16,
    vxOPAQUE_CLASS = 17,   // legacy UDD object arrays
    vxOBJECT_CLASS = 18,   // class-system object arrays
    vxSTRING_CLASS = 19,
};

enum vxComplexity { vxREAL = 0, vxCOMPLEX = 1 };

// ---- class and flags -------------------------------------------------------------------------
vxClassID vxGetClassID(const vxArray* a);
const char* vxGetClassName(const vxArray* a);  // never null; "" for a null array
bool vxIsNumeric(const vxArray* a);
bool vxIsSparse(const vxArray* a);
bool vxIsComplex(const vxArray* a);
bool vxIsEmpty(const vxArray* a);   // some dimension is 0
bool vxIsScalar(const vxArray* a);  // two dimensions, 1x1
bool vxIsLogical(const vxArray* a);
bool vxIsChar(const vxArray* a);
bool vxIsCell(const vxArray* a);
bool vxIsStruct(const vxArray* a);
bool vxIsFunctionHandle(const vxArray* a);

// ---- shape ----------------------------------------------------------------------------------
vxSize vxGetNumberOfDimensions(const vxArray* a);  // at least 2
const vxSize* vxGetDimensions(const vxArray* a);
vxSize vxGetNumberOfElements(const vxArray* a);    // product of the dimensions
vxSize vxGetM(const vxArray* a);                   // first dimension
vxSize vxGetN(const vxArray* a);                   // product of the dimensions after the first

// ---- element data ---------------------------------------------------------------------------
// Numeric data is column-major; a complex element is (real, imaginary) side by side, so the
// element size of a complex array is twice that of its class.
const void* vxGetData(const vxArray* a);
void* vxGetData(vxArray* a);
std::size_t vxGetElementSize(const vxArray* a);
const std::uint8_t* vxGetLogicals(const vxArray* a);  // one byte per element, 1 = true
std::uint8_t* vxGetLogicals(vxArray* a);
const char16_t* vxGetChars(const vxArray* a);         // UTF-16 units
const vxIndex* vxGetIr(const vxArray* a);             // sparse: row of each stored element
const vxIndex* vxGetJc(const vxArray* a);             // sparse: first stored element of each column, plus the count
vxIndex* vxGetIr(vxArray* a);
vxIndex* vxGetJc(vxArray* a);
vxSize vxGetNzmax(const vxArray* a);                  // sparse: room for stored elements

// ---- text -----------------------------------------------------------------------------------
std::u16string get_ustring(const vxArray* a);  // char array units in column-major order
std::string get_string(const vxArray* a);      // the same as UTF-8
char* vxArrayToString(const vxArray* a);       // owned UTF-8 copy of a char array; free with vxFree
void vxFree(void* p);
std::string ustring_to_utf8(std::u16string_view s);
std::u16string utf8_to_ustring(std::string_view s);

// ---- cells, structs, objects ----------------------------------------------------------------
const vxArray* vxGetCell(const vxArray* a, vxSize k);  // null: absent element
int get_number_of_struct_fields(const vxArray* a);
std::vector<std::string> get_struct_field_names(const vxArray* a);
const vxArray* vxGetFieldByNumber(const vxArray* a, vxSize k, int f);  // null: absent value
const vxArray* vxGetField(const vxArray* a, vxSize k, const char* name);
int vxGetFieldNumber(const vxArray* a, const char* name);              // -1 when absent
vxArray* vxGetPropertyShared(const vxArray* a, vxSize k, const char* name);  // caller releases

// ---- scalars --------------------------------------------------------------------------------
double vxGetScalar(const vxArray* a);             // first element converted to double
std::int64_t vxGetScalarInt(const vxArray* a);
bool vxIsLogicalScalarTrue(const vxArray* a);

// ---- making arrays (a made array is owned by its maker until handed on) --------------------
vxArray* vxCreateString(const char* utf8);
vxArray* vxCreateString_UTF16(std::u16string_view text);
vxArray* create(std::u16string_view text);  // char row vector from UTF-16 text
vxArray* vxCreateDoubleScalar(double v);
vxArray* vxCreateLogicalScalar(bool v);
vxArray* vxCreateNumericArray(vxSize ndim, const vxSize* dims, vxClassID cls, vxComplexity c);
vxArray* vxCreateNumericMatrix(vxSize m, vxSize n, vxClassID cls, vxComplexity c);
vxArray* vxCreateLogicalArray(vxSize ndim, const vxSize* dims);
vxArray* vxCreateCharArray(vxSize ndim, const vxSize* dims);
vxArray* vxCreateSparse(vxSize m, vxSize n, vxSize nzmax, vxComplexity c);
vxArray* vxCreateSparseLogicalMatrix(vxSize m, vxSize n, vxSize nzmax);
vxArray* vxCreateCellMatrix(vxSize m, vxSize n);
vxArray* vxCreateCellArray(vxSize ndim, const vxSize* dims);
void vxSetCell(vxArray* a, vxSize k, vxArray* value);  // takes ownership of value
vxArray* vxCreateStructMatrix(vxSize m, vxSize n, int nfields, const char** fieldnames);
vxArray* vxCreateStructArray(vxSize ndim, const vxSize* dims, int nfields, const char** fieldnames);
void vxSetField(vxArray* a, vxSize k, const char* name, vxArray* value);  // takes ownership
vxArray* vxDuplicateArray(const vxArray* a);
void destroyArray(vxArray* a);

struct vxArrayDeleter {
    void operator()(vxArray* a) const { destroyArray(a); }
};
using vxArrayPtr = std::unique_ptr<vxArray, vxArrayDeleter>;

// ---- tests on numbers and names -------------------------------------------------------------
bool vxIsNaN(double v);
bool vxIsInf(double v);
bool vxIsValidKvdName(const char* name);  // a valid variable name of the host language

// ---- string arrays --------------------------------------------------------------------------
bool isString(const vxArray* a);
bool isNonMissingScalarText(const vxArray* a);  // char row vector or non-missing string scalar
bool hasMissingString(const vxArray* a);        // a string array with some missing element
// An owned char array (string scalar) or cell array of char rows (any other string array).
vxArray* convertStringsToChars(const vxArray* a);
std::string getString(const vxArray* a);         // UTF-8 text of a char array or string scalar

// ---- other object systems --------------------------------------------------------------------
bool ojIsJavaArray(const vxArray* a);  // true for an array of the host's Java objects
