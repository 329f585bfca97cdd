/*
 * Lists a backup file together with the archive zips found beside it in its folder, each with
 * creation and last-write times read from the file system. The backup itself is always the first
 * entry, labelled by its full path. The archive zips follow, newest first, each labelled by the
 * stem of its split name.
 */
#include "restore/BackupFiles.h"

#include "platform/BackupFileNames.h"
#include "platform/FileSystem.h"
#include "platform/FolderListing.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>

namespace restore {

namespace {

// A missing time becomes 0, so such an entry sorts after every dated one.
time_t Seconds(const std::optional<platform::TimePoint>& t) {
    return t ? std::chrono::system_clock::to_time_t(*t) : 0;
}

BackupFileEntry Entry(const std::string& path, std::string text) {
    const platform::FileTimes times = platform::GetFileTimes(path);
    return {path, std::move(text), Seconds(times.creation), Seconds(times.lastWrite)};
}

}  // namespace

std::vector<BackupFileEntry> ListBackupFiles(const std::string& backupFile) {
    const std::string folder = platform::FolderPart(backupFile);
    std::vector<BackupFileEntry> archives;
    std::vector<platform::FolderEntry> files;
    platform::ListFolder(folder, files);
    for (const auto& file : files)
        if (platform::IsArchiveZipName(file.name, backupFile))
            archives.push_back(Entry(folder + "/" + file.name, platform::SplitBackupName(file.name).stem));
    // Newest first, by when each was written: an archive zip is written once.
    std::sort(archives.begin(), archives.end(), [](const BackupFileEntry& a, const BackupFileEntry& b) {
        // Entries written at the same second are ordered by their text, descending.
        return a.lastWrite != b.lastWrite ? a.lastWrite > b.lastWrite : a.text > b.text;
    });
    archives.insert(archives.begin(), Entry(backupFile, backupFile));
    return archives;
}

}  // namespace restore
