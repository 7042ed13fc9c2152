// Releasing values: a value nested a million levels deep is released without running out of
// stack, and what is still shared elsewhere survives the release intact.
#include "refhost/core/Array.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int kDepth = 1000000;

// One level around `inner`: a 1x1 cell, a 1x1 struct or a value object holding it.
vxArray wrapInCell(vxArray inner) {
    vxArray c = vxArray::cell({1, 1});
    c.setCell(0, std::move(inner));
    return c;
}
vxArray wrapInStruct(vxArray inner) {
    vxArray s = vxArray::structArray({1, 1}, {"next"});
    s.setFieldAt(0, 0, std::move(inner));
    return s;
}
vxArray wrapInObject(vxArray inner) {
    auto obj = std::make_shared<kalvex::ObjectInstance>();
    obj->className = "Link";
    obj->properties.emplace_back("next", std::move(inner));
    vxArray a = vxArray::objectArray("Link", {1, 1});
    a.mut().mutObjects()[0] = std::move(obj);
    return a;
}

const vxArray& innerOf(const vxArray& a) {
    if (a.classID() == vxCELL_CLASS) return a.cellAt(0);
    if (a.classID() == vxSTRUCT_CLASS) return a.fieldAt(0, 0);
    return a.data().objects()[0]->properties[0].second;
}

TEST(ArrayRelease, DeeplyNestedValuesAreReleasedWithoutRecursion) {
    const std::pair<const char*, std::function<vxArray(vxArray)>> kinds[] = {
        {"cell", wrapInCell}, {"struct", wrapInStruct}, {"object", wrapInObject}};
    for (const auto& [label, wrap] : kinds) {
        SCOPED_TRACE(label);
        vxArray v = vxArray::scalar(7);
        vxArray kept;
        for (int i = 0; i < kDepth; ++i) {
            v = wrap(std::move(v));
            if (i == kDepth / 2) kept = v;  // also held outside the outer value
        }
        v = vxArray();  // the outer half is released here; the inner half is still kept
        int depth = 0;
        const vxArray* at = &kept;
        while (at->classID() != vxDOUBLE_CLASS) {
            at = &innerOf(*at);
            ASSERT_FALSE(at->isNull()) << "level " << depth;
            ++depth;
        }
        EXPECT_EQ(depth, kDepth / 2 + 1);
        EXPECT_EQ(at->elements<double>()[0], 7);
    }
}

}  // namespace
