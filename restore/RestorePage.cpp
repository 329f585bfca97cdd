/*
 * Holds the headless side of the Restore tab: the list of backup files, which line is chosen, the
 * selection tree of the chosen archive, and the tree's and zip component's callbacks. Loading a
 * line sets the component's archive path before the tree reads it, so listing, searching and index
 * look-ups all work on that one archive. The tree reads the archive through the private host
 * methods ListEntries, IndexPaths and ListTopLevelFirst. Messages go through platform::Tell, and
 * progress goes through the optional IStatusProgress. Search reads the component's directory index
 * directly rather than the tree.
 */
#include "restore/RestorePage.h"

#include "jobmodel/BackupIndexFile.h"
#include "jobmodel/BackupItem.h"
#include "platform/FileSystem.h"
#include "platform/MessageService.h"
#include "zipcomponent/CentralDirectory.h"
#include "zipcomponent/EntryPatterns.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace restore {

namespace {

// ListTopLevelFirst has the tree read an archive folder by folder when its entry count is above
// this.
constexpr uint64_t kWholeTreeEntries = 20000;

}  // namespace

// m_zip gets this page as its event sink and m_tree gets it as its host, so both call back into
// the private overrides.
CRestorePage::CRestorePage(const jobmodel::CAppDoc& doc, jobmodel::CSettingsRegistry settings,
                           IStatusProgress* progress)
    : m_zip(this), m_doc(doc), m_settings(settings), m_progress(progress), m_tree(*this) {
    m_zip.m_bUseTempArchive = false;
}

std::string CRestorePage::SelectedPath() const {
    // Any index out of range, including the -1 of no selection, gives an empty path.
    if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_backupFiles.size())) return "";
    return m_backupFiles[static_cast<size_t>(m_nSelected)].path;
}

void CRestorePage::RefreshBackupList() {
    m_bHasDriveRoots = false;
    // The chosen line is remembered by its text, not its index, because rereading the folder may
    // add archive zips or reorder them.
    const std::string before =
        m_nSelected >= 0 && m_nSelected < static_cast<int>(m_backupFiles.size())
            ? m_backupFiles[static_cast<size_t>(m_nSelected)].text
            : std::string();
    m_backupFiles = ListBackupFiles(m_doc.m_BackupSettings.m_strBackupFile);
    // The first line, the backup itself, is chosen when the old text matches nothing.
    m_nSelected = m_backupFiles.empty() ? -1 : 0;
    if (!before.empty())
        for (size_t i = 0; i < m_backupFiles.size(); ++i)
            if (m_backupFiles[i].text.compare(0, before.size(), before) == 0) {
                m_nSelected = static_cast<int>(i);
                break;
            }
    LoadBackupContents();
}

void CRestorePage::SelectBackup(int line) {
    // Any line out of range leaves no selection, and the tree is then loaded from an empty path.
    m_nSelected = line >= 0 && line < static_cast<int>(m_backupFiles.size()) ? line : -1;
    LoadBackupContents();
}

// Rereads the list without keeping the old choice. The path must equal a line's path exactly.
bool CRestorePage::SelectBackupPath(const std::string& zipPath) {
    m_backupFiles = ListBackupFiles(m_doc.m_BackupSettings.m_strBackupFile);
    m_nSelected = -1;
    for (size_t i = 0; i < m_backupFiles.size(); ++i)
        if (m_backupFiles[i].path == zipPath) m_nSelected = static_cast<int>(i);
    if (m_nSelected < 0) return false;
    return LoadBackupContents();
}

bool CRestorePage::LoadBackupContents() {
    // Cleared before loading, so a load that fails leaves the destination mode at alternate
    // folder.
    m_bHasDriveRoots = false;
    m_zip.m_strArchivePath = SelectedPath();
    bool loaded = false;
    if (m_tree.InitRoot(m_zip.m_strArchivePath)) {
        selection::SelectionNode& root = *m_tree.Root();
        // A missing file gets its own message, and the root is then made unselectable below.
        if (!platform::PathExists(m_zip.m_strArchivePath)) {
            platform::Tell("Error: Backup file does not exist\n" + m_zip.m_strArchivePath, platform::MB_ICONSTOP);
        } else {
            m_tree.ExpandNode(root);
            // Expanding the root fills its children. If there are none, nothing could be read from
            // the archive.
            if (root.children.empty()) {
                platform::Tell(
                    "Warning: Cannot read backup contents !!\n\nEither there are no files stored in the backup,\nthe "
                    "backup file is currently locked (in use), or\nthe backup file is corrupt.\n",
                    platform::MB_ICONEXCLAMATION);
            } else {
                // Drive roots are judged from the first child alone. They decide whether original
                // folders is the destination mode set below.
                m_bHasDriveRoots = m_tree.IsDriveRoot(*root.children.front());
                root.state = selection::kNotSelected;
                loaded = true;
            }
        }
        // Any failure after InitRoot leaves the root unselectable, so nothing in the tree can be
        // marked.
        if (!loaded) root.state = selection::kNotSelectable;
    }
    // A backup without drive roots cannot go back to its original folders, so the mode becomes
    // alternate folder.
    m_nDestMode = m_bHasDriveRoots ? kOriginalFolders : kAlternateFolder;
    ClearStatusProgress();
    return loaded;
}

std::optional<zipcomponent::ZipContents> CRestorePage::ListEntries(const std::string& pattern, bool impliedFolders,
                                                                   bool showErrors) {
    // Lists the entries matching one pattern, with entry paths kept. Any exclude list left over
    // from a restore is cleared first so it cannot hide entries.
    m_zip.SetFileSpecList(pattern);
    m_zip.SetExcludeSpecList("");
    m_zip.m_bKeepEntryPaths = true;
    m_zip.SetOption(202, impliedFolders ? 1 : 0);
    // Reset so that an abort requested earlier does not cut this listing short.
    m_zip.m_bAbortRequest = false;
    zipcomponent::ZipContents contents;
    const int result = m_zip.ListContents(contents, 0);
    // Results 0 and 1 both count as a listing. A result of 2 or more is an error, shown in a
    // message only when `showErrors` is set.
    if (result < 2) return contents;
    if (showErrors)
        platform::Tell("Error " + std::to_string(result) + ":\n\n" + zipcomponent::CXceedZip::DescribeCode(0, result),
                       platform::MB_ICONSTOP);
    return std::nullopt;
}

std::vector<std::string> CRestorePage::IndexPaths() {
    // Returns empty when index files are turned off in the settings or the document is not a job.
    // It also returns empty when the index for the selected backup cannot be loaded.
    if (!m_settings.GetUseIndexFiles() || m_doc.m_nDocKind != jobmodel::kDocJob) return {};
    jobmodel::CBackupIndexFile index(m_doc.GetPathName(), SelectedPath());
    if (!index.Load()) return {};
    return index.m_list;
}

bool CRestorePage::ListTopLevelFirst() {
    // A big backup is read folder by folder whatever opened it: its whole
    // tree would take seconds and hundreds of megabytes.
    uint64_t entries = 0;
    // If the count cannot be read, the big-archive rule does not apply, and the job's items
    // decide.
    if (zipcomponent::ReadEntryCount(m_zip.m_strArchivePath, entries) && entries > kWholeTreeEntries) return true;
    const auto& items = m_doc.m_BackupSettings.m_items;
    // Documents that are not jobs, and jobs with no items, read the whole tree.
    if (m_doc.m_nDocKind != jobmodel::kDocJob || items.GetCount() == 0) return false;
    for (int i = 0; i < items.GetCount(); ++i)
        if (items.GetAt(i).m_nState == selection::kFileSelected) return false;
    return true;
}

void CRestorePage::ShowStatusProgress(const std::string& text, int percent) {
    // Progress is optional: with no sink, this call and ClearStatusProgress do nothing.
    if (m_progress) m_progress->ShowStatusProgress(text, percent);
}

void CRestorePage::ClearStatusProgress() {
    if (m_progress) m_progress->ClearStatusProgress();
}

bool CRestorePage::ConfirmOverwrite() {
    // Any answer other than Yes returns false.
    return platform::Tell(
               "You have chosen to select all subfolders/files\nHowever, there are already some subfolders/files "
               "selected.\nThese will be overwritten if you continue\n\nDo you wish to continue ?",
               platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
}

void CRestorePage::ListingProgress(int percent) { ShowStatusProgress("Reading Backup Contents", percent); }

void CRestorePage::PasswordRequest(const std::string&, std::string& password, bool& retry) {
    // With nobody to ask, the password given is wrong: the file fails, and
    // nobody aborted anything.
    if (!m_askPassword) {
        // No retry is requested, and m_bAbortRequest is left untouched.
        retry = false;
        return;
    }
    std::optional<std::string> typed = m_askPassword();
    // nullopt means the user cancelled: there is no retry, and the whole operation is asked to
    // abort.
    retry = typed.has_value();
    if (typed) {
        password = *typed;
        // The typed password is both returned for this file and stored as the component's archive
        // password.
        m_zip.m_strArchivePassword = *typed;
    } else {
        m_zip.m_bAbortRequest = true;
    }
}

bool CRestorePage::CheckRestoreInput(bool& badDestination) {
    badDestination = false;
    // The tree gets the page's subfolder setting before its marks are read.
    m_tree.m_bIncludeSubfolders = m_bIncludeSubfolders;
    if (m_tree.ExplicitNodes().empty()) {
        platform::Tell("There are no files selected to restore !!", platform::MB_ICONEXCLAMATION);
        return false;
    }
    if (m_nDestMode == kAlternateFolder || m_nDestMode == kSpecificFolder) {
        // Only an absolute path is accepted. An empty path or a relative one such as
        // "restore/here" is refused, and the caller is told to focus the folder box.
        if (m_strDestination.empty() || m_strDestination[0] != '/') {
            platform::Tell("The restore destination path is invalid.", platform::MB_ICONEXCLAMATION);
            badDestination = true;
            return false;
        }
    } else if (m_nDestMode != kOriginalFolders) {
        platform::Tell("An Internal Error occurred while trying to restore !!", platform::MB_ICONSTOP);
        return false;
    }
    return true;
}

std::string CRestorePage::RestoreLogPath() const { return logbook::RestoreLogPath(m_settings.GetLogFolder()); }

void CRestorePage::RenameLogged(const std::string& from, const std::string& to) {
    // The moved file's Added or Updated entry is added again under the new path with the same
    // kind. The log file is then saved again.
    for (const int kind : {logbook::kLogFileAdded, logbook::kLogFileUpdated})
        if (m_log.RemoveEntry(from, kind)) m_log.AddEntry(to, kind);
    m_log.SaveLogFile(RestoreLogPath());
}

std::vector<CRestorePage::SearchHit> CRestorePage::Search(const std::string& pattern, size_t limit, size_t& total) {
    total = 0;
    std::vector<SearchHit> hits;
    std::shared_ptr<const zipcomponent::DirectoryIndex> index;
    m_zip.m_strArchivePath = SelectedPath();
    // An empty pattern, or a directory index that cannot be read, gives no hits and a total of 0.
    if (pattern.empty() || m_zip.ReadDirectoryIndex(index) != zipcomponent::kResultSuccess) return hits;
    std::string wanted = pattern;
    // A pattern without wildcards matches names that contain it: "rep" becomes "*rep*".
    if (!zipcomponent::HasWildcards(wanted)) wanted = "*" + wanted + "*";
    // Both the pattern and each name are lowered, so matching ignores letter case.
    for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Reused for every name so that each match does not build a new string.
    std::string lowered;
    // A name's last element, without a folder's "/", in lower case.
    auto matches = [&](std::string_view name) {
        // A folder name such as "docs/a/" is reduced to "a". A lone "/" is kept as it is.
        if (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
        const size_t slash = name.rfind('/');
        if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
        lowered.assign(name);
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return zipcomponent::MatchPathPattern(wanted, lowered);
    };
    auto hit = [&](const std::string& basePath, std::string_view name, bool folder) {
        // Every match adds to `total`, but only the first `limit` become hits. With limit 1000 and
        // 1500 matches, the result is 1000 hits and a total of 1500.
        if (++total > limit) return;
        std::string path = TreePath(basePath, std::string(name));
        if (path.size() > 1 && path.back() == '/') path.pop_back();
        hits.push_back({path, folder});
    };
    const auto& entries = index->Directory().entries;
    // Folders stored as entries of their own are remembered so that the pass over implied folder
    // names below does not report them twice. The views point into the index, which `index` keeps
    // alive.
    std::unordered_set<std::string_view> storedFolders;
    for (const auto& e : entries) {
        const bool folder = !e.name.empty() && e.name.back() == '/';
        if (folder) storedFolders.insert(e.name);
        if (matches(e.name)) hit(e.basePath, e.name, folder);
    }
    // Folders that only the files below them name.
    const std::string base = m_bHasDriveRoots ? "/" : "";
    for (const std::string_view folder : index->FolderNames())
        if (!folder.empty() && !storedFolders.count(folder) && matches(folder)) hit(base, folder, true);
    // Sorting happens after the limit is applied, so the hits are the first ones met in directory
    // order, not the first alphabetically.
    std::sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) { return a.path < b.path; });
    return hits;
}

}  // namespace restore
