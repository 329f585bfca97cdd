/*
 * Reads and writes the fixed little-endian records of the zip format directly on file descriptors.
 * Parts keeps one open descriptor and size per part of a split archive. ReadEnd uses it to find
 * the end record in the last part with FindEnd and to follow a zip64 locator to a record on any
 * part. EncodeEnd writes the end records back. ReadCentral and ReadLocal parse headers held in
 * memory, and DirectoryWindow streams a large central directory through a bounded buffer, handing
 * each header to ReadCentral.
 */
#include "zipcomponent/ZipRecords.h"

#include "zipcomponent/ExtraFields.h"
#include "zipcomponent/SplitArchive.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zipcomponent::records {

// Appends the low `bytes` bytes of v, least significant first: Put(s, 0x1234, 2) appends 0x34,
// then 0x12.
void Put(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Overwrites rather than appends, so s must already hold at + bytes bytes.
void Set(std::string& s, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

namespace {

// Loops because pread may return fewer bytes than asked. An interrupted call is retried, while end
// of file (0) or any other error fails the read.
bool ReadFully(int fd, uint64_t offset, char* to, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, to + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool ReadAt(int fd, uint64_t offset, size_t length, std::string& out) {
    // out is sized before the read, so on failure it keeps this size with only part of it filled.
    out.resize(length);
    return ReadFully(fd, offset, out.data(), length);
}

Parts::~Parts() {
    for (int fd : m_fds)
        if (fd >= 0) ::close(fd);
}

// Parts are opened in order 1 to total, so disk index d holds part d + 1, and each size is taken
// once here by fstat. On a failure, the descriptors already opened stay in m_fds and the
// destructor closes them.
bool Parts::Open(const std::string& archivePath, int total) {
    for (int i = 1; i <= total; ++i) {
        const int fd = ::open(PartPath(archivePath, i, total).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        m_fds.push_back(fd);
        m_sizes.push_back(static_cast<uint64_t>(st.st_size));
    }
    return true;
}

bool Parts::Read(size_t disk, uint64_t offset, uint64_t length, std::string& out) {
    out.clear();
    while (length > 0) {
        if (disk >= m_fds.size()) return false;
        // An offset past this part carries into the next one: with part sizes 100 and 100, disk 0
        // at offset 150 reads from disk 1 at offset 50.
        if (offset >= m_sizes[disk]) {
            offset -= m_sizes[disk];
            ++disk;
            continue;
        }
        // A read that crosses a boundary is split: 40 bytes from disk 0 at offset 80 take 20 there
        // and the other 20 from disk 1 at offset 0.
        const uint64_t take = std::min(length, m_sizes[disk] - offset);
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(take));
        if (!ReadFully(m_fds[disk], offset, out.data() + at, static_cast<size_t>(take))) return false;
        length -= take;
        offset = 0;
        ++disk;
    }
    return true;
}

std::optional<uint64_t> FindEnd(int fd, uint64_t size, std::string& tail) {
    // The end record is 22 bytes plus a comment of at most 65535 bytes, so it must lie within this
    // many bytes of the end.
    const uint64_t span = std::min<uint64_t>(size, kEndSize + 65535);
    if (span < kEndSize || !ReadAt(fd, size - span, static_cast<size_t>(span), tail)) return std::nullopt;
    // Scans backward from the last place a 22-byte record fits, so the match nearest the end wins.
    // A signature counts only if its stated comment length stays inside the tail. The result is a
    // file offset, not an index into tail.
    for (size_t i = tail.size() - kEndSize + 1; i-- > 0;)
        if (Get(tail, i, 4) == kEndSig && i + kEndSize + Get(tail, i + 20, 2) <= tail.size())
            return size - span + i;
    return std::nullopt;
}

bool ReadEnd(Parts& parts, EndRecord& end) {
    const size_t last = parts.Count() - 1;
    std::string tail;
    auto at = FindEnd(parts.Fd(last), parts.Size(last), tail);
    if (!at) return false;
    // Turns the file offset back into an index into tail, which starts at the last part's size
    // minus tail.size().
    const size_t i = static_cast<size_t>(*at - (parts.Size(last) - tail.size()));
    end.disk = static_cast<uint32_t>(Get(tail, i + 4, 2));
    end.cdDisk = static_cast<uint32_t>(Get(tail, i + 6, 2));
    end.entriesHere = Get(tail, i + 8, 2);
    end.entries = Get(tail, i + 10, 2);
    end.cdSize = Get(tail, i + 12, 4);
    end.cdOffset = Get(tail, i + 16, 4);
    end.comment = tail.substr(i + kEndSize, static_cast<size_t>(Get(tail, i + 20, 2)));
    // A zip64 locator, when present, sits directly before the end record. Its disk number and
    // offset lead to the zip64 end record, which may be on another part. That record's wider
    // figures replace the ones just read, while the comment comes from the classic record.
    if (i >= kLocatorSize && Get(tail, i - kLocatorSize, 4) == kZip64LocatorSig) {
        const size_t locator = i - kLocatorSize;
        std::string record;
        if (!parts.Read(static_cast<size_t>(Get(tail, locator + 4, 4)), Get(tail, locator + 8, 8), kZip64EndSize,
                        record) ||
            Get(record, 0, 4) != kZip64EndSig)
            return false;
        end.disk = static_cast<uint32_t>(Get(record, 16, 4));
        end.cdDisk = static_cast<uint32_t>(Get(record, 20, 4));
        end.entriesHere = Get(record, 24, 8);
        end.entries = Get(record, 32, 8);
        end.cdSize = Get(record, 40, 8);
        end.cdOffset = Get(record, 48, 8);
    }
    return true;
}

std::string EncodeEnd(const EndRecord& e, uint32_t zip64Disk, uint64_t zip64At) {
    // Zip64 is chosen when any figure reaches, not only exceeds, the largest value its classic
    // field can hold.
    const bool zip64 = e.entries >= 0xFFFF || e.entriesHere >= 0xFFFF || e.cdSize >= 0xFFFFFFFF ||
                       e.cdOffset >= 0xFFFFFFFF || e.disk >= 0xFFFF || e.cdDisk >= 0xFFFF;
    std::string out;
    if (zip64) {
        Put(out, kZip64EndSig, 4);
        // The size field counts the record minus its first 12 bytes (the signature and this
        // field), here 56 - 12 = 44.
        Put(out, kZip64EndSize - 12, 8);
        Put(out, 45, 2);
        Put(out, 45, 2);
        Put(out, e.disk, 4);
        Put(out, e.cdDisk, 4);
        Put(out, e.entriesHere, 8);
        Put(out, e.entries, 8);
        Put(out, e.cdSize, 8);
        Put(out, e.cdOffset, 8);
        Put(out, kZip64LocatorSig, 4);
        Put(out, zip64Disk, 4);
        Put(out, zip64At, 8);
        // The locator ends with the total disk count, one more than the zero-based number of the
        // last disk.
        Put(out, e.disk + 1, 4);
    }
    // Once zip64 is chosen, every classic field holds its maximum, even figures that would fit.
    auto cap = [&](uint64_t v, uint64_t max) { return zip64 ? max : v; };
    Put(out, kEndSig, 4);
    Put(out, cap(e.disk, 0xFFFF), 2);
    Put(out, cap(e.cdDisk, 0xFFFF), 2);
    Put(out, cap(e.entriesHere, 0xFFFF), 2);
    Put(out, cap(e.entries, 0xFFFF), 2);
    Put(out, cap(e.cdSize, 0xFFFFFFFF), 4);
    Put(out, cap(e.cdOffset, 0xFFFFFFFF), 4);
    Put(out, e.comment.size(), 2);
    out += e.comment;
    return out;
}

bool ReadCentral(const std::string& cd, size_t at, CentralView& v) {
    // Checks the fixed part first. Once the three lengths are known, it checks that name, extra
    // and comment all lie within cd before reading the figures.
    if (at + kCentralSize > cd.size() || Get(cd, at, 4) != kCentralSig) return false;
    v = CentralView();
    v.at = at;
    v.flags = static_cast<uint16_t>(Get(cd, at + 8, 2));
    v.nameLength = Get(cd, at + 28, 2);
    v.extraLength = Get(cd, at + 30, 2);
    v.commentLength = Get(cd, at + 32, 2);
    if (v.End() > cd.size()) return false;
    v.uncompressed = Get(cd, at + 24, 4);
    v.compressed = Get(cd, at + 20, 4);
    v.offset = Get(cd, at + 42, 4);
    v.disk = static_cast<uint32_t>(Get(cd, at + 34, 2));
    const size_t extraEnd = v.ExtraAt() + v.extraLength;
    // Walks the extra block's id/length pairs. A field whose length runs past the block marks the
    // whole header as damaged.
    for (size_t x = v.ExtraAt(); x + 4 <= extraEnd;) {
        const size_t id = Get(cd, x, 2), len = Get(cd, x + 2, 2);
        if (x + 4 + len > extraEnd) return false;
        if (id == extra::kZip64Id) {
            // The zip64 field is decoded starting from the header's own figures, and its results
            // replace them.
            extra::Zip64Figures figures{v.uncompressed, v.compressed, v.offset, v.disk};
            extra::DecodeZip64(std::string_view(cd).substr(x + 4, len), figures);
            v.uncompressed = figures.uncompressed;
            v.compressed = figures.compressed;
            v.offset = figures.offset;
            v.disk = figures.disk;
        }
        x += 4 + len;
    }
    return true;
}

bool ReadLocal(const std::string& bytes, LocalView& v) {
    if (bytes.size() < kLocalSize || Get(bytes, 0, 4) != kLocalSig) return false;
    v.flags = static_cast<uint16_t>(Get(bytes, 6, 2));
    v.nameLength = Get(bytes, 26, 2);
    v.extraLength = Get(bytes, 28, 2);
    return true;
}

bool PreadAll(int fd, char* out, size_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (n <= 0) return false;
        out += n;
        length -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool DirectoryWindow::Next(CentralView& v) {
    if (!Have(kCentralSize)) return false;
    // Peeks at the name, extra and comment lengths so that the whole variable-length header is in
    // the buffer before ReadCentral checks it.
    const size_t lengths = Get(m_buffer, m_at + 28, 2) + Get(m_buffer, m_at + 30, 2) + Get(m_buffer, m_at + 32, 2);
    if (!Have(kCentralSize + lengths) || !ReadCentral(m_buffer, m_at, v)) return false;
    m_at = v.End();
    return true;
}

bool DirectoryWindow::Have(size_t bytes) {
    // A window, and room for the longest header that runs past one.
    constexpr size_t kWindow = 1 << 20;
    // 3 * 65535 covers a header whose name, extra and comment are all at their 16-bit maximum, so
    // any header fits once the buffer is compacted.
    constexpr size_t kLongestHeader = kCentralSize + 3 * 65535;
    while (m_end - m_at < bytes) {
        if (m_left == 0) return false;
        if (m_buffer.empty()) m_buffer.resize(kWindow + kLongestHeader);
        // Moves the unread bytes to the front, so m_at becomes 0 and the offsets in views returned
        // by earlier calls no longer hold.
        std::memmove(m_buffer.data(), m_buffer.data() + m_at, m_end - m_at);
        m_end -= m_at;
        m_at = 0;
        // Reads as much as fits, but never past the directory's stated size. Once m_left is 0, a
        // header that is cut short returns false.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(m_left, m_buffer.size() - m_end));
        if (!PreadAll(m_fd, m_buffer.data() + m_end, n, m_next)) return false;
        m_end += n;
        m_next += n;
        m_left -= n;
    }
    return true;
}

}  // namespace zipcomponent::records
