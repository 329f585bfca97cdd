#pragma once

#include <string>

namespace platform {

// The names of a backup's files, in one place for everything that makes,
// finds or removes them: its split parts, its archive zips, its index
// file, its lock and the temporary files of each.

// "/b/Docs.zip" is stem "/b/Docs" and extension ".zip"; a name without a
// dot in its last part has no extension.
struct BackupNameParts {
    std::string stem;
    std::string extension;  // with its dot, or empty
};
BackupNameParts SplitBackupName(const std::string& path);

// Part `number` (1-based) of `total`: NAME.z01, NAME.z02, ... and the last
// under the backup's own name.
std::string PartPath(const std::string& backupPath, int number, int total);

// An archive zip of old versions: STEM_Archived_DATE[ N]EXT beside the backup.
std::string ArchiveZipPath(const std::string& backupPath, const std::string& dateText, int number);
// Whether a file name (no folder) is one of the backup's archive zips.
bool IsArchiveZipName(const std::string& fileName, const std::string& backupPath);
// What an archive zip's name, without its extension, says after "_Archived_".
std::string ArchiveZipDateText(const std::string& stem);

// The index file of a backup or archive zip, in the job's index folder.
std::string IndexFileName(const std::string& backupName);

// Kept in the job's index folder beside the index: the entries verification
// found damaged, and the share of the older entries verification reads next.
std::string DamagedListName(const std::string& backupName);
std::string VerifyRoundName(const std::string& backupName);

// The lock of the backup's writers, beside it.
std::string BackupLockPath(const std::string& backupPath);

// A zip built whole in `folder` before it goes in parts or on disks.
std::string WholeArchivePath(const std::string& folder, const std::string& backupPath);
// The mkstemp pattern of a file written beside `target` (or in `folder`)
// and renamed over it: "." + its name + "." + six random characters.
std::string TemporaryPattern(const std::string& target, const std::string& folder = std::string());
// The same for a part written on a removable disk before it is named.
std::string DiskPartPattern(const std::string& backupPath);

// Whether a file name is one of the temporary files that writing the backup
// (or its split parts, archive zips and index files) makes.
bool IsBackupTemporary(const std::string& fileName, const std::string& backupPath);

}  // namespace platform
