/*
 * Finds the largest size a backup part may have from the file system type under the destination
 * folder and, when one is given, the temporary folder. Here 0 means no limit, so the smaller
 * nonzero limit of the two is returned.
 */
#include "engine/PartSizeLimit.h"

#include "platform/Volumes.h"

#include <algorithm>

namespace engine {

uint32_t PartLimitForFileSystem(const std::string& type) {
    static const char* const kUnlimited[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "zfs", "f2fs", "tmpfs",
                                             "ntfs", "ntfs3", "exfat", "udf", "nfs", "nfs4", "cifs", "smb3",
                                             "fuse.sshfs", "fuseblk"};
    if (type == "vfat" || type == "msdos") return kFat32PartLimit;
    // Any type named in neither list gets kDefaultPartLimit rather than no limit.
    if (std::find(std::begin(kUnlimited), std::end(kUnlimited), type) != std::end(kUnlimited)) return 0;
    return kDefaultPartLimit;
}

std::string FileSystemType(const std::string& path) {
    // The volume layer finds the nearest existing folder (the destination
    // may not exist yet), and knows simulated disks.
    platform::VolumeInfo volume;
    platform::GetVolumeInfo(path, volume);
    return volume.fileSystem;
}

uint32_t PartSizeLimit(const std::string& destinationFolder, const std::string* temporaryFolder) {
    uint32_t limit = PartLimitForFileSystem(FileSystemType(destinationFolder));
    if (temporaryFolder) {
        const uint32_t temp = PartLimitForFileSystem(FileSystemType(*temporaryFolder));
        // A nonzero temporary limit wins over an unlimited destination or a larger one. For
        // example, an ext4 destination gives 0 and a vfat temporary folder gives kFat32PartLimit,
        // so the result is kFat32PartLimit.
        if (temp != 0 && (limit == 0 || temp < limit)) limit = temp;
    }
    return limit;
}

}  // namespace engine
