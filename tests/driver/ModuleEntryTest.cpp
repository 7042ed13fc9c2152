// What the module initializer leaves in the host: the function and the two feature switches.
#include "DriverFixture.hpp"

#include "driver/SaveVarsMethodInfo.hpp"
#include "host/services.hpp"
#include "refhost/startup/HostStartup.hpp"

TEST(ModuleEntryTest, RegistersTheFunctionAndTheSwitches) {
    kalvex::initializeHost();
    KLInitialize_libqxsavevars();
    KLInitialize_libqxsavevars();  // a second call changes nothing
    EXPECT_NE(kalvex::Runtime::instance().findFunction("kalvex.io.saveVariablesToScript"), nullptr);
    EXPECT_TRUE(svIsFeatureRegistered("WriteStringsAsChars"));
    EXPECT_TRUE(svIsFeatureRegistered("WriteUnicodeToKVDFile"));
    EXPECT_NE(svIsFeatureEnabled("WriteStringsAsChars"), 0);
    EXPECT_EQ(svIsFeatureEnabled("WriteUnicodeToKVDFile"), 0);
    KLTerminate_libqxsavevars();

    SaveVars::SaveVarsMethodInfo info;
    EXPECT_EQ(info.name(), "saveVariablesToScript");
    EXPECT_TRUE(info.isStatic());
    ASSERT_NE(info.signature(), nullptr);
    EXPECT_EQ(info.signature()->inputTypes(), std::vector<std::string>{"any"});
}
