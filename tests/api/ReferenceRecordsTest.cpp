// The reference table and the path of enclosing handle objects, on their own.
#include "generator/SaveVarsStream.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Identity = SaveVars::SaveVarsStream::ObjectIdentity;

// Exercises the two records a generator keeps about handle objects, without a host workspace. The
// reference table lists each object once and survives init(), so objects are recognised across
// variables; the path holds only the objects enclosing the current one and is emptied by init().
// Both identify an object by its shared pointer and report a position through index.
TEST(ReferenceRecords, TableRegistersOnceAndKeepsNamesAcrossVariables) {
    SaveVars::SaveVarsStream gen;
    Identity h = std::make_shared<int>(1), g = std::make_shared<int>(2);
    // Starting from 99 shows that the call really writes index, since 0 is a valid position.
    std::size_t index = 99;
    gen.setDirectVarName("a");
    EXPECT_FALSE(gen.findExistingReference(h, "H", index));
    EXPECT_EQ(index, 0u);
    gen.init();  // the next variable: the table stays
    gen.setDirectVarName("b");
    // Identity alone decides: another class name and another variable still find entry 0, and
    // neither changes what is recorded.
    EXPECT_TRUE(gen.findExistingReference(h, "Other", index));
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(gen.findExistingReference(g, "G", index));
    EXPECT_EQ(index, 1u);
    ASSERT_EQ(gen.getRefTable().size(), 2u);
    EXPECT_EQ(gen.getRefTable()[0].className, "H") << "the class of the first meeting";
    EXPECT_EQ(gen.getRefTable()[0].varNames, std::vector<std::string>{"a"}) << "finding adds no name";
    EXPECT_EQ(gen.getRefTable()[1].varNames, std::vector<std::string>{"b"});
}

TEST(ReferenceRecords, PathFindsCyclesAndPopsInOrder) {
    SaveVars::SaveVarsStream gen;
    Identity outer = std::make_shared<int>(1), inner = std::make_shared<int>(2);
    std::size_t index = 99;
    EXPECT_FALSE(gen.checknRegisterReferenceAlongPath(outer, index));
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(gen.checknRegisterReferenceAlongPath(inner, index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(gen.checknRegisterReferenceAlongPath(outer, index)) << "met again inside itself";
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(gen.getRefOnPath().size(), 2u) << "a found object is not pushed again";
    // The last entry is removed whatever index holds: 0 goes in, inner is popped, and 1 comes out,
    // which is both the position freed and the length left.
    gen.removeLastReferenceAlongPath(index);
    EXPECT_EQ(index, 1u);
    // Side by side (not nested) is no cycle.
    EXPECT_FALSE(gen.checknRegisterReferenceAlongPath(inner, index));
    gen.removeLastReferenceAlongPath(index);
    gen.removeLastReferenceAlongPath(index);
    EXPECT_EQ(index, 0u);
    gen.removeLastReferenceAlongPath(index);
    EXPECT_EQ(index, 0u) << "an empty path stays empty";
    // Pushing outer again leaves one entry on the path, so that init() has something to empty.
    EXPECT_FALSE(gen.checknRegisterReferenceAlongPath(outer, index));
    gen.init();
    EXPECT_TRUE(gen.getRefOnPath().empty()) << "the path belongs to one variable";
}

// The records hold the objects, so an object freed during the call cannot have its address
// reused by another one that would then look shared.
TEST(ReferenceRecords, IdentitiesAreHeldForTheWholeCall) {
    SaveVars::SaveVarsStream gen;
    std::size_t index = 0;
    std::weak_ptr<int> watch;
    {
        auto first = std::make_shared<int>(1);
        watch = first;
        gen.setDirectVarName("a");
        gen.findExistingReference(first, "H", index);
    }
    // The local owner is gone at this point, so only the table keeps the object alive.
    EXPECT_FALSE(watch.expired());
    auto second = std::make_shared<int>(2);
    EXPECT_FALSE(gen.findExistingReference(second, "H", index));
    EXPECT_EQ(gen.getRefTable().size(), 2u);
    // Copying the generator copies the shared pointers, so the object ends only when both tables
    // have been cleared.
    SaveVars::SaveVarsStream copy(gen);
    gen.getRefTable().clear();
    EXPECT_FALSE(watch.expired()) << "the copy holds its own references";
    copy.getRefTable().clear();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
