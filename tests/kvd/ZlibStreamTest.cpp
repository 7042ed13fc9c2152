// Compressed records are plain zlib streams: what the writer stores inflates with zlib, and a
// file whose records were deflated by zlib (as files written by earlier versions are) loads.
#include "KvdTestSupport.hpp"

#include <zlib.h>

using namespace kvdtest;
using kalvex::kvd::Version;

namespace {

// Checks that the compressed records of a -v7 file and zlib's own streams can stand in for each
// other. A written file is taken apart record by record, each payload is inflated and deflated
// again with zlib, and the lengths and checksums are renewed to match. Both files must then load
// to the same variables.
std::uint32_t crcOf(const std::uint8_t* p, std::size_t n) {
    return static_cast<std::uint32_t>(crc32_z(0, p, n));
}

// len goes in as the room available and comes out as the bytes produced, so the second check also
// proves the raw length in the record header.
std::vector<std::uint8_t> zlibInflate(const std::uint8_t* p, std::size_t n, std::size_t raw) {
    std::vector<std::uint8_t> out(raw);
    uLongf len = static_cast<uLongf>(raw);
    EXPECT_EQ(uncompress(out.data(), &len, p, static_cast<uLong>(n)), Z_OK);
    EXPECT_EQ(len, raw);
    return out;
}

std::vector<std::uint8_t> zlibDeflate(const std::vector<std::uint8_t>& in, int level) {
    // compressBound gives the largest size the result can have, so the buffer cannot be too small;
    // it is cut to the real length afterwards.
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(in.size())));
    uLongf len = static_cast<uLongf>(out.size());
    EXPECT_EQ(compress2(out.data(), &len, in.data(), static_cast<uLong>(in.size()), level), Z_OK);
    out.resize(len);
    return out;
}

// Rewrites every variable record of a -v7 file, re-deflating its payload with zlib.
std::vector<std::uint8_t> redeflatedWithZlib(const std::vector<std::uint8_t>& file) {
    std::vector<std::uint8_t> out(file.begin(), file.begin() + 20);
    std::size_t pos = 20;
    // The walk ends at the first byte that does not start a record, and at() throws if it runs off
    // the end.
    while (file.at(pos) == 'V') {
        const std::uint8_t* fixed = &file[pos];
        EXPECT_EQ(fixed[1], 1) << "a compressed record";
        const auto nameLength = static_cast<std::size_t>(loadLE(fixed + 4, 4));
        const std::size_t raw = loadLE(fixed + 8, 8), stored = loadLE(fixed + 16, 8);
        // 28 fixed bytes, the name, and a 4-byte checksum: 35 for the name "big".
        const std::size_t headerSize = 28 + nameLength + 4;
        const std::uint8_t* payload = fixed + headerSize;
        const auto plain = zlibInflate(payload, stored, raw);
        const auto again = zlibDeflate(plain, 6);
        std::vector<std::uint8_t> header(fixed, fixed + headerSize);
        storeLE(&header[16], again.size(), 8);
        storeLE(&header[24], crcOf(again.data(), again.size()), 4);
        // This must come last, because the header checksum covers the length and payload checksum
        // stored just above.
        storeLE(&header[28 + nameLength], crcOf(header.data(), 28 + nameLength), 4);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), again.begin(), again.end());
        // The step uses the old stored length, since pos walks the original file.
        pos += headerSize + stored;
    }
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(pos), file.end());
    return out;
}

}  // namespace

TEST(KvdZlib, RecordsAreZlibStreamsBothWays) {
    TempFolder tmp;
    vxArray cells = vxArray::cell({1, 2});
    cells.setCell(0, vxArray::charRowUtf8("text"));
    cells.setCell(1, patterned(vxINT16_CLASS, {5, 7}));
    const std::vector<std::pair<std::string, vxArray>> vars = {
        {"big", patterned(vxDOUBLE_CLASS, {600, 1000})},  // a record beyond the in-memory size
        {"small", patterned(vxSINGLE_CLASS, {3, 4}, true)},
        {"c", cells},
    };
    const std::string path = tmp.file("v7.kvd");
    kalvex::kvd::writeKvdFile(path, vars, Version::V7);
    const std::string old = tmp.file("zlib.kvd");
    writeBytes(old, redeflatedWithZlib(readBytes(path)));
    // If both files were equal, the second load would prove nothing about zlib's output.
    ASSERT_NE(readBytes(old), readBytes(path));
    for (const std::string& p : {path, old}) {
        const auto loaded = kalvex::kvd::readKvdFile(p);
        ASSERT_EQ(loaded.variables.size(), vars.size()) << p;
        for (std::size_t k = 0; k < vars.size(); ++k) {
            EXPECT_EQ(loaded.variables[k].first, vars[k].first);
            EXPECT_TRUE(kalvex::identical(loaded.variables[k].second, vars[k].second)) << p << " " << vars[k].first;
        }
    }
}
