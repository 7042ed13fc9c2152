// The class-author API on UDD objects: the statements a writeSelfContentsForSaveVars method
// writes through the stream and their checks against the UDD class, an error inside the
// method, and the UDD forms of the property-list writers.
#include "api/UddPropertyWriters.hpp"
#include "host/udd.hpp"
#include "tests/objects/ObjectsTestSupport.hpp"

namespace kalvex::testing {
namespace {

// Saves UDD objects whose class brings its own writeSelfContentsForSaveVars, and compares the
// script text or the refusal with the expected one. The suite setup defines the author functions
// and the classes once. The tests then make an object u there, and two of them choose a branch of
// usAuthor through u.Mode before the fixture's write saves it. The last test does not go through
// write: it sets up a stream by hand and calls the property-list writers on it. In both ways code
// 0 means written as code, and another code comes with a reason text.
class UddStreamTest : public ObjectsTest {
protected:
    static void SetUpTestSuite() {
        // This SetUpTestSuite hides the one of ObjectsTest and gtest calls only this one, so the
        // base setup must be called here, before anything is defined or run.
        ObjectsTest::SetUpTestSuite();
        // What the method writes depends on the object's Mode.
        define("usAuthor", "function usAuthor(obj, s)\n"
                           "    switch obj.Mode\n"
                           "    case 'call', s.writeMethodCall('reset');\n"
                           "    case 'callArgs', s.writeMethodCall('reset', 3, [1 2; 3 4]);\n"
                           "    case 'noMethod', s.writeMethodCall('nope');\n"
                           "    case 'private', s.writeMethodCall('hide');\n"
                           "    case 'prop', s.writeProperty('Gain', obj.Gain);\n"
                           "    case 'noProp', s.writeProperty('Nope', 1);\n"
                           "    case 'secret', s.writeProperty('Secret', 5);\n"
                           "    case 'contents', s.writePropertyContents('Inner', obj.Inner);\n"
                           "    case 'fail', error('us:boom', 'the author failed');\n"
                           "    end\nend\n");
        // Takes any further arguments and returns the object unchanged, so one function serves
        // reset(), reset(3, ...) and the private method hide.
        define("usReset", "function obj = usReset(obj, varargin)\nend\n");
        // Getter of Sensor: its text 'the sensor is off' comes back in the reason expected by the
        // last test.
        define("usFailRead", "function v = usFailRead(obj)\n    error('us:read', 'the sensor is off');\nend\n");
        // The lists of a struct pair up by position: Secret is third in Name, so it is a double
        // with default 1 and PublicSet false. A property added to Name needs an entry at the same
        // place in every other list.
        const std::string body =
            "'Properties', struct('Name', {'Mode', 'Gain', 'Secret', 'Inner', 'Sensor', 'Shape'},"
            "  'Type', {'string', 'double', 'double', 'handle', 'double', 'cell'}, 'Default', {'', 2, 1, [], 0, {}},"
            "  'Serialize', {false, [], [], [], [], false}, 'PublicSet', {[], [], false, false, [], []},"
            "  'GetFunction', {[], [], [], [], @usFailRead, @(obj) 5}),"
            "'Methods', struct('Name', {'serializableForSaveVars', 'writeSelfContentsForSaveVars', 'reset', 'hide'},"
            "  'Function', {[], @usAuthor, @usReset, @usReset}, 'Access', {[], [], [], 'private'})";
        // Both author classes share one body and differ only in 'Handle', false. That difference
        // is what turns the expected "u.reset();" into "u = u.reset();" for us.AuthV.
        run("defineUDDClass('us.Inner', 'Properties', {'V', 'double', 1}, 'Methods', {'serializableForSaveVars', []});"
            "defineUDDClass('us.Auth', " + body + ");"
            "defineUDDClass('us.AuthV', 'Handle', false, " + body + ");");
    }
    // Sets a property the language may not set, as the class's own code could.
    static void setInner(const std::string& var, double v) {
        run("usInnerValue = us.Inner; usInnerValue.V = " + std::to_string(v) + ";");
        // Writes into the stored property list of the first object, past the PublicSet false of
        // Inner. The variable must exist and hold an object, as the result of find is used at
        // once; without a property Inner the loop changes nothing.
        for (auto& [name, value] : ws().find(var)->mut().objects()[0]->properties)
            if (name == "Inner") value = *ws().find("usInnerValue");
        // The property keeps its value when the helper variable is gone: the scripts below still
        // show u.Inner.V.
        ws().remove("usInnerValue");
    }
};

TEST_F(UddStreamTest, StatementsAndTheirChecksAgainstTheUddClass) {
    struct Case {
        const char* cls;
        const char* mode;
        std::uint32_t code;  // 0: written as code
        std::string text;    // the statements, or the reason text of the refusal
    };
    // Gain is expected as "u.Gain = 2;" although 2 is its default, so writeProperty does not skip
    // defaults. In callArgs the scalar 3 stays in the call, while the matrix goes through
    // saveVarsTmp{1}, cleared at the end. A name the class lacks (nope, Nope) gives a NameError
    // text; one that exists but is closed to the script (hide, Secret) gives a MembershipError
    // text.
    const Case cases[] = {
        {"us.Auth", "call", 0, lines({"u = us.Auth;", "u.reset();"})},
        {"us.AuthV", "call", 0, lines({"u = us.AuthV;", "u = u.reset();"})},
        {"us.Auth", "callArgs", 0,
         lines({"u = us.Auth;", "saveVarsTmp{1} = ...", "  [1 2;", "   3 4];", "u.reset(3, saveVarsTmp{1});",
                "clear saveVarsTmp;"})},
        {"us.Auth", "prop", 0, lines({"u = us.Auth;", "u.Gain = 2;"})},
        {"us.Auth", "noMethod", SaveVars::kCustomizationError,
         SaveVars::catalogueText("SaveVarsMethodNameError", {std::string("nope"), std::string("us.Auth"), std::string("u")})},
        {"us.Auth", "private", SaveVars::kCustomizationError,
         SaveVars::catalogueText("SaveVarsMethodMembershipError",
                                 {std::string("hide"), std::string("us.Auth"), std::string("u")})},
        {"us.Auth", "noProp", SaveVars::kCustomizationError,
         SaveVars::catalogueText("SaveVarsPropertyNameError", {std::string("Nope"), std::string("us.Auth"), std::string("u")})},
        {"us.Auth", "secret", SaveVars::kCustomizationError,
         SaveVars::catalogueText("SaveVarsPropertyMembershipError",
                                 {std::string("Secret"), std::string("us.Auth"), std::string("u")})},
        // Into a property the script cannot assign, through the handle it holds.
        {"us.Auth", "contents", 0, lines({"u = us.Auth;", "u.Inner.V = 4;"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " " + c.mode);
        // A new object for each case, so that no property value is carried over from the one
        // before.
        run(std::string("u = ") + c.cls + "; u.Mode = '" + c.mode + "';");
        // Inner gets V = 4 in every case, yet only 'contents' shows it: the other expected scripts
        // hold just what the author's method wrote.
        setInner("u", 4);
        const WrittenVariable w = write("u");
        EXPECT_EQ(w.code, c.code);
        // A script must match as a whole; of a refusal only the reason is looked for, since the
        // written text may hold more around it.
        if (c.code == 0)
            EXPECT_EQ(w.text, c.text);
        else
            EXPECT_NE(w.text.find(c.text), std::string::npos) << w.text;
    }
}

TEST_F(UddStreamTest, AnErrorInTheAuthorsMethodIsAWarningAndARefusal) {
    run("u = us.Auth; u.Mode = 'fail';");
    WarningCapture capture;
    const WrittenVariable w = write("u");
    EXPECT_EQ(w.code, SaveVars::kCustomizationError);
    // Fatal, because the checks below index the first warning.
    ASSERT_EQ(capture.warnings().size(), 1u);
    EXPECT_EQ(capture.warnings()[0].identifier, "KALVEX:savevars:SaveVarsClassCustomizationAPICallError");
    EXPECT_NE(capture.warnings()[0].text.find("us.Auth.writeSelfContentsForSaveVars"), std::string::npos)
        << capture.warnings()[0].text;
    EXPECT_NE(capture.warnings()[0].text.find("the author failed"), std::string::npos) << capture.warnings()[0].text;
    // The refusal repeats the whole warning text, so the reader of the script sees the same cause
    // as the caller.
    EXPECT_NE(w.text.find(capture.warnings()[0].text), std::string::npos) << w.text;
}

// The exported property-list writers, called as an outside caller would while the object u is
// being written.
TEST_F(UddStreamTest, PropertyListWritersOfTheUddForm) {
    run("u = us.Auth; u.Gain = 6;");
    setInner("u", 8);
    udd::UDInterfacePtr object = udd::udiGetArrayElement(ws().find("u"), 0);
    ASSERT_TRUE(object);
    // contents picks the writer. In the refused cases the failing name stands before a good Gain,
    // and the empty statements show that Gain leaves nothing behind either.
    struct Case {
        bool contents;
        std::vector<std::string> names;
        std::vector<std::string> statements;
        std::uint32_t code;
        std::string text;
    };
    const Case cases[] = {
        {false, {"Gain"}, {"u.Gain = 6;"}, 0, ""},
        {true, {"Inner"}, {"u.Inner.V = 8;"}, 0, ""},
        // A name the class does not have refuses the variable (what follows is discarded with it).
        {false, {"Nope", "Gain"}, {}, SaveVars::kCustomizationError,
         SaveVars::catalogueText("SaveVarsPropertyNameError", {std::string("Nope"), std::string("us.Auth"), std::string("u")})},
        // A read error refuses with its text.
        {false, {"Sensor", "Gain"}, {}, SaveVars::kPropertyValueError,
         SaveVars::catalogueText("SaveVarsStreamPropValueGetError",
                                 {std::string("Sensor"), std::string("u"), std::string("the sensor is off")})},
        // So does a value that is not of the property's data type (a cell property read as 5).
        {false, {"Shape", "Gain"}, {}, SaveVars::kPropertyValueError,
         SaveVars::catalogueText("SaveVarsStreamPropValueGetError",
                                 {std::string("Shape"), std::string("u"),
                                  std::string("the value does not convert to its data type")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names[0]);
        // Buffer, reason code and reason text are read from the generator, so each case gets its
        // own and starts without an earlier refusal.
        auto gen = std::make_shared<SaveVars::SaveVarsStream>();
        gen->setCutOffSizes();
        vxArrayPtr stream(SaveVars::createVarStream(gen));
        // gen is handed the raw pointer, while stream owns the array and keeps it for the rest of
        // the case.
        gen->setVxArray(stream.get());
        gen->init();
        gen->setVarName("u");
        gen->setDirectVarName("u");
        // Tells the stream which object is being written, as no save is running that would do so.
        // The expected reasons name "us.Auth" and "u", the values given here.
        gen->setCurrentObjectKind(SaveVars::ObjectKind::Udd);
        gen->setCurrentObjectClassName("us.Auth");
        gen->setCurrentObjectClass(udd::udiGetDatabaseClass(object));
        gen->setCurrentContentsClass(udd::udiGetDatabaseClass(object));
        if (c.contents)
            SaveVars::writePropertyContentsByVarStream(stream.get(), object, c.names);
        else
            SaveVars::writePropertyByVarStream(stream.get(), object, c.names);
        EXPECT_EQ(gen->getKCodeBuffer(), c.statements);
        EXPECT_EQ(gen->getReasonCode(), c.code);
        EXPECT_EQ(gen->getReasonText(), c.text);
        // The checks above are EXPECTs, not ASSERTs, so the stream is detached after a mismatch
        // too.
        SaveVars::detachVarStream(stream.get());
    }
}

}  // namespace
}  // namespace kalvex::testing
