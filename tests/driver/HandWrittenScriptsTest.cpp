// Update and Append of scripts that people wrote or changed by hand, read by the host's layout
// reader: every variable keeps working, or the call says why it cannot and changes nothing.
#include "DriverFixture.hpp"

using namespace drivertest;

class HandWrittenScriptsTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        script = path("s.k");
    }

    void runScript(const std::string& file) {
        ws().clear();
        kalvex::Runtime& rt = kalvex::Runtime::instance();
        rt.forgetFile("");
        kalvex::FrameGuard frame(kalvex::Frame{&ws(), file, ""});
        rt.evaluate(readFile(file), ws());
    }

    double number(const char* name) {
        const vxArray* v = ws().find(name);
        if (!v || v->classID() != vxDOUBLE_CLASS || v->numel() != 1) {
            ADD_FAILURE() << name << " is not a number";
            return -1;
        }
        return v->elements<double>()[0];
    }

    std::string script;
};

TEST_F(HandWrittenScriptsTest, LayoutsThatCannotTakeTheCallAreRefusedUnchanged) {
    struct Case {
        const char* what;
        std::string text;
        const char* mode;
        const char* error;
        std::string reason;  // the second argument of the error
    };
    const std::vector<Case> cases = {
        {"Append after a top-level return", "a = 1;\nreturn\n", "Append", "SaveVarsAppendUnreachable",
         "it has a return statement outside every block, so code after it never runs."},
        {"Append after local functions", "a = 1;\nfunction r = twice(x)\n  r = 2 * x;\nend\n", "Append",
         "SaveVarsAppendUnreachable",
         "it ends with local functions, and code after them is not part of the script."},
        {"Append inside an unterminated block comment", "a = 1;\n%{\nnotes without an end\n", "Append",
         "SaveVarsAppendUnreachable",
         "it ends inside a block comment (%{ without its %}), so code after it is a comment."},
    };
    ws().set("a", num(5));
    ws().set("c", num(7));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(script, c.text);
        EXPECT_SAVEVARS_ERROR(failure(0, {txt(script), cellOf({txt("a"), txt("c")}), txt("SaveMode"), txt(c.mode)}),
                              c.error, utf8_to_ustring(script), c.reason);
        EXPECT_EQ(readFile(script), c.text);
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"s.k"});
    }
    // The same scripts take an Update: the new code stands where the old did.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", as an Update");
        writeFile(script, c.text);
        save(0, {txt(script), txt("a"), txt("SaveMode"), txt("Update")});
        EXPECT_NE(readFile(script).find("a = 5;"), std::string::npos);
    }
}

TEST_F(HandWrittenScriptsTest, AVariableInsideAControlBlockIsLeftAlone) {
    const std::string block = "if epochs > 5\n  note = \"long\";\nend\n";
    writeFile(script, "epochs = 10;\n" + block);
    ws().set("note", txt("x"));
    ws().set("epochs", num(3));
    save(0, {txt(script), txt("note"), txt("SaveMode"), txt("Update")});
    EXPECT_EQ(warningIds(), (std::vector<std::string>{"KALVEX:savevars:SaveVarsVariablesNotUpdated",
                                                      "KALVEX:savevars:SaveVarsNoVariablesUpdated"}));
    EXPECT_NE(warnings().front().text.find("note (assigned inside a control block)"), std::string::npos)
        << warnings().front().text;
    const std::string text = readFile(script);
    EXPECT_NE(text.find("epochs = 10;\n" + block), std::string::npos) << text;

    // With epochs selected too, epochs is updated and the block still decides note.
    save(0, {txt(script), cellOf({txt("note"), txt("epochs")}), txt("SaveMode"), txt("Update")});
    EXPECT_NE(readFile(script).find("epochs = 3;\n" + block), std::string::npos) << readFile(script);
    runScript(script);
    EXPECT_EQ(number("epochs"), 3);
    EXPECT_EQ(ws().find("note"), nullptr) << "the block did not run, as written";
}

TEST_F(HandWrittenScriptsTest, AByteOrderMarkStaysAtTheStart) {
    const std::string bom = "\xEF\xBB\xBF";
    for (const std::string& old : {bom + "a = 1;\nb = 2;\n", bom + "% my notes\na = 1;\nb = 2;\n"}) {
        SCOPED_TRACE(old.substr(3, 10));
        writeFile(script, old);
        ws().set("a", num(4));
        for (const char* mode : {"Update", "Append"}) {
            save(0, {txt(script), txt("a"), txt("SaveMode"), txt(mode)});
            const std::string text = readFile(script);
            EXPECT_EQ(text.rfind(bom + "% ----", 0) == 0 || text.rfind(bom + "% my notes\n% ----", 0) == 0, true)
                << text;
            EXPECT_EQ(text.find(bom, 1), std::string::npos) << "one mark only";
            runScript(script);
            EXPECT_EQ(number("a"), 4);
            EXPECT_EQ(number("b"), 2);
        }
    }
}

TEST_F(HandWrittenScriptsTest, ARenamedScriptWhoseKvdFileIsMissing) {
    ws().set("a", num(1));
    ws().set("f", vxArray::functionHandle("@sin"));
    save(0, {txt(path("orig.k"))});
    std::filesystem::rename(path("orig.k"), script);
    const std::string before = readFile(script);

    ws().set("a", num(2));
    EXPECT_SAVEVARS_ERROR(failure(0, {txt(script), txt("a"), txt("SaveMode"), txt("Update")}),
                          "SaveVarsKVDFileMissing", utf8_to_ustring(script), utf8_to_ustring(path("s.kvd")));
    EXPECT_EQ(readFile(script), before);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"orig.kvd", "s.k"}));

    // With the KVD-file renamed too, the Update goes through and f still comes back.
    std::filesystem::rename(path("orig.kvd"), path("s.kvd"));
    save(0, {txt(script), txt("a"), txt("SaveMode"), txt("Update")});
    runScript(script);
    EXPECT_EQ(number("a"), 2);
    EXPECT_NE(ws().find("f"), nullptr);
}
