/*
 * Joins the parts of a split archive into one linear view, and writes a linear archive out again
 * in parts. CreateJoinedSource opens every part, records the linear start of each one, rebases the
 * central headers onto those starts and rebuilds the directory and end record in memory. A libzip
 * function source then serves the part bytes up to the old directory, followed by the rebuilt
 * tail. JoinedArchiveCopy writes that view to a temporary file, and WriteSplitArchive copies a
 * linear archive's entries into a sink through CNewArchiveWriter.
 */
#include "zipcomponent/SplitArchive.h"
#include "zipcomponent/GuardedSource.h"

#include "zipcomponent/CentralRecord.h"
#include "zipcomponent/NewArchiveWriter.h"

#include "platform/FileSystem.h"
#include "zipcomponent/ArchiveSource.h"
#include "zipcomponent/ZipCodes.h"
#include "zipcomponent/ZipRecords.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zipcomponent {

using namespace records;

namespace {

// State of one joined source, owned by that source and deleted on ZIP_SOURCE_FREE. position runs
// over dataLength part bytes followed by the tail.
struct JoinedView {
    Parts parts;
    std::vector<uint64_t> prefix;  // linear offset of each part
    uint64_t dataLength = 0;       // bytes served from the parts
    std::string tail;              // the rewritten directory and end records
    uint64_t position = 0;
    zip_error_t error;
};

int64_t JoinedCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* v = static_cast<JoinedView*>(state);
    // For example, parts of 100 and 80 bytes with the directory at offset 30 of the second part
    // give prefix {0,100}, dataLength 130 and a size of 130 plus the tail.
    const uint64_t size = v->dataLength + v->tail.size();
    switch (cmd) {
        case ZIP_SOURCE_OPEN: v->position = 0; return 0;
        case ZIP_SOURCE_READ: {
            uint64_t done = 0;
            auto* out = static_cast<char*>(data);
            while (done < len && v->position < size) {
                // Past dataLength the bytes come from the rebuilt tail, so the old directory and
                // end record in the parts are never served.
                if (v->position >= v->dataLength) {
                    const uint64_t off = v->position - v->dataLength;
                    const uint64_t take = std::min<uint64_t>(len - done, v->tail.size() - off);
                    std::copy_n(v->tail.data() + off, take, out + done);
                    done += take;
                    v->position += take;
                    continue;
                }
                // upper_bound finds the last part that starts at or before position, and a read
                // stops at that part's end or at dataLength, whichever comes first. In the example
                // above, position 120 gives part index 1, offset 20 and at most 10 bytes.
                size_t disk = static_cast<size_t>(
                    std::upper_bound(v->prefix.begin(), v->prefix.end(), v->position) - v->prefix.begin() - 1);
                const uint64_t off = v->position - v->prefix[disk];
                const uint64_t end = std::min(v->parts.Size(disk), v->dataLength - v->prefix[disk]);
                const uint64_t take = std::min<uint64_t>(len - done, end - off);
                const ssize_t n = ::pread(v->parts.Fd(disk), out + done, static_cast<size_t>(take),
                                          static_cast<off_t>(off));
                if (n <= 0) {
                    zip_error_set(&v->error, ZIP_ER_READ, n < 0 ? errno : EIO);
                    return -1;
                }
                done += static_cast<uint64_t>(n);
                v->position += static_cast<uint64_t>(n);
            }
            return static_cast<int64_t>(done);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to = zip_source_seek_compute_offset(v->position, size, data, len, &v->error);
            if (to < 0) return -1;
            v->position = static_cast<uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL: return static_cast<int64_t>(v->position);
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&v->error, data, len);
        // The source owns the view, and FREE is where the view is released.
        case ZIP_SOURCE_FREE:
            zip_error_fini(&v->error);
            delete v;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK,
                                                  ZIP_SOURCE_TELL, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default: zip_error_set(&v->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

}  // namespace

// Copies each entry as stored, ordered by local header offset, so the parts keep the original data
// order; stable_sort keeps entries with equal offsets in directory order. parts is set only on
// success and stays 0 otherwise.
int WriteSplitArchive(const std::string& linearPath, IPartSink& sink, bool split, int& parts) {
    parts = 0;
    Parts linear;
    if (!linear.Open(linearPath, 1)) return errno ? errno : EIO;
    EndRecord end;
    std::string cd;
    std::vector<CentralRecord> headers;
    if (!ReadEnd(linear, end) || !linear.Read(0, end.cdOffset, end.cdSize, cd) ||
        !ParseCentral(cd, end.entries, headers))
        return EINVAL;
    std::stable_sort(headers.begin(), headers.end(),
                     [](const CentralRecord& a, const CentralRecord& b) { return a.offset < b.offset; });
    CNewArchiveWriter writer(sink, split);
    if (int err = writer.Create()) return err;
    for (const auto& h : headers)
        if (int err = writer.Copy(linear, h, [] { return true; })) return err;
    if (int err = writer.Commit(end.comment)) return err;
    parts = writer.PartsWritten();
    return 0;
}

namespace {

// Streams the joined view into fd in 1 MiB reads. A read error gives kResultCannotOpen, a write
// error gives kResultCannotWrite, and either one ends the loop.
int WriteJoinedArchive(const std::string& archivePath, int fd) {
    int result = kResultSuccess;
    zip_source_t* joined = CreateJoinedSource(archivePath, result);
    if (!joined) return result;
    if (zip_source_open(joined) != 0) {
        zip_source_free(joined);
        return kResultCannotOpen;
    }
    std::vector<char> buffer(1 << 20);
    while (result == kResultSuccess) {
        const zip_int64_t n = zip_source_read(joined, buffer.data(), buffer.size());
        if (n < 0) result = kResultCannotOpen;
        if (n <= 0) break;
        if (platform::WriteAll(fd, std::string_view(buffer.data(), static_cast<size_t>(n))) != 0)
            result = kResultCannotWrite;
    }
    zip_source_close(joined);
    zip_source_free(joined);
    return result;
}

}  // namespace

JoinedArchiveCopy::~JoinedArchiveCopy() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

int JoinedArchiveCopy::Make(const std::string& archivePath, const std::string& folder) {
    // Once a temporary exists, Make returns at once.
    if (!m_path.empty()) return kResultSuccess;
    const int fd = CreateArchiveTemp({archivePath, folder + "/" + platform::FileNamePart(archivePath), ""}, m_path);
    if (fd < 0) {
        m_path.clear();
        return kResultCannotWrite;
    }
    const int result = WriteJoinedArchive(archivePath, fd);
    if (::close(fd) != 0 && result == kResultSuccess) return kResultCannotWrite;
    return result;
}

// The disk count is the end record's disk number plus one; a field of 2 gives 3. Where the field
// holds 0xFFFF, the Zip64 locator's total-disks field is used instead. The result is 0 when there
// is no end record or no locator.
int CountDisks(const std::string& archivePath) {
    Parts last;
    if (!last.Open(archivePath, 1)) return 0;
    EndRecord end;
    std::string tail;
    auto at = FindEnd(last.Fd(0), last.Size(0), tail);
    if (!at) return 0;
    const size_t i = static_cast<size_t>(*at - (last.Size(0) - tail.size()));
    const uint64_t disk = Get(tail, i + 4, 2);
    if (disk != 0xFFFF) return static_cast<int>(disk) + 1;
    if (i >= kLocatorSize && Get(tail, i - kLocatorSize, 4) == kZip64LocatorSig)
        return static_cast<int>(Get(tail, i - kLocatorSize + 16, 4));
    return 0;
}

// Leans toward yes: a file that cannot be opened, an empty file, or a file that starts with a
// known signature counts as a zip. Otherwise an end record with a disk count decides.
bool LooksLikeZip(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    struct stat st {};
    std::string head;
    const bool empty = ::fstat(fd, &st) == 0 && st.st_size == 0;
    const bool read = !empty && ReadAt(fd, 0, 4, head);
    ::close(fd);
    if (empty) return true;
    if (read) {
        // A local header, a split's signature, the marker of a one-part
        // split, or the end record of an empty zip.
        const uint64_t sig = Get(head, 0, 4);
        if (sig == kLocalSig || sig == kSplitSig || sig == kOnePartSplitSig || sig == kEndSig) return true;
    }
    return CountDisks(path) > 0;
}

zip_source_t* CreateJoinedSource(const std::string& archivePath, int& result) {
    const int disks = CountDisks(archivePath);
    auto* v = new JoinedView;
    zip_error_init(&v->error);
    // Frees the view and sets result on every early return before the source exists.
    auto fail = [&](int code) -> zip_source_t* {
        zip_error_fini(&v->error);
        delete v;
        result = code;
        return nullptr;
    };
    if (disks < 1) return fail(kResultDamaged);
    if (!v->parts.Open(archivePath, disks)) return fail(kResultMissingPart);
    uint64_t total = 0;
    for (size_t i = 0; i < v->parts.Count(); ++i) {
        v->prefix.push_back(total);
        total += v->parts.Size(i);
    }
    EndRecord end;
    std::string cd;
    std::vector<CentralRecord> headers;
    // cdDisk is checked against the part count before it indexes prefix below.
    if (!ReadEnd(v->parts, end) || end.cdDisk >= v->parts.Count() ||
        !v->parts.Read(end.cdDisk, end.cdOffset, end.cdSize, cd) || !ParseCentral(cd, end.entries, headers))
        return fail(kResultDamaged);
    for (auto& h : headers) {
        if (h.disk >= v->parts.Count()) return fail(kResultDamaged);
        // Each header's offset becomes linear and its disk becomes 0. For example, offset 10 on
        // part index 1 with a prefix of 100 becomes 110.
        h.offset += v->prefix[h.disk];
        h.disk = 0;
    }
    v->dataLength = v->prefix[end.cdDisk] + end.cdOffset;
    EndRecord joined;
    joined.comment = end.comment;
    joined.entries = joined.entriesHere = headers.size();
    joined.cdOffset = v->dataLength;
    for (const auto& h : headers) v->tail += h.Encode();
    joined.cdSize = v->tail.size();
    v->tail += EncodeEnd(joined, 0, v->dataLength + joined.cdSize);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(GuardedCallback<JoinedView, JoinedCallback>, v, &error);
    zip_error_fini(&error);
    if (!src) return fail(kResultInternal);
    result = kResultSuccess;
    return src;
}

}  // namespace zipcomponent
