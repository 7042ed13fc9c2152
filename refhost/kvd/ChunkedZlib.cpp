// Deflating and inflating the zlib streams of large KVD-file records in parallel chunks; the
// layout of such a stream is described in ChunkedZlib.hpp.
#include "refhost/kvd/ChunkedZlib.hpp"

#include "refhost/kvd/ChunkWorkers.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <climits>
#include <cstring>

namespace kalvex::kvd {

namespace {

// One deflated chunk; its bytes beyond `size` are not initialised.
struct DeflatedPiece {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

constexpr std::uint32_t kAdlerBase = 65521;
constexpr std::uint8_t kSyncMarker[4] = {0x00, 0x00, 0xFF, 0xFF};
constexpr std::size_t kZlibHeaderSize = 2;
constexpr std::size_t kAdlerSize = 4;

std::atomic<std::size_t> gZlibChunk{kZlibChunk};

std::size_t chunkCountOf(std::uint64_t raw, std::size_t chunk) { return static_cast<std::size_t>((raw + chunk - 1) / chunk); }

// Deflates payload bytes [from, to) of `ranges` (whose payload offsets are `starts`) as one raw
// DEFLATE chunk into `piece` after `head` bytes, ending in a final block if `last`, else in an
// empty stored block; adds the Adler-32 of the bytes to `adler`. With zlib, which can end a
// chunk that way itself.
bool deflateChunkWithZlib(const std::vector<ByteRange>& ranges, const std::vector<std::uint64_t>& starts, std::uint64_t from,
                  std::uint64_t to, bool last, int level, std::size_t head, DeflatedPiece& piece, std::uint32_t& adler) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    const std::size_t capacity = head + deflateBound(&z, static_cast<uLong>(to - from)) + 64 + kAdlerSize;
    bool ok = true;
    try {
        piece.bytes.reset(new std::uint8_t[capacity]);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok) {
        z.next_out = piece.bytes.get() + head;
        z.avail_out = static_cast<uInt>(capacity - head - kAdlerSize);
        std::size_t r = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin()) - 1;
        for (std::uint64_t at = from; ok && at < to; ++r) {
            const std::size_t offset = static_cast<std::size_t>(at - starts[r]);
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(ranges[r].n - offset, to - at));
            if (take == 0) continue;
            const std::uint8_t* p = ranges[r].p + offset;
            adler = libdeflate_adler32(adler, p, take);
            at += take;
            const int flush = at < to ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
            z.next_in = const_cast<Bytef*>(p);
            z.avail_in = static_cast<uInt>(take);
            const int rc = deflate(&z, flush);
            ok = z.avail_in == 0 && z.avail_out > 0 && (flush == Z_FINISH ? rc == Z_STREAM_END : rc == Z_OK);
        }
        piece.size = capacity - kAdlerSize - z.avail_out;
    }
    deflateEnd(&z);
    return ok;
}

// Where the final block of the raw DEFLATE data `p` (`n` bytes) begins and where it ends, in
// bits from the start; found by inflating the data block by block. False unless the data is
// exactly one complete DEFLATE stream.
bool findFinalBlock(const std::uint8_t* p, std::size_t n, std::uint64_t& header, std::uint64_t& end) {
    if (n > UINT_MAX) return false;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    std::vector<std::uint8_t> scratch(std::size_t{1} << 16);  // the output is not needed
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = static_cast<uInt>(n);
    header = 0;
    bool ended = false;
    int rc;
    do {
        z.next_out = scratch.data();
        z.avail_out = static_cast<uInt>(scratch.size());
        rc = ::inflate(&z, Z_BLOCK);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        // At a block boundary: 128, plus 64 once the final block has begun, plus the bits of
        // the last byte taken that are not used yet.
        if (z.data_type & 128) {
            const std::uint64_t at = std::uint64_t{z.total_in} * 8 - static_cast<unsigned>(z.data_type & 63);
            if (z.data_type & 64) {
                end = at;
                ended = true;
            } else {
                header = at;
            }
        }
    } while (rc == Z_OK);
    const bool ok = rc == Z_STREAM_END && ended && z.avail_in == 0 && header < end;
    inflateEnd(&z);
    return ok;
}

// The same with libdeflate, which deflates faster and a little smaller but ends every stream
// in a final block: the final bit of that block is cleared and the empty stored block added
// after it. False when anything about that is not as expected.
bool deflateChunkWithLibdeflate(const std::vector<ByteRange>& ranges, const std::vector<std::uint64_t>& starts,
                                std::uint64_t from, std::uint64_t to, bool last, std::size_t head, DeflatedPiece& piece,
                                std::uint32_t& adler) {
    const auto n = static_cast<std::size_t>(to - from);
    std::size_t r = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin()) - 1;
    const std::uint8_t* in = nullptr;
    std::unique_ptr<std::uint8_t[]> gathered;
    try {
        if (from - starts[r] + n <= ranges[r].n) {
            in = ranges[r].p + (from - starts[r]);
        } else {
            gathered.reset(new std::uint8_t[n]);
            for (std::uint64_t at = from; at < to; ++r) {
                const std::size_t offset = static_cast<std::size_t>(at - starts[r]);
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(ranges[r].n - offset, to - at));
                std::memcpy(gathered.get() + (at - from), ranges[r].p + offset, take);
                at += take;
            }
            in = gathered.get();
        }
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(libdeflate_alloc_compressor(1),
                                                                                   libdeflate_free_compressor);
        if (!c) return false;
        const std::size_t bound = libdeflate_deflate_compress_bound(c.get(), n);
        piece.bytes.reset(new std::uint8_t[head + bound + 1 + sizeof kSyncMarker + kAdlerSize]);
        std::uint8_t* d = piece.bytes.get() + head;
        std::size_t m = libdeflate_deflate_compress(c.get(), in, n, d, bound);
        if (m == 0) return false;
        if (!last) {
            std::uint64_t header = 0, end = 0;
            if (!findFinalBlock(d, m, header, end) || (end + 7) / 8 != m || !((d[header / 8] >> (header % 8)) & 1))
                return false;
            d[header / 8] = static_cast<std::uint8_t>(d[header / 8] & ~(1u << (header % 8)));
            // The empty stored block: three zero bits right after the block, zeros to the next
            // byte, then LEN 0 and NLEN 0xFFFF.
            const unsigned used = static_cast<unsigned>(end % 8);
            if (used) d[m - 1] = static_cast<std::uint8_t>(d[m - 1] & ((1u << used) - 1));
            if (used == 0 || used > 5) d[m++] = 0;
            for (std::uint8_t b : kSyncMarker) d[m++] = b;
        }
        piece.size = head + m;
    } catch (const std::bad_alloc&) {
        return false;
    }
    adler = libdeflate_adler32(adler, in, n);
    return true;
}

bool deflateChunk(const std::vector<ByteRange>& ranges, const std::vector<std::uint64_t>& starts, std::uint64_t from,
                  std::uint64_t to, bool last, int level, std::size_t head, DeflatedPiece& piece, std::uint32_t& adler) {
    if (level == 1 && deflateChunkWithLibdeflate(ranges, starts, from, to, last, head, piece, adler)) return true;
    return deflateChunkWithZlib(ranges, starts, from, to, last, level, head, piece, adler);
}

}  // namespace

std::uint32_t adler32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) {
    // A = 1 + the sum of the bytes, B = the sum of the A after each byte (both mod 65521); the
    // second piece's sums run on from the first's A.
    const std::uint64_t a1 = first & 0xFFFF, b1 = first >> 16, a2 = second & 0xFFFF, b2 = second >> 16;
    const std::uint64_t length = secondLength % kAdlerBase;
    const std::uint64_t a = (a1 + a2 + kAdlerBase - 1) % kAdlerBase;
    const std::uint64_t b = (b1 + b2 + length * ((a1 + kAdlerBase - 1) % kAdlerBase)) % kAdlerBase;
    return static_cast<std::uint32_t>((b << 16) | a);
}

std::size_t zlibChunk() { return gZlibChunk.load(std::memory_order_relaxed); }

namespace detail {
std::size_t setZlibChunk(std::size_t bytes) { return gZlibChunk.exchange(std::max(bytes, kZlibChunkMinimum)); }
}  // namespace detail

bool deflateInChunks(const std::vector<ByteRange>& ranges, std::uint64_t raw, int level,
                     const std::function<void(const std::uint8_t*, std::size_t)>& sink) {
    std::vector<std::uint64_t> starts;
    std::uint64_t total = 0;
    for (const ByteRange& r : ranges) {
        starts.push_back(total);
        total += r.n;
    }
    if (raw == 0 || total != raw) return false;
    const std::size_t chunk = zlibChunk();
    const std::size_t count = chunkCountOf(raw, chunk);
    std::vector<DeflatedPiece> pieces(count);
    std::vector<std::uint32_t> adlers(count, 1);
    std::vector<char> ok(count, 0), done(count, 0);
    std::mutex m;
    std::condition_variable cv;
    std::atomic<bool> stop{false};
    // A chunk is deflated only a few chunks ahead of the writing, so that a huge payload is not
    // held deflated in memory when writing is slower than deflating.
    const std::size_t ahead = 4 * chunkWorkerLimit();
    std::size_t handedOut = 0;
    bool waitForWriting = true;
    auto job = [&](std::size_t k) {
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return !waitForWriting || stop.load() || k < handedOut + ahead; });
        }
        if (!stop.load()) {
            const std::uint64_t from = std::uint64_t{k} * chunk;
            const std::uint64_t to = std::min(raw, from + chunk);
            ok[k] = deflateChunk(ranges, starts, from, to, k + 1 == count, level, k == 0 ? kZlibHeaderSize : 0, pieces[k],
                                 adlers[k]);
        }
        {
            std::lock_guard<std::mutex> lock(m);
            done[k] = 1;
        }
        cv.notify_all();
    };
    // The chunks are deflated on other threads while this one hands the finished ones out.
    std::thread runner;
    try {
        runner = std::thread([&] { runChunkJobs(count, job); });
    } catch (const std::system_error&) {
        waitForWriting = false;  // nothing writes before all are deflated
        runChunkJobs(count, job);
    }
    struct Joiner {
        std::thread& t;
        std::atomic<bool>& stop;
        std::mutex& m;
        std::condition_variable& cv;
        ~Joiner() {
            {
                std::lock_guard<std::mutex> lock(m);
                stop = true;
            }
            cv.notify_all();
            if (t.joinable()) t.join();
        }
    } joiner{runner, stop, m, cv};
    std::uint32_t adler = 1;
    for (std::size_t k = 0; k < count; ++k) {
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return done[k] != 0; });
        }
        if (!ok[k]) return false;
        DeflatedPiece& piece = pieces[k];
        if (k == 0) {
            // The zlib header: DEFLATE with a 32 KiB window, no dictionary, the fastest level.
            piece.bytes[0] = 0x78;
            piece.bytes[1] = 0x01;
            adler = adlers[0];
        } else {
            adler = adler32Combine(adler, adlers[k], std::min<std::uint64_t>(chunk, raw - std::uint64_t{k} * chunk));
        }
        if (k + 1 == count) {
            for (int i = 0; i < 4; ++i) piece.bytes[piece.size + i] = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
            piece.size += kAdlerSize;
        }
        sink(piece.bytes.get(), piece.size);
        piece.bytes.reset();
        {
            std::lock_guard<std::mutex> lock(m);
            handedOut = k + 1;
        }
        cv.notify_all();
    }
    return true;
}

// ---- inflating ----------------------------------------------------------------------------------

struct ChunkedInflater::Chunk {
    std::size_t begin = 0, end = 0;  // its DEFLATE data in the stream
    std::uint64_t offset = 0;        // its first payload byte
    std::size_t size = 0;            // its payload bytes
    bool last = false;
    z_stream z{};
    bool started = false;
    bool ended = false;        // the final block has ended
    std::size_t produced = 0;  // inflated so far
    std::size_t handed = 0;    // given to the reader so far
    std::uint32_t adler = 1;   // of what is inflated
    std::unique_ptr<std::uint8_t[]> ahead;  // the whole chunk, inflated before it was asked for
};

ChunkedInflater::ChunkedInflater() = default;

ChunkedInflater::~ChunkedInflater() {
    for (auto& c : chunks_)
        if (c->started) inflateEnd(&c->z);
}

bool ChunkedInflater::locate(const std::uint8_t* packed, std::size_t n, std::uint64_t raw) {
    if (!chunks_.empty()) return false;
    chunk_ = zlibChunk();
    const std::size_t count = chunkCountOf(raw, chunk_);
    if (count < 2 || n < kZlibHeaderSize + kAdlerSize + 2 * sizeof kSyncMarker) return false;
    const unsigned cmf = packed[0], flg = packed[1];
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20)) return false;
    // The empty stored block is three zero header bits and zero padding, then the marker: the
    // byte before the marker has its top three bits clear. The header of a full stored block
    // after a zero byte reads 00 00 FF FF 00 00: a marker followed by 00 00 is taken for that.
    // (Both only spare needless inflating in one piece; every boundary is verified anyway.)
    // The stream is searched in a few parts at the same time; a part holds the markers that
    // begin in it.
    const std::size_t limit = n - kAdlerSize;
    const std::size_t searchFrom = kZlibHeaderSize + 1;
    const std::size_t parts = std::clamp<std::size_t>((limit - searchFrom) / chunk_, 1, chunkWorkerLimit());
    const std::size_t partSize = (limit - searchFrom + parts - 1) / parts;
    std::vector<std::vector<std::size_t>> found(parts);
    std::vector<char> tooMany(parts, 0);
    runChunkJobs(parts, [&](std::size_t p) {
        const std::size_t partEnd = std::min(limit, searchFrom + (p + 1) * partSize);
        // Markers beginning before partEnd may run on into the next part (read only here).
        const std::size_t searchEnd = std::min(limit, partEnd + sizeof kSyncMarker - 1);
        for (std::size_t from = searchFrom + p * partSize; from < partEnd;) {
            const void* hit = memmem(packed + from, searchEnd - from, kSyncMarker, sizeof kSyncMarker);
            if (!hit) break;
            const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - packed);
            if (at >= partEnd) break;
            if ((packed[at - 1] & 0xE0) == 0 && !(packed[at + 4] == 0 && packed[at + 5] == 0)) {
                if (found[p].size() == count - 1) {
                    tooMany[p] = 1;
                    return;
                }
                found[p].push_back(at + sizeof kSyncMarker);
            }
            from = at + 1;
        }
    });
    std::vector<std::size_t> ends;
    for (std::size_t p = 0; p < parts; ++p) {
        if (tooMany[p] || ends.size() + found[p].size() > count - 1) return false;
        ends.insert(ends.end(), found[p].begin(), found[p].end());
    }
    if (ends.size() != count - 1) return false;
    ends.push_back(limit);
    std::size_t begin = kZlibHeaderSize;
    for (std::size_t k = 0; k < count; ++k) {
        if (ends[k] <= begin || ends[k] - begin > UINT_MAX) {
            chunks_.clear();
            return false;
        }
        auto c = std::make_unique<Chunk>();
        c->begin = begin;
        c->end = ends[k];
        c->offset = std::uint64_t{k} * chunk_;
        c->size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, raw - c->offset));
        c->last = k + 1 == count;
        chunks_.push_back(std::move(c));
        begin = ends[k];
    }
    packed_ = packed;
    n_ = n;
    raw_ = raw;
    return true;
}

bool ChunkedInflater::startChunk(Chunk& c) {
    if (inflateInit2(&c.z, -15) != Z_OK) return false;
    c.started = true;
    c.z.next_in = const_cast<Bytef*>(packed_ + c.begin);
    c.z.avail_in = static_cast<uInt>(c.end - c.begin);
    return true;
}

// Runs on a worker thread; touches only `c` and `dst`.
bool ChunkedInflater::continueChunk(Chunk& c, std::uint8_t* dst, std::size_t n) {
    if (c.produced + n > c.size || (!c.started && !startChunk(c))) return false;
    z_stream& z = c.z;
    z.next_out = dst;
    z.avail_out = static_cast<uInt>(n);
    while (z.avail_out > 0) {
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            c.ended = true;
            if (z.avail_out > 0) return false;  // the chunk holds less than its size
            break;
        }
        if (rc != Z_OK) return false;
    }
    c.adler = libdeflate_adler32(c.adler, dst, n);
    c.produced += n;
    if (c.produced < c.size) return true;
    const bool ended = endsHere(c, dst + n);
    inflateEnd(&z);  // a finished chunk keeps no inflater
    c.started = false;
    return ended;
}

// Whether the chunk's data, now inflated to its size, ends exactly where it should.
bool ChunkedInflater::endsHere(Chunk& c, std::uint8_t* end) {
    z_stream& z = c.z;
    z.next_out = end;
    z.avail_out = 0;
    if (c.last) {
        if (!c.ended && ::inflate(&z, Z_FINISH) != Z_STREAM_END) return false;
        return z.avail_in == 0;
    }
    if (c.ended) return false;
    // Exactly at a block boundary, on a byte boundary, outside a final block, all data used.
    for (;;) {
        if (z.avail_in == 0 && z.data_type == 128) return true;
        const int rc = ::inflate(&z, Z_BLOCK);
        if (rc == Z_BUF_ERROR) return z.avail_in == 0 && z.data_type == 128;
        if (rc != Z_OK) return false;
    }
}

bool ChunkedInflater::inflate(std::uint8_t* dst, std::size_t n) {
    if (n == 0) return true;
    if (chunks_.empty() || n > raw_ - offset_) return false;
    struct Job {
        Chunk* chunk;
        std::uint8_t* dst;
        std::size_t n;
        bool ok;
    };
    std::vector<Job> jobs;
    const std::size_t first = static_cast<std::size_t>(offset_ / chunk_);
    const std::size_t last = static_cast<std::size_t>((offset_ + n - 1) / chunk_);
    Chunk* readAhead = nullptr;
    for (std::size_t k = first; k <= last; ++k) {
        Chunk& c = *chunks_[k];
        const std::uint64_t from = std::max(offset_, c.offset), to = std::min(offset_ + n, c.offset + c.size);
        std::uint8_t* out = dst + (from - offset_);
        const auto part = static_cast<std::size_t>(to - from);
        if (c.ahead) {
            std::memcpy(out, c.ahead.get() + (from - c.offset), part);
            c.handed += part;
            if (c.handed == c.size) c.ahead.reset();
            continue;
        }
        // A small read that begins a chunk (after the first, where the reader finds out what
        // follows) inflates that chunk and the next few whole, ahead of the reads to come.
        if (first == last && c.produced == 0 && k > 0 && part < c.size) {
            readAhead = &c;
            for (std::size_t j = k; j < chunks_.size() && j < k + chunkWorkerLimit(); ++j) {
                Chunk& a = *chunks_[j];
                if (a.produced != 0 || a.ahead) break;
                try {
                    a.ahead.reset(new std::uint8_t[a.size]);
                } catch (const std::bad_alloc&) {
                    return false;
                }
                jobs.push_back({&a, a.ahead.get(), a.size, false});
            }
            break;
        }
        jobs.push_back({&c, out, part, false});
    }
    if (jobs.size() == 1) {
        jobs[0].ok = continueChunk(*jobs[0].chunk, jobs[0].dst, jobs[0].n);
    } else if (!jobs.empty()) {
        runChunkJobs(jobs.size(), [&](std::size_t j) { jobs[j].ok = continueChunk(*jobs[j].chunk, jobs[j].dst, jobs[j].n); });
    }
    for (const Job& j : jobs)
        if (!j.ok) return false;
    for (const Job& j : jobs)
        if (!j.chunk->ahead) j.chunk->handed += j.n;
    if (readAhead) {
        const std::size_t from = static_cast<std::size_t>(offset_ - readAhead->offset);
        std::memcpy(dst, readAhead->ahead.get() + from, n);
        readAhead->handed += n;
    }
    offset_ += n;
    return true;
}

bool ChunkedInflater::complete() const {
    if (chunks_.empty() || offset_ != raw_) return false;
    std::uint32_t adler = chunks_[0]->adler;
    for (std::size_t k = 0; k < chunks_.size(); ++k) {
        if (chunks_[k]->produced != chunks_[k]->size) return false;
        if (k > 0) adler = adler32Combine(adler, chunks_[k]->adler, chunks_[k]->size);
    }
    const std::uint8_t* t = packed_ + n_ - kAdlerSize;
    const std::uint32_t stored = (std::uint32_t{t[0]} << 24) | (std::uint32_t{t[1]} << 16) | (std::uint32_t{t[2]} << 8) | t[3];
    return adler == stored;
}

}  // namespace kalvex::kvd
