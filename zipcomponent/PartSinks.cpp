/*
 * Implements the file sinks: a shared base that appends to, patches and truncates one open
 * descriptor; a sink for a single temporary file; and a sink that writes each split part under its
 * own temporary name. FilePartSink keeps each part's temporary name in m_temps in part order, so
 * Patch and Rewind can reach parts already closed. Finish checks every part's size before it hands
 * the list to ReplaceParts. Discard unlinks whatever temporaries are still listed, which is why a
 * successful placement clears the list.
 */
#include "zipcomponent/PartSinks.h"

#include "platform/BackupFileNames.h"
#include "platform/FileSystem.h"
#include "zipcomponent/PartReplacement.h"
#include "zipcomponent/SplitArchive.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zipcomponent {

namespace {

// Falls back to EIO when a failed call left errno at zero, so a failure is never returned as 0.
int LastError() { return errno ? errno : EIO; }

// A short write counts as a failure, just as an error does.
int PatchAt(int fd, uint64_t offset, std::string_view bytes) {
    return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size())
               ? 0
               : LastError();
}

// An fsync error takes precedence over a close error, and the descriptor is reset to -1 in either
// case.
int SyncAndClose(int& fd) {
    int err = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && !err) err = errno;
    fd = -1;
    return err;
}

}  // namespace

int FileSinkBase::Write(const std::string& bytes) {
    return WriteArchiveBytes(m_fd, bytes, m_written, m_written, m_flushedUpTo) ? 0 : LastError();
}

int FileSinkBase::Close() { return SyncAndClose(m_fd); }

int FileSinkBase::PatchOpen(uint64_t offset, std::string_view bytes) const { return PatchAt(m_fd, offset, bytes); }

int FileSinkBase::TruncateOpen(uint64_t offset) {
    // Later writes continue from the cut, and the flushed mark cannot stay past it.
    m_written = static_cast<off_t>(offset);
    m_flushedUpTo = std::min(m_flushedUpTo, m_written);
    return ::ftruncate(m_fd, m_written) == 0 ? 0 : errno;
}

int TempFileSink::Open(int) {
    m_fd = CreateArchiveTemp(m_target, m_temp);
    if (m_fd >= 0) return 0;
    m_temp.clear();
    return LastError();
}

int TempFileSink::Finish(int) {
    if (int err = platform::PlaceTemporary(m_temp, m_target.writePath)) return err;
    // Clearing the name keeps the destructor's Discard from unlinking the temporary name after
    // placement.
    m_temp.clear();
    return 0;
}

void TempFileSink::Discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
    m_temp.clear();
}

int FilePartSink::Open(int number) {
    const std::string target = PartPath(m_archive, number, number + 1);
    std::string temp;
    m_fd = platform::CreateTemporary(platform::TemporaryPattern(target), temp);
    if (m_fd < 0) return errno;
    m_temps.push_back(temp);
    m_written = m_flushedUpTo = 0;
    return 0;
}

int FilePartSink::Patch(int number, uint64_t offset, std::string_view bytes) {
    // Only the last listed part can be the open one; any other part is reopened by its temporary
    // name.
    if (static_cast<size_t>(number) == m_temps.size() && m_fd >= 0) return PatchOpen(offset, bytes);
    // A part closed already was flushed: so is what changes in it.
    int fd = ::open(m_temps[static_cast<size_t>(number - 1)].c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = PatchAt(fd, offset, bytes);
    const int closed = SyncAndClose(fd);
    return err ? err : closed;
}

int FilePartSink::Rewind(int number, uint64_t offset) {
    // Going back to an earlier part closes the open one, unlinks every later temporary and reopens
    // that part's file, whose flushed mark restarts at zero.
    if (static_cast<size_t>(number) != m_temps.size()) {
        if (m_fd >= 0) ::close(m_fd);
        while (m_temps.size() > static_cast<size_t>(number)) {
            ::unlink(m_temps.back().c_str());
            m_temps.pop_back();
        }
        m_fd = ::open(m_temps.back().c_str(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0) return errno;
        m_flushedUpTo = 0;
    }
    return TruncateOpen(offset);
}

int FilePartSink::Finish(int total) {
    if (static_cast<size_t>(total) != m_temps.size()) return EINVAL;
    // Each part is checked on the disk before any old part is touched.
    for (int number = 1; number <= total; ++number) {
        struct stat st {};
        if (::stat(m_temps[static_cast<size_t>(number - 1)].c_str(), &st) != 0) return errno;
        // A part over the limit gives EFBIG before any rename is attempted.
        if (static_cast<uint64_t>(st.st_size) > m_size) return EFBIG;
    }
    const int err = ReplaceParts(m_archive, m_temps);
    // Once the journal is down the parts are the archive's, whatever
    // became of the renames: whoever finds the journal completes them.
    if (!err || platform::PathExists(PartJournalPath(m_archive))) m_temps.clear();
    return err;
}

void FilePartSink::Discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    for (const auto& t : m_temps) ::unlink(t.c_str());
    m_temps.clear();
}

}  // namespace zipcomponent
