/*
 * Reads plain zips without libzip. ReadStraightEntries and WalkEntryNames walk the central
 * directory through WalkCentralDirectory, and TakeFields fills each kept StraightEntry from its
 * header and extra fields. ReadStraight then reads one such entry from a file descriptor: small
 * ones in one read and one libdeflate call, large ones streamed through zlib by ReadInPieces, both
 * checked against the stored size and CRC.
 */
#include "zipcomponent/StraightEntries.h"

#include "zipcomponent/CentralDirectory.h"
#include "zipcomponent/EntryFields.h"
#include "zipcomponent/ExtraFields.h"
#include "zipcomponent/StoredTime.h"
#include "zipcomponent/ZipCodes.h"
#include "zipcomponent/ZipRecords.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace zipcomponent {

using namespace records;

namespace {

// Size of the read buffer, and of the inflate output buffer, in ReadInPieces: 1 MiB each.
constexpr size_t kPiece = 1 << 20;
constexpr uint16_t kEncryptedFlag = 1;
// Entries up to this size are inflated in one call, from one read.
constexpr uint64_t kWholeEntry = 16 << 20;

// The fields of one header that the straight reader keeps; false when its
// time is one only libzip reads as it means it.
bool TakeFields(const CentralHeader& h, StraightEntry& e) {
    const std::string& cd = h.cd;
    const CentralView& v = h.v;
    // The high 16 bits of the external attributes are taken as the Unix mode only when the header
    // was made on Unix; otherwise unixMode stays 0.
    const auto external = static_cast<uint32_t>(Get(cd, v.at + 38, 4));
    e.crc = static_cast<uint32_t>(Get(cd, v.at + 16, 4));
    e.method = static_cast<uint16_t>(Get(cd, v.at + 10, 2));
    e.encrypted = (v.flags & kEncryptedFlag) != 0;
    e.size = v.uncompressed;
    e.compressedSize = v.compressed;
    e.localOffset = v.offset;
    e.unixMode = h.madeOnUnix ? external >> 16 : 0;
    // Only the first timestamp field and the first owner field count, and later duplicates are
    // ignored. An entry with no timestamp field leaves `timed` false, so TakeFields returns false
    // for it.
    bool timeSeen = false, timed = false, ownerSeen = false;
    ForEachExtraField(cd, v.ExtraAt(), v.extraLength, [&](uint64_t id, size_t data, uint64_t length) {
        if (id == extra::kExtendedTimestampId && !timeSeen) {
            timeSeen = true;
            timed = ReadCentralTime(cd, v, data, length, e.modified);
        } else if (id == extra::kUnixOwnerId && !ownerSeen) {
            ownerSeen = true;
            e.hasOwner = extra::DecodeOwner(std::string_view(cd).substr(data, static_cast<size_t>(length)), e.owner,
                                            e.group);
        }
        return true;
    });
    return timed;
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* Decompressor() {
    // One decompressor per thread, made on first use and freed when the thread exits, so
    // concurrent reads do not share one.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    return d.get();
}

// A large entry, stored or deflated, in pieces.
int ReadInPieces(int fd, const StraightEntry& e, uint64_t dataAt, const std::function<bool(const char*, size_t)>& sink) {
    const bool deflated = e.method == 8;
    z_stream z{};
    if (deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) return kFailCorrupt;
    // inflateEnd runs on every return after a successful inflateInit2; for a stored entry the
    // pointer is null and unique_ptr does not call the deleter.
    std::unique_ptr<z_stream, int (*)(z_stream*)> ending(deflated ? &z : nullptr, inflateEnd);
    std::vector<char> in(kPiece), out(deflated ? kPiece : 0);
    uint64_t left = e.compressedSize, produced = 0;
    uint32_t crc = 0;
    // A stored entry has no stream end to wait for, so it counts as ended from the start.
    bool ended = !deflated;
    auto give = [&](const char* data, size_t n) {
        crc = libdeflate_crc32(crc, data, n);
        produced += n;
        return sink(data, n);
    };
    while (left > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, in.size()));
        if (!PreadAll(fd, in.data(), n, dataAt)) return kFailCorrupt;
        dataAt += n;
        left -= n;
        if (!deflated) {
            if (!give(in.data(), n)) return -1;
            continue;
        }
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(n);
        // Once Z_STREAM_END is seen, any input after the deflate stream is no longer inflated.
        while (z.avail_in > 0 && !ended) {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            const int r = inflate(&z, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END) return kFailCorrupt;
            ended = r == Z_STREAM_END;
            const size_t got = out.size() - z.avail_out;
            if (got && !give(out.data(), got)) return -1;
        }
    }
    // The stream must have ended, and the byte count and CRC must match the directory; a deflated
    // entry whose compressed bytes run out before Z_STREAM_END fails as kFailCorrupt.
    return ended && produced == e.size && crc == e.crc ? 0 : kFailCorrupt;
}

}  // namespace

bool ReadStraightEntries(const std::string& archivePath, const std::function<bool(std::string_view name)>& wanted,
                         std::vector<StraightEntry>& out) {
    out.clear();
    EndRecord end;
    return WalkCentralDirectory(archivePath, DirectoryUse::Update, end, [&](const CentralHeader& h) {
        // An entry on any disk but the first means a split archive; returning false ends the
        // straight read.
        if (h.v.disk != 0) return false;
        // A folder that only its MS-DOS attribute marks is named as folders are.
        const auto external = static_cast<uint32_t>(Get(h.cd, h.v.at + 38, 4));
        const uint32_t mode = h.madeOnUnix ? external >> 16 : 0;
        // Only empty entries can be folders. With a Unix mode the file type bits decide (0040000
        // is a directory); without one, the MS-DOS directory bit 0x10 does. For example, an empty
        // "docs" with attribute 0x10 is offered and kept as "docs/".
        const bool folder = h.v.uncompressed == 0 && (mode ? (mode & 0170000) == 0040000 : (external & 0x10) != 0);
        const bool named = folder && (h.name.empty() || h.name.back() != '/');
        // Entries that `wanted` rejects are skipped while the walk goes on, so only kept entries
        // cost memory.
        if (!wanted(named ? std::string(h.name) + "/" : h.name)) return true;
        StraightEntry& e = out.emplace_back();
        e.position = h.position;
        e.name.assign(h.name);
        if (named) e.name += '/';
        return TakeFields(h, e);
    });
}

bool WalkEntryNames(const std::string& archivePath,
                    const std::function<void(std::string_view basePath, std::string_view name)>& visit) {
    // Checked whole first: a listing cut short half way would say less than
    // the backup holds.
    EndRecord end;
    if (!WalkCentralDirectory(archivePath, DirectoryUse::Update, end, [](const CentralHeader&) { return true; }))
        return false;
    return WalkCentralDirectory(archivePath, DirectoryUse::Update, end, [&](const CentralHeader& h) {
        std::string_view base;
        // The callback returns false as soon as a non-empty base path has been decoded, so the
        // first such field wins.
        ForEachExtraField(h.cd, h.v.ExtraAt(), h.v.extraLength, [&](uint64_t id, size_t data, uint64_t length) {
            if (id == extra::kBasePathId) base = extra::DecodeBasePath(std::string_view(h.cd).substr(data, length));
            return base.empty();
        });
        visit(base, h.name);
        return true;
    });
}

int ReadStraight(int fd, const StraightEntry& e, const std::function<bool(const char*, size_t)>& sink) {
    // The local header, and with it the data when the entry is small.
    const bool whole = e.compressedSize <= kWholeEntry && e.size <= kWholeEntry;
    // Room for the fixed local header plus 1024 bytes for its name and extra field, plus the data
    // when whole. A short read only shrinks the buffer, and ReadLocal judges what arrived.
    std::string head(kLocalSize + 1024 + (whole ? e.compressedSize : 0), '\0');
    const ssize_t got = ::pread(fd, head.data(), head.size(), static_cast<off_t>(e.localOffset));
    head.resize(static_cast<size_t>(std::max<ssize_t>(got, 0)));
    LocalView local;
    if (!ReadLocal(head, local)) return kFailCorrupt;
    const uint64_t dataAt = local.DataAt();
    if (!whole) return ReadInPieces(fd, e, e.localOffset + dataAt, sink);
    // When the name and extra field take more than the 1024 bytes allowed, the rest of the data is
    // read from where the first read stopped.
    if (head.size() < dataAt + e.compressedSize) {
        const size_t had = head.size();
        head.resize(dataAt + e.compressedSize);
        if (!PreadAll(fd, head.data() + had, head.size() - had, e.localOffset + had)) return kFailCorrupt;
    }
    const char* data = head.data() + dataAt;
    std::string inflated;
    if (e.method == 8) {
        inflated.resize(e.size);
        size_t produced = 0;
        if (libdeflate_deflate_decompress(Decompressor(), data, e.compressedSize, inflated.data(), inflated.size(),
                                          &produced) != LIBDEFLATE_SUCCESS ||
            produced != e.size)
            return kFailCorrupt;
        data = inflated.data();
    } else if (e.compressedSize != e.size) {
        return kFailCorrupt;
    }
    if (libdeflate_crc32(0, data, e.size) != e.crc) return kFailCorrupt;
    // An empty entry is checked but never handed to the sink.
    return e.size == 0 || sink(data, e.size) ? 0 : -1;
}

}  // namespace zipcomponent
