/*
 * Runs one backup job from start to end and serves as the zip component's event handler. RunBackup
 * announces the start and hands the status from RunSteps to CompleteRun. RunSteps logs, refuses
 * unusable backup paths, checks the destination, starts reading the existing backup's directory
 * ahead, expands the job's items into folder and file lists, takes the backup lock, archives old
 * versions, configures and surveys the update, then writes and verifies. Per-run state lives in
 * m_run, and the caches filled while the lists are built are lent to the component's survey and
 * then cleared. The remaining methods are callbacks the component makes while surveying, writing
 * and testing.
 */
#include "engine/BackupEngine.h"

#include "zipcomponent/EntryNames.h"
#include "zipcomponent/PartReplacement.h"
#include "zipcomponent/SplitArchive.h"

#include "engine/DamagedEntries.h"
#include "engine/FolderTree.h"
#include "engine/PartSizeLimit.h"
#include "engine/Wildcard.h"
#include "jobmodel/FileTypes.h"
#include "jobmodel/BackupIndexFile.h"
#include "platform/BackupFileNames.h"
#include "platform/FileSystem.h"
#include "platform/FolderListing.h"
#include "platform/MessagePump.h"
#include "platform/MessageService.h"
#include "platform/PathAccess.h"
#include "platform/Volumes.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

using namespace zipcomponent;
using logbook::LogEntryKind;
namespace lb = logbook;

namespace {

// Shared by UserAborted and the abort branch of WriteBackup, so both kinds of abort log the same
// line.
constexpr const char* kUserAborted = "The User Aborted the backup process !!";
// WriteBackup deletes and rewrites the backup at most this many times; on the next request it logs
// the result and fails.
constexpr int kMaxRecreateAttempts = 3;

// The buffer is the argument's length plus 2048 bytes, room for the fixed texts around it. The
// format must hold exactly one %s, and snprintf truncates anything longer.
std::string Format(const char* format, const std::string& a) {
    std::vector<char> buffer(a.size() + 2048);
    std::snprintf(buffer.data(), buffer.size(), format, a.c_str());
    return buffer.data();
}

}  // namespace

// m_zip is given this object, so the component's events arrive at the callbacks below.
CBackupEngine::CBackupEngine(jobmodel::CAppDoc& doc, const jobmodel::CSettingsRegistry& settings, IRunView& view)
    : m_doc(doc), m_settings(settings), m_view(view), m_zip(this) {
    // Every error and every warning the run records shows in the window.
    m_log.SetEntryObserver([this](int kind) {
        // Only these three kinds raise the indication; summaries and file entries do not.
        if (kind == lb::kLogSystemError || kind == lb::kLogFileError || kind == lb::kLogFileWarning)
            m_view.RaiseErrorIndication();
    });
}

std::string CBackupEngine::DocumentTitle() const { return platform::FileNamePart(m_doc.GetPathName()); }

// The run flag is always set. The component's own flag is set only while it has an operation
// running; between operations, the steps see the run flag through AbortPending.
void CBackupEngine::RequestAbort() {
    m_run.abortRequested = true;
    if (m_zip.GetActiveOperation() != kIdle) m_zip.m_bAbortRequest = true;
}

// Pending UI messages are pumped first, so an abort clicked in the window is seen inside long
// loops.
bool CBackupEngine::AbortPending() {
    platform::PumpMessages();
    return m_run.abortRequested;
}

bool CBackupEngine::AcquireBackupLock() {
    const auto& options = m_doc.m_JobOptions;
    const std::string& backup = m_doc.m_BackupSettings.m_strBackupFile;
    // Across disks the file under the lock changes with the disk.
    if (IsRemovableDestination() &&
        (options.m_nDiskSpanning == jobmodel::kSpanAlways || options.m_nDiskSpanning == jobmodel::kSpanEnable))
        return true;
    // RunSteps calls this twice; once the lock is held, the second call returns at once.
    if (m_backupLock.Held()) return true;
    int result = m_backupLock.TryAcquire(backup);
    // EWOULDBLOCK means another backup holds the lock, so the lock is polled every 100 ms until it
    // is free or the user aborts.
    if (result == EWOULDBLOCK) {
        Status("Waiting for another backup to this file to finish...");
        while ((result = m_backupLock.TryAcquire(backup)) == EWOULDBLOCK) {
            if (AbortPending()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // Cleanup runs only when the lock was taken. Any other failure code still returns true, so the
    // run goes on without the cleanup.
    if (result == 0) {
        // A run cut short while putting new parts in place completes first:
        // those parts are the backup now, not leftovers.
        zipcomponent::CompletePartReplacement(backup);
        // The temp folder is searched only when temp files are used, along with the folder of the
        // index file.
        RemoveStaleTemporaries(backup, {m_run.useTempFile ? m_run.tempFolder : "",
                                        jobmodel::CBackupIndexFile(m_doc.GetPathName(), backup).GetFolder()});
    }
    return true;
}

int CBackupEngine::ShowRunMessage(bool suppressible, const std::string& text, unsigned style) {
    // A hidden message returns 0, which never equals IDRETRY, so callers treat a hidden retry
    // prompt as Cancel.
    if (suppressible && m_settings.GetHideErrorMessages()) return 0;
    m_view.BringToFront();
    return platform::Messages().Show(text, m_view.WindowTitle(), style);
}

void CBackupEngine::PlayEventSound(const char* eventName) {
    if (!m_settings.GetPlaySounds()) return;
    const std::string file = jobmodel::GetSoundFile(eventName);
    if (!file.empty()) m_view.PlaySound(file);
}

void CBackupEngine::RunBackup() {
    m_view.ShowBalloon("Backup starting", DocumentTitle() + ":  " + m_doc.m_BackupSettings.m_strDescription,
                       kBalloonInfo);
    PlayEventSound(jobmodel::kSoundBackupStart);
    // An untitled document still gets the balloon and the start sound, but it gets no run and no
    // CompleteRun.
    if (m_doc.GetPathName().empty()) return;
    CompleteRun(RunSteps());
}

int CBackupEngine::RunSteps() {
    StartLog();
    if (RefuseBackupPath()) return kRunFailed;
    Preprocess();
    // A nonzero status from CheckDestination ends the run with that status; zero means continue.
    if (const int stop = CheckDestination()) return stop;
    // The backup's directory is read while the folders are, on a core the
    // walk leaves free; the archive step and the update take it from there.
    if (!SpanningRemovable()) {
        m_zip.m_strArchivePath = m_doc.m_BackupSettings.m_strBackupFile;
        m_zip.ReadDirectoryAhead();
    }
    if (!BuildFileLists()) return UserAborted(kRunAborted);
    // With nothing selected, the run completes after a warning, and no lock is taken and nothing
    // is written.
    if (m_run.folders.empty() && m_run.singleFiles.empty()) {
        m_log.AddEntry("There were NO files selected to back up !!", lb::kLogFileWarning);
        return kRunCompleted;
    }
    if (!AcquireBackupLock()) return UserAborted(kRunAborted);
    // Computed once and used for both the archive step and the update.
    const uint32_t partLimit = PartLimit();
    // A split backup the archive step rewrites keeps its parts.
    m_zip.m_strArchivePath = m_doc.m_BackupSettings.m_strBackupFile;
    m_zip.m_nPartSizeLimit = partLimit;
    const int archived = ArchiveOldVersions();
    // 3 means the user aborted the archive step. 4 only marks the archive as failed: the backup
    // itself still goes ahead, and WriteAndVerify reports it at the end.
    if (archived == 3) return UserAborted(kRunArchiveAborted);
    m_bArchiveFailed = archived == 4;
    PrepareUpdate(partLimit);
    AddFileSpecifications();
    SurveyFiles();
    // A destination folder that did not exist had no lock file yet.
    if (!AcquireBackupLock()) return UserAborted(kRunAborted);
    return WriteAndVerify();
}

int CBackupEngine::UserAborted(int status) {
    m_log.AddEntry(kUserAborted, lb::kLogSystemError);
    return status;
}

// True only for a removable destination whose job spans disks always or when enabled.
bool CBackupEngine::SpanningRemovable() const {
    const int spanning = m_doc.m_JobOptions.m_nDiskSpanning;
    return IsRemovableDestination() && (spanning == jobmodel::kSpanAlways || spanning == jobmodel::kSpanEnable);
}

void CBackupEngine::StartLog() {
    const auto& backup = m_doc.m_BackupSettings;
    const auto& logSettings = m_doc.m_LogSettings;
    m_log.SetSectionSwitches(logSettings.m_bCreateLog, logSettings.m_bLogSummary, logSettings.m_bLogAdded,
                             logSettings.m_bLogUpdated, logSettings.m_bLogNotUpdated, logSettings.m_bLogExcluded,
                             logSettings.m_bLogSkipped, logSettings.m_bLogRemoved, logSettings.m_bLogErrors);
    m_log.AddEntry("Starting Backup\n" + backup.m_strDescription + "\nBackup Filename : " + backup.m_strBackupFile,
                   lb::kLogTitle);
    // The note is logged as a system error, so the entry observer also raises the window's error
    // indication.
    if (!m_strRunNote.empty()) m_log.AddEntry(m_strRunNote, lb::kLogSystemError);
}

// What lies at the backup's path and cannot be a backup is left alone:
// opening a FIFO, socket or device would wait forever, and a file of the
// user's that is no zip at all is not ours to replace.
bool CBackupEngine::RefuseBackupPath() {
    const std::string& backupPath = m_doc.m_BackupSettings.m_strBackupFile;
    // The special-file test comes first. Only a path that exists and does not look like a zip is
    // refused as not a backup, so a missing file is accepted.
    const char* refusal = platform::IsSpecialFile(backupPath)
                              ? " is not a regular file (a FIFO, socket or device): no backup can be written there."
                          : platform::PathExists(backupPath) && !zipcomponent::LooksLikeZip(backupPath)
                              ? " is not a backup file: it was left as it is. Choose another Backup File for this job."
                              : nullptr;
    if (!refusal) return false;
    m_log.AddEntry("Error 503: The backup file could not be opened !!", lb::kLogSystemError);
    m_log.AddEntry(backupPath + refusal, lb::kLogSystemError);
    return true;
}

void CBackupEngine::Preprocess() {
    Status("Preprocessing...");
    // A temp file is never used when spanning removable disks.
    m_run.useTempFile = m_settings.GetUseTempFile() && !SpanningRemovable();
    // An empty temp folder stands for the system temp folder; PartLimit resolves it.
    m_run.tempFolder = m_settings.GetUseWinTempFolder() ? "" : m_settings.GetTempFolder();
    m_run.passwordChanged = m_doc.m_JobOptions.m_bPasswordChanged != 0;
    m_run.disks = 1;
}

int CBackupEngine::CheckDestination() {
    const bool recordLabel = m_doc.m_JobOptions.m_bUseVolumeName && IsRemovableDestination();
    // A false result from the volume-name check is treated as a user abort.
    if (!CheckVolumeName(true, recordLabel ? &m_strRecordedLabel : nullptr)) return UserAborted(kRunAborted);
    if (!CheckDestinationVolume()) return kRunFailed;
    return 0;
}

bool CBackupEngine::BuildFileLists() {
    const auto& items = m_doc.m_BackupSettings.m_items;
    Status("Generating backup file list...");
    // Excluded folders are expanded before any tree item, because tree expansion takes
    // m_run.excludedFolders as the folders to leave out.
    for (int i = 0; i < items.GetCount(); ++i)
        if (items.GetAt(i).m_nState == jobmodel::kStateExcludedFolder)
            ExpandFolderTree(items.GetAt(i).m_strPath, true, m_run.excludedFolders, {});
    for (int i = 0; i < items.GetCount(); ++i) {
        if (AbortPending()) return false;
        const auto& item = items.GetAt(i);
        // A missing item is warned about and skipped; it does not stop the run.
        if (!platform::PathExists(item.m_strPath)) {
            m_log.AddEntry("The source item '" + item.m_strPath + "' selected for backup does not exist.",
                           lb::kLogFileWarning);
            continue;
        }
        m_view.SetCurrentFile(item.m_strPath);
        AddItemToLists(item);
        m_view.SetCurrentFile("");
    }
    // The flag is checked again because a tree expansion's callback may have stopped on an abort.
    return !m_run.abortRequested;
}

void CBackupEngine::AddItemToLists(const jobmodel::CBackupItem& item) {
    // Items in any other state add nothing to the lists.
    switch (item.m_nState) {
        case jobmodel::kStateFile: m_run.singleFiles.push_back(item.m_strPath); break;
        case jobmodel::kStateFolderOnly: m_run.folders.push_back(item.m_strPath); break;
        case jobmodel::kStateFolderTree:
            ExpandFolderTree(
                item.m_strPath, true, m_run.folders, m_run.excludedFolders,
                [&](const std::string& path) {
                    m_view.SetCurrentFile(path);
                    return !AbortPending();
                },
                // The component reports it when it lists the folder.
                [&](const std::string& path, int) { m_run.unlistedFolders.push_back(path); }, &m_folderListings,
                [&](const std::string& path, const std::string& firstPath) {
                    m_log.AddEntry(path + ": already backed up as " + firstPath, lb::kLogFileExcluded);
                });
            break;
        case jobmodel::kStateExcludedFile:
        case jobmodel::kStateExcludedFileAlt: m_run.excludedFiles.push_back(item.m_strPath); break;
        default: break;
    }
}

uint32_t CBackupEngine::PartLimit() const {
    // The system temp folder is resolved here, but it is passed on only when a temp file is used.
    const std::string tempFolder =
        m_run.tempFolder.empty() ? platform::GetWindowsTempFolder() : m_run.tempFolder;
    return PartSizeLimit(platform::FolderPart(m_doc.m_BackupSettings.m_strBackupFile),
                         m_run.useTempFile ? &tempFolder : nullptr);
}

void CBackupEngine::PrepareUpdate(uint32_t partLimit) {
    const auto& options = m_doc.m_JobOptions;
    m_zip.m_strArchivePath = m_doc.m_BackupSettings.m_strBackupFile;
    m_zip.SetFileSpecList("");
    m_zip.SetExcludeSpecList("");
    m_zip.SetOption(307, 0);
    m_zip.m_nPackingLevel = options.m_nCompressionLevel;
    m_zip.m_nSpanningMode = options.m_nDiskSpanning;
    m_zip.m_strArchivePassword = options.m_bUsePassword ? options.m_strPassword : "";
    m_zip.m_bUseTempArchive = m_run.useTempFile;
    m_zip.m_strTempArchiveFolder = m_run.tempFolder;
    m_zip.m_nPartSizeLimit = partLimit;
    m_run.splitActive = m_zip.m_nPartSizeLimit != 0;
    // After a password change, files are not skipped as not newer, so every file is stored again
    // under the new password.
    m_zip.m_bSkipNotNewer = !m_run.passwordChanged;
    m_zip.m_bSkipExistingTargets = false;
    m_zip.m_bSkipMissingTargets = false;
    m_zip.SetOption(202, 0);
}

void CBackupEngine::SurveyFiles() {
    const std::string& backupFile = m_doc.m_BackupSettings.m_strBackupFile;
    // A removable disk that is not there must not get the folder made in
    // the bare mount point instead.
    platform::VolumeInfo volume;
    // The folder is created unless the volume lookup returns nonzero for a removable destination.
    if (!(platform::GetVolumeInfo(backupFile, volume) != 0 && IsRemovableDestination()))
        platform::CreateFolderPath(platform::FolderPart(backupFile));
    Status("Preprocessing backup files...");
    // The archive step just looked at the files the backup holds.
    m_zip.m_pKnownFiles = &m_knownFiles;
    m_zip.m_pKnownListings = &m_folderListings;
    m_zip.SurveyFiles(false);
    m_zip.m_pKnownFiles = nullptr;
    m_zip.m_pKnownListings = nullptr;
    m_knownFiles.Clear();
    m_folderListings.Clear();
    // A survey that fits into one part turns splitting off. For example, with a 650 MB limit and
    // 400 MB surveyed, a single unsplit file is written.
    if (m_run.splitActive && m_run.surveyBytes <= m_zip.m_nPartSizeLimit) {
        m_zip.m_nPartSizeLimit = 0;
        m_run.splitActive = false;
    }
}

int CBackupEngine::WriteAndVerify() {
    // Files whose stored copies the last verification found damaged are
    // stored again.
    const CDamagedEntries damaged(m_doc.GetPathName(), m_doc.m_BackupSettings.m_strBackupFile);
    // Names are moved into m_storeAgain before the write, so the component stores those files
    // afresh.
    for (auto& name : damaged.Load()) m_zip.m_storeAgain.insert(std::move(name));
    if (const int status = WriteBackup(); status != kRunCompleted) return status;
    WriteVolumeLabels(m_run.disks);
    WriteIndexFile();
    int verified = VerifyBackup();
    // Nothing was written, so what failed the test is the old backup itself:
    // it is replaced, as one the update cannot read is, instead of failing
    // the same way on every run.
    if (verified == kRunVerifyFailed && m_nLastWriteResult == kResultUnchanged && DeleteBackupFile()) {
        if (const int rewritten = WriteBackup(); rewritten != kRunCompleted) return rewritten;
        WriteIndexFile();
        verified = VerifyBackup();
        // The old versions the damaged backup held are lost.
        m_bArchiveFailed = true;
    }
    // The damaged names are saved only when verification failed with corrupt entries. Otherwise,
    // if entries were stored again, the saved record is cleared.
    if (verified == kRunVerifyFailed && !m_damagedEntries.empty())
        damaged.Save(m_damagedEntries);
    else if (!m_zip.m_storeAgain.empty())
        damaged.Clear();
    // A good backup whose archive step failed still reports that failure.
    if (verified == kRunCompleted && m_bArchiveFailed) verified = kRunArchiveFailed;
    return verified;
}

void CBackupEngine::AddFileSpecifications() {
    const auto& backup = m_doc.m_BackupSettings;
    const std::vector<std::string> patterns = jobmodel::SplitFileTypes(backup.m_strFileTypes);
    const int mode = backup.m_nFileFilterMode;
    if (mode == jobmodel::kFilterExclude)
        for (const auto& p : patterns) m_zip.AddExcludeSpec(p);
    if (mode == jobmodel::kFilterAll || mode == jobmodel::kFilterExclude) {
        for (const auto& folder : m_run.folders)
            m_zip.AddFileSpec(folder + (folder.back() == '/' ? "*" : "/*"));
    } else if (mode == jobmodel::kFilterInclude) {
        for (const auto& folder : m_run.folders) {
            std::vector<platform::FolderEntry> entries;
            if (const int err = platform::ListFolder(folder, entries)) {
                // A folder that has vanished is skipped quietly; other listing failures are
                // logged.
                if (err != ENOENT) LogFileError(folder, kFailCannotList, err);
                continue;
            }
            for (const auto& e : entries) {
                // Entries of unknown type are skipped along with folders.
                if (e.type == DT_DIR || e.type == DT_UNKNOWN) continue;
                // The root folder is written as empty here, so its files get one slash, not two.
                const std::string path = (folder == "/" ? "" : folder) + "/" + e.name;
                // Links found here are stored as links, not followed.
                const bool link = e.type == DT_LNK;
                const bool match = std::any_of(patterns.begin(), patterns.end(),
                                               [&](const std::string& p) { return MatchWildcard(p, path); });
                if (match)
                    m_zip.AddFileSpec(path, !link);
                else
                    m_log.AddEntry(path, lb::kLogFileExcluded);
            }
        }
    }
    // Single files and excluded files are added in every filter mode.
    for (const auto& file : m_run.singleFiles) m_zip.AddFileSpec(file);
    for (const auto& file : m_run.excludedFiles) m_zip.AddExcludeSpec(file);
}

bool CBackupEngine::DeleteBackupFile() {
    const std::string& path = m_doc.m_BackupSettings.m_strBackupFile;
    // The parts of a split backup go with it.
    for (int part = 1; part < 100; ++part) {
        const std::string partPath = platform::PartPath(path, part, 100);
        if (!platform::PathExists(partPath)) break;
        platform::DeleteToRecycleBin(partPath);
    }
    // True if the file was already absent, was deleted, or is gone afterwards.
    return !platform::PathExists(path) || platform::DeleteToRecycleBin(path) || !platform::PathExists(path);
}

int CBackupEngine::WriteBackup() {
    const std::string path = m_zip.m_strArchivePath;
    int recreated = 0;
    for (;;) {
        // Reset on each attempt, so only this attempt's warnings decide the outcome.
        m_run.warningSeen = false;
        int result;
        try {
            result = m_zip.WriteArchive();
            m_nLastWriteResult = result;
        } catch (...) {
            m_log.AddEntry("Internal Error, Zip Exception Fault", lb::kLogSystemError);
            return kRunFailed;
        }
        // Warnings count as a clean success only if none reached WarningRaised. Only a clean
        // success clears the password-changed flag.
        if (result == kResultSuccess || result == kResultUnchanged || (result == kResultWarnings && !m_run.warningSeen)) {
            if (m_run.passwordChanged) {
                m_doc.m_JobOptions.m_bPasswordChanged = 0;
                if (m_doc.m_nDocKind == jobmodel::kDocJob)
                    jobmodel::ClearPasswordChanged(m_doc.GetPathName(), m_doc.m_JobOptions.m_strPassword);
            }
            return kRunCompleted;
        }
        // A write with logged warnings or file errors still completes, but the password-changed
        // flag stays set.
        if (result == kResultWarnings || result == kResultFileErrors) return kRunCompleted;
        if (result == kResultCannotOpen || result == kResultCannotWrite) {
            const bool open = result == kResultCannotOpen;
            const std::string text =
                open ? Format("Error 503: Cannot Open or Create the backup file %s\n\nSome possible causes are:\n- The "
                              "file is open in another application.\n- The file is corrupt.\n- The network is offline "
                              "(if saving to a network location).\n- The destination drive is full or write "
                              "protected.\n\nPress Retry to try again or Cancel to abort.",
                              path)
                     : Format("Error 507: Cannot write to zip file %s. \n\nSome possible causes are:\n- The destination "
                              "drive is full and disk spanning is not enabled.\n- The destination disk is not inserted "
                              "or write protected.\n- The network is offline (if saving to a network location).\n- The "
                              "file is open in another application.\n\nPress Retry to try again or Cancel to abort.",
                              path);
            // Retry goes round the loop and writes again. When error messages are hidden, the
            // prompt returns 0 and the run fails.
            if (ShowRunMessage(true, text, platform::MB_RETRYCANCEL | platform::MB_ICONEXCLAMATION) ==
                platform::IDRETRY)
                continue;
            m_log.AddEntry(open ? "Error 503: The backup file could not be opened !!"
                                : "Error 507: Cannot write to zip file. !!",
                           lb::kLogSystemError);
            return kRunFailed;
        }
        if (result == kResultSplitNotUpdatable || result == kResultMustRecreate) {
            if (++recreated > kMaxRecreateAttempts) {
                m_log.AddEntry("Error " + std::to_string(result) + ": " + CXceedZip::DescribeCode(kKindResult, result),
                               lb::kLogSystemError);
                return kRunFailed;
            }
            // This prompt is never suppressed, because the loop has no other way out.
            while (!DeleteBackupFile()) {
                const std::string text =
                    "Cannot Delete the backup file " + path + "\n" + platform::GetSystemErrorText(errno) +
                    "\n\nDo you wish to Retry or Cancel the Backup?";
                if (ShowRunMessage(false, text, platform::MB_RETRYCANCEL | platform::MB_ICONEXCLAMATION) !=
                    platform::IDRETRY)
                    return kRunAborted;
            }
            continue;
        }
        if (result == kResultDiskAborted) {
            m_log.AddEntry("The backup process was aborted while requesting a disk!!", lb::kLogSystemError);
            return kRunAborted;
        }
        if (result == kResultAborted) {
            m_log.AddEntry(kUserAborted, lb::kLogSystemError);
            return kRunAborted;
        }
        if (result == kResultDiskNotEmpty) {
            m_log.AddEntry("The backup was aborted when a disk was inserted that was not empty !!\n   (The 'Abort if "
                           "disk not empty' option is set in the backup configuration)",
                           lb::kLogSystemError);
            ShowRunMessage(true, "Backup Aborting !!!\nDestination Disk not empty!", platform::MB_OK);
            return kRunAborted;
        }
        // Any other result is logged with its description and fails the run.
        m_log.AddEntry("Error " + std::to_string(result) + ": " + CXceedZip::DescribeCode(kKindResult, result),
                       lb::kLogSystemError);
        return kRunFailed;
    }
}

void CBackupEngine::WriteIndexFile() {
    const std::string& backupFile = m_doc.m_BackupSettings.m_strBackupFile;
    if (!platform::PathExists(backupFile)) return;
    // Consecutive single files in one folder add that folder once. For example, /a/x, /a/y and
    // /b/z add /a and /b; a repeat further on is added again.
    std::vector<std::string> list = m_run.folders;
    std::string previous;
    for (const auto& file : m_run.singleFiles) {
        const std::string folder = platform::FolderPart(file);
        if (folder != previous) list.push_back(folder);
        previous = folder;
    }
    jobmodel::CBackupIndexFile(m_doc.GetPathName(), backupFile).Save(&list);
}

void CBackupEngine::PrepareFile(PrepareFileArgs& a) {
    ++m_nPreparedFiles;
    // For example, the 3rd of 12 surveyed files sets the bar to 25. A zero count skips this to
    // avoid dividing by it.
    if (m_run.surveyFiles) m_view.SetProgress(kFileBar, static_cast<int>(m_nPreparedFiles * 100 / m_run.surveyFiles));
    m_view.SetCurrentFile(a.path);
    // After the last surveyed file, the bar and name reset and the status moves to the temporary
    // file.
    if (m_nPreparedFiles == m_run.surveyFiles) {
        m_view.SetProgress(kFileBar, 0);
        m_view.SetCurrentFile("");
        Status("Creating Temporary File...");
    }
    const bool folder = (a.attributes & jobmodel::FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!a.skipped) {
        // Only a verification asks which entries this run wrote.
        if (m_doc.m_JobOptions.m_bVerify) m_writtenEntries.insert(EntryNameFor(a.path, folder));
        if (!folder) m_log.AddEntry(a.path, a.entryExists ? lb::kLogFileUpdated : lb::kLogFileAdded);
    } else {
        LogSkipped(a.path, a.skipReason);
    }
    // Every prepared entry, skipped or not, gets the root as its base path.
    a.basePath = "/";
}

void CBackupEngine::LogSkipped(const std::string& path, int reason) {
    const lb::LogEntryKind kind = lb::SkipLogKind(reason);
    // Skips that map to the error kind get the reason's description appended; other kinds log the
    // bare path.
    m_log.AddEntry(kind == lb::kLogFileError ? path + ": " + CXceedZip::DescribeCode(kKindSkip, reason) : path, kind);
}

void CBackupEngine::LogFileError(const std::string& path, int reason, int systemError) {
    char code[32];
    std::snprintf(code, sizeof code, " : Error Code %i - ", reason);
    std::string text = path + code + CXceedZip::DescribeCode(kKindSkip, reason);
    if (systemError) text += " (" + platform::GetSystemErrorText(systemError) + ")";
    m_log.AddEntry(text, lb::kLogFileError);
}

void CBackupEngine::FileFailed(const FileFailedArgs& a) {
    const std::string name = a.target.empty() ? a.name : a.target;
    const bool writing = m_zip.GetActiveOperation() == kWriting;
    // Only corrupt results during testing are recorded as damaged.
    if (m_zip.GetActiveOperation() == kTesting && a.reason == kFailCorrupt) m_damagedEntries.push_back(a.name);
    // A file logged as going in that then did not: its entry is withdrawn.
    auto withdraw = [&] {
        // The Added entry is tried first, then the Updated one.
        if (writing && !m_log.RemoveEntry(name, lb::kLogFileAdded)) m_log.RemoveEntry(name, lb::kLogFileUpdated);
    };
    // Reasons outside 0 to 15 are always logged as errors. Reasons inside that range are logged as
    // skips only while writing and are otherwise not logged.
    if (a.reason < 0 || a.reason > 15) {
        LogFileError(name, a.reason, a.systemError);
        withdraw();
    } else if (writing) {
        // Became a FIFO, socket or device after the survey: left out like one.
        withdraw();
        LogSkipped(name, a.reason);
    }
    m_view.SetCurrentFile(a.name);
    m_view.SetProgress(kFileBar, 100);
}

void CBackupEngine::WarningRaised(const std::string& file, int code) {
    // These two codes are dropped entirely, so they do not stop a write from counting as a clean
    // success.
    if (code == 306 || code == 320) return;
    m_run.warningSeen = true;
    char text[32];
    std::snprintf(text, sizeof text, " : Warning Code %i - ", code);
    m_log.AddEntry(file + text + CXceedZip::DescribeCode(kKindWarning, code), lb::kLogFileWarning);
    m_view.SetCurrentFile(file);
}

void CBackupEngine::OperationTotals(uint32_t files, uint64_t bytes) {
    const int op = m_zip.GetActiveOperation();
    if (op == kSurveying) {
        // These totals feed the percentages in PrepareFile and the split decision in SurveyFiles.
        m_run.surveyFiles = files;
        m_run.surveyBytes = bytes;
    } else if (op == kWriting) {
        m_view.SetProgress(kFileBar, 0);
        m_view.SetProgress(kWritingBar, 0);
    } else if (op == kTesting) {
        m_view.SetProgress(kFileBar, 0);
        m_view.SetProgress(kTestingBar, 0);
    }
    m_view.SetCurrentFile("");
}

void CBackupEngine::DescriptionQuery(std::string& text) { text = m_doc.m_BackupSettings.m_strDescription; }

void CBackupEngine::FileProgress(const std::string& file, int percent) {
    const int op = m_zip.GetActiveOperation();
    // Progress from surveying and other operations is ignored.
    if (op != kWriting && op != kTesting) return;
    m_view.SetCurrentFile(file);
    m_view.SetProgress(kFileBar, percent);
}

void CBackupEngine::OverallProgress(const OverallProgressArgs& a) {
    const int op = m_zip.GetActiveOperation();
    if (op == kWriting) {
        // Writing follows the files percent and testing follows the bytes percent; above 99,
        // writing moves on to the destination status.
        m_view.SetProgress(kWritingBar, a.filesPercent);
        if (a.filesPercent > 99) {
            Status("Writing backup file to destination...");
            m_view.SetCurrentFile("");
        } else {
            Status("Zipping Files...");
        }
    } else if (op == kTesting) {
        m_view.SetProgress(kTestingBar, a.bytesPercent);
    }
}

}  // namespace engine
