// Writing and reading KVD-files. The layout is described in docs/kvd-format.md.
//
// A file is a header, one record per variable and an end record. A variable record holds the
// name, the sizes and checksums, and the payload: the value encoded as a tree of tagged nodes,
// stored as it is (-v4, -v6) or as one zlib stream (-v7, -v7.3). A stream is made and read
// with libdeflate in one piece, except that a large one is deflated and inflated in parallel
// chunks (ChunkedZlib.hpp). Large element blocks are not copied on the way out when they are
// stored or deflated in chunks: the encoder keeps pointers to the arrays' own data.
//
// This file is the public interface; the work is done by the encoding (KvdEncoding.cpp), the
// temporary file and its records (KvdOutputFile.cpp) and the decoding (KvdDecoding.cpp), which
// share the layout constants of KvdLayout.hpp.
#include "refhost/kvd/KvdFile.hpp"

#include "host/messages.hpp"
#include "refhost/core/Interrupt.hpp"
#include "refhost/classes/Classes.hpp"
#include "refhost/kvd/KvdDecoding.hpp"
#include "refhost/kvd/KvdEncoding.hpp"
#include "refhost/kvd/KvdLayout.hpp"
#include "refhost/kvd/KvdOutputFile.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace kalvex::kvd {

using namespace internal;

namespace {

std::atomic<std::uint64_t> gSizeLimit{kVariableSizeLimit};

// Picks the largest unit that the size reaches: 1572864 bytes is "1.50 MiB", while 1048575, one
// byte short of a MiB, is still given in bytes.
std::string sizeText(std::uint64_t bytes) {
    char buf[64];
    if (bytes >= (std::uint64_t{1} << 30))
        std::snprintf(buf, sizeof buf, "%.2f GiB", static_cast<double>(bytes) / (1u << 30));
    else if (bytes >= (std::uint64_t{1} << 20))
        std::snprintf(buf, sizeof buf, "%.2f MiB", static_cast<double>(bytes) / (1u << 20));
    else
        std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
    return buf;
}

}  // namespace

std::optional<Version> parseVersionOption(std::string_view text) {
    std::string t(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may have. Upper case is accepted too, as in "-V7.3".
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t == "-v4") return Version::V4;
    if (t == "-v6") return Version::V6;
    if (t == "-v7") return Version::V7;
    if (t == "-v7.3") return Version::V7_3;
    return std::nullopt;
}

// The inverse of parseVersionOption; an option added to one belongs in the other.
std::string versionOption(Version v) {
    switch (v) {
    case Version::V4: return "-v4";
    case Version::V6: return "-v6";
    case Version::V7: return "-v7";
    case Version::V7_3: return "-v7.3";
    }
    return "";
}

// A string_view need not end in a zero byte, so the text is copied to get one.
bool isValidVariableName(std::string_view name) { return vxIsValidKvdName(std::string(name).c_str()); }

KvdContents readKvdFile(const std::string& path, const ReadOptions& options) {
    try {
        // Classes are linked only after the whole file has been read, so a damaged file does not
        // get that far.
        KvdContents c = readContents(path, options);
        // Loaded objects find their class by name (one warning per unknown class).
        classes::linkLoadedValues(c.variables);
        return c;
    } catch (const LoadFault& lf) {
        throw HostUserError("KALVEX:load:" + lf.id, "Unable to read KVD-file " + quoted(path) + ": " + lf.what + ".");
    }
}

void writeKvdFile(const std::string& path, const VariableList& vars, std::optional<Version> version, bool append) {
    struct stat targetStat {};
    const bool exists = pathExists(path, &targetStat);
    if (exists && S_ISDIR(targetStat.st_mode)) failSave("isFolder", path, "it is a folder");
    // The file is replaced by a rename, which a read-only file would not stop; refuse it here.
    if (exists && ::access(path.c_str(), W_OK) != 0) {
        const int err = errno;
        if (err == EACCES || err == EPERM || err == EROFS)
            failSave("permissionDenied", path, err == EROFS ? "it is on a read-only file system" : "no permission to write it");
    }

    VariableList all;
    Version v = version.value_or(Version::V7);
    if (append && exists) {
        KvdContents old = readKvdFile(path);
        if (!version) v = old.version;
        all = std::move(old.variables);
    }
    for (const auto& var : vars) {
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.first == var.first; });
        if (it != all.end())
            it->second = var.second;
        else
            all.emplace_back(var.first, var.second);
    }

    EncodeState st{path, "", {}, false};
    for (const auto& [name, value] : all) {
        if (!isValidVariableName(name))
            failSave("invalidName", path, quoted(name) + " is not a valid variable name");
        st.varName = name;
        if (value.isNull()) st.fail("noValue", "it has no value");
        if (v == Version::V4) checkStorableInV4(value, st);
    }

    const bool compress = v == Version::V7 || v == Version::V7_3;
    const std::uint64_t limit = detail::variableSizeLimit();
    TempFile out(path);
    std::uint8_t head[kFileHeaderSize];
    std::memcpy(head, kMagic, sizeof kMagic);
    storeLE<std::uint16_t>(head + 8, kFormatVersion);
    storeLE<std::uint16_t>(head + 10, static_cast<std::uint16_t>(v));
    storeLE<std::uint32_t>(head + 12, 0);
    storeLE<std::uint32_t>(head + 16, crcOf(0, head, 16));
    out.write(head, sizeof head);
    for (const auto& [name, value] : all) {
        throwIfInterrupted();
        st.varName = name;
        st.definesObjects = false;
        Encoder enc;
        encodeValue(enc, value, st, 0);
        if (v != Version::V7_3 && enc.size() > limit)
            st.fail("variableTooLarge", "it needs " + sizeText(enc.size()) + ", more than the " + sizeText(limit) +
                                            " a " + versionOption(v) + " file holds for one variable; save it with -v7.3");
        writeRecord(out, name, enc, compress, st.definesObjects, path);
    }
    std::uint8_t end[kEndRecordSize] = {};
    end[0] = kRecordEnd;
    storeLE<std::uint64_t>(end + 8, all.size());
    storeLE<std::uint32_t>(end + 16, crcOf(0, end, 16));
    out.write(end, sizeof end);
    out.commit(exists ? (targetStat.st_mode & 07777) : newFileMode(), exists && targetStat.st_size > 0);
}

namespace detail {
std::uint64_t variableSizeLimit() { return gSizeLimit.load(); }
std::uint64_t setVariableSizeLimit(std::uint64_t bytes) { return gSizeLimit.exchange(bytes); }
}  // namespace detail

}  // namespace kalvex::kvd
