/*
 * Turns a value into the tagged bytes of one record's payload, and refuses values a -v4 file
 * cannot hold. encodeValue calls itself for nested values and appends to the caller's Encoder,
 * while EncodeState carries the object numbering from one variable to the next. The caller sets
 * the variable name in the state before each value, since failures quote it. Large element blocks
 * are only pointed to, so the arrays must stay alive and unchanged until the encoder's segments
 * have been written.
 */
#include "refhost/kvd/KvdEncoding.hpp"

#include "host/messages.hpp"
#include "refhost/classes/Classes.hpp"
#include "refhost/core/Names.hpp"
#include "refhost/core/Runtime.hpp"

#include <utility>

namespace kalvex::kvd::internal {

namespace {

// Joins the sizes with "x" for messages: {2, 3, 4} gives "2x3x4".
std::string dimsText(const std::vector<vxSize>& dims) {
    std::string s;
    for (std::size_t i = 0; i < dims.size(); ++i) s += (i ? "x" : "") + std::to_string(dims[i]);
    return s;
}

}  // namespace

void EncodeState::fail(const std::string& id, const std::string& reason) const {
    throw HostUserError("KALVEX:save:" + id,
                        "Unable to save variable " + quoted(varName) + " to " + quoted(path) + ": " + reason + ".");
}

void encodeValue(Encoder& e, const vxArray& a, EncodeState& st, int depth) {
    // An unset element takes a single tag byte and is accepted at any depth, as this test precedes
    // the depth check.
    if (a.isNull()) {
        e.u8(kNodeAbsent);
        return;
    }
    // The top value has depth 0, so depth 1000 still passes and 1001 fails. This bounds the
    // recursion.
    if (depth > kMaxDepth)
        st.fail("tooDeeplyNested", "the value is nested more than " + std::to_string(kMaxDepth) + " levels deep");
    const ArrayData& x = a.data();
    const vxSize n = a.numel();
    switch (x.cls) {
    case vxCELL_CLASS:
        // Only the dimensions are written, not a child count, so a mismatch would make the
        // following bytes be read as the wrong nodes.
        if (x.elems().size() != n) st.fail("inconsistentValue", "a cell array's element count differs from its size");
        e.u8(kNodeCell);
        e.dims(x.dims);
        for (const vxArray& v : x.elems()) encodeValue(e, v, st, depth + 1);
        return;
    case vxSTRUCT_CLASS:
        // Each element has one value per field: a 1x2 struct with 3 fields needs 6 values. The
        // names are written once, ahead of all values, and so survive in an empty struct array.
        if (x.elems().size() != n * x.fields().size())
            st.fail("inconsistentValue", "a struct array's value count differs from its size");
        e.u8(kNodeStruct);
        e.dims(x.dims);
        e.u32(static_cast<std::uint32_t>(x.fields().size()));
        for (const std::string& f : x.fields()) {
            if (!isValidName(f)) st.fail("invalidName", "the struct field name " + shownName(f) + " is not a valid name");
            e.str(f);
        }
        for (const vxArray& v : x.elems()) encodeValue(e, v, st, depth + 1);
        return;
    case vxSTRING_CLASS:
        if (x.strings().size() != n) st.fail("inconsistentValue", "a string array's element count differs from its size");
        e.u8(kNodeString);
        e.dims(x.dims);
        for (const auto& s : x.strings()) {
            // The leading byte keeps a missing string (0, nothing more) apart from an empty one
            // (1, then length 0).
            e.u8(s ? 1 : 0);
            if (!s) continue;
            e.u64(s->size());
            e.elements(s->data(), s->size(), 2);
        }
        return;
    case vxFUNCTION_CLASS: {
        // An anonymous function keeps the values it captured; other handles are their text.
        const Runtime& rt = Runtime::instance();
        const auto captured = rt.capturedValues ? rt.capturedValues(a) : std::vector<std::pair<std::string, vxArray>>{};
        // Also taken when no hook is installed or nothing was captured; the handle is then its
        // text alone.
        if (captured.empty()) {
            e.u8(kNodeFunction);
            e.str(x.text());
            return;
        }
        e.u8(kNodeAnonymousFunction);
        e.str(x.text());
        e.u32(static_cast<std::uint32_t>(captured.size()));
        for (const auto& [name, value] : captured) {
            if (!isValidName(name)) st.fail("invalidName", "the captured name " + shownName(name) + " is not a valid name");
            e.str(name);
            encodeValue(e, value, st, depth + 1);
        }
        return;
    }
    case vxOBJECT_CLASS:
    case vxOPAQUE_CLASS:
        if (x.objects().size() != n) st.fail("inconsistentValue", "an object array's element count differs from its size");
        e.u8(kNodeObjects);
        e.u8(static_cast<std::uint8_t>(x.cls));
        e.str(x.className());
        e.dims(x.dims);
        for (const auto& obj : x.objects()) {
            if (!obj) {
                e.u8(kObjNull);
                continue;
            }
            // Identity is the instance's address, so a second occurrence, even in a later
            // variable, becomes a reference to the first number.
            auto found = st.ids.find(obj.get());
            if (found != st.ids.end()) {
                e.u8(kObjReference);
                e.u64(found->second);
                continue;
            }
            std::uint64_t id = st.ids.size() + 1;
            // Registered before the properties are encoded, so a cycle ends: an object holding
            // itself is written as definition 1 containing reference 1.
            st.ids.emplace(obj.get(), id);
            // Set by definitions only; a variable that merely refers to earlier objects leaves it
            // false.
            st.definesObjects = true;
            e.u8(kObjDefine);
            e.u64(id);
            e.u8(obj->isHandle ? (obj->deleted ? kDeletedHandle : kHandle) : kValueObject);
            e.str(obj->className);
            e.u32(static_cast<std::uint32_t>(obj->properties.size()));
            for (const auto& [name, value] : obj->properties) {
                if (!isValidPropertyName(name))
                    st.fail("invalidName", "the property name " + shownName(name) + " is not a valid name");
                e.str(name);
                // Properties count as nesting, so a chain of 1002 handles linked this way exceeds
                // the limit.
                encodeValue(e, value, st, depth + 1);
            }
        }
        return;
    default: break;
    }
    if (!isFullStorableClass(x.cls))
        st.fail("unsupportedClass", "values of class " + quoted(a.className()) + " cannot be saved");
    const std::size_t es = classElementSize(x.cls);
    const std::uint64_t parts = x.complex ? 2 : 1;
    if (x.sparse) {
        const vxSize cols = x.dims.size() > 1 ? x.dims[1] : 0;
        // The last column offset is the number of stored elements: offsets {0, 1, 4} describe 2
        // columns holding 4.
        const vxSize nnz = x.jc().empty() ? 0 : x.jc().back();
        // The row indices and data may be longer than needed, and only the used front part is
        // written. The offsets must number exactly columns + 1, which also rules out an empty
        // list.
        if (x.dims.size() != 2 || x.jc().size() != cols + 1 || x.ir().size() < nnz || x.bytes.size() < nnz * es * parts)
            st.fail("inconsistentValue", "a sparse array's layout is inconsistent");
        e.u8(kNodeSparse);
        e.u8(static_cast<std::uint8_t>(x.cls));
        e.u8(x.complex ? kFlagComplex : 0);
        e.u64(x.dims[0]);
        e.u64(cols);
        e.u64(nnz);
        e.elements(x.jc().data(), cols + 1, sizeof(vxIndex));
        e.elements(x.ir().data(), nnz, sizeof(vxIndex));
        e.elements(x.bytes.data(), nnz * parts, es);
        return;
    }
    // Complex data counts two parts per element: a 2x3 complex double needs 6 * 2 * 8 = 96 bytes.
    if (x.bytes.size() != n * parts * es) st.fail("inconsistentValue", "an array's data size differs from its size");
    e.u8(kNodeFull);
    e.u8(static_cast<std::uint8_t>(x.cls));
    e.u8(x.complex ? kFlagComplex : 0);
    e.dims(x.dims);
    e.elements(x.bytes.data(), n * parts, es);
}

// ---- -v4 rules -------------------------------------------------------------------------------

void checkStorableInV4(const vxArray& a, EncodeState& st) {
    // Needs a value that is not null; writeKvdFile rejects those first, and runs this check on
    // every variable before it creates the temporary file.
    const ArrayData& x = a.data();
    // Looks at the element class only, so sparse arrays pass.
    if (!isFullStorableClass(x.cls))
        st.fail("v4Unsupported", "a -v4 file holds only 2-D numeric, char and logical arrays, and " + quoted(st.varName) +
                                     " is of class " + quoted(a.className()) + "; use -v6, -v7 or -v7.3");
    if (x.dims.size() != 2)
        st.fail("v4Unsupported", "a -v4 file holds only 2-D numeric, char and logical arrays, and " + quoted(st.varName) +
                                     " is a " + dimsText(x.dims) + " " + a.className() + " array; use -v6, -v7 or -v7.3");
}

}  // namespace kalvex::kvd::internal
