/*
 * Runs a restore, a preview or a test of the selected archive through the zip component, and turns
 * the component's callbacks into log entries, preview counts or test failures. PrepareExtraction
 * checks the destination and the marks, and loads the component's include and exclude lists,
 * before RunRestore or PreviewRestore calls ExtractFiles. While a preview runs, m_preview points
 * at its counters and PrepareExtract skips every entry, so nothing is written. While a test runs,
 * m_testFailures collects one line per failed file. Each pointer is set only for its own call and
 * is reset to null afterwards.
 */
#include "restore/RestorePage.h"

#include "platform/FileSystem.h"
#include "platform/MessageService.h"
#include "platform/Volumes.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace restore {

namespace lb = logbook;
namespace zc = zipcomponent;

namespace {

constexpr const char* kUserAborted = "User Aborted the Restore Process:\nSome files listed were NOT Restored.";

std::string WithoutDriveRoot(const std::string& pattern) {
    size_t start = 0;
    while (start < pattern.size() && pattern[start] == '/') ++start;
    return pattern.substr(start);
}

}  // namespace

void CRestorePage::AddLog(const std::string& text, int kind) {
    m_log.AddEntry(text, kind);
    // Every entry of the run goes through here, so m_onLogEntry sees each one as it is added.
    if (m_onLogEntry) m_onLogEntry(text, kind);
}

std::string CRestorePage::Refuse(const std::string& text, int kind) {
    AddLog(text, kind);
    return text;
}

// Decided from the archive's path, so the answer is the same whether or not a disk is in the
// drive.
bool CRestorePage::ArchiveOnRemovableMedia() const { return platform::IsRemovableVolume(m_zip.m_strArchivePath); }

std::string CRestorePage::PrepareExtraction(bool makeDestination) {
    std::string destination;
    if (m_nDestMode == kAlternateFolder || m_nDestMode == kSpecificFolder) {
        if (m_strDestination.empty() || m_strDestination[0] != '/')
            return Refuse("The restore destination path is invalid.", lb::kLogSystemError);
        // A preview passes false and creates no folder. A restore creates the whole path and stops
        // with the system error text if that fails.
        if (int err = makeDestination ? platform::CreateFolderPath(m_strDestination) : 0)
            return Refuse(platform::GetSystemErrorText(err), lb::kLogSystemError);
        destination = m_strDestination;
    } else if (m_nDestMode == kOriginalFolders) {
        // One drive: every entry of a backup with drive roots lies below "/".
        destination = "/";
    } else {
        return Refuse("An Internal Error occured !!", lb::kLogSystemError);
    }
    // Having nothing marked is logged as a warning rather than a system error.
    if (m_tree.ExplicitNodes().empty()) return Refuse("There are no files selected to restore !!", lb::kLogFileWarning);

    std::vector<std::string> includes, excludes;
    // Collecting fills folders not opened yet, which may add marked nodes.
    const std::vector<selection::SelectionNode*> marked = m_tree.ExplicitNodes();
    for (selection::SelectionNode* node : marked) m_tree.CollectPatterns(*node, includes, excludes);

    m_zip.SetFileSpecList("");
    m_zip.SetExcludeSpecList("");
    // An empty specification stands for the whole backup: no list at all.
    if (std::find(includes.begin(), includes.end(), "") == includes.end())
        for (const auto& pattern : includes) m_zip.AddFileSpec(WithoutDriveRoot(pattern));
    for (const auto& pattern : excludes) m_zip.AddExcludeSpec(WithoutDriveRoot(pattern));
    m_zip.m_strExtractFolder = destination;
    m_zip.SetOption(307, 0);
    // Specific folder drops the stored paths, so every file lands directly in the destination
    // folder.
    m_zip.m_bKeepEntryPaths = m_nDestMode != kSpecificFolder;
    m_zip.SetOverwriting(OverwriteRuleFor(m_nOverwriteMode));
    // Owners are restored only for original folders, and only when running with an effective uid
    // of 0.
    m_zip.m_bRestoreOwners = m_nDestMode == kOriginalFolders && ::geteuid() == 0;
    // Reset so that an abort requested during an earlier run does not stop this one.
    m_zip.m_bAbortRequest = false;
    return "";
}

zipcomponent::OverwriteRule OverwriteRuleFor(int mode) {
    // Restore all sets none of the three switches. Each other mode sets only its own, so
    // kOnlyNewer gives {false, false, true}.
    return {mode == kOnlyMissing, mode == kOnlyExisting, mode == kOnlyNewer};
}

RestorePreview CRestorePage::PreviewRestore() {
    RestorePreview preview;
    preview.refusal = PrepareExtraction(false);
    if (!preview.refusal.empty()) return preview;
    // m_preview points at this local variable only while ExtractFiles runs.
    m_preview = &preview;
    preview.code = m_zip.ExtractFiles();
    m_preview = nullptr;
    ClearStatusProgress();
    return preview;
}

std::string CRestorePage::RunRestore() {
    if (std::string refusal = PrepareExtraction(true); !refusal.empty()) return refusal;
    // A refused run returns above after adding its entry to the log still held, without clearing
    // that log or saving it.
    m_log.ClearAll(true);
    AddLog("Starting Restore\nFrom Backup File : " + m_zip.m_strArchivePath, lb::kLogTitle);

    const int code = m_zip.ExtractFiles();
    std::string result;
    switch (code) {
        case zc::kResultSuccess:
        case zc::kResultUnchanged:
        // These three codes let the log's own counts choose the text: errors first, then warnings,
        // then success.
        case zc::kResultFileErrors:
            result = m_log.m_nFileErrors ? "Some File Errors ocurred!"
                     : m_log.m_nFileWarnings ? "Some File Warnings ocurred!"
                                             : "Restore Successful";
            break;
        case zc::kResultNothingToDo:
            platform::Tell("There are no files to Restore !!!", platform::MB_ICONINFORMATION);
            result = "Restore Successful";
            break;
        // A part on a fixed disk is never asked for: it is missing.
        case zc::kResultMissingPart:
        case zc::kResultDiskAborted:
            // On removable media, a missing part or a declined disk prompt counts as an abort. On
            // any other drive, the archive is reported as possibly corrupt. Both cases log
            // kUserAborted.
            if (ArchiveOnRemovableMedia()) {
                result = "Restore Aborted !";
            } else {
                result = "Restore Failed, the backup file may be corrupt!";
                AddLog("Backup File may be corrupt", lb::kLogSystemError);
            }
            AddLog(kUserAborted, lb::kLogSystemError);
            break;
        case zc::kResultAborted:
            result = "Restore Aborted !";
            AddLog(kUserAborted, lb::kLogSystemError);
            break;
        case zc::kResultWarnings: result = "Restore succeeded with some warnings!"; break;
        default: {
            // Any other code fails the restore. It is logged and also shown in a message, with the
            // component's description of the code.
            const std::string error = "Error " + std::to_string(code) + ": " + zc::CXceedZip::DescribeCode(0, code);
            result = "Restore Failed !";
            AddLog(error, lb::kLogSystemError);
            platform::Tell("Error " + std::to_string(code) + ":\n\n" + zc::CXceedZip::DescribeCode(0, code),
                           platform::MB_ICONSTOP);
        }
    }
    ClearStatusProgress();
    // The footer is added last, and the log is saved to the settings' log folder whatever the
    // outcome.
    AddLog(result, lb::kLogFooter);
    m_log.SaveLogFile(RestoreLogPath());
    return result;
}

void CRestorePage::PrepareExtract(zc::PrepareExtractArgs& args) {
    const bool folder = (args.attributes & selection::kFolderAttribute) != 0;
    const std::string& target = args.targetPath;
    // In a preview, every entry is marked as skipped by the handler, so nothing is written; only
    // files are counted.
    if (m_preview) {
        if (!folder) CountForPreview(args);
        args.skipped = true;
        args.skipReason = zc::kSkipByHandler;
        return;
    }
    bool exists = args.targetExists;
    // For folders, the component's exists flag is replaced by a check on disk.
    if (folder) exists = platform::IsFolder(target);
    if (!args.skipped) {
        if (folder) {
            // A folder is logged only when it is new; a folder that already exists adds no entry.
            if (!exists) AddLog(target, lb::kLogFileAdded);
        } else {
            AddLog(target, exists ? lb::kLogFileUpdated : lb::kLogFileAdded);
        }
        return;
    }
    // The skip reason chooses the log kind. Error kinds carry the reason's description, while
    // other skips are logged only for files.
    const lb::LogEntryKind kind = lb::SkipLogKind(args.skipReason);
    if (kind == lb::kLogFileError)
        AddLog(target + ": " + zc::CXceedZip::DescribeCode(zc::kKindSkip, args.skipReason), kind);
    else if (!folder)
        AddLog(target, kind);
}

void CRestorePage::CountForPreview(const zc::PrepareExtractArgs& args) {
    RestorePreview& p = *m_preview;
    if (args.skipped) {
        // Skip reasons above 15 count as refused, and the rest count as skipped by the overwrite
        // rule.
        ++(args.skipReason > 15 ? p.refused : p.skip);
        return;
    }
    // The first file that would be written becomes the example.
    if (p.example.empty()) p.example = args.targetPath;
    if (!args.targetExists) {
        ++p.add;
        return;
    }
    ++p.overwrite;
    struct stat st {};
    // A target whose own time stamp, read with lstat so links are not followed, is later than the
    // entry's modified time counts as newer on disk. If lstat fails, the file is not counted as
    // newer.
    if (::lstat(args.targetPath.c_str(), &st) == 0 && st.st_mtime > args.modified) ++p.newerOnDisk;
}

namespace {

// Gives "1 file", but "0 files" and "2 files".
std::string Files(int n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

}  // namespace

std::string PreviewText(const RestorePreview& p) {
    // A refusal replaces the whole text.
    if (!p.refusal.empty()) return p.refusal;
    std::string text = "This restore will add " + Files(p.add) + ", overwrite " + Files(p.overwrite) + " (" +
                       std::to_string(p.newerOnDisk) + " of them newer on disk than in the backup) and skip " +
                       Files(p.skip) + ".";
    if (p.refused) text += "\n" + Files(p.refused) + " cannot be restored and will be listed as errors.";
    if (!p.example.empty()) text += "\n\nFor example: " + p.example;
    return text;
}

std::vector<std::string> CRestorePage::TestBackup() {
    std::vector<std::string> failures;
    m_testFailures = &failures;
    m_zip.m_testScope = {};
    m_zip.m_bAbortRequest = false;
    const int result = m_zip.TestArchive(true);
    m_testFailures = nullptr;
    // A failing result with no per-file failures still produces one line, so an empty result means
    // the test returned success.
    if (result != zc::kResultSuccess && failures.empty())
        failures.push_back("Error " + std::to_string(result) + ": " + zc::CXceedZip::DescribeCode(0, result));
    return failures;
}

void CRestorePage::FileFailed(const zc::FileFailedArgs& args) {
    if (m_preview) {
        ++m_preview->refused;
        return;
    }
    if (m_testFailures) {
        m_testFailures->push_back(args.name + ": " + zc::CXceedZip::DescribeCode(zc::kKindSkip, args.reason));
        return;
    }
    // Outside a preview or a test, reasons 0 to 15 add no log entry here.
    if (args.reason >= 0 && args.reason <= 15) return;
    std::string text = args.target + "   (Error Code " + std::to_string(args.reason) + " - " +
                       zc::CXceedZip::DescribeCode(2, args.reason) + ")";
    if (args.systemError) text += " (" + platform::GetSystemErrorText(args.systemError) + ")";
    AddLog(text, lb::kLogFileError);
    // The failed file's Added entry is removed, or else its Updated entry, so the log does not
    // list the file as restored.
    if (!m_log.RemoveEntry(args.target, lb::kLogFileAdded)) m_log.RemoveEntry(args.target, lb::kLogFileUpdated);
}

void CRestorePage::WarningRaised(const std::string& file, int code) {
    if (m_preview) return;
    AddLog(file + "   (Warning Code " + std::to_string(code) + " - " + zc::CXceedZip::DescribeCode(1, code) + ")",
           lb::kLogFileWarning);
}

void CRestorePage::OverallProgress(const zc::OverallProgressArgs& args) {
    ShowStatusProgress("Restoring Files", args.filesPercent);
}

// The totals mark the end of the operation, so the progress display is cleared.
void CRestorePage::OperationTotals(uint32_t, uint64_t) { ClearStatusProgress(); }

void CRestorePage::DiskRequest(int disk, bool& goOn) {
    // On a drive that is not removable, no prompt is shown and the request is declined. Disk 0
    // asks for the last disk, and any other number asks for that disk.
    if (!ArchiveOnRemovableMedia()) {
        goOn = false;
        return;
    }
    const std::string ask = disk == 0 ? "Please Insert the LAST disk." : "Please Insert Disk No. " + std::to_string(disk);
    goOn =
        platform::Tell(ask + "\n\nPress OK to continue or Cancel to abort!", platform::MB_OKCANCEL) == platform::IDOK;
}

}  // namespace restore
