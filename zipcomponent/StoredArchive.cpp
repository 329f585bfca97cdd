/*
 * Opens every part the end record counts, reads the central directory from the disk it names, and
 * fills both the header list and the update directory from it.
 */
#include "zipcomponent/StoredArchive.h"

#include "zipcomponent/SplitArchive.h"

namespace zipcomponent {

bool StoredArchive::Open(const std::string& archivePath) {
    const int disks = CountDisks(archivePath);
    std::string cd;
    if (disks < 1 || !parts.Open(archivePath, disks) || !records::ReadEnd(parts, end) ||
        end.cdDisk >= parts.Count() || !parts.Read(end.cdDisk, end.cdOffset, end.cdSize, cd) ||
        !ParseCentral(cd, end.entries, headers))
        return false;
    directory.comment = end.comment;
    directory.entries.reserve(headers.size());
    // Walks the same records again from offset 0; an entry naming a disk past the last part fails
    // the open.
    size_t at = 0;
    for (const auto& h : headers) {
        records::CentralView v;
        if (!records::ReadCentral(cd, at, v) || v.disk >= parts.Count() ||
            !ReadDirectoryEntry(cd, v, h.name, directory.entries.emplace_back()))
            return false;
        at = v.End();
    }
    return true;
}

}  // namespace zipcomponent
