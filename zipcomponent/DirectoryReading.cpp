/*
 * Opens an archive for reading and reads its directory for listings through the m_listed cache.
 * ReadDirectoryIndex tries the cached or straight read first and falls back to a libzip open. For
 * a backup spanning disks, OpenArchive copies every part into a temporary folder before opening,
 * and ForgetGatheredParts removes that folder.
 */
#include "zipcomponent/XceedZip.h"

#include "platform/FileSystem.h"
#include "platform/SpecialFolders.h"
#include "zipcomponent/ArchiveOpening.h"
#include "zipcomponent/ListingScope.h"
#include "zipcomponent/PartReplacement.h"
#include "zipcomponent/SplitArchive.h"

#include <filesystem>
#include <stdlib.h>

namespace zipcomponent {

zip_t* CXceedZip::OpenArchive(int& result, bool checked) {
    // Parts a run left half put in place are put in place first.
    CompletePartReplacement(m_strArchivePath);
    // With checked, libzip also runs its consistency checks on open.
    const int flags = ZIP_RDONLY | (checked ? ZIP_CHECKCONS : 0);
    zip_t* za = OpenForReading(m_strArchivePath, result, flags);
    // Only a part missing on removable media leads to gathering disks; any other outcome is
    // returned as is.
    if (za || result != kResultMissingPart || !OnRemovableMedia()) return za;
    // A backup across disks: each disk's part is copied aside as the user
    // inserts it, the last one first, and the copies are read as one.
    const int total = CountDisks(m_strArchivePath);
    std::string folder = platform::GetWindowsTempFolder() + "/vellora-disks-XXXXXX";
    // mkdtemp fills in the X's in place. Recording the folder lets ForgetGatheredParts remove it
    // even when gathering later fails.
    if (!::mkdtemp(folder.data())) return nullptr;
    m_gatheredParts = folder;
    const std::string gathered = folder + "/" + platform::FileNamePart(m_strArchivePath);
    // The disk in the drive holds the last part, copied under the archive's own name.
    if (platform::CopyFileAtomically(m_strArchivePath, gathered) != 0) return nullptr;
    for (int part = 1; part < total; ++part) {
        const std::string wanted = PartPath(m_strArchivePath, part, total);
        // The user is asked until the wanted part appears; declining or an abort gives
        // kResultDiskAborted.
        while (!platform::PathExists(wanted)) {
            bool goOn = false;
            m_events->DiskRequest(part, goOn);
            if (!goOn || m_bAbortRequest) {
                result = kResultDiskAborted;
                return nullptr;
            }
        }
        if (platform::CopyFileAtomically(wanted, PartPath(gathered, part, total)) != 0) return nullptr;
    }
    // The last disk may no longer be in the drive when statistics are asked for.
    DirectoryTotals totals;
    // The totals are kept under the original path, since the gathered copy is what gets opened.
    if (ReadDirectoryTotals(gathered, totals)) m_spannedTotals = {m_strArchivePath, totals};
    return OpenForReading(gathered, result, flags);
}

void CXceedZip::ForgetGatheredParts() {
    if (m_gatheredParts.empty()) return;
    std::error_code ec;
    // Errors from removal are dropped through ec.
    std::filesystem::remove_all(m_gatheredParts, ec);
    m_gatheredParts.clear();
}

DirectoryCache::Reader CXceedZip::StraightReader() const {
    // The listing scope is captured by value. A scoped read passes keep, so its directory is never
    // updatable.
    return [paths = m_listingScope](const std::string& path, CentralDirectory& directory) {
        CompletePartReplacement(path);
        if (paths.empty()) return ReadCentralDirectory(path, directory, DirectoryUse::Listing);
        ListingScope scope(paths);
        return ReadCentralDirectory(path, directory, DirectoryUse::Listing,
                                    [&scope](std::string_view name) { return scope.Keep(name); });
    };
}

void CXceedZip::ReadDirectoryAhead() { m_listed.ReadAhead(m_strArchivePath, StraightReader()); }

std::shared_ptr<const DirectoryIndex> CXceedZip::ReadDirectoryStraight() {
    std::shared_ptr<const DirectoryIndex> index = m_listed.Find(m_strArchivePath);
    // A cached index saves a second read of the file.
    return index ? index : m_listed.Read(m_strArchivePath, StraightReader());
}

int CXceedZip::ReadDirectoryIndex(std::shared_ptr<const DirectoryIndex>& index) {
    index = ReadDirectoryStraight();
    if (index) return kResultSuccess;
    int result = kResultSuccess;
    // The fallback ignores its path argument and opens m_strArchivePath, and result carries
    // libzip's error out.
    index = m_listed.Read(m_strArchivePath, [&](const std::string&, CentralDirectory& directory) {
        zip_t* za = OpenArchive(result);
        if (za) TakeDirectory(za, directory);
        return za != nullptr;
    });
    return result;
}

}  // namespace zipcomponent
