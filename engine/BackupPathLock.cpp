#include "engine/BackupPathLock.h"

#include "platform/FileSystem.h"
#include "zipcomponent/ScratchFolder.h"

#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The names a temporary file stands in for: the backup, its parts, its
// archive zips and the index files of both.
bool StandsForTheBackup(const std::string& base, const std::string& backupName) {
    const size_t dot = backupName.rfind('.');
    const std::string stem = dot == std::string::npos ? backupName : backupName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : backupName.substr(dot);
    std::string name = base;
    if (EndsWith(name, ".velidx")) name.resize(name.size() - 7);
    // "." + the backup's name + ".whole": a zip built whole before it goes in parts.
    if (name == backupName || name == backupName + ".part" || name == "." + backupName + ".whole") return true;
    if (name.size() == stem.size() + 4 && StartsWith(name, stem + ".z") && std::isdigit(static_cast<unsigned char>(name[name.size() - 2])) &&
        std::isdigit(static_cast<unsigned char>(name.back())))
        return true;
    return StartsWith(name, stem + "_Archived_") && EndsWith(name, extension);
}

}  // namespace

std::string BackupLockPath(const std::string& backupPath) {
    return platform::FolderPart(backupPath) + "/." + platform::FileNamePart(backupPath) + ".lock";
}

int CBackupPathLock::TryAcquire(const std::string& backupPath) {
    if (m_fd >= 0) return 0;
    const std::string path = BackupLockPath(backupPath);
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return errno;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno == EINTR ? EWOULDBLOCK : errno;
            ::close(fd);
            return err;
        }
        // The run before removed the file as it let go: a lock on a file no
        // longer at the path keeps nobody out, so the path's own is taken.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            m_fd = fd;
            m_path = path;
            return 0;
        }
        ::close(fd);
    }
}

void CBackupPathLock::Release() {
    if (m_fd < 0) return;
    // Removed while still locked, so nothing of ours stays beside the backup.
    ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
}

bool IsBackupTemporary(const std::string& fileName, const std::string& backupPath) {
    if (fileName.size() < 2 || fileName[0] != '.') return false;
    const std::string backupName = platform::FileNamePart(backupPath);
    if (EndsWith(fileName, ".whole")) return fileName == "." + backupName + ".whole";
    // The name the temporary stands in for lies between the dots.
    const size_t at = fileName.rfind('.');
    if (at == 0 || at == std::string::npos) return false;
    const std::string base = fileName.substr(1, at - 1);
    return platform::IsAtomicTemporaryOf(fileName, base) && StandsForTheBackup(base, backupName);
}

namespace {

// Removes the regular files of a folder whose names `wanted` picks; false
// when the folder cannot be listed.
template <typename Wanted>
bool RemoveFilesIn(const std::string& folder, Wanted wanted) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* e = ::readdir(dir)) {
        if (!wanted(e->d_name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
    return true;
}

}  // namespace

void RemoveStaleTemporaries(const std::string& backupPath, const std::vector<std::string>& otherFolders) {
    std::vector<std::string> folders = otherFolders;
    folders.insert(folders.begin(), platform::FolderPart(backupPath));
    for (const auto& folder : folders)
        if (!folder.empty())
            RemoveFilesIn(folder, [&](const char* name) { return IsBackupTemporary(name, backupPath); });
    // The backup's own scratch folder holds nothing but its work files.
    const std::string scratch = zipcomponent::ScratchFolderPath(backupPath);
    if (RemoveFilesIn(scratch, [](const char*) { return true; })) ::rmdir(scratch.c_str());
}

}  // namespace engine
