// libFuzzer target: reads arbitrary bytes as a KVD-file. A HostUserError is an answer; a crash,
// a sanitizer report or any other exception is a failure.
//
// Random bytes almost never pass the file's checksums (and mutated deflate data rarely inflates),
// so the target brings its own mutator: it takes the file apart, mutates one record's value
// encoding as it is before compression (or a record's name, or its encoding, or the file's
// bytes as a whole), and puts the file together again with every size and checksum right. The
// decoder behind the checksums is what gets fuzzed; the checksum checks themselves are still
// reached by the plain byte mutations that the mutator leaves unrepaired now and then.
//
// Records of two chunks or more are deflated in chunks and inflated in parallel. The chunk is
// 4 MiB, far beyond what a fuzzer feeds, so this target makes it small: records of a few KiB
// take the chunked reader (seed5.kvd is such a file, made by the writer with this chunk size).
// What was read is written again, compressed (the chunked writer), and must read back the same.
#include "host/messages.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/kvd/ChunkedZlib.hpp"
#include "refhost/kvd/KvdFile.hpp"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

std::string& dataPath() {
    static std::string path = [] {
        char folder[] = "/tmp/fuzz-kvd-XXXXXX";
        if (!::mkdtemp(folder)) std::abort();
        return std::string(folder) + "/d.kvd";
    }();
    return path;
}

// ---- the file's layout, as far as the mutator needs it -----------------------------------------

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kRecordFixedSize = 28;
constexpr std::size_t kEndRecordSize = 20;
constexpr std::uint8_t kMagic[8] = {0x89, 'K', 'V', 'D', '\r', '\n', 0x1A, '\n'};

std::uint64_t getLE(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}
void putLE(std::uint8_t* p, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void appendLE(Bytes& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t crcOf(const std::uint8_t* p, std::size_t n) { return static_cast<std::uint32_t>(crc32_z(0, p, n)); }

struct Record {
    std::uint8_t encoding = 0;  // 0 stored, 1 zlib
    std::uint16_t flags = 0;
    std::string name;
    Bytes value;  // the value encoding, uncompressed
};

struct Parsed {
    Bytes header;  // the first 16 bytes of the file header (its checksum is recomputed)
    std::vector<Record> records;
};

std::optional<Bytes> inflateAll(const std::uint8_t* p, std::size_t n, std::size_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    Bytes out(std::min<std::size_t>(limit, 1 << 16));
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = static_cast<uInt>(n);
    std::size_t have = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (have == out.size()) {
            if (out.size() >= limit) break;
            out.resize(std::min(limit, out.size() * 2));
        }
        z.next_out = out.data() + have;
        z.avail_out = static_cast<uInt>(out.size() - have);
        rc = inflate(&z, Z_NO_FLUSH);
        have = out.size() - z.avail_out;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(have);
    return out;
}

Bytes deflateAll(const Bytes& in) {
    uLongf n = compressBound(static_cast<uLong>(in.size()));
    Bytes out(n);
    if (compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), 1) != Z_OK) return {};
    out.resize(n);
    return out;
}

// Takes a file apart; nullopt when it is not laid out as a KVD-file.
std::optional<Parsed> parse(const std::uint8_t* data, std::size_t size, std::size_t limit) {
    if (size < kFileHeaderSize || std::memcmp(data, kMagic, sizeof kMagic) != 0) return std::nullopt;
    Parsed f;
    f.header.assign(data, data + 16);
    std::size_t pos = kFileHeaderSize;
    while (pos < size && data[pos] == 'V') {
        if (size - pos < kRecordFixedSize + 4) return std::nullopt;
        const std::uint8_t* h = data + pos;
        const std::uint64_t nameLength = getLE(h + 4, 4);
        const std::uint64_t stored = getLE(h + 16, 8);
        if (nameLength > size - pos - kRecordFixedSize - 4) return std::nullopt;
        const std::size_t payloadAt = pos + kRecordFixedSize + nameLength + 4;
        if (stored > size - payloadAt) return std::nullopt;
        Record r;
        r.encoding = h[1];
        r.flags = static_cast<std::uint16_t>(getLE(h + 2, 2));
        r.name.assign(reinterpret_cast<const char*>(h + kRecordFixedSize), nameLength);
        if (r.encoding == 1) {
            auto raw = inflateAll(data + payloadAt, stored, limit);
            if (!raw) return std::nullopt;
            r.value = std::move(*raw);
        } else {
            r.value.assign(data + payloadAt, data + payloadAt + stored);
        }
        f.records.push_back(std::move(r));
        pos = payloadAt + stored;
    }
    return f;
}

// Puts a file together with every size, count and checksum right.
Bytes assemble(const Parsed& f) {
    Bytes out(f.header);
    appendLE(out, crcOf(out.data(), 16), 4);
    for (const Record& r : f.records) {
        const Bytes payload = r.encoding == 1 ? deflateAll(r.value) : r.value;
        const std::size_t at = out.size();
        out.push_back('V');
        out.push_back(r.encoding);
        appendLE(out, r.flags, 2);
        appendLE(out, r.name.size(), 4);
        appendLE(out, r.value.size(), 8);
        appendLE(out, payload.size(), 8);
        appendLE(out, crcOf(payload.data(), payload.size()), 4);
        out.insert(out.end(), r.name.begin(), r.name.end());
        appendLE(out, crcOf(out.data() + at, out.size() - at), 4);
        out.insert(out.end(), payload.begin(), payload.end());
    }
    const std::size_t at = out.size();
    out.push_back('E');
    out.insert(out.end(), 7, 0);
    appendLE(out, f.records.size(), 8);
    appendLE(out, crcOf(out.data() + at, 16), 4);
    return out;
}

// Makes the checksums of a byte-mutated file right again where its layout still allows.
void repairChecksums(std::uint8_t* data, std::size_t size) {
    if (size < kFileHeaderSize) return;
    putLE(data + 16, crcOf(data, 16), 4);
    std::size_t pos = kFileHeaderSize;
    while (pos < size) {
        std::uint8_t* h = data + pos;
        if (h[0] == 'E') {
            if (size - pos >= kEndRecordSize) putLE(h + 16, crcOf(h, 16), 4);
            return;
        }
        if (h[0] != 'V' || size - pos < kRecordFixedSize + 4) return;
        const std::uint64_t nameLength = getLE(h + 4, 4);
        if (nameLength > size - pos - kRecordFixedSize - 4) return;
        const std::size_t payloadAt = pos + kRecordFixedSize + nameLength + 4;
        const std::uint64_t stored = getLE(h + 16, 8);
        if (stored > size - payloadAt) return;
        putLE(h + 24, crcOf(data + payloadAt, stored), 4);
        putLE(h + kRecordFixedSize + nameLength, crcOf(h, kRecordFixedSize + nameLength), 4);
        pos = payloadAt + stored;
    }
}

// Mutates `b` in place with libFuzzer's own mutations, allowing it to grow by up to `room`.
void mutateBytes(Bytes& b, std::size_t room) {
    const std::size_t size = b.size();
    b.resize(size + room + 1);
    b.resize(LLVMFuzzerMutate(b.data(), size, b.size()));
}

std::size_t plainMutation(std::uint8_t* data, std::size_t size, std::size_t maxSize, bool repair) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (repair) repairChecksums(data, size);
    return size;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    std::minstd_rand rng(seed);
    const unsigned choice = rng() % 100;
    // Now and then the bytes as they are, checksums and all: the checksum checks are code too.
    if (choice < 5) return plainMutation(data, size, maxSize, false);
    auto parsed = parse(data, size, maxSize * 4);
    if (!parsed || choice < 15) return plainMutation(data, size, maxSize, true);

    Parsed& f = *parsed;
    if (f.records.empty() || choice < 20) {
        // A new record, or a copy of one under another name.
        Record r = f.records.empty() ? Record{} : f.records[rng() % f.records.size()];
        r.name = "v" + std::to_string(rng() % 100);
        f.records.insert(f.records.begin() + static_cast<long>(rng() % (f.records.size() + 1)), std::move(r));
    }
    Record& r = f.records[rng() % f.records.size()];
    const std::size_t room = maxSize > size ? maxSize - size : 0;
    if (choice < 25) {
        Bytes name(r.name.begin(), r.name.end());
        mutateBytes(name, 8);
        r.name.assign(name.begin(), name.end());
    } else if (choice < 30) {
        r.encoding = r.encoding == 1 ? 0 : 1;
    } else if (choice < 33) {
        r.flags ^= 1;
    } else if (choice < 35 && f.records.size() > 1) {
        f.records.erase(f.records.begin() + static_cast<long>(rng() % f.records.size()));
    } else {
        mutateBytes(r.value, room);
    }
    Bytes out = assemble(f);
    if (out.size() > maxSize) return plainMutation(data, size, maxSize, true);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

// The chunk size of this target; the seed files were written with it.
constexpr std::size_t kFuzzZlibChunk = 1024;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kalvex::kvd::detail::setZlibChunk(kFuzzZlibChunk);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(dataPath().c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    try {
        kalvex::kvd::KvdContents contents = kalvex::kvd::readKvdFile(dataPath());
        // What was read must be writable again, and read back the same.
        kalvex::kvd::writeKvdFile(dataPath() + ".out", contents.variables, kalvex::kvd::Version::V7_3);
        const kalvex::kvd::KvdContents again = kalvex::kvd::readKvdFile(dataPath() + ".out");
        if (again.variables.size() != contents.variables.size()) std::abort();
        for (std::size_t k = 0; k < again.variables.size(); ++k)
            if (again.variables[k].first != contents.variables[k].first ||
                !kalvex::identical(again.variables[k].second, contents.variables[k].second))
                std::abort();
    } catch (const HostUserError&) {
    }
    return 0;
}
