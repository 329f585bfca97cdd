#include "engine/BackupEngine.h"

#include "engine/Wildcard.h"
#include "jobmodel/FileTypes.h"
#include "jobmodel/BackupIndexFile.h"
#include "jobmodel/NameValidation.h"
#include "platform/BackupFileNames.h"
#include "platform/FileSystem.h"
#include "platform/FolderListing.h"
#include "platform/PathAccess.h"
#include "zipcomponent/StoredTime.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>
#include <unordered_set>

namespace engine {

using namespace zipcomponent;
namespace lb = logbook;

namespace {

// A run's path list as a set, for the lookups of every entry.
class PathSet {
public:
    explicit PathSet(const std::vector<std::string>& paths) {
        for (const auto& p : paths) m_paths.emplace(Key(p));
    }
    bool Contains(std::string_view path) const {
        return !m_paths.empty() && m_paths.find(Key(path)) != m_paths.end();
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // The spelling SamePath treats as equal: no trailing separator.
    static std::string_view Key(std::string_view p) {
        if (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        return p;
    }
    std::unordered_set<std::string, Hash, std::equal_to<>> m_paths;
};

// Day first when the user's date format puts the day before the month.
bool DayFirst() {
    locale_t userLocale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!userLocale) return false;
    const std::string format = nl_langinfo_l(D_FMT, userLocale);
    freelocale(userLocale);
    const size_t day = format.find_first_of("de");
    const size_t month = format.find_first_of("mbB");
    return day != std::string::npos && month != std::string::npos && day < month;
}

std::string ArchiveDateText(std::chrono::system_clock::time_point when) {
    const std::time_t now = std::chrono::system_clock::to_time_t(when);
    std::tm local {};
    localtime_r(&now, &local);
    locale_t userLocale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!userLocale) userLocale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    char text[128] = "";
    strftime_l(text, sizeof text, DayFirst() ? "%d %b %Y %H'%M" : "%b %d %Y %H'%M", &local, userLocale);
    freelocale(userLocale);
    return jobmodel::MakeValidFileName('_', text);
}

// An entry's path on disk: its base path followed by its stored name.
void AssignSourcePath(std::string& path, const std::string& basePath, const std::string& name) {
    path.assign(basePath);
    if (basePath.empty() || basePath.back() != '/') path += '/';
    path += name;
}

std::string SourcePath(const std::string& basePath, const std::string& name) {
    std::string path;
    AssignSourcePath(path, basePath, name);
    return path;
}

}  // namespace

// Entries come folder by folder: the folder a file lies in is opened once
// for all its entries, and the walk's listing of it spares most looks.
class CBackupEngine::FolderCursor {
public:
    explicit FolderCursor(const platform::FolderListingCache& listings) : m_listings(listings) {}
    ~FolderCursor() { Close(); }
    FolderCursor(const FolderCursor&) = delete;
    FolderCursor& operator=(const FolderCursor&) = delete;

    void MoveTo(std::string_view folder) {
        if (folder == m_folder) return;
        Close();
        m_folder = folder;
        const auto* listed = m_listings.Find(folder);
        m_listing = listed ? &listed->files : nullptr;
        m_nextListed = 0;
    }
    int Fd() {
        if (!m_tried) m_fd = platform::OpenAnyLength(m_folder, O_PATH | O_DIRECTORY);
        m_tried = true;
        return m_fd;
    }
    bool Listed() const { return m_listing != nullptr; }
    // The walk's entry for a file of the folder; the backup holds a folder's
    // files in the order the walk listed them.
    const platform::ListedFile* Find(const char* name) {
        const auto& files = *m_listing;
        const platform::ListedFile* listed = m_nextListed < files.size() && files[m_nextListed].name == name
                                                 ? &files[m_nextListed]
                                                 : platform::FolderListingCache::FindFile(files, name);
        if (listed) m_nextListed = static_cast<size_t>(listed - files.data()) + 1;
        return listed;
    }

private:
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_tried = false;
    }
    const platform::FolderListingCache& m_listings;
    std::string m_folder;
    int m_fd = -1;
    bool m_tried = false;
    const std::vector<platform::ListedFile>* m_listing = nullptr;
    size_t m_nextListed = 0;
};

int CBackupEngine::ArchiveOldVersions() {
    if (!PrepareArchiveStep()) return 0;
    std::shared_ptr<const DirectoryIndex> index;
    if (const int stop = ReadBackupForArchive(index)) return stop;
    if (!FindOldVersions(*index)) return 3;
    if (const int stop = MakeArchiveZip()) return stop;
    if (!m_zip.GetFileSpecList().empty()) {
        Status("Removing Obsolete Files...");
        const int result = m_zip.RemoveFiles();
        if (result > 1)
            return ArchiveFailed("Remove Obsolete Files operation Failed. Some files may not have been removed!\n",
                                 result);
    }
    PurgeArchives();
    return 0;
}

int CBackupEngine::ArchiveFailed(const std::string& text, int result) {
    m_log.AddEntry(text + CXceedZip::DescribeCode(kKindResult, result), lb::kLogSystemError);
    return result == kResultAborted ? 3 : 4;
}

bool CBackupEngine::PrepareArchiveStep() {
    if (!m_doc.m_JobOptions.m_bArchiveOldVersions || SpanningRemovable()) return false;
    m_archiveList.clear();
    m_archivedFolders.clear();
    m_knownFiles.Clear();
    m_zip.SetFileSpecList("");
    m_zip.SetOption(307, 0);
    m_zip.m_bSkipExistingTargets = m_zip.m_bSkipMissingTargets = m_zip.m_bSkipNotNewer = false;
    m_zip.m_bUseTempArchive = m_run.useTempFile;
    m_zip.m_strTempArchiveFolder = m_run.tempFolder;
    return platform::PathExists(m_doc.m_BackupSettings.m_strBackupFile);
}

int CBackupEngine::ReadBackupForArchive(std::shared_ptr<const DirectoryIndex>& index) {
    int entries, parts, commentLength;
    short encrypted;
    bool split;
    int result = m_zip.ReadArchiveInfo(entries, parts, commentLength, encrypted, split);
    if (result > 1)
        return ArchiveFailed("Archive Operation Failed, could not read backup information: Some files may not have "
                             "been extracted or removed!\n",
                             result);
    Status("Determining archive files..");
    // The directory as the component keeps it: a listing would copy every
    // entry, and the update after this step plans from the same directory.
    result = m_zip.ReadDirectoryIndex(index);
    if (result > 1)
        return ArchiveFailed("Archive Operation Failed, could not read the backup contents: Some files may not have "
                             "been extracted or removed!\n",
                             result);
    return 0;
}

// What holds for a whole folder is worked out once for its entries.
struct CBackupEngine::FolderFacts {
    std::string folder = std::string(1, '\0');  // no folder's name
    bool selected = false, excluded = false, unlisted = false;
};

bool CBackupEngine::FindOldVersions(const DirectoryIndex& index) {
    const auto& backup = m_doc.m_BackupSettings;
    const std::vector<std::string> patterns = jobmodel::SplitFileTypes(backup.m_strFileTypes);
    const int mode = backup.m_nFileFilterMode;
    const PathSet folders(m_run.folders), singleFiles(m_run.singleFiles), excludedFolders(m_run.excludedFolders),
        excludedFiles(m_run.excludedFiles);
    auto belowUnlisted = [&](std::string_view folder) {
        return std::any_of(m_run.unlistedFolders.begin(), m_run.unlistedFolders.end(), [&](const std::string& u) {
            return folder.starts_with(u) && (folder.size() == u.size() || folder[u.size()] == '/');
        });
    };
    const std::vector<DirectoryEntry>& stored = index.Directory().entries;
    // Files are looked at here only where the walk did not list them.
    if (m_folderListings.FileCount() == 0) m_knownFiles.Reserve(stored.size());
    FolderCursor cursor(m_folderListings);
    FolderFacts facts;
    std::string path;
    for (size_t at = 0; at < stored.size(); ++at) {
        const DirectoryEntry& entry = stored[at];
        if (AbortPending()) return false;
        AssignSourcePath(path, entry.basePath, entry.name);
        const bool folderEntry = path.back() == '/';
        std::string_view folder = path;
        if (folderEntry && folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
        const size_t lastSlash = path.rfind('/');
        if (!folderEntry) folder = lastSlash == 0 ? std::string_view("/") : folder.substr(0, lastSlash);
        if (folder != facts.folder) {
            facts.folder.assign(folder);
            facts.selected = folders.Contains(folder);
            facts.excluded = excludedFolders.Contains(folder);
            facts.unlisted = belowUnlisted(folder);
        }
        // A second entry of one name is never the file's stored copy: it goes.
        const bool duplicate = index.IsLaterCopy(at);
        const bool single = !facts.selected && singleFiles.Contains(path);
        bool obsolete = duplicate || (!facts.selected && !single && !facts.unlisted);
        bool changed = false;
        if (!obsolete && !facts.selected && !single) {
            // Below a folder that could not be listed: left alone.
        } else if (!obsolete && folderEntry) {
            obsolete = facts.excluded;
        } else if (!obsolete) {
            const bool matched = std::any_of(patterns.begin(), patterns.end(),
                                             [&](const std::string& p) { return MatchWildcard(p, path); });
            if (matched && mode == jobmodel::kFilterExclude) obsolete = true;
            if (!matched && mode != jobmodel::kFilterExclude) obsolete = true;
            if (!obsolete) obsolete = facts.excluded || excludedFiles.Contains(path);
            if (!obsolete) {
                cursor.MoveTo(folder);
                // A selected file is followed, as the write follows it; a link
                // met in a folder is stored as a link and looked at as one.
                LookAtDiskCopy(cursor, path, path.c_str() + lastSlash + 1, singleFiles.Contains(path), entry.modified,
                               obsolete, changed);
            }
        }
        if (obsolete) {
            m_zip.AddFileSpec(entry.name);
            m_archiveList.insert(entry.name);
        } else if (changed) {
            m_archiveList.insert(entry.name);
        }
    }
    return true;
}

// Gone from a folder that still exists: obsolete. Any other failure (a
// missing folder, no access) leaves it alone. Changed: newer than stored.
void CBackupEngine::LookAtDiskCopy(FolderCursor& cursor, const std::string& path, const char* name, bool follow,
                                   time_t storedTime, bool& obsolete, bool& changed) {
    const platform::ListedFile* listed = cursor.Listed() && !follow ? cursor.Find(name) : nullptr;
    struct stat st {};
    if (cursor.Listed() && !follow && (!listed || listed->error > 0)) {
        obsolete = !listed || listed->error == ENOENT;  // not in its folder when the walk read it
        return;
    }
    if (listed && listed->error == 0) {
        st.st_mode = listed->status.mode;
        st.st_size = static_cast<off_t>(listed->status.size);
        st.st_mtime = listed->status.modified;
    } else if (cursor.Fd() < 0) {
        obsolete = false;  // the folder is gone or closed to us: left alone
        return;
    } else if (::fstatat(cursor.Fd(), name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        obsolete = errno == ENOENT;
        return;
    } else {
        m_knownFiles.Remember(path, {static_cast<uint32_t>(st.st_mode), static_cast<uint64_t>(st.st_size),
                                     st.st_mtime, st.st_uid, st.st_gid});
    }
    changed = StorableTime(st.st_mtime) > storedTime;
    // A changed file that cannot be read keeps its stored copy.
    if (!changed || !S_ISREG(st.st_mode)) return;
    const int fd = ::openat(cursor.Fd(), name,
                            O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        changed = false;
        obsolete = errno == ENOENT;
        return;
    }
    ::close(fd);
}

int CBackupEngine::MakeArchiveZip() {
    if (m_archiveList.empty()) return 0;
    const std::string& backupFile = m_doc.m_BackupSettings.m_strBackupFile;
    const std::string date = ArchiveDateText(m_now());
    std::string archivePath = platform::ArchiveZipPath(backupFile, date, 1);
    // Two runs in one minute must not share an archive: a later one would
    // otherwise lose the earlier one's old versions.
    for (int n = 2; platform::PathExists(archivePath); ++n) archivePath = platform::ArchiveZipPath(backupFile, date, n);
    if (!jobmodel::IsValidFileName(platform::FileNamePart(archivePath)) || !jobmodel::IsValidPath(archivePath)) {
        m_log.AddEntry("Internal Error: Invalid Filename " + archivePath + "\nNo files have been archived!",
                       lb::kLogSystemError);
        return 4;
    }
    Status("Extracting archive files..");
    const int result = m_zip.CopyToArchive(archivePath);
    if (result > 1)
        return ArchiveFailed("Error: Failed to make the archive backup. No old file versions have been archived!\n",
                             result);
    char text[4096];
    std::snprintf(text, sizeof text, "The Archive Backup was successfully saved to %s", archivePath.c_str());
    m_log.AddEntry(text, lb::kLogSummary);
    jobmodel::CBackupIndexFile(m_doc.GetPathName(), archivePath).Save(&m_archivedFolders);
    return 0;
}

void CBackupEngine::PurgeArchives() {
    const int purgeDays = m_doc.m_JobOptions.GetPurgeDays();
    if (purgeDays <= 0) return;
    const std::string& backupFile = m_doc.m_BackupSettings.m_strBackupFile;
    const std::string folder = platform::FolderPart(backupFile);
    std::vector<platform::FolderEntry> files;
    platform::ListFolder(folder, files);
    const auto now = m_now();
    for (const auto& file : files) {
        if (!platform::IsArchiveZipName(file.name, backupFile)) continue;
        const std::string archive = folder + "/" + file.name;
        const auto created = platform::GetFileTimes(archive).creation;
        if (!created) continue;
        const auto days = std::chrono::duration_cast<std::chrono::hours>(now - *created).count() / 24;
        if (days > purgeDays) {
            platform::DeleteToRecycleBin(archive);
            jobmodel::CBackupIndexFile(m_doc.GetPathName(), archive).Delete();
        }
    }
}

void CBackupEngine::SelectFileForCopy(SelectFileForCopyArgs& a) {
    // Looked up by hash: the copy asks for every entry of the backup.
    const auto it = m_archiveList.find(a.name);
    if (it == m_archiveList.end()) {
        a.skip = true;
        return;
    }
    a.skip = false;
    m_archiveList.erase(it);
    if (a.attributes & jobmodel::FILE_ATTRIBUTE_DIRECTORY) return;
    const std::string folder = platform::FolderPart(SourcePath(a.basePath, a.name));
    if (m_archivedFolders.empty() || m_archivedFolders.back() != folder) m_archivedFolders.push_back(folder);
}

void CBackupEngine::FileRemoved(const std::string& name, const std::string& basePath) {
    m_log.AddEntry(SourcePath(basePath, name), lb::kLogFileRemoved);
}

}  // namespace engine
