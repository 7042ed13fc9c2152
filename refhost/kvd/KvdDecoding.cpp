/*
 * Reads a KVD-file from its header to its end record and turns the variable records into values.
 * readContents walks the records in file order, checks each record header, and gives the payload
 * to decodeValue through a Source, which hides whether the bytes are stored as they are or
 * deflated. decodeValue calls itself for nested values and checks counts against the bytes left in
 * the record before it allocates. Objects are numbered across the whole file in one DecodeState,
 * so records must be decoded in order. Problems found in the file are raised as LoadFault, and
 * those met in a payload get the variable's name put in front on the way out.
 */
#include "refhost/kvd/KvdDecoding.hpp"

#include "host/messages.hpp"
#include "refhost/classes/Classes.hpp"
#include "refhost/core/Names.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/core/Text.hpp"
#include "refhost/kvd/ChunkWorkers.hpp"
#include "refhost/kvd/ChunkedZlib.hpp"
#include "refhost/kvd/KvdLayout.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kalvex::kvd {

namespace internal {

namespace {

// Counts the streams whose whole payload came out of the chunked path with a matching Adler-32.
// InflateSource::checkStream adds to it at most once per stream, and nothing here sets it back, so
// it is a running total for the process.
std::atomic<std::uint64_t> gChunkedInflations{0};

// Being noreturn lets functions such as decodeValue end in a call to this without a return value.
// The id is the fault's machine-readable kind; the text is completed by readContents, which puts
// the variable's name before it.
[[noreturn]] void fault(const char* id, std::string what) { throw LoadFault{id, std::move(what)}; }

// A class name of the file, refused unless valid: it reaches messages, whos and class(), and a
// crafted one could carry terminal control sequences.
std::string requireClassName(std::string name) {
    if (!isValidClassName(name)) fault("corruptFile", "an object has the invalid class name " + shownName(name));
    return name;
}

// A buffer for the bytes of a record of the size the file gives; a size that cannot be held is a
// fault of the file, not of the process.
std::unique_ptr<std::uint8_t[]> recordBuffer(std::uint64_t bytes) {
    // The array is deliberately left uninitialised, so the caller must fill a byte before reading
    // it. Clearing it would touch every page of a size that comes from the file.
    try {
        return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(bytes)]);
    } catch (const std::bad_alloc&) {
        fault("corruptFile", "the recorded size of " + std::to_string(bytes) + " bytes cannot be held in memory");
    }
}

// The raw payload of one record, read through a small buffer. Counts what is left, so every
// length can be checked before anything is allocated, and computes the checksum of the stored
// bytes on the way.
class Source {
public:
    // Both counters start at the payload size and part ways once data is buffered: 64 KiB may have
    // been pulled while the decoder has consumed a single byte.
    explicit Source(std::uint64_t rawSize) : remaining_(rawSize), unpulled_(rawSize), buf_(1 << 16) {}
    virtual ~Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    std::uint64_t remaining() const { return remaining_; }
    // Covers only the stored bytes taken from the file so far. It is the checksum of the whole
    // payload only once everything has been pulled, which is why readContents compares it after
    // finish().
    std::uint32_t crc() const { return crc_; }

    // Only checks, and consumes nothing. Callers use it with the smallest size a count could take
    // up, before allocating for that count.
    void need(std::uint64_t n, const char* what) const {
        if (n > remaining_)
            fault("corruptFile", std::string(what) + " of " + std::to_string(n) + " bytes is longer than the " +
                                     std::to_string(remaining_) + " bytes left in the record");
    }
    // Serves small reads from the buffer and large ones directly. With a 100000-byte payload,
    // reading 1 byte pulls 65536 and leaves 65535 buffered. Reading 80000 next copies those 65535,
    // still needs 14465, pulls the last 34464 into the buffer and copies from its start; 19999
    // bytes then remain, all of them buffered.
    void read(void* dst, std::uint64_t n, const char* what) {
        need(n, what);
        // An empty read must not reach fill(), and dst may be the null data pointer of an empty
        // array, which memcpy must not be given.
        if (n == 0) return;
        auto out = static_cast<std::uint8_t*>(dst);
        std::size_t avail = end_ - pos_;
        if (n <= avail) {
            std::memcpy(out, buf_.data() + pos_, static_cast<std::size_t>(n));
            pos_ += static_cast<std::size_t>(n);
            remaining_ -= n;
            return;
        }
        if (avail) std::memcpy(out, buf_.data() + pos_, avail);
        out += avail;
        remaining_ -= avail;
        n -= avail;
        pos_ = end_ = 0;
        // What is left is at least a buffer's worth, so it goes straight into the destination
        // without a second copy. This is also what lets a large array be inflated by many chunks
        // at once, since fill() sees the whole request.
        if (n >= buf_.size()) {
            pull(out, n);
            remaining_ -= n;
            return;
        }
        // Limited to what the payload still holds, so a source is never asked for bytes of the
        // next record. The buffer is empty here, so need() has already ensured that at least n
        // bytes are unpulled and k covers them.
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), unpulled_));
        pull(buf_.data(), k);
        end_ = k;
        std::memcpy(out, buf_.data(), static_cast<std::size_t>(n));
        pos_ = static_cast<std::size_t>(n);
        remaining_ -= n;
    }
    std::uint8_t u8(const char* what) {
        std::uint8_t v;
        read(&v, 1, what);
        return v;
    }
    std::uint32_t u32(const char* what) {
        std::uint8_t b[4];
        read(b, 4, what);
        return loadLE<std::uint32_t>(b);
    }
    std::uint64_t u64(const char* what) {
        std::uint8_t b[8];
        read(b, 8, what);
        return loadLE<std::uint64_t>(b);
    }
    // The length is checked before the string is made: a recorded length of 4294967295 in a short
    // record is a fault, not a 4 GiB allocation.
    std::string str(const char* what) {
        std::uint32_t n = u32(what);
        need(n, what);
        std::string s(n, '\0');
        read(s.data(), n, what);
        return s;
    }
    // The product count * es is not checked here; callers must have bounded it with checkedMul and
    // need(). For complex data count includes both parts, so that swapping on a big-endian host
    // works on single numbers and not on pairs.
    void elements(void* dst, std::uint64_t count, std::size_t es, const char* what) {
        read(dst, count * es, what);
        if constexpr (!kLittleEndian) swapElements(static_cast<std::uint8_t*>(dst), static_cast<std::size_t>(count), es);
    }
    // Checks that the record was consumed exactly and that the underlying data ended with it.
    virtual void finish() {
        if (remaining_ != 0)
            fault("corruptFile", std::to_string(remaining_) + " bytes are left over after the value");
    }

protected:
    // Must deliver exactly the next n payload bytes or throw; there is no way to report a short
    // result. Only pull() calls it, which keeps unpulled_ in step.
    virtual void fill(std::uint8_t* dst, std::size_t n) = 0;
    // The checksum covers the bytes as they are stored in the file.
    void addToChecksum(const std::uint8_t* p, std::size_t n) { crc_ = libdeflate_crc32(crc_, p, n); }
    // For a source that takes its checksum over the whole stored block at once instead of adding
    // to it piece by piece.
    void setChecksum(std::uint32_t crc) { crc_ = crc; }

private:
    void pull(std::uint8_t* dst, std::uint64_t n) {
        fill(dst, static_cast<std::size_t>(n));
        unpulled_ -= n;
    }

    std::uint64_t remaining_;  // not yet consumed by the decoder
    std::uint64_t unpulled_;   // not yet taken from the underlying data
    std::vector<std::uint8_t> buf_;
    // Bytes from pos_ up to end_ are pulled but not consumed. Between reads, remaining_ equals
    // unpulled_ plus end_ - pos_.
    std::size_t pos_ = 0, end_ = 0;
    std::uint32_t crc_ = 0;
};

// A short fread means either a device error or the end of the file, and the two get different
// fault ids. errno is copied first because building the message may change it.
void readExactly(FILE* f, std::uint8_t* dst, std::size_t n) {
    if (std::fread(dst, 1, n, f) != n) {
        if (std::ferror(f)) {
            const int err = errno;
            fault("readError", std::string("reading failed: ") + std::strerror(err));
        }
        fault("truncated", "the file ends early");
    }
}

// Reads `n` bytes from the position of `f` into `dst` and returns their CRC-32. A large block is
// read in a few parts at the same time, each part checksummed by the thread that reads it.
std::uint32_t readChecksummed(FILE* f, std::uint8_t* dst, std::size_t n) {
    // Below two chunks the block is read in sequence, and each piece is checksummed right after it
    // arrives. With n of 0 the loop does not run and the result is 0, the CRC-32 of no bytes.
    if (n < chunkedMin()) {
        std::uint32_t crc = 0;
        for (std::size_t at = 0; at < n; at += kChunk) {
            const std::size_t k = std::min(kChunk, n - at);
            readExactly(f, dst + at, k);
            crc = libdeflate_crc32(crc, dst + at, k);
        }
        return crc;
    }
    // pread takes absolute offsets and ignores the stream's own buffer, so the start must be the
    // stream's logical position and not the descriptor's, which may be further on after buffered
    // reads.
    const off_t start = ftello(f);
    if (start < 0) fault("readError", std::string("reading failed: ") + std::strerror(errno));
    const int fd = fileno(f);
    // At least two chunks are present here, so the division gives 2 or more. With 4 MiB chunks,
    // two or more workers and n = 10485761, there are 2 parts of partSize 5242881; rounding up
    // makes the last part one byte shorter instead of leaving a byte unread.
    const std::size_t parts = std::min<std::size_t>(chunkWorkerLimit(), n / zlibChunk());
    const std::size_t partSize = (n + parts - 1) / parts;
    std::vector<std::uint32_t> crcs(parts, 0);
    // Each job writes only its own element of crcs and errors, so no lock is needed. A job notes
    // its failure here instead of throwing, and the calling thread raises the first one in part
    // order once the jobs are done.
    std::vector<int> errors(parts, 0);  // errno, or -1 where the file ended early
    runChunkJobs(parts, [&](std::size_t k) {
        const std::size_t from = k * partSize, to = std::min(n, from + partSize);
        for (std::size_t at = from; at < to;) {
            const ssize_t got = ::pread(fd, dst + at, to - at, start + static_cast<off_t>(at));
            // An interrupted call is repeated at the same place. A short read is no error either:
            // the loop goes on from where it stopped until the part is full.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                errors[k] = got < 0 ? errno : -1;
                return;
            }
            at += static_cast<std::size_t>(got);
        }
        crcs[k] = crcOf(0, dst + from, to - from);
    });
    for (int err : errors) {
        if (err == -1) fault("truncated", "the file ends early");
        if (err != 0) fault("readError", std::string("reading failed: ") + std::strerror(err));
    }
    // crc32_combine joins the checksums of adjacent pieces without reading the data again, but it
    // needs the length of the second piece. Parts must be joined in file order, and the last one
    // may be shorter, hence the minimum.
    std::uint32_t crc = crcs[0];
    for (std::size_t k = 1; k < parts; ++k)
        crc = static_cast<std::uint32_t>(crc32_combine(crc, crcs[k], static_cast<z_off_t>(std::min(partSize, n - k * partSize))));
    // pread did not move the stream, so it is set past the block by hand. Without this the next
    // record header would be read from inside this payload.
    if (fseeko(f, start + static_cast<off_t>(n), SEEK_SET) != 0)
        fault("readError", std::string("reading failed: ") + std::strerror(errno));
    return crc;
}

// A payload kept in the file as it is, read as the decoder asks for it. As Source never pulls
// beyond the payload, the file stands exactly at the next record once everything has been
// consumed.
class StoredSource : public Source {
public:
    StoredSource(FILE* f, std::uint64_t size) : Source(size), f_(f) {}

protected:
    void fill(std::uint8_t* dst, std::size_t n) override {
        while (n > 0) {
            const std::size_t c = std::min(n, kChunk);
            readExactly(f_, dst, c);
            addToChecksum(dst, c);
            dst += c;
            n -= c;
        }
    }

private:
    FILE* f_;
};

// A deflated payload, read and checked against its recorded sizes the first time data is asked
// for. A large stream of the chunked writer's layout is inflated in parallel straight into the
// memory each read fills; any other stream is inflated in one piece and handed out from there.
// A chunked stream that turns out not to inflate exactly is inflated in one piece after all,
// which reports its fault as any other stream's.
class InflateSource : public Source {
public:
    InflateSource(FILE* f, std::uint64_t raw, std::uint64_t stored) : Source(raw), f_(f), raw_(raw), stored_(stored) {}

    void finish() override {
        Source::finish();
        checkStream();  // also a value that needed no bytes has its payload checked
    }
    // Makes sure the whole stream is sound; raises the stream's fault if it is not.
    void checkStream() {
        if (attempted_ && !loaded_) return;  // reading failed: that is the fault
        load();
        // complete() is false when the decoder stopped midway, even if the chunks so far were
        // sound. The stream is then inflated in one piece below, which settles whether the stream
        // itself is damaged. counted_ keeps a second call from counting the stream again.
        if (chunked_ && chunks_.complete()) {
            if (!counted_) ++gChunkedInflations;
            counted_ = true;
            return;
        }
        inflateWhole();
    }

protected:
    // taken_ counts the payload bytes already delivered, whichever path produced them. If 12 MiB
    // were delivered and the next read fails in a chunk, the whole stream is inflated and copying
    // resumes at byte 12 MiB, overwriting whatever the failed call left in dst. chunked_ stays
    // false after that, because a failed ChunkedInflater may not be asked again.
    void fill(std::uint8_t* dst, std::size_t n) override {
        load();
        if (chunked_) {
            if (chunks_.inflate(dst, n)) {
                taken_ += n;
                return;
            }
            chunked_ = false;
        }
        inflateWhole();
        std::memcpy(dst, inflated_.get() + taken_, n);
        taken_ += n;
    }

private:
    void load() {
        if (attempted_) return;
        // Set before the work, so a load that throws leaves attempted_ without loaded_.
        // checkStream recognises that state and lets the read fault stand.
        attempted_ = true;
        packed_ = recordBuffer(stored_);
        setChecksum(readChecksummed(f_, packed_.get(), static_cast<std::size_t>(stored_)));
        // The inflater keeps pointing into packed_, so that buffer has to stay unchanged as long
        // as chunks_ is in use.
        chunked_ = raw_ >= chunkedMin() && chunks_.locate(packed_.get(), static_cast<std::size_t>(stored_), raw_);
        loaded_ = true;
    }

    void inflateWhole() {
        if (whole_) return;
        // Set before the work as well: if this call throws from fill(), the later call from
        // checkStream returns at once and readContents passes on the fault already raised.
        whole_ = true;
        // Not initialised: the pages of a size that the data does not fill are never touched.
        inflated_ = recordBuffer(raw_);
        std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(libdeflate_alloc_decompressor(),
                                                                                       libdeflate_free_decompressor);
        if (!d) fault("corruptFile", "the decompressor could not start");
        std::size_t usedIn = 0, madeOut = 0;
        const libdeflate_result rc = libdeflate_zlib_decompress_ex(d.get(), packed_.get(), static_cast<std::size_t>(stored_),
                                                                   inflated_.get(), static_cast<std::size_t>(raw_), &usedIn,
                                                                   &madeOut);
        if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) fault("corruptFile", "the compressed data holds more than the recorded size");
        // Because madeOut is passed, libdeflate treats a stream that ends early as a success with
        // a smaller count, so the count has to be compared with the recorded size.
        if (rc == LIBDEFLATE_SHORT_OUTPUT || (rc == LIBDEFLATE_SUCCESS && madeOut != raw_))
            fault("corruptFile", "the compressed data ends before the recorded size");
        if (rc != LIBDEFLATE_SUCCESS) fault("corruptFile", "the compressed data is damaged");
        // This form of the call stops at the end of the zlib stream and reports how much input it
        // used. Extra bytes inside the recorded stored size show up only in this comparison.
        if (usedIn != stored_) fault("corruptFile", "data follows the end of the compressed value");
    }

    FILE* f_;
    std::uint64_t raw_, stored_;
    std::unique_ptr<std::uint8_t[]> packed_;
    ChunkedInflater chunks_;
    std::unique_ptr<std::uint8_t[]> inflated_;
    std::size_t taken_ = 0;
    bool attempted_ = false, loaded_ = false, chunked_ = false, whole_ = false, counted_ = false;
};

struct DecodeState {
    // Shared by all records of the file, so an object defined in one variable can be referred to
    // from a later one.
    std::vector<std::shared_ptr<ObjectInstance>> objects;  // by id - 1
    // Where named handles are looked up. It may be null, and handles without captured values then
    // keep only their text.
    Workspace* handleWorkspace = nullptr;
};

// Logical elements are stored as single bytes 0 and 1; anything else is damage (the byte would
// read as true here and be written as false by a script).
void checkLogicalBytes(const std::vector<std::uint8_t>& bytes, std::uint64_t count) {
    for (std::uint64_t k = 0; k < count; ++k)
        if (bytes[k] > 1)
            fault("corruptFile", "a logical array holds the byte " + std::to_string(bytes[k]) + ", not 0 or 1");
}

// Guards the size checks against wrapping: dimensions of 4294967296 by 4294967296 would multiply
// to 0 in 64 bits and pass need() as an empty array.
std::uint64_t checkedMul(std::uint64_t a, std::uint64_t b, const char* what) {
    std::uint64_t r;
    if (__builtin_mul_overflow(a, b, &r)) fault("corruptFile", std::string(what) + " overflows");
    return r;
}

// Returns the dimensions and sets numel to their product. The count is limited to 64 before the
// vector is made.
std::vector<vxSize> readDims(Source& s, vxSize& numel) {
    std::uint32_t nd = s.u32("a dimension count");
    if (nd < 2 || nd > 64) fault("corruptFile", "a value has " + std::to_string(nd) + " dimensions");
    std::vector<vxSize> dims(nd);
    bool zero = false;
    numel = 1;
    for (auto& d : dims) {
        d = s.u64("a dimension");
        if (d == 0) zero = true;
    }
    // A zero anywhere makes the array empty, so it is looked for before multiplying. Dimensions
    // 2^40, 2^40, 0 are valid, although the first two alone would overflow.
    if (zero) {
        numel = 0;
    } else {
        for (vxSize d : dims) numel = checkedMul(numel, d, "the element count");
    }
    return dims;
}

// True for an @ followed by an opening parenthesis, with blanks or tabs allowed before each: " @
// (x) x+1" is anonymous, "@sin" and an empty text are not.
bool isAnonymousFunctionText(const std::string& text) {
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos || text[at] != '@') return false;
    at = text.find_first_not_of(" \t", at + 1);
    return at != std::string::npos && text[at] == '(';
}

// An anonymous function is made in a workspace of exactly the values it captured (none when
// the file records none), so that it never picks up a variable of the loading workspace. A
// named handle is made in the loading workspace, where its function is looked for.
vxArray makeFunctionHandle(const std::string& text, Workspace* captured, DecodeState& st) {
    Runtime& rt = Runtime::instance();
    Workspace none;
    // The condition on the next line also keeps ws from being null: with captured values it is
    // their workspace, and otherwise handleWorkspace must be set, even for an anonymous function
    // that will use the empty one.
    Workspace* ws = captured ? captured : isAnonymousFunctionText(text) ? &none : st.handleWorkspace;
    if ((captured || st.handleWorkspace) && rt.makeFunctionHandle) {
        try {
            vxArray h = rt.makeFunctionHandle(text, *ws);
            if (h && h.classID() == vxFUNCTION_CLASS) {
                // The interpreter may spell the text its own way; the saved text is kept.
                if (h.data().text() != text) h.mut().mutText() = text;
                return h;
            }
        } catch (const HostUserError&) {
            // A handle whose text no longer makes sense here keeps its text.
        }
    }
    // Reached when there is no workspace or no interpreter hook, when the hook raised a user
    // error, or when it gave something other than a function handle. The handle is then just its
    // saved text, so loading goes on.
    return vxArray::functionHandle(text);
}

// Reads one value, tag first, and calls itself for each contained value with depth + 1. The depth
// limit bounds the recursion that a file can cause. It runs before the payload checksum is
// compared, so it cannot count on the data being intact. Fields must be read in the order they are
// stored, as nothing in the payload allows resynchronising.
vxArray decodeValue(Source& s, DecodeState& st, int depth) {
    if (depth > kMaxDepth) fault("corruptFile", "values are nested more than " + std::to_string(kMaxDepth) + " levels deep");
    const std::uint8_t tag = s.u8("a value tag");
    vxSize n = 0;
    switch (tag) {
    // A null value is accepted inside cells, structs and object properties. Captured values and
    // whole variables refuse it after the call.
    case kNodeAbsent: return vxArray();
    case kNodeFull: {
        const vxClassID cls = s.u8("a class");
        const std::uint8_t flags = s.u8("value flags");
        if (!isFullStorableClass(cls)) fault("corruptFile", "an array has the unknown class " + std::to_string(cls));
        if ((flags & ~kFlagComplex) || ((flags & kFlagComplex) && !isNumericClass(cls)))
            fault("corruptFile", "an array has invalid flags");
        const bool complex = flags & kFlagComplex;
        auto dims = readDims(s, n);
        const std::size_t es = classElementSize(cls);
        // A complex element counts as two numbers: a 3-by-4 complex array with 8-byte parts has n
        // = 12, count = 24 and needs 192 bytes.
        const std::uint64_t count = checkedMul(n, complex ? 2 : 1, "the element count");
        s.need(checkedMul(count, es, "the data size"), "array data");
        // Every byte is read into the array (or the read fails and the array is dropped), so
        // large data is not cleared first: its pages are first touched where it is inflated.
        vxArray a = count * es >= kChunk ? vxArray::numericForOverwrite(cls, std::move(dims), complex)
                                         : vxArray::numeric(cls, std::move(dims), complex);
        s.elements(a.mut().bytes.data(), count, es, "array data");
        if (cls == vxLOGICAL_CLASS) checkLogicalBytes(a.data().bytes, count);
        return a;
    }
    case kNodeSparse: {
        const vxClassID cls = s.u8("a class");
        const std::uint8_t flags = s.u8("value flags");
        if (!isNumericClass(cls) && cls != vxLOGICAL_CLASS)
            fault("corruptFile", "a sparse array has the unknown class " + std::to_string(cls));
        if ((flags & ~kFlagComplex) || ((flags & kFlagComplex) && !isNumericClass(cls)))
            fault("corruptFile", "a sparse array has invalid flags");
        const bool complex = flags & kFlagComplex;
        const vxSize m = s.u64("a row count");
        const vxSize cols = s.u64("a column count");
        const vxSize nnz = s.u64("a stored-element count");
        const std::size_t es = classElementSize(cls) * (complex ? 2 : 1);
        // With this column count, cols + 1 would wrap to 0 and the size check for the column
        // starts would pass on nothing.
        if (cols == UINT64_MAX) fault("corruptFile", "a sparse array has too many columns");
        const std::uint64_t jcBytes = checkedMul(cols + 1, sizeof(vxIndex), "the column starts");
        s.need(jcBytes, "column starts");
        // need() has just shown that jcBytes fits, so the subtraction cannot go below zero.
        // Indexes and values are checked together here because sparseMatrix allocates for both.
        if (checkedMul(nnz, sizeof(vxIndex) + es, "the sparse data size") > s.remaining() - jcBytes)
            fault("corruptFile", "sparse data of " + std::to_string(nnz) + " elements is longer than the record");
        vxArray a = vxArray::sparseMatrix(cls, m, cols, nnz, complex);
        ArrayData& x = a.mut();
        s.elements(x.mutJc().data(), cols + 1, sizeof(vxIndex), "column starts");
        if (x.jc()[0] != 0 || x.jc()[cols] != nnz) fault("corruptFile", "a sparse array's column starts are invalid");
        // With the first start 0, the last nnz and no decrease between them, every start lies
        // within 0 to nnz. The row index loop below relies on this to stay inside its array, so
        // the order of the checks matters.
        for (vxSize j = 0; j < cols; ++j)
            if (x.jc()[j] > x.jc()[j + 1]) fault("corruptFile", "a sparse array's column starts decrease");
        s.elements(x.mutIr().data(), nnz, sizeof(vxIndex), "row indexes");
        // Rows must be below m and strictly ascending within a column. The first entry of a column
        // is not compared with its predecessor, which belongs to another column: starts 0, 2, 3
        // with rows 0, 2, 1 are valid, since row 1 opens the second column.
        for (vxSize j = 0; j < cols; ++j)
            for (vxSize k = x.jc()[j]; k < x.jc()[j + 1]; ++k)
                if (x.ir()[k] >= m || (k > x.jc()[j] && x.ir()[k] <= x.ir()[k - 1]))
                    fault("corruptFile", "a sparse array's row indexes are invalid");
        s.elements(x.bytes.data(), nnz * (complex ? 2 : 1), classElementSize(cls), "sparse values");
        if (cls == vxLOGICAL_CLASS) checkLogicalBytes(x.bytes, nnz);
        return a;
    }
    case kNodeCell: {
        auto dims = readDims(s, n);
        // Every element takes at least its tag byte, so more elements than bytes left cannot be
        // genuine. The check comes before the cell array is allocated.
        s.need(n, "cell elements");
        vxArray a = vxArray::cell(std::move(dims));
        ArrayData& x = a.mut();
        for (vxSize k = 0; k < n; ++k) x.mutElems()[k] = decodeValue(s, st, depth + 1);
        return a;
    }
    case kNodeStruct: {
        auto dims = readDims(s, n);
        const std::uint32_t nf = s.u32("a field count");
        // Each name takes at least the 4 bytes of its length, which bounds the field count before
        // the loop.
        s.need(checkedMul(nf, 4, "the field names"), "field names");
        std::vector<std::string> fields;
        std::unordered_set<std::string> seen;
        for (std::uint32_t f = 0; f < nf; ++f) {
            fields.push_back(s.str("a field name"));
            if (!isValidName(fields.back()))
                fault("corruptFile", "a struct has the invalid field name " + shownName(fields.back()));
            if (!seen.insert(fields.back()).second) fault("corruptFile", "a struct has the field " + quoted(fields.back()) + " twice");
        }
        // Each field of each element is one value of at least a tag byte. An empty struct array
        // has no values but still keeps its field names.
        const std::uint64_t values = checkedMul(n, nf, "the struct value count");
        s.need(values, "struct values");
        vxArray a = vxArray::structArray(std::move(dims), std::move(fields));
        ArrayData& x = a.mut();
        for (std::uint64_t k = 0; k < values; ++k) x.mutElems()[k] = decodeValue(s, st, depth + 1);
        return a;
    }
    case kNodeString: {
        auto dims = readDims(s, n);
        s.need(n, "string elements");
        vxArray a = vxArray::stringArray(std::move(dims));
        ArrayData& x = a.mut();
        for (vxSize k = 0; k < n; ++k) {
            const std::uint8_t present = s.u8("a string flag");
            if (present > 1) fault("corruptFile", "a string element has an invalid flag");
            // Flag 0 is an element without a string, which differs from flag 1 with length 0, an
            // empty string.
            if (!present) {
                x.mutStrings()[k].reset();
                continue;
            }
            const std::uint64_t len = s.u64("a string length");
            // The length counts 16-bit units, so the text takes twice as many bytes.
            s.need(checkedMul(len, 2, "a string length"), "string text");
            std::u16string text(static_cast<std::size_t>(len), u'\0');
            s.elements(text.data(), len, 2, "string text");
            x.mutStrings()[k] = std::move(text);
        }
        return a;
    }
    case kNodeFunction: return makeFunctionHandle(s.str("a function handle text"), {}, st);
    case kNodeAnonymousFunction: {
        std::string text = s.str("a function handle text");
        const std::uint32_t nc = s.u32("a captured value count");
        // The 5 is the least a captured value can take: 4 bytes for the length of its name and 1
        // for the tag of its value. 1000 captures thus need at least 5000 bytes.
        s.need(checkedMul(nc, 5, "the captured value count"), "captured values");
        Workspace captured;
        for (std::uint32_t c = 0; c < nc; ++c) {
            std::string name = s.str("a captured name");
            if (!isValidName(name)) fault("corruptFile", "a function handle captures the invalid name " + shownName(name));
            if (captured.find(name)) fault("corruptFile", "a function handle captures " + shownName(name) + " twice");
            vxArray value = decodeValue(s, st, depth + 1);
            if (value.isNull()) fault("corruptFile", "a function handle captures " + shownName(name) + " without a value");
            captured.set(name, std::move(value));
        }
        if (nc == 0) fault("corruptFile", "a function handle records no captured values");
        return makeFunctionHandle(text, &captured, st);
    }
    case kNodeObjects: {
        const vxClassID cls = s.u8("a class");
        if (cls != vxOBJECT_CLASS && cls != vxOPAQUE_CLASS) fault("corruptFile", "an object array has an invalid class");
        std::string className = requireClassName(s.str("a class name"));
        auto dims = readDims(s, n);
        s.need(n, "object elements");
        vxArray a = vxArray::objectArray(std::move(className), std::move(dims));
        ArrayData& x = a.mut();
        x.cls = cls;
        for (vxSize k = 0; k < n; ++k) {
            const std::uint8_t kind = s.u8("an object tag");
            // A null element has no id after its tag, so nothing more is read and the element
            // stays as objectArray made it.
            if (kind == kObjNull) continue;
            const std::uint64_t id = s.u64("an object id");
            if (kind == kObjReference) {
                // Ids start at 1, so 0 is invalid, and only ids defined so far in the file can be
                // referred to.
                if (id == 0 || id > st.objects.size()) fault("corruptFile", "an object refers to the unknown id " + std::to_string(id));
                x.mutObjects()[k] = st.objects[id - 1];
                continue;
            }
            if (kind != kObjDefine) fault("corruptFile", "an object element has the invalid tag " + std::to_string(kind));
            // Ids follow the order in which definitions begin, so a new object must have the next
            // one. This keeps id - 1 valid as its index in st.objects.
            if (id != st.objects.size() + 1) fault("corruptFile", "an object has the out-of-order id " + std::to_string(id));
            auto obj = std::make_shared<ObjectInstance>();
            // The object is registered before its properties are decoded, so that they can refer
            // back to it. If object 1 holds object 2 and that one refers to id 1, the reference
            // finds the instance still being filled. Registering later would also give nested
            // definitions the wrong ids.
            st.objects.push_back(obj);
            x.mutObjects()[k] = obj;
            const std::uint8_t handle = s.u8("a handle flag");
            if (handle > kDeletedHandle) fault("corruptFile", "an object has an invalid handle flag");
            obj->isHandle = handle != kValueObject;
            obj->deleted = handle == kDeletedHandle;
            obj->className = requireClassName(s.str("a class name"));
            const std::uint32_t np = s.u32("a property count");
            // As with captured values, 5 bytes are the least for one property: a name length and a
            // value tag.
            s.need(checkedMul(np, 5, "the property count"), "properties");
            for (std::uint32_t p = 0; p < np; ++p) {
                std::string name = s.str("a property name");
                if (!isValidPropertyName(name)) fault("corruptFile", "an object has the invalid property name " + shownName(name));
                vxArray value = decodeValue(s, st, depth + 1);
                // The property under this key names an enumeration member, so it must be text and
                // a valid name. isText is tested first so that textOf is only asked about text.
                if (name == classes::kMemberKey && !(isText(value) && isValidName(textOf(value))))
                    fault("corruptFile", "an enumeration object has an invalid member name");
                obj->properties.emplace_back(std::move(name), std::move(value));
            }
        }
        return a;
    }
    default: fault("corruptFile", "a value has the unknown tag " + std::to_string(tag));
    }
}

// Owns the open file for the whole of readContents; the sources only borrow its stream.
class InputFile {
public:
    explicit InputFile(const std::string& path) {
        f_ = std::fopen(path.c_str(), "rb");
        if (!f_) {
            int err = errno;
            if (err == ENOENT) fault("fileNotFound", "no such file");
            if (err == EACCES || err == EPERM) fault("permissionDenied", "no permission to read it");
            fault("cannotOpen", std::strerror(err));
        }
        struct stat st;
        const bool statted = fstat(fileno(f_), &st) == 0;
        const int err = errno;
        // Opening a folder for reading can succeed, so it is refused here. The file is closed by
        // hand because a destructor does not run for an object whose constructor throws, and errno
        // was copied beforehand because fclose may change it.
        if (!statted || S_ISDIR(st.st_mode)) {
            std::fclose(f_);
            f_ = nullptr;
            fault("cannotOpen", statted ? "it is a folder" : std::strerror(err));
        }
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~InputFile() {
        if (f_) std::fclose(f_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    FILE* file() const { return f_; }
    std::uint64_t size() const { return size_; }

private:
    FILE* f_ = nullptr;
    std::uint64_t size_ = 0;
};

std::optional<Version> versionFromCode(std::uint16_t code) {
    switch (code) {
    case 4: return Version::V4;
    case 6: return Version::V6;
    case 7: return Version::V7;
    case 73: return Version::V7_3;
    default: return std::nullopt;
    }
}

}  // namespace

// Walks the file record by record and returns only once a valid end record closes it. Names are
// checked for duplicates across the whole file, including variables that were not asked for.
KvdContents readContents(const std::string& path, const ReadOptions& options) {
    InputFile in(path);
    FILE* f = in.file();
    const std::uint64_t size = in.size();
    std::uint8_t head[kFileHeaderSize];
    const std::size_t got = std::fread(head, 1, std::min<std::uint64_t>(size, kFileHeaderSize), f);
    if (got < sizeof kMagic || std::memcmp(head, kMagic, sizeof kMagic) != 0) {
        // A short file that matches the signature as far as it goes counts as cut off; an empty
        // file or any other content counts as not being a KVD-file.
        if (got < sizeof kMagic && std::memcmp(head, kMagic, got) == 0 && got > 0)
            fault("truncated", "the file ends inside its header");
        fault("notKvdFile", "it is not a KVD-file (its first bytes are not the KVD-file signature)");
    }
    if (got < kFileHeaderSize) fault("truncated", "the file ends inside its header");
    // Checked before the version fields are used, so that a damaged header is not mistaken for one
    // of a newer format.
    if (loadLE<std::uint32_t>(head + 16) != crcOf(0, head, 16)) fault("checksumMismatch", "the file header fails its checksum");
    const auto format = loadLE<std::uint16_t>(head + 8);
    if (format > kFormatVersion)
        fault("newerVersion", "it has KVD format version " + std::to_string(format) + ", newer than version " +
                                  std::to_string(kFormatVersion) + " that this host reads");
    if (format == 0) fault("corruptFile", "the header has the format version 0");
    auto version = versionFromCode(loadLE<std::uint16_t>(head + 10));
    if (!version) fault("corruptFile", "the header has an unknown save version");

    KvdContents out;
    out.version = *version;
    std::unordered_set<std::string> wanted(options.names.begin(), options.names.end());
    std::unordered_set<std::string> names;
    DecodeState st;
    st.handleWorkspace = options.handleWorkspace;
    // pos is the offset of the record being read and never passes size, which keeps the
    // subtractions size - pos from wrapping. At the top of each round the stream stands at pos,
    // whether the last payload was decoded or skipped.
    std::uint64_t pos = kFileHeaderSize;
    std::uint64_t count = 0;
    for (;;) {
        // A file cut exactly between two records looks intact so far; only the absent end record
        // gives it away.
        if (pos == size)
            fault("truncated", "the file ends after " + std::to_string(count) + " variable(s) without its end record");
        std::uint8_t fixed[kRecordFixedSize];
        // Only the type byte is read first, because an end record and a variable record continue
        // with different lengths.
        readExactly(f, fixed, 1);
        if (fixed[0] == kRecordEnd) {
            if (size - pos < kEndRecordSize) fault("truncated", "the file ends inside its end record");
            readExactly(f, fixed + 1, kEndRecordSize - 1);
            if (loadLE<std::uint32_t>(fixed + 16) != crcOf(0, fixed, 16)) fault("checksumMismatch", "the end record fails its checksum");
            if (loadLE<std::uint64_t>(fixed + 8) != count)
                fault("corruptFile", "the end record counts " + std::to_string(loadLE<std::uint64_t>(fixed + 8)) +
                                         " variables but the file holds " + std::to_string(count));
            if (pos + kEndRecordSize != size) fault("corruptFile", "data follows the end record");
            return out;
        }
        if (fixed[0] != kRecordVariable)
            fault("corruptFile", "an unknown record type " + std::to_string(fixed[0]) + " is at offset " + std::to_string(pos));
        const std::string ordinal = "variable #" + std::to_string(count + 1);
        if (size - pos < kRecordFixedSize + 4) fault("truncated", "the file ends inside the record of " + ordinal);
        readExactly(f, fixed + 1, kRecordFixedSize - 1);
        const auto nameLength = loadLE<std::uint32_t>(fixed + 4);
        // The checksum lies behind the name, so the length has to be judged before it can be
        // verified. A permitted length that runs past the file means a cut-off file; one above the
        // limit means damage. The check above has made sure that the subtraction does not wrap.
        if (nameLength > kMaxNameLength || nameLength > size - pos - kRecordFixedSize - 4) {
            if (nameLength <= kMaxNameLength) fault("truncated", "the file ends inside the record of " + ordinal);
            fault("corruptFile", "the record of " + ordinal + " is damaged (name length " + std::to_string(nameLength) + ")");
        }
        // The fixed part and the name are put together in one buffer because a single checksum
        // covers both, followed by its own 4 bytes.
        std::vector<std::uint8_t> header(fixed, fixed + kRecordFixedSize);
        header.resize(kRecordFixedSize + nameLength + 4);
        readExactly(f, header.data() + kRecordFixedSize, nameLength + 4);
        if (loadLE<std::uint32_t>(header.data() + kRecordFixedSize + nameLength) != crcOf(0, header.data(), kRecordFixedSize + nameLength))
            fault("checksumMismatch", "the record header of " + ordinal + " fails its checksum");
        std::string name(reinterpret_cast<const char*>(header.data() + kRecordFixedSize), nameLength);
        const std::uint8_t encoding = fixed[1];
        const auto flags = loadLE<std::uint16_t>(fixed + 2);
        const auto raw = loadLE<std::uint64_t>(fixed + 8);
        const auto stored = loadLE<std::uint64_t>(fixed + 16);
        const auto payloadCrc = loadLE<std::uint32_t>(fixed + 24);
        const std::string var = "variable " + quoted(name);
        if (!isValidVariableName(name)) fault("corruptFile", ordinal + " has the invalid name " + quoted(name));
        if (!names.insert(name).second) fault("corruptFile", var + " occurs twice");
        if (encoding != kEncodingStored && encoding != kEncodingZlib)
            fault("corruptFile", var + " has the unknown encoding " + std::to_string(encoding));
        if (flags & ~kRecordDefinesObjects) fault("corruptFile", var + " has unknown flags");
        pos += header.size();
        if (stored > size - pos)
            fault("truncated", "the file ends inside " + var + " (" + std::to_string(stored) + " bytes recorded, " +
                                   std::to_string(size - pos) + " present)");
        // Stored data must have equal sizes. For deflated data this bounds raw before a buffer of
        // that size is allocated: with stored = 100, raw must be below 165 times kMaxInflateRatio.
        // Dividing raw avoids a product that could overflow.
        if (encoding == kEncodingStored ? raw != stored : raw / kMaxInflateRatio > stored + 64)
            fault("corruptFile", var + " records inconsistent sizes");
        const bool selected = wanted.empty() || wanted.count(name);
        // A record that defines objects is decoded even when it was not asked for, because later
        // records may refer to its objects and the ids continue from them. Its value is dropped at
        // the end.
        if (!selected && !(flags & kRecordDefinesObjects)) {
            if (fseeko(f, static_cast<off_t>(stored), SEEK_CUR) != 0) fault("readError", std::strerror(errno));
        } else {
            try {
                std::unique_ptr<Source> src;
                InflateSource* inflating = nullptr;
                if (encoding == kEncodingStored) {
                    src = std::make_unique<StoredSource>(f, raw);
                } else {
                    auto s = std::make_unique<InflateSource>(f, raw, stored);
                    inflating = s.get();
                    src = std::move(s);
                }
                vxArray value;
                try {
                    value = decodeValue(*src, st, 0);
                } catch (const LoadFault&) {
                    // A damaged stream is the fault to report, as when it is inflated first.
                    if (inflating) inflating->checkStream();
                    throw;
                }
                // finish() has to come before the checksum comparison: it ensures that all payload
                // bytes were consumed, and so that the checksum covers all stored bytes.
                src->finish();
                if (src->crc() != payloadCrc) fault("checksumMismatch", "its data fails its checksum");
                if (value.isNull()) fault("corruptFile", "it holds no value");
                if (selected) out.variables.emplace_back(name, std::move(value));
            } catch (LoadFault& lf) {
                // Caught by reference and changed in place, so the plain throw passes on the same
                // fault with its id kept and its text completed.
                lf.what = var + ": " + lf.what;
                throw;
            }
        }
        pos += stored;
        ++count;
    }
}

}  // namespace internal

namespace detail {
std::uint64_t chunkedInflations() { return internal::gChunkedInflations.load(); }
}  // namespace detail

}  // namespace kalvex::kvd
