// Every value kind, saved and read back in every version, must come back bit for bit.
#include "KvdTestSupport.hpp"
#include "refhost/startup/HostStartup.hpp"

using namespace kvdtest;
using kalvex::identical;
using kalvex::kvd::Version;

namespace {

// V4 is listed with the others although it holds fewer kinds of value, so a test that loops over
// this list has to pick its values by version.
const Version kAllVersions[] = {Version::V4, Version::V6, Version::V7, Version::V7_3};

TEST(KvdRoundTrip, EveryValueInEveryVersion) {
    TempFolder tmp;
    for (Version v : kAllVersions) {
        SCOPED_TRACE(kalvex::kvd::versionOption(v));
        // A -v4 file holds two-dimensional numeric, char, logical and sparse values only, so the
        // rich values are left out for it.
        auto values = v == Version::V4 ? plainValues() : allValues();
        kalvex::kvd::VariableList vars;
        // Names come from the index, v0, v1 and so on, because labels such as "double 0x3" aren't
        // valid variable names. The same index finds the label again when a comparison fails.
        for (std::size_t i = 0; i < values.size(); ++i) vars.emplace_back("v" + std::to_string(i), values[i].value);
        const std::string path = tmp.file("all" + kalvex::kvd::versionOption(v) + ".kvd");
        kalvex::kvd::writeKvdFile(path, vars, v);
        auto back = kalvex::kvd::readKvdFile(path);
        EXPECT_EQ(back.version, v);
        // This has to be an ASSERT: the loop below indexes the loaded list by the saved one's
        // length and would run past its end if variables were lost.
        ASSERT_EQ(back.variables.size(), vars.size());
        for (std::size_t i = 0; i < vars.size(); ++i) {
            EXPECT_EQ(back.variables[i].first, vars[i].first);
            EXPECT_TRUE(identical(back.variables[i].second, vars[i].second))
                << values[i].label << "\n saved:  " << kalvex::describe(vars[i].second)
                << "\n loaded: " << kalvex::describe(back.variables[i].second);
        }
    }
}

TEST(KvdRoundTrip, CompressionShrinksRegularDataAndV6DoesNot) {
    TempFolder tmp;
    vxArray ramp = vxArray::numeric(vxDOUBLE_CLASS, {1, 200000});
    // The values repeat every 100 elements, that is every 800 bytes, which gives a compressor long
    // matches to find.
    for (vxSize k = 0; k < ramp.numel(); ++k) ramp.mutableElements<double>()[k] = static_cast<double>(k % 100);
    kalvex::kvd::writeKvdFile(tmp.file("a6.kvd"), {{"r", ramp}}, Version::V6);
    kalvex::kvd::writeKvdFile(tmp.file("a7.kvd"), {{"r", ramp}}, Version::V7);
    // 200000 doubles are 1,600,000 bytes. The uncompressed file must be larger than that, as
    // headers come on top, and the compressed one must stay under 160,000.
    const auto raw = ramp.numel() * 8;
    EXPECT_GT(fs::file_size(tmp.file("a6.kvd")), raw);
    EXPECT_LT(fs::file_size(tmp.file("a7.kvd")), raw / 10);
    for (const char* f : {"a6.kvd", "a7.kvd"})
        EXPECT_TRUE(identical(kalvex::kvd::readKvdFile(tmp.file(f)).variables.at(0).second, ramp)) << f;
}

// A large block goes through the streaming write path (and the chunked read path).
TEST(KvdRoundTrip, LargeRecordsStream) {
    TempFolder tmp;
    vxArray big = patterned(vxDOUBLE_CLASS, {1000, 1100});  // 8.8 MB, above the in-memory record size
    vxArray c = vxArray::cell({1, 2});
    c.setCell(0, big);
    // A small value behind the large block, and a second variable behind the whole cell, show that
    // reading goes on at the right place once the block is done.
    c.setCell(1, vxArray::charRowUtf8("after"));
    for (Version v : {Version::V6, Version::V7_3}) {
        const std::string path = tmp.file("big.kvd");
        kalvex::kvd::writeKvdFile(path, {{"c", c}, {"s", vxArray::scalar(1)}}, v);
        auto back = kalvex::kvd::readKvdFile(path);
        ASSERT_EQ(back.variables.size(), 2u);
        EXPECT_TRUE(identical(back.variables[0].second, c)) << kalvex::kvd::versionOption(v);
        EXPECT_TRUE(identical(back.variables[1].second, vxArray::scalar(1)));
    }
}

TEST(KvdRoundTrip, HandleObjectsSharedAcrossVariablesStayShared) {
    TempFolder tmp;
    auto shared = object("pkg.Node", true, {{"v", vxArray::scalar(7)}});
    vxArray a = objectArray("pkg.Node", {1, 1}, {shared});
    vxArray b = vxArray::cell({1, 2});
    // The same pointer is used in a plain array, twice in an array inside a cell, and in a struct
    // field, so sharing is tested within one variable as well as between variables.
    b.setCell(0, objectArray("pkg.Node", {1, 2}, {shared, shared}));
    vxArray s = vxArray::structArray({1, 1}, {"n"});
    s.setFieldAt(0, 0, a);

    for (Version v : {Version::V6, Version::V7}) {
        const std::string path = tmp.file("shared.kvd");
        kalvex::kvd::writeKvdFile(path, {{"a", a}, {"b", b}, {"s", s}}, v);
        auto back = kalvex::kvd::readKvdFile(path).variables;
        ASSERT_EQ(back.size(), 3u);
        const auto& la = back[0].second.data().objects().at(0);
        const auto& lb = back[1].second.cellAt(0).data().objects();
        // These compare pointers and not contents: four places must lead to one loaded instance.
        // Equal copies would satisfy identical() but fail here.
        EXPECT_EQ(la, lb.at(0));
        EXPECT_EQ(la, lb.at(1));
        EXPECT_EQ(la, back[2].second.fieldAt(0, 0).data().objects().at(0));
        // The loaded object must be a new one, which rules out a reader that hands back the
        // instance still alive in this test.
        EXPECT_NE(la, shared);
        EXPECT_TRUE(la->isHandle);
        EXPECT_TRUE(identical(la->properties.at(0).second, vxArray::scalar(7)));

        // The object is defined in the first record; asking only for a later one still finds it.
        kalvex::kvd::ReadOptions only;
        only.names = {"s"};
        auto part = kalvex::kvd::readKvdFile(path, only).variables;
        ASSERT_EQ(part.size(), 1u);
        EXPECT_EQ(part[0].first, "s");
        EXPECT_TRUE(identical(part[0].second, s));
    }
}

TEST(KvdRoundTrip, HandleCycleIsRestored) {
    TempFolder tmp;
    auto self = object("pkg.Loop", true, {});
    vxArray selfArray = objectArray("pkg.Loop", {1, 1}, {self});
    // The object now holds an array that holds the object. Saving it can end only if the writer
    // records the second meeting as a reference instead of following it again.
    self->properties.emplace_back("me", selfArray);
    kalvex::kvd::writeKvdFile(tmp.file("loop.kvd"), {{"x", selfArray}});
    // Shared pointers that form a cycle don't free themselves, so the property is dropped as soon
    // as the file is written.
    self->properties.clear();
    auto back = kalvex::kvd::readKvdFile(tmp.file("loop.kvd")).variables;
    const auto loop = back.at(0).second.data().objects().at(0);
    ASSERT_EQ(loop->properties.size(), 1u);
    EXPECT_EQ(loop->properties[0].first, "me");
    EXPECT_EQ(loop->properties[0].second.data().objects().at(0), loop);
    loop->properties.clear();  // break the loaded cycle
}

// save, clear, load through the host functions, with and without an output.
TEST(KvdRoundTrip, SaveClearLoadThroughHostFunctions) {
    TempFolder tmp;
    kalvex::Workspace ws;
    auto values = allValues();
    for (std::size_t i = 0; i < values.size(); ++i) ws.set("x" + std::to_string(i), values[i].value);
    // Taken before the first clear, and used as the reference for all passes. Each pass saves what
    // the pass before it loaded, so a loss in one would carry on into the next.
    const auto saved = ws.entries();
    // The options mix upper and lower case, so the host function has to accept both. The empty one
    // is passed as an argument too and stands for no choice of version.
    for (const char* opt : {"", "-V6", "-v7", "-V7.3"}) {
        SCOPED_TRACE(opt);
        call(ws, "save", {tmp.file("ws"), opt});  // gets the extension
        ASSERT_TRUE(fs::exists(tmp.file("ws.kvd")));
        ws.clear();
        call(ws, "load", {tmp.file("ws")});
        ASSERT_EQ(ws.entries().size(), saved.size());
        for (std::size_t i = 0; i < saved.size(); ++i) {
            EXPECT_EQ(ws.entries()[i].first, saved[i].first);
            EXPECT_TRUE(identical(ws.entries()[i].second, saved[i].second)) << values[i].label;
        }

        auto out = call(ws, "load", {tmp.file("ws.kvd"), "x3", "x1"}, 1);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_TRUE(out[0].isScalar());
        ASSERT_EQ(out[0].data().fields(), (std::vector<std::string>{"x1", "x3"}));  // file order
        // Field 1 is x3 because the output follows the file's order, although x3 was asked for
        // first. It is compared with saved[3], as names and indices run together.
        EXPECT_TRUE(identical(out[0].fieldAt(0, 1), saved[3].second));
    }
}

// A named handle is made in the loading workspace, where its function is looked for; an
// anonymous one in a workspace of only the values it captured, never the loading one.
TEST(KvdRoundTrip, FunctionHandlesAreRecreatedWhereTheyBelong) {
    TempFolder tmp;
    kalvex::Runtime& rt = kalvex::Runtime::instance();
    kalvex::initializeHost();
    // Kept so that the hook can be put back. The runtime is a single shared instance, and the
    // replacement below would otherwise reach other tests.
    auto previous = rt.makeFunctionHandle;
    kalvex::Workspace ws;
    struct Made {
        std::string text;
        kalvex::Workspace* ws;
        // The names are copied when the hook runs, since a workspace made only for one handle may
        // be gone by the time the checks look at it.
        std::vector<std::string> names;
    };
    std::vector<Made> made;
    rt.makeFunctionHandle = [&](const std::string& text, kalvex::Workspace& w) {
        made.push_back({text, &w, w.names()});
        // The payload is just a marker: being non-null, it shows later that the handle in the
        // workspace is the one made by this hook.
        return vxArray::functionHandle(text, std::make_shared<int>(1));
    };
    ws.set("f", vxArray::functionHandle("@(t) t + 1"));
    ws.set("g", vxArray::functionHandle("@cos"));
    call(ws, "save", {tmp.file("fh.kvd")});
    ws.clear();
    // If the anonymous function were made in the loading workspace, t would turn up among the
    // recorded names, which must be empty.
    ws.set("t", vxArray::scalar(7));
    call(ws, "load", {tmp.file("fh.kvd")});
    // Restored before the first ASSERT, because a failing ASSERT returns at once and would leave
    // the runtime with a lambda that refers to dead local variables.
    rt.makeFunctionHandle = previous;
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].text, "@(t) t + 1");
    EXPECT_NE(made[0].ws, &ws);
    EXPECT_TRUE(made[0].names.empty());
    EXPECT_EQ(made[1].text, "@cos");
    EXPECT_EQ(made[1].ws, &ws);
    ASSERT_NE(ws.find("f"), nullptr);
    EXPECT_NE(ws.find("f")->data().payload(), nullptr);

    // Without a workspace (or without the hook) the handle keeps its text only.
    auto plain = kalvex::kvd::readKvdFile(tmp.file("fh.kvd"));
    EXPECT_TRUE(identical(plain.variables.at(0).second, vxArray::functionHandle("@(t) t + 1")));
    EXPECT_EQ(plain.variables.at(0).second.data().payload(), nullptr);
}

// The values an anonymous function captured travel with it, in every version that holds
// handles and through an append, also inside containers.
TEST(KvdRoundTrip, AnonymousFunctionsKeepTheirCapturedValues) {
    kalvex::initializeHost();
    kalvex::Runtime& rt = kalvex::Runtime::instance();
    // The scripts below need the interpreter, and calling an empty std::function would only throw
    // std::bad_function_call, so the test stops here with a clearer message.
    ASSERT_TRUE(rt.evaluate) << "the host's start-up did not install the interpreter";
    TempFolder tmp;
    const std::string path = tmp.file("f.kvd");
    for (const char* version : {"-v6", "-v7", "-v7.3"}) {
        SCOPED_TRACE(version);
        kalvex::Workspace ws;
        // With a = 5 captured, the results are f(1) = 6, c{1}(2) = 2 * 5 = 10, s.h() = m(2, 1) = 3
        // and g(1) = 6 * 2 = 12. Before loading, a becomes 100 and m becomes 0, so a handle that
        // looked in the loading workspace would give 101 for f(1). g captures f, which has a
        // captured value of its own.
        rt.evaluate("a = 5; m = [1 2; 3 4]; f = @(x) x + a; c = {@(y) y * a, 1}; s.h = @() m(2, 1);"
                    "g = @(z) f(z) * 2; none = @(x) x + b;"
                    "save('" + path + "', 'f', 'c', 's', 'g', 'none', '" + version + "');"
                    "clear; a = 100; m = 0; b = 1;"
                    "save('" + path + "', 'b', '-append');"  // the file is read and written again
                    "load('" + path + "');"
                    "r1 = f(1); r2 = c{1}(2); r3 = s.h(); r4 = g(1);",
                    ws);
        EXPECT_TRUE(identical(*ws.find("r1"), vxArray::scalar(6)));
        EXPECT_TRUE(identical(*ws.find("r2"), vxArray::scalar(10)));
        EXPECT_TRUE(identical(*ws.find("r3"), vxArray::scalar(3)));
        EXPECT_TRUE(identical(*ws.find("r4"), vxArray::scalar(12)));
        // A handle that captured nothing does not take a variable of the loading workspace.
        expectError([&] { rt.evaluate("r5 = none(1);", ws); }, "KALVEX:UndefinedFunction", {"b"});
    }
}

}  // namespace
