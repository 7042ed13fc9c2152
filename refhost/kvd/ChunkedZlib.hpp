// The zlib streams of large KVD-file records, deflated and inflated in parallel chunks.
//
// A large record is still one ordinary zlib stream: a zlib header, DEFLATE data and the
// Adler-32 of the whole payload. The writer deflates it in chunks of kZlibChunk payload bytes,
// each on its own (no match reaches back into an earlier chunk), and ends every chunk but the
// last with an empty stored block, so each chunk ends on a byte boundary followed by the bytes
// 00 00 FF FF. Any inflater reads the stream in one piece.
//
// The reader finds the chunk boundaries by those markers and inflates the chunks at the same
// time, each into its own part of the output. It accepts a chunk only when the chunk inflates
// exactly to its size and ends exactly at the next boundary, outside a final block and on a
// block boundary; the first chunk starts right after the zlib header. A stream for which this
// fails (another writer's, an older file's, a damaged one) is inflated in one piece instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kalvex::kvd {

// Payload bytes per chunk, and the smallest payload that is deflated in chunks (and whose
// stream is read in parallel parts): two chunks. The chunk is kZlibChunk unless the fuzz target
// or a test made it smaller, so that small records take the chunked paths.
inline constexpr std::size_t kZlibChunk = std::size_t{4} << 20;
inline constexpr std::size_t kZlibChunkMinimum = 64;
std::size_t zlibChunk();
inline std::uint64_t chunkedMin() { return 2 * std::uint64_t{zlibChunk()}; }
namespace detail {
// Sets the chunk size (at least kZlibChunkMinimum) and returns the previous one. A stream is
// read as it was written only with the chunk size it was written with; with another it is
// inflated in one piece.
std::size_t setZlibChunk(std::size_t bytes);
}  // namespace detail

struct ByteRange {
    const std::uint8_t* p;
    std::size_t n;
};

// Deflates the concatenation of `ranges` (`raw` bytes in all, at least one) at zlib level
// `level` into one zlib stream and hands it to `sink` piece by piece, in order, on the calling
// thread while later chunks are still being deflated: the first piece begins with the zlib
// header, the last ends with the Adler-32. False when the compressor fails. What `sink` throws
// stops the work and is passed on.
bool deflateInChunks(const std::vector<ByteRange>& ranges, std::uint64_t raw, int level,
                     const std::function<void(const std::uint8_t*, std::size_t)>& sink);

// The Adler-32 of two pieces of data from the Adler-32 of each and the second's length.
std::uint32_t adler32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength);

// Inflates a zlib stream laid out by deflateInChunks, in parallel, straight into the memory the
// reader asks it to fill. Each chunk is inflated by a resumable inflater, so a read that ends
// inside a chunk leaves it to be continued by the next read.
class ChunkedInflater {
public:
    ChunkedInflater();
    ~ChunkedInflater();
    ChunkedInflater(const ChunkedInflater&) = delete;
    ChunkedInflater& operator=(const ChunkedInflater&) = delete;

    // Looks for the chunk boundaries of the stream `packed` (`n` bytes, kept by the caller while
    // this is used) holding `raw` payload bytes. False when the stream is not laid out as the
    // chunked writer lays it out, or its markers are ambiguous: it must be inflated in one piece.
    bool locate(const std::uint8_t* packed, std::size_t n, std::uint64_t raw);

    // Inflates the next `n` payload bytes into `dst`; the chunks they touch are inflated at the
    // same time. False when a chunk fails to inflate exactly (too little or too much data,
    // damage, or an end that is not exactly at the next boundary); nothing more may be asked
    // then, and the output of this call is unspecified.
    bool inflate(std::uint8_t* dst, std::size_t n);

    // True when the whole payload has been inflated and its Adler-32 is the stream's.
    bool complete() const;

private:
    struct Chunk;
    bool continueChunk(Chunk& c, std::uint8_t* dst, std::size_t n);
    bool endsHere(Chunk& c, std::uint8_t* end);
    bool startChunk(Chunk& c);

    const std::uint8_t* packed_ = nullptr;
    std::size_t n_ = 0;
    std::uint64_t raw_ = 0;
    std::uint64_t offset_ = 0;  // payload bytes handed out so far
    std::size_t chunk_ = kZlibChunk;  // the chunk size the stream is located with
    std::vector<std::unique_ptr<Chunk>> chunks_;
};

}  // namespace kalvex::kvd
