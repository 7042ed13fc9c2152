// Errors a user can act on: besides the identifier and its arguments, the text says which option
// is unknown, which rule a file name breaks, why a script cannot be opened, and where a bad
// default came from.
#include "DriverFixture.hpp"

#include "refhost/services/SettingsStore.hpp"

#include <sys/stat.h>

using namespace drivertest;

// Provokes refusals and warnings and checks their wording along with their identifiers. The
// fixture sets one variable, a, which gives the calls something to save and makes a.k a colliding
// script name. Refusals come back from failure as a HostUserError; settings problems are read from
// warnings() after a save that has to succeed. Texts are searched for a fragment, except for one
// limit message that is compared whole, so wording around the fragments may change freely.
class MessageDetailTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ws().set("a", num(1));
    }
};

TEST_F(MessageDetailTest, TextsSayWhatToChange) {
    // Two cases expect this list word for word, so adding, renaming or reordering an option in the
    // message means changing it here too.
    const std::string options =
        "the options are RegExp, KVDFileVersion, SaveMode, MaximumArraySize, MaximumNestingLevel, MaximumTextWidth, "
        "MultiDimensionalFormat";
    struct Case {
        const char* label;
        std::vector<vxArray> inputs;
        std::string identifier;
        std::string says;
    };
    const std::string noFolder = path("nothere") + "/s.k";
    // A mistyped option is reported in two ways. With 500 after it, the complaint is that a string
    // is needed, and the text points back to the word before; after a names cell it is a syntax
    // error. The last case passes 'update' in lower case and expects the message to spell it
    // 'Update'.
    const std::vector<Case> cases = {
        {"mistyped option before a number", {txt(path("s.k")), txt("MaxArraySize"), num(500)},
         "KALVEX:string:MustBeStringScalarOrCharacterVector",
         "It follows 'MaxArraySize', which is not a known option; " + options + "."},
        {"mistyped option after a names cell", {txt(path("s.k")), cellOf({txt("a")}), txt("SaveMod"), txt("Append")},
         "KALVEX:savevars:SaveVarsInvalidSyntax", "'SaveMod' is not a known option (" + options + ")"},
        {"extension", {txt(path("s.txt"))}, "KALVEX:savevars:SaveVarsVariableNameCollision",
         "its extension '.txt' is not .k"},
        {"not a name", {txt(path("1s.k"))}, "KALVEX:savevars:SaveVarsVariableNameCollision",
         "'1s' is not a valid variable name"},
        {"a saved variable's name", {txt(path("a.k"))}, "KALVEX:savevars:SaveVarsVariableNameCollision",
         "the variable 'a' is saved too"},
        {"missing folder", {txt(noFolder)}, "KALVEX:savevars:SaveVarsKFileOpenW",
         "Cannot open the script file '" + noFolder + "': the folder '" + path("nothere") + "' does not exist."},
        {"Append of a missing script", {txt(path("s.k")), txt("SaveMode"), txt("Append")},
         "KALVEX:savevars:SaveVarsKFileOpenW",
         "it does not exist, and SaveMode 'Append' changes an existing script; use SaveMode 'Create' to write a new one"},
        {"Update of a missing script", {txt(path("s.k")), txt("SaveMode"), txt("update")},
         "KALVEX:savevars:SaveVarsKFileOpenW", "SaveMode 'Update' changes an existing script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const HostUserError e = failure(0, c.inputs);
        EXPECT_EQ(e.identifier(), c.identifier) << e.text();
        EXPECT_NE(e.text().find(c.says), std::string::npos) << e.text();
        // The name of an internal function has no place in a text meant for users.
        EXPECT_EQ(e.text().find("getVariableCodelineRangefromKFile"), std::string::npos) << e.text();
    }
    // One look after the loop is enough, since a file left by one of the cases would still be in
    // the folder.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{}) << "a refused call writes nothing";
}

TEST_F(MessageDetailTest, AnUnwritableFolderIsNamed) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind this user";
    const std::string locked = path("locked");
    // Mode 0500 lets the owner list and enter the folder but not create files in it. ASSERT stops
    // the test if the folder was not made, because the call would then fail for another reason.
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    const HostUserError e = failure(0, {txt(locked + "/s.k")});
    EXPECT_NE(e.text().find("may not make files in the folder '" + locked + "'"), std::string::npos) << e.text();
}

TEST_F(MessageDetailTest, ABadStoredDefaultNamesItsSetting) {
    // A limit given as an option says nothing about settings.
    const HostUserError option = failure(0, {txt(path("s.k")), txt("MaximumNestingLevel"), num(0)});
    EXPECT_EQ(option.text(), "The value of 'MaximumNestingLevel' must be an integer from 1 to 200.");

    writeFile(path("settings.json"),
              R"({"kalvex":{"desktop":{"workspace":{"savevariablestoscript":{"MaximumNestingLevel": 500}}}}})");
    // The settings file applies while this object lives, so it must stay in scope for the call
    // below, which passes no limit and therefore meets the stored 500, above the maximum of 200.
    kalvex::ScopedSettingsFile settings(path("settings.json"));
    const HostUserError e = failure(0, {txt(path("s.k"))});
    EXPECT_SAVEVARS_ERROR(e, "SaveVarsValueOutOfRangeError", std::string("MaximumNestingLevel"), std::int64_t{1},
                          std::int64_t{200});
    EXPECT_NE(e.text().find("the setting kalvex.desktop.workspace.savevariablestoscript.MaximumNestingLevel"),
              std::string::npos)
        << e.text();
}

TEST_F(MessageDetailTest, SettingsFileProblemsWarnNamingTheFileAndTheCallGoesOn) {
    struct Case {
        const char* label;
        std::string json;  // "" leaves the named file missing
        std::string says;
    };
    const std::vector<Case> cases = {
        {"a string where a number belongs",
         R"({"kalvex":{"desktop":{"workspace":{"savevariablestoscript":{"MaximumArraySize": "big"}}}}})",
         "the value of 'kalvex.desktop.workspace.savevariablestoscript.MaximumArraySize' must be a number, but it is a "
         "string"},
        {"a named file that is missing", "", "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The two cases get different file names, settings-typed.json and settings-missing.json.
        // With a shared name, the file written for the first case would exist in the second.
        const std::string file = path(std::string("settings-") + (c.json.empty() ? "missing" : "typed") + ".json");
        if (!c.json.empty()) writeFile(file, c.json);
        kalvex::ScopedSettingsFile settings(file);
        // The count is taken for each case because warnings of earlier cases may still be in the
        // list.
        const std::size_t before = warnings().size();
        save(0, {txt(path("s.k"))});
        // Exactly one new warning is allowed, and ASSERT keeps back() from being called on an
        // empty list.
        ASSERT_EQ(warnings().size(), before + 1);
        const kalvex::Warning& w = warnings().back();
        EXPECT_EQ(w.identifier, "KALVEX:settings:config:ErrorReadingSettingsData");
        EXPECT_NE(w.text.find("'" + file + "'"), std::string::npos) << w.text;
        EXPECT_NE(w.text.find(c.says), std::string::npos) << w.text;
    }
}
