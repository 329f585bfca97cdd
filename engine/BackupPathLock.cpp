#include "engine/BackupPathLock.h"

#include "platform/BackupFileNames.h"
#include "platform/FileSystem.h"
#include "platform/FolderListing.h"
#include "zipcomponent/ScratchFolder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

int CBackupPathLock::TryAcquire(const std::string& backupPath) {
    if (m_fd >= 0) return 0;
    const std::string path = platform::BackupLockPath(backupPath);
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

namespace {

// Removes the regular files of a folder whose names `wanted` picks; false
// when the folder cannot be listed.
template <typename Wanted>
bool RemoveFilesIn(const std::string& folder, Wanted wanted) {
    std::vector<platform::FolderEntry> entries;
    if (platform::ListFolder(folder, entries) != 0) return false;
    for (const auto& e : entries)
        if (e.type == DT_REG && wanted(e.name.c_str())) ::unlink((folder + "/" + e.name).c_str());
    return true;
}

}  // namespace

void RemoveStaleTemporaries(const std::string& backupPath, const std::vector<std::string>& otherFolders) {
    std::vector<std::string> folders = otherFolders;
    folders.insert(folders.begin(), platform::FolderPart(backupPath));
    for (const auto& folder : folders)
        if (!folder.empty())
            RemoveFilesIn(folder, [&](const char* name) { return platform::IsBackupTemporary(name, backupPath); });
    // The backup's own scratch folder holds nothing but its work files.
    const std::string scratch = zipcomponent::ScratchFolderPath(backupPath);
    if (RemoveFilesIn(scratch, [](const char*) { return true; })) ::rmdir(scratch.c_str());
}

}  // namespace engine
