// Update and Append of scripts that people wrote or changed by hand, read by the host's layout
// reader: every variable keeps working, or the call says why it cannot and changes nothing.
#include "DriverFixture.hpp"

#include <sys/stat.h>

using namespace drivertest;

// Runs Update and Append on scripts whose text the tests write themselves or edit after a Create.
// A refused call must give the expected error and leave the file as it was; an accepted one is
// judged by the new text and, in most tests, by running it. All tests work on the one path that
// SetUp puts in script. The workspace is shared state: save takes the values from it, and
// runScript empties it and refills it from the file, so a value set before runScript survives only
// if the script assigns it.
class HandWrittenScriptsTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        script = path("s.k");
    }

    // Evaluates the file's text in an emptied workspace, so whatever a test finds there afterwards
    // came from the script and not from its own earlier set calls.
    void runScript(const std::string& file) {
        ws().clear();
        kalvex::Runtime& rt = kalvex::Runtime::instance();
        rt.forgetFile("");
        // evaluate gets only text and a workspace, so the script's path reaches the runtime
        // through this frame. The guard needs its name: an unnamed temporary would end with this
        // statement, before the script runs.
        kalvex::FrameGuard frame(kalvex::Frame{&ws(), file, ""});
        rt.evaluate(readFile(file), ws());
    }

    // Checks pointer, class and size in that order before reading the element as a double. ASSERT
    // macros cannot be used in a function that returns a value, so a bad variable is recorded with
    // ADD_FAILURE and gives -1, which no caller expects.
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
    // The scripts assign a = 1, so finding 5 later proves an update. None of them assigns c, yet
    // the one refusal has to cover both names.
    ws().set("a", num(5));
    ws().set("c", num(7));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(script, c.text);
        EXPECT_SAVEVARS_ERROR(failure(0, {txt(script), cellOf({txt("a"), txt("c")}), txt("SaveMode"), txt(c.mode)}),
                              c.error, utf8_to_ustring(script), c.reason);
        EXPECT_EQ(readFile(script), c.text);
        // A refused call may leave nothing beside the script, such as a KVD-file, a lock or a
        // temporary file.
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"s.k"});
    }
    // The same scripts take an Update: the new code stands where the old did.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", as an Update");
        // The text is written again because the file still holds the last case of the loop above.
        writeFile(script, c.text);
        save(0, {txt(script), txt("a"), txt("SaveMode"), txt("Update")});
        EXPECT_NE(readFile(script).find("a = 5;"), std::string::npos);
    }
}

// The block assigns note only while epochs is above 5. An Update may not replace that conditional
// assignment with a fixed value, whatever the workspace holds.
TEST_F(HandWrittenScriptsTest, AVariableInsideAControlBlockIsLeftAlone) {
    const std::string block = "if epochs > 5\n  note = \"long\";\nend\n";
    writeFile(script, "epochs = 10;\n" + block);
    ws().set("note", txt("x"));
    ws().set("epochs", num(3));
    save(0, {txt(script), txt("note"), txt("SaveMode"), txt("Update")});
    // Two warnings in this order: the first names the skipped variable and the reason, the second
    // says that the call updated nothing at all.
    EXPECT_EQ(warningIds(), (std::vector<std::string>{"KALVEX:savevars:SaveVarsVariablesNotUpdated",
                                                      "KALVEX:savevars:SaveVarsNoVariablesUpdated"}));
    EXPECT_NE(warnings().front().text.find("note (assigned inside a control block)"), std::string::npos)
        << warnings().front().text;
    const std::string text = readFile(script);
    // epochs keeps its 10 although the workspace has 3, because only note was selected.
    EXPECT_NE(text.find("epochs = 10;\n" + block), std::string::npos) << text;

    // With epochs selected too, epochs is updated and the block still decides note.
    save(0, {txt(script), cellOf({txt("note"), txt("epochs")}), txt("SaveMode"), txt("Update")});
    EXPECT_NE(readFile(script).find("epochs = 3;\n" + block), std::string::npos) << readFile(script);
    runScript(script);
    EXPECT_EQ(number("epochs"), 3);
    // With epochs now 3 the test 3 > 5 is false, so the script never assigns note. With the old 10
    // it would have.
    EXPECT_EQ(ws().find("note"), nullptr) << "the block did not run, as written";
}

TEST_F(HandWrittenScriptsTest, AByteOrderMarkStaysAtTheStart) {
    const std::string bom = "\xEF\xBB\xBF";
    for (const std::string& old : {bom + "a = 1;\nb = 2;\n", bom + "% my notes\na = 1;\nb = 2;\n"}) {
        // Skips the three bytes of the mark, so the label is readable text: the second script
        // shows as "% my notes".
        SCOPED_TRACE(old.substr(3, 10));
        writeFile(script, old);
        ws().set("a", num(4));
        // Append works on the file that Update left, not on the old text. Its value of a comes
        // from the workspace that runScript refilled, which is 4 again.
        for (const char* mode : {"Update", "Append"}) {
            save(0, {txt(script), txt("a"), txt("SaveMode"), txt(mode)});
            const std::string text = readFile(script);
            // rfind with position 0 can match only at the start, so each half is a starts-with
            // test. The header stands directly after the mark, or after the hand-written note if
            // the script opens with one.
            EXPECT_EQ(text.rfind(bom + "% ----", 0) == 0 || text.rfind(bom + "% my notes\n% ----", 0) == 0, true)
                << text;
            // The search starts at byte 1, past the beginning of the mark that belongs there, so a
            // hit would be a second one.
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
    // Only the script is renamed. The KVD-file is looked for under the script's present name,
    // s.kvd, while the folder still has orig.kvd.
    std::filesystem::rename(path("orig.k"), script);
    const std::string before = readFile(script);

    ws().set("a", num(2));
    // The call is refused although a itself needs no KVD-file: the script also reads f from it.
    // That f is still in the workspace makes no difference.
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

// What is not a script file is refused before anything is read, and nothing changes: a FIFO
// (reading it would wait for a writer forever), a link to a device (it never ends), a class
// definition and a function file.
TEST_F(HandWrittenScriptsTest, WhatIsNoScriptIsRefusedUnchanged) {
    ws().set("a", num(5));
    ws().set("z", num(1));
    // Both texts contain lines that look like assignments to a selected name, but they are
    // properties or a function's locals, not variables of a script.
    const std::string classText = "classdef Q\n  properties\n    a = 1;\n    z = 2;\n  end\nend\n";
    const std::string functionText = "function r = f(x)\n  a = x;\n  r = a;\nend\n";
    struct Case {
        const char* what;
        // Called later through c.make(). An ASSERT that fails inside such a lambda leaves only the
        // lambda, so the test itself goes on.
        std::function<void()> make;
        const char* update;  // the error of an Update, and of an Append
        const char* append;
        const char* reason;  // in the error's text
    };
    const std::vector<Case> cases = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(script.c_str(), 0600), 0); }, "SaveVarsKFileOpenW", "SaveVarsKFileOpenW",
         "not a regular file"},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", script); }, "SaveVarsKFileOpenW",
         "SaveVarsKFileOpenW", "not a regular file"},
        {"a class definition", [&] { writeFile(script, classText); }, "SaveVarsNoVariables", "SaveVarsAppendUnreachable",
         "class definition"},
        {"a function file", [&] { writeFile(script, functionText); }, "SaveVarsNoVariables", "SaveVarsAppendUnreachable",
         "function file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* mode : {"Update", "Append"}) {
            SCOPED_TRACE(mode);
            // mkfifo and create_symlink fail on a path that exists, so the entry of the previous
            // round goes first. remove takes away the link itself, not its target, and a missing
            // file is no error.
            std::filesystem::remove(script);
            c.make();
            // symlink_status does not follow the link, so a link replaced by a file or by its
            // target's kind would show as a changed type.
            const std::filesystem::file_status before = std::filesystem::symlink_status(script);
            const HostUserError e = failure(0, {txt(script), cellOf({txt("a"), txt("z")}), txt("SaveMode"), txt(mode)});
            EXPECT_SAVEVARS_ERROR(e, std::string(mode) == "Update" ? c.update : c.append, utf8_to_ustring(script));
            EXPECT_NE(e.text().find(c.reason), std::string::npos) << e.text();
            EXPECT_EQ(std::filesystem::symlink_status(script).type(), before.type());
            // Only regular files are read back: reading the FIFO would block and /dev/zero has no
            // end.
            if (before.type() == std::filesystem::file_type::regular) {
                EXPECT_EQ(readFile(script), c.what == std::string("a class definition") ? classText : functionText);
            }
            EXPECT_EQ(folderEntries(), std::vector<std::string>{"s.k"});
        }
    }
}

// The three faults reported against Update and Append, each as it was found: the result runs in
// a clean workspace, gives every variable its value and keeps every hand line once.
TEST_F(HandWrittenScriptsTest, ReportedRewritesGiveSoundResults) {
    vxArray sparse2 = vxArray::sparseMatrix(vxDOUBLE_CLASS, 2, 2, 2);
    // Row indices {0,1} with column starts {0,1,2} put entry 0 in column 0 and entry 1 in column
    // 1, so the values 1 and 2 lie on the diagonal.
    sparse2.mut().mutIr() = {0, 1};
    sparse2.mut().mutJc() = {0, 1, 2};
    reinterpret_cast<double*>(sparse2.mut().bytes.data())[0] = 1;
    reinterpret_cast<double*>(sparse2.mut().bytes.data())[1] = 2;
    vxArray s1 = vxArray::structArray({1, 1}, {"a"});
    s1.setFieldAt(0, 0, sparse2);
    vxArray zeroFlags = vxArray::sparseMatrix(vxLOGICAL_CLASS, 1, 3, 0);
    using Values = std::vector<std::pair<std::string, vxArray>>;
    struct Case {
        const char* what;
        Values saved;                                     // by Create
        std::function<std::string(std::string)> edit;     // by hand
        Values changed;                                   // then in the workspace
        const char* mode;
        std::vector<std::string> names;
        int rounds;
        Values expected;                                  // after running the result
        std::string handLine;                             // kept exactly once
        std::vector<std::string> warningIds;              // of the last round
    };
    // The returned function holds copies of both strings, since the parameters are gone when it is
    // called. If the line is not found the text comes back unchanged, and the check of handLine
    // below then fails.
    auto insertAfter = [](std::string line, std::string inserted) {
        return [line, inserted](std::string text) {
            const std::size_t at = text.find(line);
            return at == std::string::npos ? text : text.insert(at + line.size(), inserted);
        };
    };
    const std::string noteLine = "note = 'hand';\n";
    const std::vector<Case> cases = {
        {"a hand statement among a variable's temporaries", {{"s1", s1}, {"b", num(1)}},
         insertAfter("saveVarsTmp{1}.a(1,1) = 1;\n", noteLine), {{"note", txt("changed")}, {"s1", s1}, {"b", num(1)}},
         "Update", {"note"}, 1, {{"s1", s1}, {"note", txt("hand")}, {"b", num(1)}}, noteLine,
         {"KALVEX:savevars:SaveVarsVariablesNotUpdated", "KALVEX:savevars:SaveVarsNoVariablesUpdated"}},
        {"Append after a comment that follows the final clear", {{"a", num(1)}, {"f", vxArray::functionHandle("@sin")}},
         [](std::string text) { return text + "% end of data\n"; },
         {{"g", vxArray::functionHandle("@cos")}}, "Append", {"g"}, 1,
         {{"a", num(1)}, {"f", vxArray::functionHandle("@sin")}, {"g", vxArray::functionHandle("@cos")}},
         "% end of data\n", {"KALVEX:savevars:SaveVarsKVDFileCreation"}},
        {"an all-zero sparse logical array updated three times", {{"z", zeroFlags}, {"b", num(2)}},
         [](std::string text) { return text; }, {{"z", zeroFlags}}, "Update", {"z"}, 3,
         {{"z", zeroFlags}, {"b", num(2)}}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ws().clear();
        std::vector<vxArray> names;
        for (const auto& [name, value] : c.saved) {
            ws().set(name, value);
            names.push_back(txt(name));
        }
        {
            // Keeps the warnings of Create apart from those that the rounds collect.
            kalvex::WarningCapture quiet;
            save(0, {txt(script), cellOf(names)});
        }
        const std::string created = readFile(script);
        writeFile(script, c.edit(created));
        // This only adds or overwrites: the other saved variables stay in the workspace, but names
        // alone decides what the call rewrites.
        for (const auto& [name, value] : c.changed) ws().set(name, value);
        std::vector<vxArray> selected;
        for (const std::string& n : c.names) selected.push_back(txt(n));
        std::vector<std::string> ids;
        for (int round = 0; round < c.rounds; ++round) {
            kalvex::WarningCapture capture;
            save(0, {txt(script), cellOf(selected), txt("SaveMode"), txt(c.mode)});
            // Emptied in each round, so ids ends with the warnings of the last one.
            ids.clear();
            for (const auto& w : capture.warnings()) ids.push_back(w.identifier);
        }
        EXPECT_EQ(ids, c.warningIds);
        const std::string text = readFile(script);
        // The header aside, nothing piles up from round to round.
        if (c.rounds > 1) {
            // Compares from the first rule line that has a newline before it, so a rule on the
            // very first line is not the cut. If there is none, substr throws on npos and the test
            // fails.
            EXPECT_EQ(text.substr(text.find("\n% ---")), created.substr(created.find("\n% ---")));
        }
        if (!c.handLine.empty()) {
            EXPECT_NE(text.find(c.handLine), std::string::npos) << text;
            // The first and the last occurrence are at the same place only when the line is there
            // exactly once.
            EXPECT_EQ(text.find(c.handLine), text.rfind(c.handLine)) << text;
        }
        runScript(script);
        for (const auto& [name, value] : c.expected) {
            const vxArray* got = ws().find(name);
            ASSERT_NE(got, nullptr) << name << "\n" << text;
            if (value.classID() == vxFUNCTION_CLASS)
                EXPECT_EQ(kalvex::describe(*got), kalvex::describe(value)) << name;
            else
                EXPECT_TRUE(kalvex::identical(*got, value)) << name << "\n" << text;
        }
        // The script's own helper variables must be cleared by the time it ends, or they would
        // stay among the user's variables.
        EXPECT_EQ(ws().find("saveVarsTmp"), nullptr) << text;
        EXPECT_EQ(ws().find("saveVarsKvd"), nullptr) << text;
    }
}
