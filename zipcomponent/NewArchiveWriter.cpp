/*
 * Writes a new zip archive sequentially through an IPartSink, optionally split into parts of
 * limited capacity. Create opens the first part. Each entry is written as Begin, then its data
 * through Write, then End: End patches the method, CRC and sizes into the local header and queues
 * a central record. Drop removes an entry that was begun, and Copy moves an entry's packed bytes
 * unchanged from another archive. Output gathers in a pending buffer before reaching the sink,
 * central records gather in memory and spill to an unnamed temporary file, and Commit writes the
 * directory and end records, then closes and finishes the sink.
 */
#include "zipcomponent/NewArchiveWriter.h"

#include "zipcomponent/EntryFields.h"
#include "zipcomponent/ExtraFields.h"
#include "zipcomponent/ZipRecords.h"

#include "platform/FileSystem.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zipcomponent {

namespace {

using records::Put;
using records::Set;

// The size at which pending output is flushed to the sink and in-memory central records are
// spilled to the temporary file.
constexpr size_t kWriteBuffer = 1 << 20;
// A 32-bit size field holding this value means that the real size is in the zip64 extra field.
constexpr uint32_t kMax32 = 0xFFFFFFFF;
// Unix as the system of origin, zip format 6.3, as libzip records it.
constexpr uint16_t kMadeBy = (3 << 8) | 63;
constexpr uint16_t kUtf8Flag = 0x0800;
constexpr uint32_t kDosFolder = 0x10;

// DOS time has two-second steps, so 13:45:37 is stored with a seconds field of 18. A time that
// cannot be converted becomes midnight of 1 January 1980 (year 0, month 1, day 1).
void DosTime(time_t t, uint16_t& time, uint16_t& date) {
    std::tm local {};
    if (!localtime_r(&t, &local)) {
        time = 0;
        date = (1 << 5) | 1;
        return;
    }
    // The DOS fields hold 1980 to 2107; the exact time is in the UT field.
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec >> 1));
}

// Falls back to EIO, so that a failure is never reported as errno 0.
int LastError() { return errno ? errno : EIO; }

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Valid UTF-8 beyond ASCII is flagged; other names are stored as their bytes.
uint16_t NameFlags(std::string_view name) {
    // Pure ASCII needs no flag, since it reads the same under either encoding.
    return !IsAscii(name) && platform::IsValidUtf8(name) ? kUtf8Flag : 0;
}

// The version needed to extract, in tenths: 4.5 for zip64, 2.0 for folders or deflated data, and
// 1.0 otherwise.
uint16_t VersionNeeded(bool folder, uint16_t method, bool zip64) {
    if (zip64) return 45;
    return folder || method == CNewArchiveWriter::kDeflated ? 20 : 10;
}

}  // namespace

// An archive still open at destruction has its partial output discarded.
CNewArchiveWriter::~CNewArchiveWriter() {
    if (m_spillFd >= 0) ::close(m_spillFd);
    if (m_open) m_sink.Discard();
}

int CNewArchiveWriter::Create() {
    m_part = 1;
    if (int err = m_sink.Open(m_part)) return err;
    m_open = true;
    // An unsplit archive has no capacity limit, so Record and Write never move to another part.
    m_capacity = m_split ? m_sink.Capacity(m_part) : IPartSink::kNoLimit;
    if (!m_split) return 0;
    // A split archive begins with the split signature in its first four bytes; Commit may
    // overwrite these in place.
    std::string signature;
    Put(signature, records::kSplitSig, 4);
    return Record(signature) ? 0 : LastError();
}

bool CNewArchiveWriter::Flush() {
    if (m_pending.empty()) return true;
    if (int err = m_sink.Write(m_pending)) {
        errno = err;
        return false;
    }
    // m_pendingStart is the offset within the current part at which the pending buffer begins;
    // Patch and Drop rely on it.
    m_pendingStart += m_pending.size();
    m_pending.clear();
    return true;
}

// Offsets restart at zero in each new part, and the new part's own capacity applies.
bool CNewArchiveWriter::NextPart() {
    if (!Flush()) return false;
    if (int err = m_sink.Close()) {
        errno = err;
        return false;
    }
    ++m_part;
    m_pendingStart = 0;
    if (int err = m_sink.Open(m_part)) {
        errno = err;
        return false;
    }
    m_capacity = m_sink.Capacity(m_part);
    return true;
}

bool CNewArchiveWriter::Record(const std::string& bytes) {
    // The room left is taken as zero when Used is not below capacity, so the unsigned subtraction
    // cannot wrap. A record is never cut: with capacity 100, 90 used and a 30-byte record, the
    // record goes whole to the next part.
    if (bytes.size() > m_capacity - std::min(m_capacity, Used())) {
        // A part that cannot hold the record even when empty never will.
        if (Used() == 0 || bytes.size() > m_capacity) {
            errno = EFBIG;
            return false;
        }
        if (!NextPart()) return false;
        // Parts can differ in capacity, so the new part is checked again.
        if (bytes.size() > m_capacity) {
            errno = EFBIG;
            return false;
        }
    }
    m_pending += bytes;
    return m_pending.size() < kWriteBuffer || Flush();
}

// Unlike a record, entry data may be cut at any byte: with capacity 100, 95 used and 12 bytes, 5
// bytes go here and 7 go to the next part.
bool CNewArchiveWriter::Write(const char* data, size_t length) {
    while (length > 0) {
        if (Used() >= m_capacity && !NextPart()) return false;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(length, m_capacity - Used()));
        m_pending.append(data, take);
        data += take;
        length -= take;
        if (m_pending.size() >= kWriteBuffer && !Flush()) return false;
    }
    return true;
}

bool CNewArchiveWriter::Patch(int part, uint64_t at, const std::string& bytes) {
    // Bytes still in the pending buffer are changed there; bytes already handed to the sink are
    // rewritten by the sink.
    if (part == m_part && at >= m_pendingStart) {
        m_pending.replace(static_cast<size_t>(at - m_pendingStart), bytes.size(), bytes);
        return true;
    }
    if (int err = m_sink.Patch(part, at, bytes)) {
        errno = err;
        return false;
    }
    return true;
}

// large chooses zip64 before the data is known, because the layout of the size fields and the
// extra field is fixed once the header is written.
bool CNewArchiveWriter::Begin(const NewEntry& entry, bool large) {
    m_entry = entry;
    m_entryLarge = large;
    DosTime(StorableTime(entry.mtime), m_dosTime, m_dosDate);
    const bool folder = S_ISDIR(entry.mode);
    std::string header;
    header.reserve(records::kLocalSize + entry.name.size() + 48);
    Put(header, records::kLocalSig, 4);
    // The method is not known before the data is packed: both are set at
    // the end, with the sizes and the CRC.
    Put(header, VersionNeeded(folder, kStored, large), 2);
    Put(header, NameFlags(entry.name), 2);
    Put(header, kStored, 2);
    Put(header, m_dosTime, 2);
    Put(header, m_dosDate, 2);
    Put(header, 0, 4);
    // The CRC and the sizes are placeholders until End patches them.
    Put(header, large ? kMax32 : 0, 4);
    Put(header, large ? kMax32 : 0, 4);
    Put(header, entry.name.size(), 2);
    std::string fields;
    // The sizes are not known yet: the zip64 field is filled in at the end.
    if (large) fields += extra::Field(extra::kZip64Id, extra::EncodeLocalZip64(0, 0));
    fields += extra::Field(extra::kExtendedTimestampId, extra::EncodeTime(entry.mtime));
    fields += extra::Field(extra::kUnixOwnerId, extra::EncodeOwner(entry.owner, entry.group));
    Put(header, fields.size(), 2);
    header.append(entry.name);
    header += fields;
    if (!Record(header)) return false;
    // Where the header went: a record that did not fit began a new part.
    m_entryPart = m_part;
    // Used is read after Record, so this is an offset within the part the header landed in.
    m_entryStart = Used() - header.size();
    return true;
}

bool CNewArchiveWriter::End(uint16_t method, uint32_t crc, uint64_t rawBytes, uint64_t packedBytes) {
    // An entry begun without zip64 cannot record a size of 0xFFFFFFFF or more, so End fails
    // without patching anything.
    if (!m_entryLarge && (rawBytes >= kMax32 || packedBytes >= kMax32)) return false;
    const bool folder = S_ISDIR(m_entry.mode);
    const uint16_t needed = VersionNeeded(folder, method, m_entryLarge);
    // The local header: in the buffer still, or written already.
    std::string fix;
    // fix repeats the local header from byte 4, version needed through uncompressed size, so the
    // same bytes serve both the local record and the central record.
    Put(fix, needed, 2);
    Put(fix, NameFlags(m_entry.name), 2);
    Put(fix, method, 2);
    Put(fix, m_dosTime, 2);
    Put(fix, m_dosDate, 2);
    Put(fix, crc, 4);
    Put(fix, m_entryLarge ? kMax32 : packedBytes, 4);
    Put(fix, m_entryLarge ? kMax32 : rawBytes, 4);
    const std::string sizes = extra::EncodeLocalZip64(rawBytes, packedBytes);
    // The zip64 field is the first extra field, so its data begins 4 bytes (id and length) after
    // the name.
    if (!Patch(m_entryPart, m_entryStart + 4, fix) ||
        (m_entryLarge && !Patch(m_entryPart, m_entryStart + records::kLocalSize + m_entry.name.size() + 4, sizes)))
        return false;

    CentralRecord central;
    Put(central.fixed, records::kCentralSig, 4);
    Put(central.fixed, kMadeBy, 2);
    central.fixed += fix;
    central.fixed.append(2 * 5, '\0');  // name, extra and comment lengths, disk, internal attributes
    // External attributes: the Unix type and permission bits go in the high 16 bits, and the DOS
    // folder bit in the low ones.
    Put(central.fixed, ((m_entry.mode & (S_IFMT | 07777)) << 16) | (folder ? kDosFolder : 0), 4);
    Put(central.fixed, 0, 4);  // offset, set with the zip64 field
    central.name.assign(m_entry.name);
    central.extra = extra::Field(extra::kExtendedTimestampId, extra::EncodeTime(m_entry.mtime)) +
                    extra::Field(extra::kBasePathId, extra::EncodeBasePath(m_entry.basePath)) +
                    extra::Field(extra::kUnixOwnerId, extra::EncodeOwner(m_entry.owner, m_entry.group));
    central.uncompressed = rawBytes;
    central.compressed = packedBytes;
    central.offset = m_entryStart;
    // Disk numbers count from zero, while parts count from one.
    central.disk = static_cast<uint32_t>(m_entryPart - 1);
    return AddCentral(central);
}

bool CNewArchiveWriter::AddCentral(const CentralRecord& header) {
    m_central += header.Encode();
    ++m_entries;
    return m_central.size() < kWriteBuffer || SpillCentral();
}

bool CNewArchiveWriter::SpillCentral() {
    if (m_spillFd < 0) {
        // The temporary file is created only on the first spill.
        m_spillFd = platform::CreateUnnamedTemporary(platform::GetWindowsTempFolder());
        if (m_spillFd < 0) return false;
    }
    if (int err = platform::WriteAll(m_spillFd, m_central)) {
        errno = err;
        return false;
    }
    m_spilled += m_central.size();
    m_central.clear();
    return true;
}

// Cuts output back to where the last begun entry's header started. If that point is still
// buffered, the buffer is shortened; otherwise the sink rewinds, possibly to an earlier part,
// whose capacity then applies again.
bool CNewArchiveWriter::Drop() {
    if (m_entryPart == m_part && m_entryStart >= m_pendingStart) {
        m_pending.resize(static_cast<size_t>(m_entryStart - m_pendingStart));
        return true;
    }
    m_pending.clear();
    if (int err = m_sink.Rewind(m_entryPart, m_entryStart)) {
        errno = err;
        return false;
    }
    if (m_entryPart != m_part) {
        m_part = m_entryPart;
        m_capacity = m_split ? m_sink.Capacity(m_part) : IPartSink::kNoLimit;
    }
    m_pendingStart = m_entryStart;
    return true;
}

// Returns 0, an errno value, EINVAL when the source cannot be read or parsed, or kStopped when
// goOn asks to stop. Only the disk and offset of the copied central record change.
int CNewArchiveWriter::Copy(records::Parts& source, const CentralRecord& header, const std::function<bool()>& goOn) {
    std::string local;
    records::LocalView view;
    // The fixed part is read first to learn the header's full length; the whole header is then
    // read again.
    if (!source.Read(header.disk, header.offset, records::kLocalSize, local) || !records::ReadLocal(local, view))
        return EINVAL;
    const uint64_t headerLength = view.DataAt();
    if (!source.Read(header.disk, header.offset, headerLength, local)) return EINVAL;
    uint64_t dataLength = header.compressed;
    // A data descriptor follows the data: its signature is optional, and its
    // sizes are of 8 bytes where the local header has a zip64 field.
    if (view.flags & records::kDataDescriptorFlag) {
        bool zip64 = false;
        records::ForEachExtraField(local, view.ExtraAt(), view.extraLength,
                                   [&](uint64_t id, size_t, size_t) { return !(zip64 = id == extra::kZip64Id); });
        std::string signature;
        if (!source.Read(header.disk, header.offset + headerLength + header.compressed, 4, signature)) return EINVAL;
        // Without zip64, a descriptor with its signature takes 4 + 12 = 16 bytes: the CRC and two
        // 4-byte sizes.
        dataLength += (records::Get(signature, 0, 4) == records::kDataDescriptorSig ? 4 : 0) + (zip64 ? 20 : 12);
    }
    // The local header goes through Record, so it is never cut across parts; the data goes through
    // Write and may be.
    if (!Record(local)) return LastError();
    CentralRecord copied = header;
    copied.disk = static_cast<uint32_t>(m_part - 1);
    copied.offset = Used() - local.size();
    std::string chunk;
    for (uint64_t done = 0; done < dataLength;) {
        if (!goOn()) return kStopped;
        const uint64_t take = std::min<uint64_t>(dataLength - done, kWriteBuffer);
        if (!source.Read(header.disk, header.offset + headerLength + done, take, chunk)) return EINVAL;
        if (!Write(chunk.data(), chunk.size())) return LastError();
        done += take;
    }
    return AddCentral(copied) ? 0 : LastError();
}

bool CNewArchiveWriter::WriteCentral(records::EndRecord& end) {
    // These starting values stand for an empty directory.
    end.cdDisk = static_cast<uint32_t>(m_part - 1);
    end.cdOffset = Used();
    end.entriesHere = 0;
    bool first = true;
    std::string pending;
    auto emit = [&](bool last) {
        size_t at = 0;
        // Each header goes whole; a header cut by the buffer waits for the rest.
        while (pending.size() - at >= records::kCentralSize) {
            // A header's length is its fixed part plus the name, extra and comment lengths stored
            // at offsets 28, 30 and 32.
            const size_t length = records::kCentralSize + records::Get(pending, at + 28, 2) +
                                  records::Get(pending, at + 30, 2) + records::Get(pending, at + 32, 2);
            if (pending.size() - at < length) break;
            const int partBefore = m_part;
            if (!Record(pending.substr(at, length))) return false;
            // The directory's start is taken from where its first header actually landed, since
            // Record may have moved that header to a new part.
            if (first) {
                end.cdDisk = static_cast<uint32_t>(m_part - 1);
                end.cdOffset = Used() - length;
                first = false;
            }
            // entriesHere counts the headers on the part that holds the directory's end,
            // restarting at 1 when a header begins a new part.
            end.entriesHere = m_part == partBefore ? end.entriesHere + 1 : 1;
            at += length;
        }
        pending.erase(0, at);
        return !last || pending.empty();
    };
    // Spilled headers are read back first, in buffer-sized pieces, and the headers still in memory
    // follow, so the order of addition is kept.
    for (uint64_t at = 0; at < m_spilled;) {
        std::string piece;
        if (!records::ReadAt(m_spillFd, at, std::min<uint64_t>(kWriteBuffer, m_spilled - at), piece)) return false;
        at += piece.size();
        pending += piece;
        if (!emit(false)) return false;
    }
    pending += m_central;
    // Leftover bytes that do not form a whole header make the final emit fail.
    return emit(true);
}

int CNewArchiveWriter::Commit(const std::string& comment) {
    records::EndRecord end;
    end.entries = m_entries;
    end.cdSize = m_spilled + m_central.size();
    end.comment = comment;
    if (!WriteCentral(end)) return LastError();
    // The end records go together on the last part.
    end.disk = static_cast<uint32_t>(m_part - 1);
    // EncodeEnd is given the disk and the offset at which the end records begin.
    std::string tail = records::EncodeEnd(end, end.disk, Used());
    // End records that do not fit the room left go to a new part that holds no central headers; an
    // empty archive's directory is then placed at offset 0 of that part.
    if (tail.size() > m_capacity - std::min(m_capacity, Used())) {
        if (!NextPart()) return LastError();
        end.disk = static_cast<uint32_t>(m_part - 1);
        end.entriesHere = 0;
        if (m_entries == 0) {
            end.cdDisk = end.disk;
            end.cdOffset = 0;
        }
        tail = records::EncodeEnd(end, end.disk, Used());
    }
    if (!Record(tail)) return LastError();
    // A split that came to one part carries the marker of an archive that
    // needed no second one.
    // (A sink that hands parts on cannot change it: the signature stays.)
    std::string marker;
    Put(marker, records::kOnePartSplitSig, 4);
    if (m_split && m_part == 1 && !Patch(1, 0, marker) && errno != ENOTSUP) return LastError();
    if (!Flush()) return LastError();
    if (int err = m_sink.Close()) return err;
    // Finish is told how many parts were written.
    if (int err = m_sink.Finish(m_part)) return err;
    m_open = false;
    return 0;
}

}  // namespace zipcomponent
