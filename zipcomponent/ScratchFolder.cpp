/*
 * Builds the scratch folder's path from the user id and a stable hash of the archive path, inside
 * the system temporary folder. ScratchFolder also creates it, private to the user, and ignores
 * mkdir's result, so an existing folder is reused.
 */
#include "zipcomponent/ScratchFolder.h"

#include "platform/FileSystem.h"
#include "zipcomponent/StableHash.h"

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace zipcomponent {

std::string ScratchFolderPath(const std::string& archivePath) {
    const uint64_t hash = StableHash(archivePath);
    char name[64];
    std::snprintf(name, sizeof name, "/vellora-%u-%016llx", static_cast<unsigned>(::getuid()),
                  static_cast<unsigned long long>(hash));
    return platform::GetWindowsTempFolder() + name;
}

std::string ScratchFolder(const std::string& archivePath) {
    const std::string folder = ScratchFolderPath(archivePath);
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

}  // namespace zipcomponent
