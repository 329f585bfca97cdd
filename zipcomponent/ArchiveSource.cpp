/*
 * Implements a libzip source callback over one archive file. Reads come from readPath through a
 * read-ahead buffer of 1048576 bytes. Writes go to a temporary file through a buffer that absorbs
 * libzip's small writes and its seeks back to rewrite headers. BEGIN_WRITE creates the temporary,
 * WRITE and SEEK_WRITE fill the buffer, and COMMIT_WRITE flushes, fsyncs, closes and places it
 * over writePath. ROLLBACK_WRITE unlinks the temporary instead. If the read side closes while a
 * write is open, its descriptor is held until the commit and then closed on a detached thread.
 */
#include "zipcomponent/ArchiveSource.h"
#include "zipcomponent/GuardedSource.h"

#include "platform/BackupFileNames.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace zipcomponent {

namespace {

// All state of one source, created by CreateArchiveSource and deleted on ZIP_SOURCE_FREE; pending
// covers file offsets from pendingStart to pendingStart + pending.size().
struct ArchiveFile {
    ArchiveFileTarget target;
    int readFd = -1;
    int writeFd = -1;
    int replacedFd = -1;  // the old archive, kept open until the new one is in place
    std::string tempPath;
    std::string pending;  // written but not yet handed to the kernel
    off_t pendingStart = 0;  // file offset of pending[0]
    off_t position = 0;      // where libzip writes next
    off_t written = 0;      // bytes handed to the kernel
    off_t flushedUpTo = 0;  // bytes whose writeback has been started
    std::string readAhead;  // read from the file but not yet handed to libzip
    size_t readAt = 0;
    off_t readAheadStart = 0;  // file offset of readAhead[0]
    zip_error_t error;
};

// Once pending reaches this size it is written out.
constexpr size_t kWriteBuffer = 1 << 20;
constexpr size_t kReadAhead = 1 << 20;

// libzip writes many small pieces and seeks back to rewrite each entry's
// header; both land in one buffer that goes out in large writes.
bool FlushPending(ArchiveFile* f) {
    if (!WriteArchiveBytes(f->writeFd, f->pending, f->pendingStart, f->written, f->flushedUpTo)) return false;
    // The next buffered bytes continue from where the flushed ones ended.
    f->pendingStart += static_cast<off_t>(f->pending.size());
    f->pending.clear();
    return true;
}

bool WritePending(ArchiveFile* f, const char* data, size_t length) {
    const off_t bufferEnd = f->pendingStart + static_cast<off_t>(f->pending.size());
    // A write before the buffer, or past its end with a gap, flushes and restarts the buffer at
    // position. Example: pendingStart 100 and 50 bytes buffered; a write at 120 overwrites in
    // place, one at 150 appends, one at 40 or 160 flushes first.
    if (f->position < f->pendingStart || f->position > bufferEnd) {
        if (!FlushPending(f)) return false;
        f->pendingStart = f->position;
    }
    const size_t at = static_cast<size_t>(f->position - f->pendingStart);
    // Grows only when the write passes the current end; rewriting a header inside the buffer keeps
    // its size.
    if (f->pending.size() < at + length) f->pending.resize(at + length);
    std::copy_n(data, length, f->pending.data() + at);
    f->position += static_cast<off_t>(length);
    // A buffer still under kWriteBuffer stays in memory.
    return f->pending.size() < kWriteBuffer || FlushPending(f);
}

// Keeps the error for ZIP_SOURCE_ERROR and returns libzip's failure value.
int64_t Fail(ArchiveFile* f, int zipError, int systemError) {
    zip_error_set(&f->error, zipError, systemError);
    return -1;
}

void CloseReplaced(ArchiveFile* f) {
    if (f->replacedFd >= 0) ::close(f->replacedFd);
    f->replacedFd = -1;
}

// Dropping the last reference to a replaced archive frees its blocks, which
// where the file system discards them takes a good part of the time the
// write took; the run goes on meanwhile.
void CloseInBackground(int fd) {
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
        ::close(fd);  // no thread to spare: nothing may be thrown back into libzip
    }
}

int64_t Commit(ArchiveFile* f) {
    if (!FlushPending(f) || ::fsync(f->writeFd) != 0) {
        // errno is saved before close can change it.
        int err = errno;
        ::close(f->writeFd);
        f->writeFd = -1;
        return Fail(f, ZIP_ER_WRITE, err);
    }
    if (::close(f->writeFd) != 0) {
        f->writeFd = -1;
        return Fail(f, ZIP_ER_WRITE, errno);
    }
    f->writeFd = -1;
    bool renameFailed = false;
    // A nonzero return from PlaceTemporary fails the commit; renameFailed picks ZIP_ER_RENAME over
    // ZIP_ER_WRITE.
    if (int err = platform::PlaceTemporary(f->tempPath, f->target.writePath, &renameFailed))
        return Fail(f, renameFailed ? ZIP_ER_RENAME : ZIP_ER_WRITE, err);
    // Cleared so a later Rollback or Free finds no temporary to unlink.
    f->tempPath.clear();
    if (f->replacedFd >= 0) CloseInBackground(f->replacedFd);
    f->replacedFd = -1;
    return 0;
}

// Each step checks its own state, so a second call, as Free makes after a rollback, does nothing
// more.
void Rollback(ArchiveFile* f) {
    CloseReplaced(f);
    f->pending.clear();
    if (f->writeFd >= 0) ::close(f->writeFd);
    f->writeFd = -1;
    if (!f->tempPath.empty()) ::unlink(f->tempPath.c_str());
    f->tempPath.clear();
}

int64_t OpenForRead(ArchiveFile* f) {
    // Each open starts with an empty read-ahead, so the first Read fills it from the file's
    // current offset.
    f->readAhead.clear();
    f->readAt = 0;
    f->readAheadStart = 0;
    f->readFd = ::open(f->target.readPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (f->readFd < 0) return Fail(f, ZIP_ER_OPEN, errno);
    return 0;
}

// libzip reads in small pieces; the file is read in large ones.
int64_t Read(ArchiveFile* f, void* data, zip_uint64_t len) {
    // Refills only once everything buffered has been handed out; the refill starts at the file's
    // current offset.
    if (f->readAt == f->readAhead.size()) {
        f->readAheadStart = ::lseek(f->readFd, 0, SEEK_CUR);
        f->readAhead.resize(kReadAhead);
        ssize_t n;
        do n = ::read(f->readFd, f->readAhead.data(), kReadAhead);
        while (n < 0 && errno == EINTR);
        if (n < 0) return Fail(f, ZIP_ER_READ, errno);
        // At end of file n is 0, so take is 0 and the read returns 0.
        f->readAhead.resize(static_cast<size_t>(n));
        f->readAt = 0;
    }
    // Returns at most what is buffered. Example: 1048576 bytes buffered, readAt 1048000, len 4096
    // gives 576.
    const size_t take = std::min<size_t>(len, f->readAhead.size() - f->readAt);
    std::copy_n(f->readAhead.data() + f->readAt, take, static_cast<char*>(data));
    f->readAt += take;
    return static_cast<int64_t>(take);
}

int64_t CloseRead(ArchiveFile* f) {
    // While a write is open the read descriptor is held rather than closed; an earlier held one is
    // closed first, so only one is kept.
    if (f->writeFd >= 0 && f->readFd >= 0) {
        CloseReplaced(f);
        f->replacedFd = f->readFd;
    } else if (f->readFd >= 0) {
        ::close(f->readFd);
    }
    f->readFd = -1;
    return 0;
}

int64_t SeekRead(ArchiveFile* f, void* data, zip_uint64_t len) {
    auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &f->error);
    if (!args) return -1;
    // The logical read position; the file offset is ahead of it by the unread part of the
    // read-ahead.
    const off_t here = f->readAheadStart + static_cast<off_t>(f->readAt);
    off_t target = args->offset;
    if (args->whence == SEEK_CUR) {
        target = here + args->offset;
    } else if (args->whence == SEEK_END) {
        struct stat st {};
        if (::fstat(f->readFd, &st) != 0) return Fail(f, ZIP_ER_SEEK, errno);
        target = st.st_size + args->offset;
    }
    if (target < 0) return Fail(f, ZIP_ER_SEEK, EINVAL);
    // A target inside what was read ahead needs no system call.
    if (target >= f->readAheadStart && target <= f->readAheadStart + static_cast<off_t>(f->readAhead.size())) {
        // Example: readAheadStart 4096 with 1048576 bytes buffered; a seek to 10000 sets readAt to
        // 5904 and keeps the buffer. A target exactly at the buffer's end makes the next Read
        // refill from the file offset, which is already there.
        f->readAt = static_cast<size_t>(target - f->readAheadStart);
        return 0;
    }
    // A far seek empties the buffer and moves readAheadStart to the target, so TELL is right
    // before the next refill.
    f->readAhead.clear();
    f->readAt = 0;
    f->readAheadStart = target;
    if (::lseek(f->readFd, target, SEEK_SET) < 0) return Fail(f, ZIP_ER_SEEK, errno);
    return 0;
}

int64_t Stat(ArchiveFile* f, void* data, zip_uint64_t len) {
    if (len < sizeof(zip_stat_t)) return Fail(f, ZIP_ER_INVAL, 0);
    struct stat st {};
    // A missing file reads as a new, empty archive.
    if (::stat(f->target.readPath.c_str(), &st) != 0) return Fail(f, ZIP_ER_READ, errno);
    auto* zst = static_cast<zip_stat_t*>(data);
    zip_stat_init(zst);
    // Only size and mtime are reported, and only they are marked valid.
    zst->size = static_cast<zip_uint64_t>(st.st_size);
    zst->mtime = st.st_mtime;
    zst->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    return sizeof(zip_stat_t);
}

int64_t BeginWrite(ArchiveFile* f) {
    // Each write starts a fresh temporary at offset 0 with nothing buffered.
    f->written = f->flushedUpTo = f->pendingStart = f->position = 0;
    f->pending.clear();
    f->writeFd = CreateArchiveTemp(f->target, f->tempPath);
    if (f->writeFd < 0) {
        f->tempPath.clear();
        return Fail(f, ZIP_ER_TMPOPEN, errno);
    }
    return 0;
}

int64_t SeekWrite(ArchiveFile* f, void* data, zip_uint64_t len) {
    auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &f->error);
    if (!args) return -1;
    // The end for SEEK_END is the furthest byte written or buffered, since pending can reach past
    // written.
    const off_t end = std::max(f->written, f->pendingStart + static_cast<off_t>(f->pending.size()));
    const off_t base = args->whence == SEEK_CUR ? f->position : args->whence == SEEK_END ? end : 0;
    if (base + args->offset < 0) return Fail(f, ZIP_ER_SEEK, EINVAL);
    // A seek only moves position; WritePending decides on the next write whether the buffer must
    // be flushed.
    f->position = base + args->offset;
    return 0;
}

int64_t Free(ArchiveFile* f) {
    Rollback(f);
    // Rollback leaves the read descriptor open, so Free closes it before deleting the state; no
    // command may follow.
    if (f->readFd >= 0) ::close(f->readFd);
    zip_error_fini(&f->error);
    delete f;
    return 0;
}

int64_t Callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* f = static_cast<ArchiveFile*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN: return OpenForRead(f);
        case ZIP_SOURCE_READ: return Read(f, data, len);
        case ZIP_SOURCE_CLOSE: return CloseRead(f);
        case ZIP_SOURCE_SEEK: return SeekRead(f, data, len);
        // TELL answers from the logical position, not from lseek, which is ahead by the
        // read-ahead.
        case ZIP_SOURCE_TELL: return f->readAheadStart + static_cast<off_t>(f->readAt);
        case ZIP_SOURCE_STAT: return Stat(f, data, len);
        case ZIP_SOURCE_BEGIN_WRITE: return BeginWrite(f);
        case ZIP_SOURCE_WRITE:
            // WritePending fails only when pwrite did, so errno is still the write's error.
            if (!WritePending(f, static_cast<const char*>(data), len)) return Fail(f, ZIP_ER_WRITE, errno);
            return static_cast<int64_t>(len);
        case ZIP_SOURCE_SEEK_WRITE: return SeekWrite(f, data, len);
        case ZIP_SOURCE_TELL_WRITE: return f->position;
        case ZIP_SOURCE_COMMIT_WRITE: return Commit(f);
        case ZIP_SOURCE_ROLLBACK_WRITE: Rollback(f); return 0;
        case ZIP_SOURCE_REMOVE:
            // A writePath that does not exist counts as removed.
            if (::unlink(f->target.writePath.c_str()) != 0 && errno != ENOENT) return Fail(f, ZIP_ER_REMOVE, errno);
            return 0;
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&f->error, data, len);
        case ZIP_SOURCE_FREE: return Free(f);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK,
                                                  ZIP_SOURCE_TELL, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                                  ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                                  ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS,
                                                  -1);
        default: return Fail(f, ZIP_ER_OPNOTSUPP, 0);
    }
}

}  // namespace

bool WriteArchiveBytes(int fd, const std::string& bytes, off_t offset, off_t& written, off_t& flushedUpTo) {
    // 8 << 20 is 8388608 bytes: writeback starts each time that much is new since flushedUpTo.
    constexpr off_t kWritebackChunk = 8 << 20;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        // Interrupted writes are retried; short writes go on from where they stopped.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    // written only grows, since rewriting an earlier header lands below it.
    written = std::max(written, offset + static_cast<off_t>(bytes.size()));
    if (written - flushedUpTo >= kWritebackChunk) {
        ::sync_file_range(fd, flushedUpTo, written - flushedUpTo, SYNC_FILE_RANGE_WRITE);
        flushedUpTo = written;
    }
    return true;
}

int CreateArchiveTemp(const ArchiveFileTarget& target, std::string& tempPath) {
    return platform::CreateTemporary(platform::TemporaryPattern(target.writePath, target.tempFolder), tempPath);
}

zip_source_t* CreateArchiveSource(const ArchiveFileTarget& target, zip_error_t* error) {
    // Fields in declaration order: no descriptors open, empty buffers and paths, all offsets 0.
    auto* f = new ArchiveFile{target, -1, -1, -1, {}, {}, 0, 0, 0, 0, {}, 0, 0, {}};
    zip_error_init(&f->error);
    zip_source_t* src = zip_source_function_create(GuardedCallback<ArchiveFile, Callback>, f, error);
    // No source owns the state when creation fails, so it is freed here.
    if (!src) {
        zip_error_fini(&f->error);
        delete f;
    }
    return src;
}

}  // namespace zipcomponent
