// Encoding a value as the payload of a KVD-file record: a tree of tagged nodes, collected as a
// list of segments so that large element blocks are not copied.
#pragma once

#include "refhost/core/Array.hpp"
#include "refhost/kvd/KvdLayout.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace kalvex::kvd::internal {

struct Segment {
    const std::uint8_t* p;
    std::size_t n;
};

// Collects a payload as a list of segments: small items are copied into owned buffers, large
// element blocks are referenced where they are.
class Encoder {
public:
    void u8(std::uint8_t v) { cur_.push_back(v); }
    void u32(std::uint32_t v) { put(v); }
    void u64(std::uint64_t v) { put(v); }
    void str(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        cur_.insert(cur_.end(), s.begin(), s.end());
    }
    void dims(const std::vector<vxSize>& d) {
        u32(static_cast<std::uint32_t>(d.size()));
        for (vxSize x : d) u64(x);
    }
    // `count` elements of `es` bytes each, in native order.
    void elements(const void* data, std::uint64_t count, std::size_t es) {
        std::size_t n = static_cast<std::size_t>(count) * es;
        if (n == 0) return;
        auto p = static_cast<const std::uint8_t*>(data);
        if constexpr (!kLittleEndian) {
            std::size_t at = cur_.size();
            cur_.insert(cur_.end(), p, p + n);
            swapElements(cur_.data() + at, static_cast<std::size_t>(count), es);
            return;
        }
        if (n < kExternalMin) {
            cur_.insert(cur_.end(), p, p + n);
            return;
        }
        flush();
        segments_.push_back({p, n});
        total_ += n;
    }
    std::uint64_t size() const { return total_ + cur_.size(); }
    const std::vector<Segment>& finish() {
        flush();
        return segments_;
    }

private:
    static constexpr std::size_t kExternalMin = 4096;
    template <class T>
    void put(T v) {
        std::uint8_t b[sizeof(T)];
        storeLE(b, v);
        cur_.insert(cur_.end(), b, b + sizeof(T));
    }
    void flush() {
        if (cur_.empty()) return;
        owned_.push_back(std::move(cur_));
        cur_ = {};
        total_ += owned_.back().size();
        segments_.push_back({owned_.back().data(), owned_.back().size()});
    }

    std::vector<std::uint8_t> cur_;
    std::deque<std::vector<std::uint8_t>> owned_;  // references stay valid on push_back
    std::vector<Segment> segments_;
    std::uint64_t total_ = 0;
};

// Object identities are numbered across the whole file, so sharing between variables survives.
struct EncodeState {
    const std::string& path;
    std::string varName;
    std::unordered_map<const ObjectInstance*, std::uint64_t> ids;
    bool definesObjects = false;

    // Raises "KALVEX:save:<id>" naming the variable and the file.
    [[noreturn]] void fail(const std::string& id, const std::string& reason) const;
};

// Appends the nodes of `a` (and of everything it holds) to `e`.
void encodeValue(Encoder& e, const vxArray& a, EncodeState& st, int depth);
// Refuses a value a -v4 file cannot hold.
void checkStorableInV4(const vxArray& a, EncodeState& st);

}  // namespace kalvex::kvd::internal
