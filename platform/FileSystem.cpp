/*
 * POSIX file helpers: path tests, attribute and time reads, whole-file reads, folder creation,
 * deletion to the Trash and, at the centre, atomic replacement of files. Writes go through
 * ReplaceAtomically, which makes a hidden temporary beside the target with CreateTemporary and
 * fills it. It then optionally fsyncs it and puts it in place through PlaceTemporary, which
 * renames it, or copies it when the target is on another file system, and then syncs the folder.
 * RewriteFileAlone adds a folder lock and removes temporaries a killed writer left behind. Errors
 * come back as errno values, with 0 meaning success.
 */
#include "platform/FileSystem.h"

#include "platform/BackupFileNames.h"
#include "platform/FolderListing.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <sys/file.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string_view WithoutTrailingSeparator(std::string_view p) {
    // Drops one trailing separator, and keeps "/" as it is.
    if (p.size() > 1 && p.back() == kPathSeparator) p.remove_suffix(1);
    return p;
}

std::optional<TimePoint> FromTimespec(long long sec, long long nsec) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(sec) + std::chrono::nanoseconds(nsec)));
}

}  // namespace

// Retries after partial writes and EINTR; returns 0 once every byte is written, or else the errno
// of the failed write.
int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

bool SamePath(std::string_view a, std::string_view b) {
    // Byte for byte apart from one trailing separator: "/a/b/" equals "/a/b", but "/a/B" does not.
    return WithoutTrailingSeparator(a) == WithoutTrailingSeparator(b);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    // lstat, so a dangling symbolic link still counts as existing; IsFolder and IsSpecialFile
    // follow links.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSpecialFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
}

// A folder gets 16 alone. Any other file gets 32, plus 1 when the owner cannot write it and 2 when
// its name starts with a dot: mode 0444 at "/h/.cfg" gives 35.
uint32_t AttributesFromMode(uint32_t mode, const std::string& path) {
    if (S_ISDIR(mode)) return 16;
    uint32_t attributes = 32;
    if (!(mode & S_IWUSR)) attributes |= 1;
    const size_t slash = path.rfind(kPathSeparator);
    if (path.compare(slash == std::string::npos ? 0 : slash + 1, 1, ".") == 0) attributes |= 2;
    return attributes;
}

uint32_t GetFileAttributes(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
    return AttributesFromMode(st.st_mode, path);
}

int CreateFolderPath(const std::string& path) {
    if (IsFolder(path)) return 0;
    // Only absolute paths are accepted. Each prefix is made in turn, so "/a/b" makes "/a" and then
    // "/a/b". Empty parts from doubled separators are skipped, and EEXIST is tolerated for a
    // folder made concurrently.
    if (path.empty() || path.front() != kPathSeparator) return EINVAL;
    size_t pos = 1;
    while (pos <= path.size()) {
        size_t next = path.find(kPathSeparator, pos);
        if (next == std::string::npos) next = path.size();
        const std::string prefix = path.substr(0, next);
        if (next > pos && !IsFolder(prefix)) {
            if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errno;
        }
        pos = next + 1;
    }
    // ENOTDIR when the path ends as something other than a folder.
    return IsFolder(path) ? 0 : ENOTDIR;
}

std::string GetWindowsTempFolder() {
    // The temp folder with links resolved where possible and trailing separators removed.
    QString temp = QDir::tempPath();
    QString canonical = QFileInfo(temp).canonicalFilePath();
    if (!canonical.isEmpty()) temp = canonical;
    std::string result = temp.toStdString();
    while (result.size() > 1 && result.back() == kPathSeparator) result.pop_back();
    return result;
}

namespace {

// Removable, optical and network drives have no Trash, nor has any volume
// but the one the user's Trash is on: moving a file there would keep its
// space taken on the drive it is meant to free.
bool TrashHolds(const std::string& path, const QString& dataHome) {
    VolumeInfo volume;
    GetVolumeInfo(path, volume);
    if (IsRemovable(volume) || volume.type == DriveType::Network) return false;
    struct stat file {}, trash {};
    const std::string trashFolder = dataHome.toStdString() + "/Trash";
    if (::lstat(path.c_str(), &file) != 0) return false;
    if (::stat(trashFolder.c_str(), &trash) != 0 && ::stat(dataHome.toStdString().c_str(), &trash) != 0) return false;
    // The file is on the Trash's volume when the device numbers match; with no Trash folder yet,
    // the data location's device is compared instead.
    return file.st_dev == trash.st_dev;
}

}  // namespace

bool DeleteToRecycleBin(const std::string& path) {
    if (!PathExists(path)) return false;
    // Qt 6.4 puts the file into ./files/ when the data location is missing,
    // yet reports success: make it exist and accept only an absolute result.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir().mkpath(dataHome)) return false;
    // Where no Trash applies, the path is deleted for good, folders recursively, and success means
    // it is gone afterwards.
    if (!TrashHolds(path, dataHome)) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        return !ec && !PathExists(path);
    }
    QString trashed;
    if (!QFile::moveToTrash(QString::fromStdString(path), &trashed)) return false;
    return QDir::isAbsolutePath(trashed);
}

FileTimes GetFileTimes(const std::string& path) {
    FileTimes times;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return times;
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        // A file system without a birth time gives the status-change time as creation. The fields
        // stay unset when open or statx fails.
        if (sx.stx_mask & STATX_BTIME)
            times.creation = FromTimespec(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
        else
            times.creation = FromTimespec(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
        times.lastAccess = FromTimespec(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
        times.lastWrite = FromTimespec(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    }
    ::close(fd);
    return times;
}

std::string GetSystemErrorText(int code) {
    char buffer[512];
    // This form of strerror_r returns the text pointer, which need not be buffer; the text is cut
    // to 300 characters.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    std::string result = text ? text : "";
    if (result.size() > 300) result.resize(300);
    return result;
}

int ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    // Only regular files are read; anything else gives its errno, or EISDIR when fstat succeeded.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = errno ? errno : EISDIR;
        ::close(fd);
        return err;
    }
    std::vector<char> chunk(65536);
    for (;;) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // After a failed read, bytes keeps what was read before it.
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return err;
        }
        if (n == 0) break;
        bytes.append(chunk.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return 0;
}

namespace {

// The file a path ends at through any symbolic links, so that a rewrite
// changes that file and keeps the links to it.
std::string LinkedFile(std::string path) {
    constexpr int kMaxLinks = 40;  // as the kernel gives up
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> target(static_cast<size_t>(st.st_size) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        // A link target that grew between lstat and readlink fills the buffer, and the path is
        // returned as it stands.
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return path;
        const std::string next(target.data(), static_cast<size_t>(n));
        // A relative target is resolved against the link's own folder; after 40 hops the path last
        // reached is returned.
        path = next.starts_with('/') ? next : FolderPart(path) + "/" + next;
    }
    return path;
}

// Creates the temporary file beside `path`, lets `fill` write it, then
// flushes and renames it over `path`.
int ReplaceAtomically(const std::string& linkOrFile, const std::function<int(int fd)>& fill, bool flush = true) {
    const std::string path = LinkedFile(linkOrFile);
    struct stat old {};
    mode_t mode = 0666;
    // An existing file keeps its permission bits; a new one gets 0666 minus the umask, which is
    // read by setting it and restoring it at once, so umask 022 gives 0644.
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    std::string temp;
    const int fd = CreateTemporary(TemporaryPattern(path), temp, mode);
    if (fd < 0) return errno;
    int err = fill(fd);
    if (!err && flush && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    // Without flush there is no fsync and a plain rename; with flush, PlaceTemporary also copies
    // across file systems and syncs the folder.
    if (!err && !flush && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (!err && flush) err = PlaceTemporary(temp, path);
    if (err) ::unlink(temp.c_str());
    return err;
}

}  // namespace

void SyncFolder(const std::string& folder) {
    // Errors are ignored; an empty folder means the current one.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int WriteFileAtomically(const std::string& path, std::string_view bytes) {
    return ReplaceAtomically(path, [&](int fd) { return WriteAll(fd, bytes); });
}

int WriteSessionFileAtomically(const std::string& path, std::string_view bytes) {
    return ReplaceAtomically(path, [&](int fd) { return WriteAll(fd, bytes); }, false);
}

int CreateTemporary(const std::string& pattern, std::string& path, mode_t mode) {
    path = pattern;
    // mkostemp writes the random characters into path in place, which is why path starts as a copy
    // of the pattern.
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // The mode is set explicitly over mkostemp's owner-only default; on failure errno is restored
    // after cleanup, so the caller reads the fchmod error.
    if (::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = err;
        return -1;
    }
    return fd;
}

int PlaceTemporary(const std::string& temp, const std::string& target, bool* renameFailed) {
    // renameFailed is set only when rename failed for a reason other than EXDEV; across file
    // systems, the temporary is copied over the target atomically and then removed.
    if (renameFailed) *renameFailed = false;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        if (err != EXDEV) {
            if (renameFailed) *renameFailed = true;
            return err;
        }
        if (int copyErr = CopyFileAtomically(temp, target)) return copyErr;
        ::unlink(temp.c_str());
    }
    SyncFolder(FolderPart(target));
    return 0;
}

bool IsAtomicTemporaryOf(const std::string& name, const std::string& targetName) {
    constexpr size_t kRandom = 6;  // what mkstemp puts in place of XXXXXX
    // The exact shape mkstemp leaves: "." + target name + "." + six letters or digits, for example
    // ".log.rtf.Ab12Cd" for "log.rtf".
    if (name.size() != 1 + targetName.size() + 1 + kRandom || name[0] != '.' ||
        name.compare(1, targetName.size(), targetName) != 0 || name[1 + targetName.size()] != '.')
        return false;
    return std::all_of(name.end() - kRandom, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Holds an exclusive flock on the folder from construction until destruction, and retries when a
// signal interrupts the wait; if the folder cannot be opened, no lock is held.
FolderLock::FolderLock(const std::string& folder)
    : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_fd < 0) return;
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

FolderLock::~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
}

int RewriteFileAlone(const std::string& path, std::string_view bytes) {
    const std::string folder = FolderPart(path).empty() ? "." : FolderPart(path);
    // Under the lock, other RewriteFileAlone calls on this folder wait, so removing leftovers
    // cannot hit a temporary that one of them is still writing.
    const FolderLock lock(folder);
    const std::string name = FileNamePart(path);
    std::vector<FolderEntry> entries;
    ListFolder(folder, entries);
    for (const auto& e : entries)
        if (IsAtomicTemporaryOf(e.name, name)) ::unlink((folder + "/" + e.name).c_str());
    return WriteFileAtomically(path, bytes);
}

int CreateUnnamedTemporary(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only the errors that mean O_TMPFILE is unsupported lead to the fallback; other failures
    // return -1 with errno set.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without unnamed files: a name, dropped at once.
    std::string path = folder + "/.vellora-XXXXXX";
    const int named = ::mkostemp(path.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(path.c_str());
    return named;
}

int CopyFileAtomically(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    // Streams the source in 64 KiB blocks into a temporary beside the target, which then replaces
    // it.
    const int err = ReplaceAtomically(to, [&](int out) {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return 0;
            if (int e = WriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(n)))) return e;
        }
    });
    ::close(in);
    return err;
}

std::string FileNamePart(const std::string& path) {
    size_t pos = path.rfind(kPathSeparator);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string FolderPart(const std::string& path) {
    size_t pos = path.rfind(kPathSeparator);
    if (pos == std::string::npos) return "";
    // "/a" gives "/", and a bare name gives "".
    if (pos == 0) return "/";
    return path.substr(0, pos);
}

}  // namespace platform
