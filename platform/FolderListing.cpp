/*
 * Lists a folder's names with their types through a descriptor, and returns them sorted by name
 * together with the errno of whatever failed, keeping the entries read so far.
 */
#include "platform/FolderListing.h"

#include "platform/PathAccess.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    const int fd = OpenAnyLength(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
    // A successful fdopendir owns the descriptor, and closedir later closes it; only a failed
    // fdopendir leaves it to be closed here.
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        return err;
    }
    // errno is cleared before each readdir so that a null return with errno still 0 means the end
    // rather than a read error.
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") {
            errno = 0;
            continue;
        }
        unsigned char type = e->d_type;
        // Some file systems do not say: one look tells.
        struct stat st {};
        // Not following links makes a link report DT_LNK.
        if (type == DT_UNKNOWN && ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = static_cast<unsigned char>(IFTODT(st.st_mode));
        entries.push_back({std::string(name), type});
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return err;
}

}  // namespace platform
