#pragma once

#include "platform/BackupFileNames.h"
#include "zipcomponent/PartSinks.h"

#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zipcomponent {

// PKZIP split archives: parts NAME.z01, NAME.z02, ... and the last part
// under the archive's own name, with disk numbers and per-disk offsets in
// the central directory.

using platform::PartPath;

// Copies a finished single-file zip into a sink, as a split archive when
// `split`, else as one part. Returns 0 or an errno (or the sink's own
// negative code); `parts` gets the number of parts written.
int WriteSplitArchive(const std::string& linearPath, IPartSink& sink, bool split, int& parts);

// A split archive joined into one temporary plain zip for libzip to read,
// removed with the object.
class JoinedArchiveCopy {
public:
    JoinedArchiveCopy() = default;
    JoinedArchiveCopy(const JoinedArchiveCopy&) = delete;
    JoinedArchiveCopy& operator=(const JoinedArchiveCopy&) = delete;
    ~JoinedArchiveCopy();
    // Joins the parts in `folder`, once: a component result code.
    int Make(const std::string& archivePath, const std::string& folder);
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The number of disks an archive's end record names; 1 for a plain zip, 0
// when the file is no zip at all.
int CountDisks(const std::string& archivePath);

// Whether a file may be a zip, even a damaged one: it begins with a zip
// record or ends with an end record. An empty file counts: there is
// nothing in it to lose.
bool LooksLikeZip(const std::string& path);

// A read-only view of a split archive as one plain zip, for libzip. On
// failure returns null and sets `result` to a component result code.
zip_source_t* CreateJoinedSource(const std::string& archivePath, int& result);

}  // namespace zipcomponent
