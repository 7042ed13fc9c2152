/*
 * Writes a file under a temporary name and renames it over the target, and lays out each variable
 * in it as a record of header, name, header checksum and payload. writeRecord takes the encoder's
 * segments and either gathers a small record in memory or streams a large one through TempFile,
 * going back to fill in its header. PayloadWriter sits between the two and keeps the checksum and
 * stored size that the header needs. The caller commits after the last record; a TempFile
 * destroyed before that leaves the target untouched. Failures reach the user through failSave.
 */
#include "refhost/kvd/KvdOutputFile.hpp"

#include "host/messages.hpp"
#include "refhost/core/Interrupt.hpp"
#include "refhost/core/PathNames.hpp"
#include "refhost/core/Utf.hpp"
#include "refhost/kvd/ChunkWorkers.hpp"
#include "refhost/kvd/ChunkedZlib.hpp"
#include "refhost/kvd/KvdFile.hpp"
#include "refhost/services/FileSync.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kalvex::kvd {

namespace internal {

namespace {

std::atomic<detail::ReplaceStepObserver> gReplaceStepObserver{nullptr};

void replaceStep(const char* step) {
    // The pointer is loaded once, so an observer swapped out on another thread between the test
    // and the call cannot turn into a call through null.
    if (detail::ReplaceStepObserver observer = gReplaceStepObserver.load()) observer(step);
}

std::string openFailureReason(int err, const std::string& folder) {
    switch (err) {
    case ENOENT: return "the folder " + quoted(folder) + " does not exist";
    case ENOTDIR: return quoted(folder) + " is not a folder";
    case EACCES:
    case EPERM: return "no permission to write in the folder " + quoted(folder);
    case EROFS: return "the folder " + quoted(folder) + " is on a read-only file system";
    case ENOSPC: return "no space left on the device";
    default: return std::strerror(err);
    }
}

}  // namespace

[[noreturn]] void failSave(const std::string& id, const std::string& path, const std::string& reason) {
    throw HostUserError("KALVEX:save:" + id, "Unable to write file " + quoted(path) + ": " + reason + ".");
}

TempFile::TempFile(const std::string& target) : target_(target) {
    const std::string folder = folderOf(target);
    // The temporary file goes in the target's own folder because rename cannot cross file systems.
    // A target "out/a.kvd" gives "out/.a.kvd.tmp-XXXXXX", and a plain "a.kvd" gives
    // ".a.kvd.tmp-XXXXXX" without a slash.
    std::string pattern = (target.find('/') == std::string::npos ? std::string() : folder + "/") + "." +
                          fileNameOf(target) + ".tmp-XXXXXX";
    // mkstemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) {
        // errno is copied first, since building the message strings may change it.
        const int err = errno;
        failSave(err == ENOENT || err == ENOTDIR ? "folderNotFound"
                 : err == EACCES || err == EPERM  ? "permissionDenied"
                                                  : "cannotCreate",
                 target, openFailureReason(err, folder));
    }
    name_ = buf.data();
    file_ = fdopen(fd, "wb");
    // A constructor that throws never gets its destructor run, so the descriptor and the new file
    // are released by hand here, after errno has been kept.
    if (!file_) {
        int err = errno;
        ::close(fd);
        ::unlink(name_.c_str());
        failSave("cannotCreate", target, std::strerror(err));
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

TempFile::~TempFile() {
    if (file_) std::fclose(file_);
    if (!committed_) ::unlink(name_.c_str());
}

// Everything a save writes passes here, a megabyte at most at a time: Ctrl-C stops the save
// between two pieces, and the file is removed.
void TempFile::write(const void* p, std::size_t n) {
    const auto* bytes = static_cast<const std::uint8_t*>(p);
    while (n > 0) {
        throwIfInterrupted();
        const std::size_t piece = std::min<std::size_t>(n, std::size_t{1} << 20);
        if (std::fwrite(bytes, 1, piece, file_) != piece) writeFailed();
        bytes += piece;
        n -= piece;
    }
}

void TempFile::seek(std::uint64_t pos) {
    if (fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) writeFailed();
}

std::uint64_t TempFile::tell() {
    off_t p = ftello(file_);
    if (p < 0) writeFailed();
    return static_cast<std::uint64_t>(p);
}

void TempFile::writeFailed() {
    int err = errno;
    // errno can be 0 when a stream call comes up short without a system error; the fixed text then
    // stands in for strerror.
    failSave(err == ENOSPC ? "diskFull" : "writeError", target_, err ? std::strerror(err) : "write failed");
}

void TempFile::commit(mode_t mode, bool replacesData) {
    if (std::fflush(file_) != 0) writeFailed();
    // mkstemp creates the file with mode 0600. The final mode is set before the rename, so the
    // target never appears under its name with the temporary one.
    if (fchmod(fileno(file_), mode) != 0) writeFailed();
    if (replacesData) {
        if (!services::syncFile(file_)) writeFailed();
        replaceStep("data-synced");
    }
    // fclose gives up the stream even when it fails. Clearing file_ first keeps the destructor
    // from closing it a second time if writeFailed throws.
    FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) writeFailed();
    if (std::rename(name_.c_str(), target_.c_str()) != 0) {
        int err = errno;
        failSave(err == EISDIR ? "isFolder" : "writeError", target_, std::strerror(err));
    }
    // Set only once the rename has succeeded: a failure before this point still makes the
    // destructor remove the temporary file.
    committed_ = true;
    replaceStep("renamed");
    if (replacesData) {
        services::syncFolder(folderOf(target_));
        replaceStep("folder-synced");
    }
}

namespace {

// Receives a record payload, stores it as it is or deflated, and computes the checksum of what
// is stored. A deflated payload is gathered and compressed in one call when it is finished:
// whole-buffer compression is several times faster than a stream.
class PayloadWriter {
public:
    PayloadWriter(bool compress, std::function<void(const std::uint8_t*, std::size_t)> out, const std::string& path)
        : compress_(compress), out_(std::move(out)), path_(path) {}
    PayloadWriter(const PayloadWriter&) = delete;
    PayloadWriter& operator=(const PayloadWriter&) = delete;

    void reserve(std::uint64_t raw) {
        // Only a deflated payload is gathered; a stored one passes straight through add and needs
        // no buffer.
        if (compress_) pending_.reserve(static_cast<std::size_t>(raw));
    }
    void add(const std::uint8_t* p, std::size_t n) {
        if (compress_) {
            pending_.insert(pending_.end(), p, p + n);
            return;
        }
        while (n > 0) {
            std::size_t c = std::min(n, kChunk);
            emit(p, c);
            p += c;
            n -= c;
        }
    }
    // Must run after the last add and before crc() or stored() is read when compressing, because
    // nothing has been emitted until then. A stored payload is already out, so there is nothing
    // left to do.
    void finish() {
        if (!compress_) return;
        // Level 1, as fast as the zlib level it replaces and a little smaller.
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(libdeflate_alloc_compressor(1),
                                                                                   libdeflate_free_compressor);
        if (!c) failSave("compressionFailed", path_, "the compressor could not start");
        // With the output sized to the worst-case bound, a result of 0 cannot merely mean that the
        // buffer was too small.
        std::vector<std::uint8_t> packed(libdeflate_zlib_compress_bound(c.get(), pending_.size()));
        const std::size_t n = libdeflate_zlib_compress(c.get(), pending_.data(), pending_.size(), packed.data(), packed.size());
        if (n == 0) failSave("compressionFailed", path_, "the compressor failed");
        // Swapping with an empty vector really frees the raw bytes before the output starts;
        // clear() would keep the capacity.
        std::vector<std::uint8_t>().swap(pending_);
        for (std::size_t at = 0; at < n; at += kChunk) emit(packed.data() + at, std::min(kChunk, n - at));
    }
    // A large payload: deflated in chunks at the same time, straight from its segments.
    void deflateChunked(const std::vector<Segment>& segs, std::uint64_t raw) {
        std::vector<ByteRange> ranges;
        // The ranges point into the segments without copying, so the encoder's data has to stay
        // unchanged until the call returns.
        for (const Segment& s : segs) ranges.push_back({s.p, s.n});
        const bool deflated = deflateInChunks(ranges, raw, 1, [&](const std::uint8_t* p, std::size_t n) {
            for (std::size_t at = 0; at < n; at += kChunk) emit(p + at, std::min(kChunk, n - at));
        });
        if (!deflated) failSave("compressionFailed", path_, "the compressor failed");
    }
    std::uint32_t crc() const { return crc_; }
    std::uint64_t stored() const { return stored_; }

private:
    void emit(const std::uint8_t* p, std::size_t n) {
        if (n == 0) return;
        // The checksum runs over the bytes as stored, after any compression, and carries on from
        // one piece to the next.
        crc_ = libdeflate_crc32(crc_, p, n);
        out_(p, n);
        stored_ += n;
    }

    bool compress_;
    std::function<void(const std::uint8_t*, std::size_t)> out_;
    // A reference, not a copy: the path passed in must outlive the writer.
    const std::string& path_;
    std::vector<std::uint8_t> pending_;
    std::uint32_t crc_ = 0;
    std::uint64_t stored_ = 0;
};

std::vector<std::uint8_t> recordHeader(const std::string& name, bool compress, bool definesObjects, std::uint64_t raw,
                                       std::uint64_t stored, std::uint32_t payloadCrc) {
    // The length depends only on the name, so a header built again for the same name fits exactly
    // over the earlier one.
    std::vector<std::uint8_t> h(kRecordFixedSize + name.size() + 4);
    h[0] = kRecordVariable;
    h[1] = compress ? kEncodingZlib : kEncodingStored;
    storeLE<std::uint16_t>(&h[2], definesObjects ? kRecordDefinesObjects : 0);
    storeLE<std::uint32_t>(&h[4], static_cast<std::uint32_t>(name.size()));
    // The numeric fields are little-endian and fill bytes 0 to 27: two single bytes, then 2, 4, 8,
    // 8 and 4 bytes.
    storeLE<std::uint64_t>(&h[8], raw);
    storeLE<std::uint64_t>(&h[16], stored);
    storeLE<std::uint32_t>(&h[24], payloadCrc);
    std::memcpy(&h[kRecordFixedSize], name.data(), name.size());
    std::size_t body = kRecordFixedSize + name.size();
    // The header's own checksum covers the fixed part and the name, so it has to be computed after
    // every other field is set.
    storeLE<std::uint32_t>(&h[body], crcOf(0, h.data(), body));
    return h;
}

}  // namespace

void writeRecord(TempFile& out, const std::string& name, Encoder& enc, bool compress, bool definesObjects,
                 const std::string& path) {
    const std::vector<Segment>& segs = enc.finish();
    const std::uint64_t raw = enc.size();
    // 4194304 bytes; a record of exactly this size still counts as small if it is below
    // chunkedMin().
    constexpr std::uint64_t kSmallRecord = std::uint64_t{4} << 20;
    // (With the default chunk size every small record is smaller than a chunked one.)
    if (raw <= kSmallRecord && raw < chunkedMin()) {
        // Assemble the stored payload in memory, then write header and payload.
        std::vector<std::uint8_t> stored;
        if (!compress) stored.reserve(static_cast<std::size_t>(raw));
        PayloadWriter pw(compress, [&](const std::uint8_t* p, std::size_t n) { stored.insert(stored.end(), p, p + n); },
                         path);
        pw.reserve(raw);
        for (const Segment& s : segs) pw.add(s.p, s.n);
        pw.finish();
        auto h = recordHeader(name, compress, definesObjects, raw, pw.stored(), pw.crc());
        out.write(h.data(), h.size());
        out.write(stored.data(), stored.size());
        return;
    }
    // A large record streams to the file; its header is written again once the sizes are known.
    const std::uint64_t at = out.tell();
    // Stored size and checksum are 0 for now; writing this header reserves its room so that the
    // payload lands at its final position.
    auto placeholder = recordHeader(name, compress, definesObjects, raw, 0, 0);
    out.write(placeholder.data(), placeholder.size());
    if (!compress) {
        // Stored data: the checksum is computed on another core while the data is written.
        auto checksum = [&segs] {
            std::uint32_t c = 0;
            for (const Segment& s : segs) c = crcOf(c, s.p, s.n);
            return c;
        };
        // If a write below throws, the destructor of a future from an async launch waits for its
        // task, so the checksum never reads segments that are already gone.
        std::future<std::uint32_t> crcTask;
        try {
            crcTask = std::async(std::launch::async, checksum);
        } catch (const std::system_error&) {
            // No thread could be started: the deferred task runs on this thread inside get(),
            // which is slower but gives the same checksum.
            crcTask = std::async(std::launch::deferred, checksum);
        }
        for (const Segment& s : segs) out.write(s.p, s.n);
        const std::uint32_t crc = crcTask.get();
        const std::uint64_t end = out.tell();
        auto h = recordHeader(name, compress, definesObjects, raw, raw, crc);
        out.seek(at);
        out.write(h.data(), h.size());
        // Back to the end of the payload, or the next record would overwrite this one.
        out.seek(end);
        return;
    }
    PayloadWriter pw(compress, [&](const std::uint8_t* p, std::size_t n) { out.write(p, n); }, path);
    if (raw >= chunkedMin()) {
        pw.deflateChunked(segs, raw);
    } else {
        // Sizes above the small limit but below chunkedMin() are still compressed in one call;
        // only the output goes to the file instead of memory.
        pw.reserve(raw);
        for (const Segment& s : segs) pw.add(s.p, s.n);
        pw.finish();
    }
    const std::uint64_t end = out.tell();
    auto h = recordHeader(name, compress, definesObjects, raw, pw.stored(), pw.crc());
    out.seek(at);
    out.write(h.data(), h.size());
    out.seek(end);
}

// Follows symbolic links. Any failure of stat gives false, not just a missing file, and st is to
// be read only after true.
bool pathExists(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

mode_t newFileMode() {
    // umask can be read only by setting it, so the second call puts the old value back. With a
    // mask of 022 the result is 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace internal

namespace detail {
// Returns the observer that was set before, so a caller can put it back; null turns the
// notifications off.
ReplaceStepObserver setReplaceStepObserver(ReplaceStepObserver observer) {
    return internal::gReplaceStepObserver.exchange(observer);
}
}  // namespace detail

}  // namespace kalvex::kvd
