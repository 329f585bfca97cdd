/*
 * Derives every file name that belongs to a backup from the backup's path, and recognises those
 * names again when a folder is scanned. The builders (PartPath, ArchiveZipPath, the index names,
 * WholeArchivePath, TemporaryPattern, DiskPartPattern) and the tests (IsArchiveZipName, and
 * IsBackupTemporary through StandsForTheBackup) share the same constants. As a result, a name one
 * side builds is one the other side accepts.
 */
#include "platform/BackupFileNames.h"

#include "platform/FileSystem.h"

#include <cctype>
#include <cstdio>

namespace platform {

namespace {

constexpr const char* kArchived = "_Archived_";
constexpr const char* kIndexExtension = ".velidx";
constexpr const char* kDamagedExtension = ".damaged";
constexpr const char* kVerifyExtension = ".verify";
constexpr const char* kWholeSuffix = ".whole";
constexpr const char* kDiskPartSuffix = ".part";

// "." + the backup's name + ".whole": the zip built whole before it goes in parts.
std::string WholeArchiveName(const std::string& backupName) { return "." + backupName + kWholeSuffix; }

// The names a temporary file stands in for: the backup, its parts, its
// archive zips and the index files of both.
bool StandsForTheBackup(const std::string& base, const std::string& backupPath) {
    const std::string backupName = FileNamePart(backupPath);
    const BackupNameParts parts = SplitBackupName(backupName);
    std::string name = base;
    // The index and the verification's records are kept per backup and per archive zip.
    for (const std::string kept : {kIndexExtension, kDamagedExtension, kVerifyExtension})
        if (name.ends_with(kept)) name.resize(name.size() - kept.size());
    // After an index, damaged or verify extension is cut (for example "Docs.zip.velidx" becomes
    // "Docs.zip"), the name must be the backup, its disk part, its whole archive, a split part or
    // an archive zip.
    if (name == backupName || name == backupName + kDiskPartSuffix || name == WholeArchiveName(backupName)) return true;
    // A split part is the stem plus ".z" and two digits, as PartPath makes for parts 1 to 99:
    // "Docs.z07" for "Docs.zip".
    if (name.size() == parts.stem.size() + 4 && name.starts_with(parts.stem + ".z") &&
        std::isdigit(static_cast<unsigned char>(name[name.size() - 2])) &&
        std::isdigit(static_cast<unsigned char>(name.back())))
        return true;
    return IsArchiveZipName(name, backupPath);
}

}  // namespace

BackupNameParts SplitBackupName(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder, so "/b.d/Docs" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {path, ""};
    return {path.substr(0, dot), path.substr(dot)};
}

std::string PartPath(const std::string& backupPath, int number, int total) {
    // The last part, and any number past the total, keep the backup's own path; with three parts
    // this gives Docs.z01, Docs.z02, Docs.zip.
    if (number >= total) return backupPath;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".z%02d", number);
    return SplitBackupName(backupPath).stem + suffix;
}

std::string ArchiveZipPath(const std::string& backupPath, const std::string& dateText, int number) {
    const BackupNameParts parts = SplitBackupName(backupPath);
    // Only numbers above 1 add " N" after the date text, so the first zip with a given date text
    // has none.
    return parts.stem + kArchived + dateText + (number > 1 ? " " + std::to_string(number) : "") + parts.extension;
}

bool IsArchiveZipName(const std::string& fileName, const std::string& backupPath) {
    const BackupNameParts parts = SplitBackupName(FileNamePart(backupPath));
    const std::string prefix = parts.stem + kArchived;
    // The size test keeps prefix and extension from overlapping; for "/b/Docs.zip",
    // "Docs_Archived_X.zip" passes.
    return fileName.size() >= prefix.size() + parts.extension.size() && fileName.starts_with(prefix) &&
           fileName.ends_with(parts.extension);
}

std::string ArchiveZipDateText(const std::string& stem) {
    const size_t at = stem.find(kArchived);
    // Without the marker the stem comes back unchanged.
    return at == std::string::npos ? stem : stem.substr(at + std::string(kArchived).size());
}

std::string IndexFileName(const std::string& backupName) { return backupName + kIndexExtension; }

std::string DamagedListName(const std::string& backupName) { return backupName + kDamagedExtension; }

std::string VerifyRoundName(const std::string& backupName) { return backupName + kVerifyExtension; }

std::string BackupLockPath(const std::string& backupPath) {
    return FolderPart(backupPath) + "/." + FileNamePart(backupPath) + ".lock";
}

std::string WholeArchivePath(const std::string& folder, const std::string& backupPath) {
    return folder + "/" + WholeArchiveName(FileNamePart(backupPath));
}

std::string TemporaryPattern(const std::string& target, const std::string& folder) {
    std::string where = folder.empty() ? FolderPart(target) : folder;
    // A bare file name with no folder given puts the temporary in the current folder: "log.rtf"
    // gives "./.log.rtf.XXXXXX".
    if (where.empty()) where = ".";
    return where + "/." + FileNamePart(target) + ".XXXXXX";
}

std::string DiskPartPattern(const std::string& backupPath) {
    return FolderPart(backupPath) + "/." + FileNamePart(backupPath) + kDiskPartSuffix + ".XXXXXX";
}

bool IsBackupTemporary(const std::string& fileName, const std::string& backupPath) {
    if (fileName.size() < 2 || fileName[0] != '.') return false;
    // The whole archive carries no random part, so it must match exactly.
    if (fileName.ends_with(kWholeSuffix)) return fileName == WholeArchiveName(FileNamePart(backupPath));
    // The name the temporary stands in for lies between the dots.
    const size_t at = fileName.rfind('.');
    if (at == 0 || at == std::string::npos) return false;
    // ".Docs.zip.a1B2c3" gives base "Docs.zip", and ".Docs.zip.part.a1B2c3" gives "Docs.zip.part";
    // IsAtomicTemporaryOf then checks the random part.
    const std::string base = fileName.substr(1, at - 1);
    return IsAtomicTemporaryOf(fileName, base) && StandsForTheBackup(base, backupPath);
}

}  // namespace platform
