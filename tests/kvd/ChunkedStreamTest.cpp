// Large -v7 records: their zlib stream is deflated in independent chunks and inflated in
// parallel. Such a stream is one ordinary zlib stream for any inflater; the parallel reader
// takes only what it can verify, and every other stream still loads, or fails, as one piece.
#include "KvdTestSupport.hpp"

#include "refhost/kvd/ChunkedZlib.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <csignal>

#include <sys/resource.h>

using namespace kvdtest;
using kalvex::kvd::Version;

namespace {

constexpr std::size_t kChunk = std::size_t{4} << 20;  // the writer's chunk of payload bytes

std::uint32_t crcOf(const std::uint8_t* p, std::size_t n) { return static_cast<std::uint32_t>(crc32_z(0, p, n)); }

// The first variable record of a file: where its payload is and how large.
struct Record {
    std::size_t headerSize, payloadAt;
    std::uint64_t raw, stored;
};

Record firstRecord(const std::vector<std::uint8_t>& file) {
    const std::uint8_t* fixed = &file.at(20);
    EXPECT_EQ(fixed[0], 'V');
    const auto nameLength = static_cast<std::size_t>(loadLE(fixed + 4, 4));
    const std::size_t headerSize = 28 + nameLength + 4;
    return {headerSize, 20 + headerSize, loadLE(fixed + 8, 8), loadLE(fixed + 16, 8)};
}

std::vector<std::uint8_t> payloadOf(const std::vector<std::uint8_t>& file) {
    const Record r = firstRecord(file);
    return {file.begin() + static_cast<long>(r.payloadAt), file.begin() + static_cast<long>(r.payloadAt + r.stored)};
}

// One value saved without compression and with it: the raw payload of the first file and the
// whole second file.
struct SavedBothWays {
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> file;
};
SavedBothWays saveBothWays(TempFolder& tmp, const std::string& name, const vxArray& value) {
    kalvex::kvd::writeKvdFile(tmp.file("plain.kvd"), {{name, value}}, Version::V6);
    kalvex::kvd::writeKvdFile(tmp.file("packed.kvd"), {{name, value}}, Version::V7);
    return {payloadOf(readBytes(tmp.file("plain.kvd"))), readBytes(tmp.file("packed.kvd"))};
}

// The file with the payload of its first record replaced; sizes and checksums follow it, so
// only the stream itself can tell a damaged payload.
std::vector<std::uint8_t> withPayload(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& payload) {
    const Record r = firstRecord(file);
    std::vector<std::uint8_t> out(file.begin(), file.begin() + static_cast<long>(r.payloadAt));
    std::uint8_t* fixed = &out[20];
    storeLE(fixed + 16, payload.size(), 8);
    storeLE(fixed + 24, crcOf(payload.data(), payload.size()), 4);
    storeLE(fixed + r.headerSize - 4, crcOf(fixed, r.headerSize - 4), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), file.begin() + static_cast<long>(r.payloadAt + r.stored), file.end());
    return out;
}

// How another writer might lay out a stream: `data` deflated in chunks of the given sizes (the
// rest goes into the last), every chunk but the last ending in an empty stored block.
struct Layout {
    std::vector<std::size_t> sizes;
    bool independent = true;  // no match reaches into an earlier chunk
    bool firstIsFinal = false;  // the first chunk ends the DEFLATE data (damage), marker after it
};

std::vector<std::uint8_t> deflatedAs(const std::vector<std::uint8_t>& data, const Layout& layout) {
    std::vector<std::uint8_t> out = {0x78, 0x01};
    z_stream z{};
    auto start = [&] { EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK); };
    start();
    std::size_t at = 0;
    for (std::size_t k = 0; at < data.size(); ++k) {
        const bool last = k >= layout.sizes.size();
        const std::size_t n = last ? data.size() - at : std::min(layout.sizes[k], data.size() - at);
        std::vector<std::uint8_t> buf(deflateBound(&z, static_cast<uLong>(n)) + 64);
        z.next_in = const_cast<Bytef*>(data.data() + at);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = buf.data();
        z.avail_out = static_cast<uInt>(buf.size());
        const bool final = last || (k == 0 && layout.firstIsFinal);
        const int rc = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
        EXPECT_EQ(rc, final ? Z_STREAM_END : Z_OK);
        out.insert(out.end(), buf.begin(), buf.end() - z.avail_out);
        // Something that looks like a chunk's end follows the final block.
        if (final && !last) out.insert(out.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
        at += n;
        if (final || layout.independent) {
            deflateEnd(&z);
            z = z_stream{};
            if (!last) start();
        }
    }
    if (at == data.size() && z.state) deflateEnd(&z);
    const auto adler = static_cast<std::uint32_t>(adler32_z(1, data.data(), data.size()));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(adler >> (24 - 8 * i)));
    return out;
}

// Stored DEFLATE blocks holding `bytes`: a header byte (final or not), LEN and NLEN, the bytes.
void appendStored(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t n, bool final) {
    do {
        const std::size_t k = std::min<std::size_t>(n, 65535);
        const bool last = k == n;
        out.push_back(final && last ? 1 : 0);
        for (std::uint16_t v : {static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(~k)}) {
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        out.insert(out.end(), bytes, bytes + k);
        bytes += k;
        n -= k;
    } while (n > 0);
}

void appendAdler(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& data) {
    const auto adler = static_cast<std::uint32_t>(adler32_z(1, data.data(), data.size()));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(adler >> (24 - 8 * i)));
}

std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::vector<std::uint8_t> b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(gen());
    return b;
}

// Values whose records are large enough to be chunked, each read in a different way: one block
// over every chunk, a block that ends exactly with the last chunk, many small reads, blocks
// that end inside a chunk, and data deflate cannot shrink.
std::vector<std::pair<std::string, vxArray>> largeValues() {
    std::vector<std::pair<std::string, vxArray>> v;
    v.emplace_back("row", patterned(vxDOUBLE_CLASS, {1, 1400000}));
    v.emplace_back("exact", patterned(vxUINT8_CLASS, {1, 3 * kChunk - 23}));  // 23 bytes of node header
    vxArray many = vxArray::cell({1, 70});
    for (std::size_t k = 0; k < 70; ++k)
        many.setCell(k, k % 7 == 3 ? vxArray::charRowUtf8("between") : patterned(vxINT32_CLASS, {1, 50000}, false, static_cast<unsigned>(k)));
    v.emplace_back("many", many);
    vxArray two = vxArray::structArray({1, 1}, {"a", "t", "b"});
    two.setFieldAt(0, 0, patterned(vxDOUBLE_CLASS, {700, 1000}));
    two.setFieldAt(0, 1, vxArray::charRowUtf8("in the middle of a chunk"));
    two.setFieldAt(0, 2, patterned(vxSINGLE_CLASS, {1, 900000}, true, 5));
    v.emplace_back("two", two);
    vxArray noise = vxArray::numeric(vxDOUBLE_CLASS, {1, 1100000});
    const auto r = randomBytes(noise.data().bytes.size(), 9);
    std::memcpy(noise.mut().bytes.data(), r.data(), r.size());
    v.emplace_back("noise", noise);
    return v;
}

// The file holds exactly the one value, read back bit for bit; through the parallel reader when
// `parallel`, else in one piece.
void expectReadsBack(const std::string& path, const vxArray& value, bool parallel, const std::string& what) {
    const std::uint64_t before = kalvex::kvd::detail::chunkedInflations();
    const auto back = kalvex::kvd::readKvdFile(path).variables;
    ASSERT_EQ(back.size(), 1u) << what;
    EXPECT_TRUE(kalvex::identical(back[0].second, value)) << what;
    EXPECT_EQ(kalvex::kvd::detail::chunkedInflations() - before, parallel ? 1u : 0u) << what;
}

}  // namespace

TEST(KvdChunked, LargeRecordsRoundTripThroughTheParallelReader) {
    TempFolder tmp;
    const std::string path = tmp.file("large.kvd");
    for (Version v : {Version::V7, Version::V7_3}) {
        for (const auto& [name, value] : largeValues()) {
            const std::string what = name + " " + kalvex::kvd::versionOption(v);
            kalvex::kvd::writeKvdFile(path, {{name, value}, {"after", vxArray::scalar(3)}}, v);
            const std::uint64_t before = kalvex::kvd::detail::chunkedInflations();
            const auto back = kalvex::kvd::readKvdFile(path).variables;
            EXPECT_EQ(kalvex::kvd::detail::chunkedInflations(), before + 1) << what << ": read in one piece";
            ASSERT_EQ(back.size(), 2u) << what;
            EXPECT_TRUE(kalvex::identical(back[0].second, value)) << what;
            EXPECT_TRUE(kalvex::identical(back[1].second, vxArray::scalar(3))) << what;
            // Asking for the other variable only skips the large record.
            kalvex::kvd::ReadOptions only;
            only.names = {"after"};
            EXPECT_EQ(kalvex::kvd::readKvdFile(path, only).variables.size(), 1u) << what;
        }
    }
}

TEST(KvdChunked, TheChunkedStreamIsOneZlibStreamForAnyInflater) {
    TempFolder tmp;
    for (const auto& [name, value] : largeValues()) {
        const auto [raw, file] = saveBothWays(tmp, name, value);
        const auto packed = payloadOf(file);

        std::vector<std::uint8_t> byZlib(raw.size() + 1);
        uLongf made = static_cast<uLongf>(byZlib.size());
        EXPECT_EQ(uncompress(byZlib.data(), &made, packed.data(), static_cast<uLong>(packed.size())), Z_OK) << name;
        byZlib.resize(made);
        EXPECT_TRUE(byZlib == raw) << name;

        std::vector<std::uint8_t> byLibdeflate(raw.size());
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        std::size_t usedIn = 0, madeOut = 0;
        EXPECT_EQ(libdeflate_zlib_decompress_ex(d, packed.data(), packed.size(), byLibdeflate.data(), byLibdeflate.size(),
                                                &usedIn, &madeOut),
                  LIBDEFLATE_SUCCESS)
            << name;
        libdeflate_free_decompressor(d);
        EXPECT_EQ(usedIn, packed.size()) << name;
        EXPECT_TRUE(byLibdeflate == raw) << name;
    }
}

// A smaller chunk (the fuzz target's) takes small records through the chunked writer and the
// parallel reader; a stream read with another chunk size than it was written with still loads,
// in one piece.
TEST(KvdChunked, ASmallerChunkTakesSmallRecordsThroughTheChunkedPaths) {
    struct ChunkGuard {
        explicit ChunkGuard(std::size_t bytes) : previous(kalvex::kvd::detail::setZlibChunk(bytes)) {}
        ~ChunkGuard() { kalvex::kvd::detail::setZlibChunk(previous); }
        std::size_t previous;
    };
    TempFolder tmp;
    const std::string path = tmp.file("small-chunks.kvd");
    const vxArray value = patterned(vxDOUBLE_CLASS, {1, 3000});  // 24000 bytes: six chunks of 4096
    {
        ChunkGuard small(4096);
        kalvex::kvd::writeKvdFile(path, {{"x", value}}, Version::V7);
    }
    const struct {
        std::size_t chunk;
        bool parallel;
    } reads[] = {{4096, true}, {2048, false}, {kChunk, false}};
    for (const auto& r : reads) {
        ChunkGuard chunk(r.chunk);
        expectReadsBack(path, value, r.parallel, "read with chunks of " + std::to_string(r.chunk));
    }
}

// Streams of other layouts are valid zlib streams: they load bit for bit, in parallel only when
// they are laid out exactly as the reader expects.
TEST(KvdChunked, StreamsOfOtherLayoutsLoadBitForBit) {
    TempFolder tmp;
    const vxArray value = patterned(vxDOUBLE_CLASS, {1, 1400000});
    const SavedBothWays saved = saveBothWays(tmp, "x", value);
    const std::vector<std::uint8_t>& raw = saved.raw;
    const std::vector<std::uint8_t>& file = saved.file;
    struct Case {
        const char* what;
        Layout layout;
        bool parallel;
    };
    const Case cases[] = {
        {"the writer's layout, from another writer", {{kChunk, kChunk}}, true},
        {"one stream, no chunks", {{}}, false},
        {"chunks of other sizes", {{kChunk - 1000, kChunk + 1000}}, false},
        {"chunks of half the size", {{kChunk / 2, kChunk / 2, kChunk / 2, kChunk / 2, kChunk / 2}}, false},
        {"chunks whose matches reach back into the one before", {{kChunk, kChunk}, false}, false},
    };
    for (const Case& c : cases) {
        const std::string path = tmp.file("other.kvd");
        writeBytes(path, withPayload(file, deflatedAs(raw, c.layout)));
        expectReadsBack(path, value, c.parallel, c.what);
    }
}

// Damage that the record's checksum does not catch (it is recomputed here) is found by the
// stream: a clear error naming the variable, never a value.
TEST(KvdChunked, DamagedChunkedStreamsFailClearly) {
    TempFolder tmp;
    const vxArray value = patterned(vxDOUBLE_CLASS, {1, 1400000});
    const SavedBothWays saved = saveBothWays(tmp, "x", value);
    const std::vector<std::uint8_t>& raw = saved.raw;
    const std::vector<std::uint8_t>& file = saved.file;
    const auto good = payloadOf(file);
    // Where the chunks end: after each 00 00 FF FF marker.
    std::vector<std::size_t> ends;
    for (std::size_t k = 3; k + 4 <= good.size() - 4; ++k)
        if (good[k] == 0 && good[k + 1] == 0 && good[k + 2] == 0xFF && good[k + 3] == 0xFF) ends.push_back(k + 4);
    ASSERT_EQ(ends.size(), 2u);

    struct Case {
        const char* what;
        std::function<std::vector<std::uint8_t>()> payload;
    };
    const Case cases[] = {
        {"a wrong Adler-32",
         [&] {
             auto p = good;
             p.back() ^= 1;
             return p;
         }},
        {"a flipped byte inside the second chunk",
         [&] {
             auto p = good;
             p[ends[0] + (ends[1] - ends[0]) / 2] ^= 0x10;
             return p;
         }},
        {"the second chunk cut short before its marker",
         [&] {
             auto p = good;
             p.erase(p.begin() + static_cast<long>(ends[1] - 200), p.begin() + static_cast<long>(ends[1] - 4));
             return p;
         }},
        {"the last chunk cut short",
         [&] {
             auto p = good;
             p.erase(p.end() - 300, p.end() - 4);
             return p;
         }},
        {"a forged marker inside the first chunk",
         [&] {
             auto p = good;
             const std::size_t at = ends[0] / 2;
             const std::uint8_t forged[] = {0x00, 0x00, 0x00, 0xFF, 0xFF};
             std::copy(std::begin(forged), std::end(forged), p.begin() + static_cast<long>(at));
             return p;
         }},
        {"the marker of the first chunk moved into its data",
         [&] {
             auto p = good;
             const std::uint8_t forged[] = {0x00, 0x00, 0x00, 0xFF, 0xFF};
             std::copy(std::begin(forged), std::end(forged), p.begin() + static_cast<long>(ends[0] - 1000));
             p[ends[0] - 1] = 0x00;  // the real marker no longer is one
             return p;
         }},
        {"the first chunk ends in a final block", [&] { return deflatedAs(raw, {{kChunk, kChunk}, true, true}); }},
    };
    for (const Case& c : cases) {
        const std::string path = tmp.file("bad.kvd");
        writeBytes(path, withPayload(file, c.payload()));
        try {
            kalvex::kvd::readKvdFile(path);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const HostUserError& e) {
            EXPECT_EQ(e.identifier(), "KALVEX:load:corruptFile") << c.what << ": " << e.text();
            EXPECT_NE(e.text().find("variable 'x': the compressed data"), std::string::npos) << c.what << ": " << e.text();
        }
    }
}

// A hostile stream: the second chunk's marker is data inside a stored block that runs on into
// the last chunk, and the Adler-32 is the one of reading the chunks apart. Inflated in one
// piece the stream is damaged (its Adler-32 fails); a reader that accepted a chunk which does
// not end on a block boundary would return other values without complaint.
TEST(KvdChunked, AChunkIsTakenOnlyWhenItEndsOnABlockBoundary) {
    TempFolder tmp;
    constexpr std::size_t kHeader = 23, kRaw = 2 * kChunk + 1000, kRest = kRaw - 2 * kChunk;
    vxArray bytes = vxArray::numeric(vxUINT8_CLASS, {1, kRaw - kHeader});
    kalvex::kvd::writeKvdFile(tmp.file("plain.kvd"), {{"x", bytes}}, Version::V6);
    auto raw = payloadOf(readBytes(tmp.file("plain.kvd")));
    ASSERT_EQ(raw.size(), kRaw);
    std::fill(raw.begin() + kHeader, raw.end(), std::uint8_t{'A'});
    const std::uint8_t marker[] = {0x00, 0x00, 0x00, 0xFF, 0xFF};
    std::copy(std::begin(marker), std::end(marker), raw.begin() + 2 * kChunk - 5);
    // Read from the second boundary on, the payload's next five bytes are a final stored block.
    const std::uint8_t block[] = {1, kRest & 0xFF, kRest >> 8, static_cast<std::uint8_t>(~kRest & 0xFF),
                                  static_cast<std::uint8_t>(~kRest >> 8)};
    std::copy(std::begin(block), std::end(block), raw.begin() + 2 * kChunk);
    std::memcpy(bytes.mut().bytes.data(), raw.data() + kHeader, kRaw - kHeader);

    std::vector<std::uint8_t> stream = {0x78, 0x01};
    appendStored(stream, raw.data(), kChunk, false);
    stream.insert(stream.end(), std::begin(marker), std::end(marker));  // the first chunk ends here
    appendStored(stream, raw.data() + kChunk, kChunk - 1000, false);
    appendStored(stream, raw.data() + 2 * kChunk - 1000, 1005, false);  // runs past the second marker
    const std::size_t lastAt = stream.size();
    appendStored(stream, raw.data() + 2 * kChunk + 5, kRest - 5, true);
    // What reading the chunks apart gives: the last chunk's bytes from its own first header on.
    std::vector<std::uint8_t> apart(raw.begin(), raw.begin() + 2 * kChunk);
    apart.insert(apart.end(), stream.begin() + static_cast<long>(lastAt), stream.end());
    ASSERT_EQ(apart.size(), kRaw);
    appendAdler(stream, apart);

    kalvex::kvd::writeKvdFile(tmp.file("packed.kvd"), {{"x", bytes}}, Version::V7);
    const std::string path = tmp.file("hostile.kvd");
    writeBytes(path, withPayload(readBytes(tmp.file("packed.kvd")), stream));
    try {
        kalvex::kvd::readKvdFile(path);
        ADD_FAILURE() << "no error";
    } catch (const HostUserError& e) {
        EXPECT_EQ(e.identifier(), "KALVEX:load:corruptFile") << e.text();
        EXPECT_NE(e.text().find("variable 'x': the compressed data is damaged"), std::string::npos) << e.text();
    }
}

// Writing fails while chunks are still being deflated on other threads: the save stops with a
// clear error and the file that was there is left as it was.
TEST(KvdChunked, AWriteFailureDuringAParallelSaveKeepsTheOldFile) {
    TempFolder tmp;
    const std::string path = tmp.file("keep.kvd");
    kalvex::kvd::writeKvdFile(path, {{"old", vxArray::scalar(1)}}, Version::V7);
    const auto before = readBytes(path);
    std::vector<std::pair<std::string, vxArray>> large;
    large.emplace_back("noise", largeValues().back().second);  // 8.8 MB that do not shrink
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 2 << 20;  // a write beyond 2 MB fails (EFBIG) instead of raising SIGXFSZ
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string id;
    try {
        kalvex::kvd::writeKvdFile(path, large, Version::V7);
    } catch (const HostUserError& e) {
        id = e.identifier();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(id, "KALVEX:save:writeError");
    EXPECT_TRUE(readBytes(path) == before);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1) << "a temporary file is left";
}
