/*
 * Makes per-process temporary names and clears those of dead processes, opens folders beneath a
 * root one component at a time with openat, and writes file bytes while leaving whole zero blocks
 * as holes. FolderOpener keeps the descriptors of the last path it opened, so later calls that
 * share leading folders reopen only the part that differs. SparseWriter keeps its own write
 * offset, which Write moves past skipped blocks without writing; Finish must follow the last
 * Write.
 */
#include "platform/TargetFolders.h"

#include "platform/FileSystem.h"
#include "platform/PathAccess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kTemporaryPrefix = ".vellora-tmp-";
constexpr size_t kBlock = 4096;

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string TemporaryName(unsigned serial) {
    return std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" + std::to_string(serial);
}

bool IsLeftTemporary(std::string_view name) {
    if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
    name.remove_prefix(kTemporaryPrefix.size());
    const size_t dash = name.find('-');
    // A dash past index 9 means a pid of more than nine digits, which also keeps stol from
    // overflowing. Example: after the prefix, "1234-7" gives dash 4 and pid 1234, and the name
    // counts only if kill reports no such process.
    if (dash == std::string_view::npos || dash > 9 || !AllDigits(name.substr(0, dash)) ||
        !AllDigits(name.substr(dash + 1)))
        return false;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(name.substr(0, dash))));
    // A process that still runs may be writing it.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

int RemoveLeftTemporaries(int folderFd) {
    // Opens a descriptor of its own because closedir closes the one fdopendir takes, so the
    // caller's folderFd stays open; a folder that cannot be listed gives 0.
    const int listing = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return 0;
    }
    // Names are collected first and unlinked only after the listing ends, so removals never
    // disturb readdir's walk.
    std::vector<std::string> left;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] == '.' && IsLeftTemporary(e->d_name)) left.emplace_back(e->d_name);
    int removed = 0;
    for (const auto& name : left)
        if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) ++removed;
    ::closedir(dir);
    return removed;
}

FolderOpener::FolderOpener(std::string root, bool followLinks)
    : m_root(std::move(root)), m_followLinks(followLinks) {
    // An empty root means the working folder; a missing root is not created here, only on the
    // first Open with create.
    if (m_root.empty()) m_root = ".";
    OpenRoot(false);
}

void FolderOpener::OpenRoot(bool create) {
    m_rootFd = OpenAnyLength(m_root, O_PATH | O_DIRECTORY);
    if (m_rootFd < 0 && errno == ENOENT && create && CreateFolderPath(m_root) == 0)
        m_rootFd = OpenAnyLength(m_root, O_PATH | O_DIRECTORY);
    m_rootError = m_rootFd < 0 ? errno : 0;
}

FolderOpener::~FolderOpener() {
    CloseFrom(0);
    if (m_rootFd >= 0) ::close(m_rootFd);
}

void FolderOpener::CloseFrom(size_t depth) {
    while (m_chain.size() > depth) {
        ::close(m_chain.back().second);
        m_chain.pop_back();
    }
}

FolderOpener::Opened FolderOpener::Open(std::string_view relative, bool create) {
    Opened opened;
    if (m_rootFd < 0 && create) OpenRoot(true);
    if (m_rootFd < 0) {
        opened.error = m_rootError;
        return opened;
    }
    std::vector<std::string_view> parts;
    for (size_t start = 0; start < relative.size();) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        if (end > start) parts.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    size_t depth = 0;
    while (depth < parts.size() && depth < m_chain.size() && m_chain[depth].first == parts[depth]) ++depth;
    CloseFrom(depth);
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (m_followLinks ? 0 : O_NOFOLLOW);
    for (; depth < parts.size(); ++depth) {
        const int parent = depth == 0 ? m_rootFd : m_chain[depth - 1].second;
        const std::string name(parts[depth]);
        int fd = ::openat(parent, name.c_str(), flags);
        bool made = false;
        if (fd < 0 && errno == ENOENT && create) {
            made = ::mkdirat(parent, name.c_str(), 0777) == 0;
            // EEXIST means the folder appeared between the failed open and mkdirat, so it is
            // opened again.
            if (made || errno == EEXIST) fd = ::openat(parent, name.c_str(), flags);
        }
        if (fd < 0) {
            opened.error = errno;
            struct stat st {};
            // Only when links are refused: a failure at an entry that is itself a link is reported
            // as throughLink.
            if (!m_followLinks && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                opened.throughLink = true;
            return opened;
        }
        m_chain.emplace_back(name, fd);
        opened.made = made;
    }
    opened.fd = depth == 0 ? m_rootFd : m_chain[depth - 1].second;
    return opened;
}

int SparseWriter::Flush(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, data, size, static_cast<off_t>(m_position));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        data += n;
        size -= static_cast<size_t>(n);
        m_position += static_cast<uint64_t>(n);
        m_endsInHole = false;
    }
    return 0;
}

int SparseWriter::Write(const char* data, size_t size) {
    static const char zeros[kBlock] = {};
    // Bytes waiting to be written: whatever lies between the holes.
    const char* pending = data;
    size_t pendingSize = 0;
    while (size > 0) {
        // A piece runs to the next block boundary of the file, counting bytes still pending: at
        // position 4096 with 100 pending, a piece is at most 3996 bytes, so only whole, aligned
        // blocks become holes.
        const size_t piece = std::min(size, kBlock - static_cast<size_t>((m_position + pendingSize) % kBlock));
        if (piece == kBlock && std::memcmp(data, zeros, kBlock) == 0) {
            if (int err = Flush(pending, pendingSize)) return err;
            // Pending bytes are written first, then the position skips the zero block without
            // writing it.
            m_position += kBlock;
            m_endsInHole = true;
            pending = data + kBlock;
            pendingSize = 0;
        } else {
            pendingSize += piece;
        }
        data += piece;
        size -= piece;
    }
    return Flush(pending, pendingSize);
}

int SparseWriter::Finish() {
    if (!m_endsInHole) return 0;
    // Extends the file over the trailing hole, which no write reached.
    return ::ftruncate(m_fd, static_cast<off_t>(m_position)) == 0 ? 0 : errno;
}

}  // namespace platform
