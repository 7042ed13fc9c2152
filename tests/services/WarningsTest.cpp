// The warning sink and the feature switches.
#include "host/services.hpp"
#include "refhost/services/Warnings.hpp"

#include <gtest/gtest.h>

namespace {

using kalvex::Warning;
using kalvex::WarningCapture;

// Exercises the path of a warning and the feature switches. An issued warning goes to the
// innermost living WarningCapture or, if there is none, to the installed printer; a warning that
// is switched off reaches neither but is still remembered as the last one. Switches and last
// warning outlive a test, so the fixture resets them, while tests that swap the printer put the
// old one back themselves. The feature test needs no fixture and uses names of its own.
class WarningSink : public ::testing::Test {
protected:
    void TearDown() override { kalvex::resetWarningState(); }
};

TEST_F(WarningSink, NestedCapturesCollectInTheInnermostOnly) {
    WarningCapture outer;
    kalvex::issueWarning("a:one", "first");
    {
        WarningCapture inner;
        kalvex::issueWarning("a:two", "second");
        // An assertion that ends the test, because the next line indexes the list.
        ASSERT_EQ(inner.warnings().size(), 1u);
        EXPECT_EQ(inner.warnings()[0].identifier, "a:two");
    }
    kalvex::issueWarning("a:three", "third");
    // The inner capture does not hand its warnings on when it ends, so "second" is missing here.
    ASSERT_EQ(outer.warnings().size(), 2u);
    EXPECT_EQ(outer.warnings()[0].text, "first");
    EXPECT_EQ(outer.warnings()[1].text, "third");
}

TEST_F(WarningSink, ThePrinterGetsWarningsWhenNothingCaptures) {
    std::vector<Warning> printed;
    // The printer refers to the local list, so it must be replaced before the list goes out of
    // scope.
    auto previous = kalvex::setWarningPrinter([&](const Warning& w) { printed.push_back(w); });
    kalvex::issueWarning("x:y", "shown");
    {
        WarningCapture c;
        kalvex::issueWarning("x:z", "captured");
    }
    // Restored before the assertion below, which leaves the test early on failure and would
    // otherwise leave the printer installed.
    kalvex::setWarningPrinter(previous);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].text, "shown");
}

TEST_F(WarningSink, TheDefaultPrinterWritesOneLineToStandardError) {
    // Installed explicitly, so the result does not depend on the printer in place before.
    auto previous = kalvex::setWarningPrinter(kalvex::defaultWarningPrinter());
    ::testing::internal::CaptureStderr();
    kalvex::issueWarning("KALVEX:delete:FileNotFound", "File 'a.k' not found.");
    // Without an identifier the line must end after the text, with no empty brackets.
    kalvex::issueWarning("", "no identifier");
    std::string err = ::testing::internal::GetCapturedStderr();
    kalvex::setWarningPrinter(previous);
    EXPECT_EQ(err, "Warning: File 'a.k' not found. [KALVEX:delete:FileNotFound]\nWarning: no identifier\n");
}

TEST_F(WarningSink, WarningsTurnOffAndOnByIdentifierAndAll) {
    WarningCapture c;
    kalvex::setWarningEnabled("w:off", false);
    kalvex::issueWarning("w:off", "hidden");
    kalvex::issueWarning("w:on", "visible");
    // A warning that is off still becomes the last warning.
    EXPECT_EQ(kalvex::lastWarning().identifier, "w:on");
    kalvex::issueWarning("w:off", "hidden again");
    EXPECT_EQ(kalvex::lastWarning().text, "hidden again");

    kalvex::setWarningEnabled("all", false);
    // Set after "all" was turned off, this makes one exception to it.
    kalvex::setWarningEnabled("w:back", true);
    kalvex::issueWarning("w:on", "now hidden");
    kalvex::issueWarning("", "hidden without identifier");
    kalvex::issueWarning("w:back", "shown despite all off");
    kalvex::setWarningEnabled("all", true);
    // "w:off" was turned off by name at the start. It shows again because turning "all" on drops
    // such single settings as well.
    kalvex::issueWarning("w:off", "all on resets every identifier");

    std::vector<std::string> texts;
    for (const auto& w : c.warnings()) texts.push_back(w.text);
    // Seven warnings were issued and three arrive, in the order of issue.
    EXPECT_EQ(texts, (std::vector<std::string>{"visible", "shown despite all off", "all on resets every identifier"}));
}

TEST_F(WarningSink, LastWarningCanBeSet) {
    kalvex::setLastWarning(Warning{"id:x", "text"});
    EXPECT_EQ(kalvex::lastWarning().identifier, "id:x");
    // An empty Warning clears the last one.
    kalvex::setLastWarning(Warning{});
    EXPECT_EQ(kalvex::lastWarning().text, "");
}

TEST(FeatureSwitches, RegisteringKeepsAnExistingValueAndSettingRegisters) {
    EXPECT_FALSE(svIsFeatureRegistered("TestFeatureA"));
    // Asking for an unknown feature gives 0 rather than an error.
    EXPECT_EQ(svIsFeatureEnabled("TestFeatureA"), 0);
    svRegisterFeature("TestFeatureA", 1);
    EXPECT_TRUE(svIsFeatureRegistered("TestFeatureA"));
    // Compared with 0 and not with 1, so the test relies only on an enabled feature being nonzero.
    EXPECT_NE(svIsFeatureEnabled("TestFeatureA"), 0);
    svSetFeature("TestFeatureA", 0);
    svRegisterFeature("TestFeatureA", 1);  // a second registration does not undo the change
    EXPECT_EQ(svIsFeatureEnabled("TestFeatureA"), 0);

    svSetFeature("TestFeatureB", 1);
    EXPECT_TRUE(svIsFeatureRegistered("TestFeatureB"));
    EXPECT_NE(svIsFeatureEnabled("TestFeatureB"), 0);
    // The value 0 applies only if the feature is new; here the 1 set before stays.
    svRegisterFeature("TestFeatureB", 0);
    EXPECT_NE(svIsFeatureEnabled("TestFeatureB"), 0);
}

}  // namespace
