// What the parts of the KVD-file reader and writer share: the layout constants of docs/kvd-format.md,
// little-endian scalars, checksums and the texts of messages.
#pragma once

#include "refhost/classes/Classes.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Names.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kalvex::kvd::internal {

// ---- layout constants ------------------------------------------------------------------------

inline constexpr std::uint8_t kMagic[8] = {0x89, 'K', 'V', 'D', '\r', '\n', 0x1A, '\n'};
constexpr std::uint16_t kFormatVersion = 1;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kRecordFixedSize = 28;  // variable record header before the name
constexpr std::size_t kEndRecordSize = 20;
constexpr std::uint8_t kRecordVariable = 'V';
constexpr std::uint8_t kRecordEnd = 'E';
constexpr std::uint8_t kEncodingStored = 0;
constexpr std::uint8_t kEncodingZlib = 1;
constexpr std::uint16_t kRecordDefinesObjects = 1;
constexpr std::uint32_t kMaxNameLength = 4096;
constexpr int kMaxDepth = 1000;
// Deflate never expands less than about 1:1032; anything claiming more is corrupt.
constexpr std::uint64_t kMaxInflateRatio = 1100;

// Value node tags.
enum : std::uint8_t {
    kNodeAbsent = 0,
    kNodeFull = 1,
    kNodeSparse = 2,
    kNodeCell = 3,
    kNodeStruct = 4,
    kNodeString = 5,
    kNodeFunction = 6,
    kNodeObjects = 7,
    kNodeAnonymousFunction = 8,
};
constexpr std::uint8_t kFlagComplex = 1;

// Object element tags.
enum : std::uint8_t { kObjNull = 0, kObjDefine = 1, kObjReference = 2 };
// The kind of a defined instance.
enum : std::uint8_t { kValueObject = 0, kHandle = 1, kDeletedHandle = 2 };

constexpr bool kLittleEndian = std::endian::native == std::endian::little;
static_assert(kLittleEndian || std::endian::native == std::endian::big, "mixed-endian hosts are not supported");

constexpr std::size_t kChunk = std::size_t{1} << 20;  // checksum and I/O chunk of large blocks

// ---- little-endian scalars -------------------------------------------------------------------

template <class T>
inline void storeLE(std::uint8_t* p, T v) {
    auto u = static_cast<std::uint64_t>(v);
    for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

template <class T>
inline T loadLE(const std::uint8_t* p) {
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return static_cast<T>(u);
}

inline void swapElements(std::uint8_t* p, std::size_t count, std::size_t es) {
    if (es <= 1) return;
    for (std::size_t i = 0; i < count; ++i) std::reverse(p + i * es, p + (i + 1) * es);
}

inline std::uint32_t crcOf(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        std::size_t c = std::min(n, kChunk);
        crc = libdeflate_crc32(crc, p, c);
        p += c;
        n -= c;
    }
    return crc;
}

inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Property names are names, except the key under which an enumeration member keeps its name.
inline bool isValidPropertyName(const std::string& name) { return isValidName(name) || name == classes::kMemberKey; }

inline bool isFullStorableClass(vxClassID c) { return isNumericClass(c) || c == vxLOGICAL_CLASS || c == vxCHAR_CLASS; }

}  // namespace kalvex::kvd::internal
