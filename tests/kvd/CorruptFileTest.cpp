// Damaged files: every truncation and every flipped byte must give a clear load error naming
// the file, never a crash, a hang or a huge allocation.
#include "KvdTestSupport.hpp"

#include <zlib.h>

using namespace kvdtest;
using kalvex::kvd::Version;

namespace {

// The set mixes the layouts the reader has to parse: a cell with an absent element, a complex
// sparse matrix, a struct array with unset fields, objects, a handle and a missing string. The cut
// and flip tests thus reach the parsing of each of these kinds.
kalvex::kvd::VariableList sampleVariables() {
    vxArray c = vxArray::cell({1, 3});
    c.setCell(0, vxArray::charRowUtf8("text"));
    c.setCell(2, sparseDouble(true));
    vxArray s = vxArray::structArray({1, 2}, {"a", "b"});
    s.setFieldAt(1, 0, vxArray::stringScalar(u"q"));
    // One instance goes into both elements of the 1x2 object array below, so the saved data
    // includes an object met a second time.
    auto h = object("pkg.H", true, {{"p", vxArray::scalar(2)}});
    vxArray str = vxArray::stringArray({1, 2});
    // Resetting the second string makes it missing, which is a different value from an empty
    // string.
    str.mut().mutStrings()[1].reset();
    return {{"x", patterned(vxDOUBLE_CLASS, {3, 3})},
            {"c", c},
            {"s", s},
            {"o", objectArray("pkg.H", {1, 2}, {h, h})},
            {"f", vxArray::functionHandle("@(t) t")},
            {"str", str}};
}

// Accepts any identifier that begins with KALVEX:load:, since the kind of error depends on which
// byte is damaged. Only HostUserError is caught, so another exception type escapes and fails the
// test. The context says which cut or byte was being tried.
void expectLoadError(const std::string& path, const std::string& context) {
    try {
        kalvex::kvd::readKvdFile(path);
        ADD_FAILURE() << context << ": no error";
    } catch (const HostUserError& e) {
        // Searching backwards from position 0 can match only at index 0, so this checks a prefix
        // and not a mere occurrence.
        EXPECT_EQ(e.identifier().rfind("KALVEX:load:", 0), 0u) << context << ": " << e.identifier();
        EXPECT_NE(e.text().find(path), std::string::npos) << context << ": " << e.text();
    }
}

TEST(KvdCorrupt, EveryTruncationIsAnError) {
    TempFolder tmp;
    for (Version v : {Version::V6, Version::V7}) {
        const std::string good = tmp.file("good.kvd");
        kalvex::kvd::writeKvdFile(good, sampleVariables(), v);
        const auto bytes = readBytes(good);
        const std::string cut = tmp.file("cut.kvd");
        // Lengths run from 0, an empty file, to one byte short of the whole. The full length is
        // left out because that file is valid.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            writeBytes(cut, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
            expectLoadError(cut, kalvex::kvd::versionOption(v) + " cut at " + std::to_string(n));
        }
    }
}

TEST(KvdCorrupt, EveryFlippedByteIsAnError) {
    TempFolder tmp;
    for (Version v : {Version::V6, Version::V7}) {
        const std::string good = tmp.file("good.kvd");
        kalvex::kvd::writeKvdFile(good, sampleVariables(), v);
        const auto bytes = readBytes(good);
        const std::string bad = tmp.file("bad.kvd");
        for (std::size_t k = 0; k < bytes.size(); ++k)
            for (std::uint8_t mask : {0x01, 0xFF}) {
                // Each pass starts from a fresh copy, so exactly one byte differs from the good
                // file.
                auto b = bytes;
                // Both masks are nonzero, so the byte is sure to change: 0x41 becomes 0x40 with
                // the first and 0xBE with the second.
                b[k] ^= mask;
                writeBytes(bad, b);
                expectLoadError(bad, kalvex::kvd::versionOption(v) + " byte " + std::to_string(k));
            }
        // Bytes after the end record are not ignored.
        auto longer = bytes;
        longer.push_back(0);
        writeBytes(bad, longer);
        expectLoadError(bad, "trailing byte");
    }
}

TEST(KvdCorrupt, SpecificFaultsHaveTheirOwnIdentifiers) {
    TempFolder tmp;
    const std::string good = tmp.file("good.kvd");
    // Variable name 'data' is looked for in the messages below, which shows that the reader says
    // which variable is damaged and not only which file.
    kalvex::kvd::writeKvdFile(good, {{"data", patterned(vxDOUBLE_CLASS, {4, 4})}}, Version::V6);
    const auto bytes = readBytes(good);
    const std::string bad = tmp.file("bad.kvd");

    writeBytes(bad, {'%', ' ', 'n', 'o', 't', ' ', 'k', 'v', 'd', '\n'});
    expectError([&] { kalvex::kvd::readKvdFile(bad); }, "KALVEX:load:notKvdFile", {bad, "not a KVD-file"});

    auto newer = bytes;
    newer[8] = 2;  // format version, with the header checksum made to match
    const auto crc = static_cast<std::uint32_t>(crc32(0, newer.data(), 16));
    // The checksum covers bytes 0 to 15 and is stored low byte first in bytes 16 to 19. With it
    // remade, the version number is the only thing left to object to.
    for (int i = 0; i < 4; ++i) newer[16 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    writeBytes(bad, newer);
    expectError([&] { kalvex::kvd::readKvdFile(bad); }, "KALVEX:load:newerVersion", {bad, "version 2"});

    auto flipped = bytes;
    // With the 20-byte end record that craftFile also writes, this byte lies 20 before the end of
    // the payload. The 4x4 doubles take 128 bytes, so it is byte 108 of them, in element 13
    // counted from 0.
    flipped[flipped.size() - 40] ^= 0x10;  // inside the element data
    writeBytes(bad, flipped);
    expectError([&] { kalvex::kvd::readKvdFile(bad); }, "KALVEX:load:checksumMismatch", {bad, "'data'", "checksum"});

    // Cutting 30 bytes removes the 20-byte end record and the last 10 bytes of the payload, so the
    // file ends inside the record of 'data' and the message can name it.
    writeBytes(bad, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 30));
    expectError([&] { kalvex::kvd::readKvdFile(bad); }, "KALVEX:load:truncated", {bad, "'data'"});

    // The file cut short above is loaded once more, now through the host function. The workspace
    // must still be empty afterwards, so a failed load leaves no variable behind.
    kalvex::Workspace ws;
    expectError([&] { call(ws, "load", {bad}); }, "KALVEX:load:truncated", {bad});
    EXPECT_TRUE(ws.names().empty());
}

// A hand-made -v6 file with one variable "x" whose payload is given, every checksum right: the
// lengths inside the payload are all the reader has to go on.
std::vector<std::uint8_t> craftFile(const std::vector<std::uint8_t>& payload) {
    // These 16 bytes are the part the header checksum covers: the 8-byte signature, then the
    // format version at offset 8, the byte the newer-version test changes.
    std::vector<std::uint8_t> f = {0x89, 'K', 'V', 'D', '\r', '\n', 0x1A, '\n', 1, 0, 6, 0, 0, 0, 0, 0};
    // Appends the low n bytes of v, lowest first. n may be at most 8, because shifting a 64-bit
    // value by 64 or more is undefined.
    auto put = [](std::vector<std::uint8_t>& b, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(f, crc32(0, f.data(), 16), 4);
    std::vector<std::uint8_t> h = {'V', 0, 0, 0};
    put(h, 1, 4);
    put(h, payload.size(), 8);
    // The size goes in twice with the same value, so the two fields agree and the record header
    // gives the reader no reason to refuse the file.
    put(h, payload.size(), 8);
    put(h, crc32(0, payload.data(), static_cast<uInt>(payload.size())), 4);
    h.push_back('x');
    // This checksum covers the whole record header, name and payload checksum included, so it has
    // to be computed after everything else is in h.
    put(h, crc32(0, h.data(), static_cast<uInt>(h.size())), 4);
    f.insert(f.end(), h.begin(), h.end());
    f.insert(f.end(), payload.begin(), payload.end());
    std::vector<std::uint8_t> e = {'E', 0, 0, 0, 0, 0, 0, 0};
    put(e, 1, 8);
    put(e, crc32(0, e.data(), 16), 4);
    f.insert(f.end(), e.begin(), e.end());
    return f;
}

// Turns (value, width) pairs into bytes, low byte first, so a payload can be written as a table of
// fields. {2, 4} gives 02 00 00 00 and {1, 1} gives 01. Widths go up to 8.
std::vector<std::uint8_t> le(std::initializer_list<std::pair<std::uint64_t, int>> fields) {
    std::vector<std::uint8_t> b;
    for (auto [v, n] : fields)
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

TEST(KvdCorrupt, LengthsBeyondTheRecordAreRefusedBeforeAllocating) {
    TempFolder tmp;
    const std::string path = tmp.file("crafted.kvd");
    // The square of 2^40 is 2^80, which is 0 in 64-bit arithmetic. An unchecked product would make
    // the first case look like an empty array, and its payload indeed holds no elements, so the
    // reader must notice the overflow itself.
    const std::uint64_t huge = std::uint64_t{1} << 40;
    struct Case {
        std::string label;
        std::vector<std::uint8_t> payload;
    };
    // The first byte of each payload is the tag of the value's kind, for example 1 for a full
    // array, 2 for sparse, 3 for a cell and 4 for a struct. The fields before the bad one are
    // valid, so the reader gets as far as the fault that the label names.
    std::vector<Case> cases = {
        {"double 2^40 x 2^40", le({{1, 1}, {6, 1}, {0, 1}, {2, 4}, {huge, 8}, {huge, 8}})},
        {"element count overflows", le({{1, 1}, {6, 1}, {0, 1}, {2, 4}, {~0ull, 8}, {3, 8}})},
        {"cell of 2^40 elements", le({{3, 1}, {2, 4}, {1, 8}, {huge, 8}})},
        {"struct of 2^32-1 fields", le({{4, 1}, {2, 4}, {1, 8}, {1, 8}, {0xFFFFFFFF, 4}})},
        {"string of 2^40 units", le({{5, 1}, {2, 4}, {1, 8}, {1, 8}, {1, 1}, {huge, 8}})},
        {"function text of 4 GB", le({{6, 1}, {0xFFFFFFFF, 4}})},
        {"sparse with 2^40 columns", le({{2, 1}, {6, 1}, {0, 1}, {1, 8}, {huge, 8}, {0, 8}})},
        {"sparse with 2^40 elements", le({{2, 1}, {6, 1}, {0, 1}, {1, 8}, {1, 8}, {huge, 8}, {0, 8}, {huge, 8}})},
        {"sparse row index out of range", le({{2, 1}, {6, 1}, {0, 1}, {2, 8}, {1, 8}, {1, 8}, {0, 8}, {1, 8}, {5, 8}, {0, 8}})},
        {"object array of 2^40 elements", le({{7, 1}, {18, 1}, {1, 4}, {'A', 1}, {2, 4}, {1, 8}, {huge, 8}})},
        {"object reference to an unknown id", le({{7, 1}, {18, 1}, {1, 4}, {'A', 1}, {2, 4}, {1, 8}, {1, 8}, {2, 1}, {9, 8}})},
        {"a billion dimensions", le({{1, 1}, {6, 1}, {0, 1}, {1000000000, 4}})},
        {"unknown tag", le({{99, 1}})},
        {"absent top-level value", le({{0, 1}})},
        {"complex char", le({{1, 1}, {4, 1}, {1, 1}, {2, 4}, {0, 8}, {0, 8}})},
        {"bytes left over", le({{1, 1}, {6, 1}, {0, 1}, {2, 4}, {0, 8}, {0, 8}, {0, 1}})},
    };
    // Deep nesting: a chain of 1x1 cells far deeper than any saved value.
    std::vector<std::uint8_t> deep;
    // Each level adds 21 bytes: a tag, the number of dimensions and two dimensions of 1. The
    // payload comes to about 2.1 MB, and every length in it is honest, so only a limit on depth
    // can refuse it before the recursion gets too deep.
    for (int i = 0; i < 100000; ++i) {
        auto cell = le({{3, 1}, {2, 4}, {1, 8}, {1, 8}});
        deep.insert(deep.end(), cell.begin(), cell.end());
    }
    // Tag 0 is an absent value. It fills the innermost cell, so the payload is complete and the
    // nesting is its only fault.
    deep.push_back(0);
    cases.push_back({"cells nested 100000 deep", deep});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeBytes(path, craftFile(c.payload));
        // One identifier serves all the cases. The message must still give the path and the
        // variable, as the checksums are right and nothing else tells the user where the damage
        // is.
        expectError([&] { kalvex::kvd::readKvdFile(path); }, "KALVEX:load:corruptFile", {path, "'x'"});
    }
    // The crafting itself is right: a valid payload loads.
    writeBytes(path, craftFile(le({{1, 1}, {6, 1}, {0, 1}, {2, 4}, {1, 8}, {1, 8}, {0x4000000000000000ull, 8}})));
    auto back = kalvex::kvd::readKvdFile(path);
    // The eight element bytes are the IEEE bit pattern of 2.0. This check guards the table above:
    // if craftFile built bad files, every case would fail to load for the wrong reason.
    EXPECT_TRUE(kalvex::identical(back.variables.at(0).second, vxArray::scalar(2.0)));
}

// Bytes of a payload built piece by piece: integers of a given width and length-prefixed texts.
struct Bytes {
    std::vector<std::uint8_t> b;
    // Appends the low bytes of v, lowest first, and returns the object itself so that calls can be
    // chained in file order. The width may be at most 8.
    Bytes& n(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // The length takes four bytes and no terminator follows, so an empty text is four zero bytes
    // and a text may hold any byte.
    Bytes& text(const std::string& t) {
        n(t.size(), 4);
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
    // Two dimensions, both 1, in 20 bytes. Array kinds share this layout, which is why the struct
    // and object builders use it too.
    Bytes& scalarDims() { return n(2, 4).n(1, 8).n(1, 8); }
    // Tag, class and complexity flag, then the dimensions and the bit pattern of 1.0, 31 bytes in
    // all.
    Bytes& doubleScalar() { return n(1, 1).n(6, 1).n(0, 1).scalarDims().n(0x3FF0000000000000ull, 8); }
    // Each character becomes one 16-bit unit, so the text must be ASCII. "Red" gives a 1x3 array
    // with six bytes of elements.
    Bytes& charRow(const std::string& ascii) {
        n(1, 1).n(4, 1).n(0, 1).n(2, 4).n(1, 8).n(ascii.size(), 8);
        // The cast to unsigned char keeps a negative char from being sign-extended into the upper
        // byte of its unit.
        for (char c : ascii) n(static_cast<unsigned char>(c), 2);
        return *this;
    }
    // The argument must be another object, because inserting a vector's own range into itself is
    // not allowed.
    Bytes& append(const Bytes& o) {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
};

// The chain ends in a reference to a temporary, and the return by value copies the bytes before
// that temporary goes away.
Bytes structWithField(const std::string& field) { return Bytes().n(4, 1).scalarDims().n(1, 4).text(field).doubleScalar(); }

// A 1x1 object array of class `arrayClass` whose object, of class `objectClass`, has one property.
Bytes objectOf(const std::string& arrayClass, const std::string& objectClass, const std::string& property, const Bytes& value) {
    // After the dimensions, the byte 1 introduces an object given in full, with the 8-byte id 1.
    // The earlier test uses 2 in that place for a reference to an id. One property follows its
    // count, name first and then value.
    return Bytes().n(7, 1).n(18, 1).text(arrayClass).scalarDims().n(1, 1).n(1, 8).n(0, 1).text(objectClass).n(1, 4).text(property).append(value);
}

Bytes objectWithProperty(const std::string& property) { return objectOf("pkg.P", "pkg.P", property, Bytes().doubleScalar()); }

// The two class names are separate arguments so that a case can spoil one and keep the other
// valid.
Bytes objectOfClass(const std::string& arrayClass, const std::string& objectClass) {
    return objectOf(arrayClass, objectClass, "p", Bytes().doubleScalar());
}

// The member is the value of a property called "(member)". That is no valid property name, yet the
// reader takes it here, as the "Red" case below shows.
Bytes enumerationMember(const Bytes& member) { return objectOf("pkg.Color", "pkg.Color", "(member)", member); }

// The count is written as given, apart from the list, so the caller must keep the two in step.
// Without values, each name is followed by tag 0, an absent value.
Bytes capturing(std::uint32_t count, const std::vector<std::string>& names, bool withValues = true) {
    Bytes b;
    b.n(8, 1).text("@(t) t + a").n(count, 4);
    for (const auto& name : names) {
        b.text(name);
        if (withValues) b.doubleScalar();
        else b.n(0, 1);
    }
    return b;
}

// A name from a file becomes code in a generated script (a field name is written as it is), so
// the reader takes only valid names; a logical byte other than 0 and 1 would load as true and be
// written back as false.
TEST(KvdCorrupt, HostileNamesAndLogicalBytesAreRefused) {
    TempFolder tmp;
    const std::string path = tmp.file("crafted.kvd");
    struct Case {
        std::string label;
        Bytes payload;
        std::string why;  // a part of the message
    };
    // Lengths and checksums are right in these payloads, so the content alone is at fault. Names
    // of 64 characters are refused here and 63 load below, which fixes the limit. In "logical byte
    // 2" the bytes are 1, 2, 0, so checking just the first element would miss it.
    const std::vector<Case> cases = {
        {"field name that is code", structWithField("a=1;delete('f');b"), "invalid field name 'a=1;delete('f');b'"},
        {"empty field name", structWithField(""), "invalid field name ''"},
        {"field name with a space", structWithField("a b"), "invalid field name"},
        {"field name with a line break", structWithField("a\nb"), "'a\\x0Ab'"},
        {"field name that is a keyword", structWithField("end"), "invalid field name 'end'"},
        {"field name of 64 characters", structWithField(std::string(64, 'f')), "invalid field name"},
        {"field name beginning with a digit", structWithField("1a"), "invalid field name"},
        {"property name that is code", objectWithProperty("p;q"), "invalid property name"},
        // A class name reaches messages, whos and class(): terminal control sequences in it
        // would be sent to the terminal.
        {"class name with terminal controls", objectOfClass("X\x1b]0;HACKED\x07\x1b[2J", "pkg.P"),
         "invalid class name 'X\\x1B]0;HACKED\\x07\\x1B[2J'"},
        {"object class name with terminal controls", objectOfClass("pkg.P", "X\x1b[2J"), "invalid class name"},
        {"class name with an empty part", objectOfClass("pkg..P", "pkg..P"), "invalid class name 'pkg..P'"},
        {"class name ending in a dot", objectOfClass("pkg.", "pkg."), "invalid class name"},
        {"enumeration member that is code", enumerationMember(Bytes().charRow("Red;x")), "invalid member name"},
        {"enumeration member that is no text", enumerationMember(Bytes().doubleScalar()), "invalid member name"},
        {"logical byte 2", Bytes().n(1, 1).n(3, 1).n(0, 1).n(2, 4).n(1, 8).n(3, 8).n(1, 1).n(2, 1).n(0, 1), "the byte 2"},
        {"sparse logical byte 255",
         Bytes().n(2, 1).n(3, 1).n(0, 1).n(1, 8).n(1, 8).n(1, 8).n(0, 8).n(1, 8).n(0, 8).n(255, 1), "the byte 255"},
        {"captured invalid name", capturing(1, {"a b"}), "captures the invalid name"},
        {"captured name twice", capturing(2, {"a", "a"}), "twice"},
        {"captured name without a value", capturing(1, {"a"}, false), "without a value"},
        {"no captured values", capturing(0, {}), "no captured values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeBytes(path, craftFile(c.payload.b));
        // The expected reason is compared too, since all the cases share one identifier and a
        // payload refused on other grounds would otherwise pass.
        expectError([&] { kalvex::kvd::readKvdFile(path); }, "KALVEX:load:corruptFile", {path, "'x'", c.why});
    }
    // The same shapes with valid names and bytes load.
    for (const Bytes& ok : {structWithField("a_1"), structWithField(std::string(63, 'f')), objectWithProperty("p"),
                            objectOfClass("Plain", "Plain"), enumerationMember(Bytes().charRow("Red")), capturing(1, {"a"})}) {
        writeBytes(path, craftFile(ok.b));
        EXPECT_NO_THROW(kalvex::kvd::readKvdFile(path));
    }
}

// What the writer would store under a name the reader refuses is refused when saving.
TEST(KvdCorrupt, InvalidFieldNamesAreNotSaved) {
    TempFolder tmp;
    const std::string path = tmp.file("names.kvd");
    kalvex::kvd::writeKvdFile(path, {{"keep", vxArray::scalar(1)}});
    // The good file is remembered so that the end of the test can show that refused saves to the
    // same path left it byte for byte as it was.
    const auto before = readBytes(path);
    for (const std::string field : {"a b", "", "x=1;y", "for"}) {
        vxArray s = vxArray::structArray({1, 1}, {field});
        expectError([&] { kalvex::kvd::writeKvdFile(path, {{"s", s}}); }, "KALVEX:save:invalidName", {"'s'", path});
    }
    EXPECT_EQ(readBytes(path), before);
}

}  // namespace
