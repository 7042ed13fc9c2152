// The library's three classes as users and class authors meet them: what each class answers,
// who may construct what, streams without a generator, and classes derived from Serializable.
#include "tests/api/ApiTestSupport.hpp"

#include "api/VarStreamClass.hpp"
#include "host/classsystem.hpp"
#include "tests/support/TextFiles.hpp"

#include <filesystem>

namespace kalvex::testing {
namespace {

// Runs code in the host's workspace and then checks the effects from C++, through the registered
// class objects and the generator behind a stream variable. The fixture loads the library first,
// because its two sample classes, one value and one handle, name Serializable as a superclass. The
// tests go from registration and construction rights to the text that a detached stream writes,
// then to streams that have lost their generator, and end with derived classes saved to a script
// and run again.
class ApiClassesTest : public ApiTest {
protected:
    static void SetUpTestSuite() {
        ApiTest::SetUpTestSuite();
        define("ApiValuePt", "classdef ApiValuePt < kalvex.io.savevars.internal.Serializable\n"
                             "    properties\n        x = 1\n    end\n"
                             "    methods\n        function obj = ApiValuePt(v)\n"
                             "            if nargin > 0\n                obj.x = v;\n            end\n"
                             "        end\n    end\nend\n");
        define("ApiHandlePt", "classdef ApiHandlePt < handle & kalvex.io.savevars.internal.Serializable\n"
                              "    properties\n        x = 2\n    end\nend\n");
    }
};

TEST_F(ApiClassesTest, TheClassesAnswerAsRegistered) {
    struct Case {
        std::string name;
        bool handle;
    };
    for (const Case& c : {Case{"VarStream", true}, Case{"TempVar", false}, Case{"Serializable", false}}) {
        SCOPED_TRACE(c.name);
        kcos::COSClass* cls = kcos::COSClass::getClass(kcos::makeInterned(kInternal + c.name));
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->getName(), kInternal + c.name);
        EXPECT_EQ(cls->isHandle(), c.handle);
        EXPECT_FALSE(cls->isEnumeration());
        EXPECT_TRUE(cls->getOwnProperties().empty());
    }
    // Pointers are compared, not names: the library's own accessor and the host's lookup must give
    // one and the same class object.
    EXPECT_EQ(SaveVars::SaveVarsStream::getCOSClass(),
              kcos::COSClass::getClass(kcos::makeInterned(kInternal + "VarStream")));
    EXPECT_EQ(SaveVars::apiFullName(SaveVars::ApiClass::Serializable), kInternal + "Serializable");

    // Registering again (a second initialisation) changes nothing.
    KLInitialize_libqxsavevars();
    EXPECT_EQ(SaveVars::apiRegisteredClass(SaveVars::ApiClass::VarStream), SaveVars::SaveVarsStream::getCOSClass());

    const kcos::COSClass* stream = SaveVars::SaveVarsStream::getCOSClass();
    const kcos::COSMethod* ctor = stream->findMethod("VarStream");
    ASSERT_NE(ctor, nullptr);
    const kcos::COSMethod* comment = stream->findMethod("writeComment");
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->getAccess(), kcos::COS_ACCESS_PUBLIC);
    EXPECT_FALSE(comment->isStatic());
    const kcos::COSMethod* serialCtor =
        kcos::COSClass::getClass(kInternal + "Serializable")->findMethod("Serializable");
    ASSERT_NE(serialCtor, nullptr);
    EXPECT_NE(serialCtor->getAccess(), kcos::COS_ACCESS_PUBLIC);
    EXPECT_EQ(kcos::COSClass::getClass(kInternal + "TempVar")->getMethods()->hasMoreElements(), false);
}

TEST_F(ApiClassesTest, OnlyTheTestingTextMakesAStream) {
    for (const char* args : {"('x')", "()", "('')", "(\"x\")", "('BuildDetachedWriterHandleByHarnessRequest')"}) {
        SCOPED_TRACE(args);
        auto [id, text] = failureOf("s = " + kInternal + "VarStream" + args + ";");
        // Only the call without arguments may fail with another identifier. For such a refusal the
        // text check below is skipped, since the wording is then the host's own.
        if (id != "KALVEX:savevars:SaveVarsStreamClassConstructorRestricted") {
            // A host that checks the signature first may refuse a call without text itself.
            EXPECT_STREQ(args, "()") << id << ": " << text;
            continue;
        }
        EXPECT_NE(text.find("'kalvex.io.savevars.internal.VarStream'"), std::string::npos) << text;
        // The failed constructor call must also leave the assignment undone, so no variable s
        // appears.
        EXPECT_EQ(ws().find("s"), nullptr);
    }
    makeDetachedStream("s");
    EXPECT_NE(generatorOf("s"), nullptr);
    makeDetachedStream("t");
    EXPECT_NE(generatorOf("t"), generatorOf("s")) << "each stream has a generator of its own";
    run("u = s;");
    EXPECT_EQ(generatorOf("u"), generatorOf("s")) << "a handle: copies share the stream";
}

TEST_F(ApiClassesTest, ADetachedStreamWritesIntoItsOwnGenerator) {
    makeDetachedStream("s");
    SaveVars::SaveVarsStream* gen = generatorOf("s");
    ASSERT_NE(gen, nullptr);
    // makeDetachedStream only constructs the stream, so the test prepares the generator by hand
    // before the first write.
    gen->setCutOffSizes();
    gen->init();
    gen->setInstantiationNeeded(true);
    // sprintf turns \t into a real tab, which the generator must write as a space: the comment
    // line expected below is "% tab here".
    run("s.writeComment(sprintf('tab\\there'));");
    run("t1 = s.writeToTempVar(5); t2 = s.writeToTempVar({1, 'a'});");
    // Each writeToTempVar call takes the next slot: 5 goes to slot 1 in one line, while {1, 'a'}
    // goes to slot 2 as an allocation followed by one line per element.
    EXPECT_EQ(gen->getKCodeBuffer(),
              (std::vector<std::string>{"% tab here", "saveVarsTmp{1} = 5;", "saveVarsTmp{2} = cell(1, 2);",
                                        "saveVarsTmp{2}{1} = 1;", "saveVarsTmp{2}{2} = 'a';"}));
    EXPECT_TRUE(gen->getTempVarEverUsed());
    EXPECT_EQ(text("class(t1)"), kInternal + "TempVar");
    const SaveVars::SaveVarsTemp* t2 = SaveVars::SaveVarsStream::getTempVarDataObject(ws().find("t2"));
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t2->tempVarIndex, 2u);
    // A TempVar remembers the generator that made it as well as its slot number, as slot 2 alone
    // would not tell two streams apart.
    EXPECT_EQ(t2->maker, gen);

    WarningCapture capture;
    run("s.writeErrorAsWarning(sprintf('first\\nline')); s.writeErrorAsWarning('second');");
    EXPECT_FALSE(gen->getSaveToK());
    EXPECT_EQ(gen->getReasonCode(), SaveVars::kErrorAsWarning);
    // The newline of the first report becomes a space in the reason text, and the second report
    // does not overwrite it.
    EXPECT_EQ(gen->getReasonText(), "first line") << "the first report stays";
    ASSERT_EQ(capture.warnings().size(), 2u);
    EXPECT_EQ(capture.warnings()[0].identifier, "KALVEX:savevars:SaveVarsStreamClassErrorAsWarning");
    EXPECT_EQ(capture.warnings()[0].text, "first\nline") << "the warning keeps the author's text";
}

TEST_F(ApiClassesTest, TempVarIsNotConstructibleAndOnlyItsExactClassCounts) {
    EXPECT_NE(errorOf("t = " + kInternal + "TempVar();"), "");
    EXPECT_EQ(ws().find("t"), nullptr);
    // The class has a property called TempVar, so a check that looked at property names instead of
    // the class would be fooled by it.
    define("ApiTempVarLookalike", "classdef ApiTempVarLookalike\n    properties\n        TempVar = 1\n    end\nend\n");
    run("a = ApiTempVarLookalike;");
    EXPECT_FALSE(SaveVars::isTempVar(ws().find("a")));
    EXPECT_EQ(SaveVars::SaveVarsStream::getTempVarDataObject(ws().find("a")), nullptr);
}

// Streams that no save is running behind: every method raises an error, nothing crashes.
TEST_F(ApiClassesTest, AStreamWithoutAGeneratorRaisesAClearError) {
    makeDetachedStream("s");
    // Assigning element 3 of a one-element array makes the host fill the gap at element 2 with a
    // default object, which has no generator.
    run("v = s; v(3) = s;");  // v(2) is a default element
    EXPECT_EQ(errorOf("v(2).writeComment('x');"), "KALVEX:savevars:SaveVarsStreamNotConnected");
    EXPECT_EQ(errorOf("t = v(2).writeToTempVar(1);"), "KALVEX:savevars:SaveVarsStreamNotConnected");
    EXPECT_EQ(errorOf("v(3).writeComment('x');"), "") << "the stream itself still works";

    // A stream whose save has ended.
    std::shared_ptr<SaveVars::SaveVarsStream> gen = std::make_shared<SaveVars::SaveVarsStream>();
    vxArrayPtr ended(SaveVars::createVarStream(gen));
    ASSERT_NE(ended, nullptr);
    ws().set("ended", *ended);
    EXPECT_EQ(errorOf("ended.writeComment('x');"), "");
    // VarStream is a handle class, so this array and the workspace variable stand for the same
    // stream, and detaching it here also reaches the code run below.
    SaveVars::detachVarStream(ended.get());
    gen.reset();
    EXPECT_EQ(errorOf("ended.writeComment('x');"), "KALVEX:savevars:SaveVarsStreamNotConnected");
    EXPECT_EQ(errorOf("ended.writeErrorAsWarning('x');"), "KALVEX:savevars:SaveVarsStreamNotConnected");

    // A stream loaded from a KVD-file.
    const std::string file = folder() + "/stream.kvd";
    run("save('" + file + "', 's');");
    run("clear s; load('" + file + "');");
    // generatorOf also gives null when the variable is missing, so the next check is needed to
    // show that s was loaded and merely has no generator.
    EXPECT_EQ(generatorOf("s"), nullptr);
    EXPECT_EQ(errorOf("s.writeComment('x');"), "KALVEX:savevars:SaveVarsStreamNotConnected");
}

TEST_F(ApiClassesTest, ClassAuthorsSeeOnlyThePublicStreamMethods) {
    makeDetachedStream("s");
    run("m = methods(s);");
    for (const char* visible : {"writeProperty", "writePropertyContents", "writeMethodCall", "writeToTempVar",
                                "writeComment", "writeErrorAsWarning"}) {
        SCOPED_TRACE(visible);
        // strcmp against the list m gives one logical per name, and any reduces them to 1 if the
        // method is listed.
        EXPECT_EQ(num(std::string("any(strcmp(m, '") + visible + "'))"), 1);
    }
    EXPECT_EQ(num("any(strcmp(m, 'writeWorkspaceVariables'))"), 0);
    EXPECT_EQ(num("any(strcmp(m, 'VarStream'))"), 0);
    // The class object still finds the method although methods(s) leaves it out: it is hidden by
    // its access, not absent.
    const kcos::COSMethod* hidden = SaveVars::SaveVarsStream::getCOSClass()->findMethod("writeWorkspaceVariables");
    ASSERT_NE(hidden, nullptr);
    EXPECT_NE(hidden->getAccess(), kcos::COS_ACCESS_PUBLIC);
    EXPECT_NE(errorOf("r = s.writeWorkspaceVariables({'s'});"), "") << "not callable from outside";
    // Text inputs: a string scalar is text, a number is not.
    SaveVars::SaveVarsStream* gen = generatorOf("s");
    gen->setCutOffSizes();
    gen->init();
    run("s.writeComment(\"from a string\");");
    // The buffer must hold exactly this one line, so it is compared before the rejected call with
    // a number.
    EXPECT_EQ(gen->getKCodeBuffer(), std::vector<std::string>{"% from a string"});
    EXPECT_NE(errorOf("s.writeComment(5);"), "");
}

TEST_F(ApiClassesTest, SerializableIsDerivedFromByValueAndHandleClasses) {
    EXPECT_NE(errorOf("z = kalvex.io.savevars.internal.Serializable();"), "") << "its constructor is not public";
    run("a = ApiValuePt(7); b = ApiHandlePt; c = b;");
    EXPECT_EQ(num("a.x"), 7);
    EXPECT_EQ(num("isa(a, 'kalvex.io.savevars.internal.Serializable')"), 1);
    EXPECT_EQ(num("isa(b, 'kalvex.io.savevars.internal.Serializable')"), 1);
    // b and c are the same handle object, so the write through c shows in b.x. Below, d is a copy
    // of a value object, so setting d.x to 9 leaves a.x at 7.
    run("c.x = 5;");
    EXPECT_EQ(num("b.x"), 5) << "a handle subclass";
    run("d = a; d.x = 9;");
    EXPECT_EQ(num("a.x"), 7) << "a value subclass";
    kcos::COSClass* value = kcos::COSClass::getClass("ApiValuePt");
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->isSubclassOf(SaveVars::apiInternedName(SaveVars::ApiClass::Serializable)));
    EXPECT_FALSE(value->isHandle());
    EXPECT_TRUE(kcos::COSClass::getClass("ApiHandlePt")->isHandle());

    // In a namespace folder, and written as code under its qualified name.
    TempFolder root;
    std::filesystem::create_directories(root.path() + "/+apins");
    // The + prefix makes the folder a namespace: the file declares plain Pt, but its class is used
    // as apins.Pt once the parent folder is on the path.
    root.write("+apins/Pt.k", "classdef Pt < kalvex.io.savevars.internal.Serializable\n"
                              "    properties\n        v = 1\n    end\nend\n");
    run("addpath('" + root.path() + "'); p = apins.Pt; p.v = 3;");
    EXPECT_EQ(num("isa(p, 'kalvex.io.savevars.internal.Serializable')"), 1);
    // p is cleared after saving, so the class and value checked after the run can come only from
    // the script.
    run("kalvex.io.saveVariablesToScript('" + root.path() + "/ns.k', 'p'); clear p;");
    // v defaults to 1 and was set to 3, so the script needs an assignment after the constructor
    // call.
    EXPECT_EQ(testsupport::readFile(root.path() + "/ns.k").find("p = apins.Pt;\np.v = 3;\n") != std::string::npos, true);
    run("run('" + root.path() + "/ns.k');");
    EXPECT_EQ(text("class(p)"), "apins.Pt");
    EXPECT_EQ(num("p.v"), 3);
    // The folder leaves the path before root goes out of scope, and the loaded classes are cleared
    // with it.
    run("rmpath('" + root.path() + "'); clear classes");
}

}  // namespace
}  // namespace kalvex::testing
