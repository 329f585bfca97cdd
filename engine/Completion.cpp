/*
 * Ends a backup run: verifies the written backup when the job asks for it, then turns the run's
 * status and the log's error and warning counts into an outcome and reports it. VerifyBackup hands
 * the entries this run wrote to the zip component's test, together with one share of the older
 * entries, and moves the verify round on only when the test passes. CompleteRun puts back a disk
 * label after an unclean run, fills the log's statistics from the archive, records the destination
 * volume and releases the backup path lock. It then saves the log and gives the status text,
 * sound, balloon and an optional window close.
 */
#include "engine/BackupEngine.h"

#include "engine/VerifyRound.h"

#include "platform/FileSystem.h"
#include "platform/MessagePump.h"
#include "platform/MessageService.h"
#include "platform/Volumes.h"

#include <chrono>
#include <thread>

namespace engine {

using namespace zipcomponent;
namespace lb = logbook;

namespace {

// A completed run is graded by the log: any file error gives CompletedWithErrors before warnings
// are looked at, and an unknown status gives NotEnded.
RunOutcome OutcomeOf(int status, const lb::CBackupLog& log) {
    switch (status) {
        case kRunCompleted:
            if (log.EntryCount(lb::kLogFileError) != 0) return RunOutcome::CompletedWithErrors;
            if (log.EntryCount(lb::kLogFileWarning) != 0) return RunOutcome::CompletedWithWarnings;
            return RunOutcome::Completed;
        case kRunAborted:
        case kRunArchiveAborted: return RunOutcome::Aborted;
        case kRunFailed: return RunOutcome::Failed;
        case kRunArchiveFailed: return RunOutcome::ArchiveFailed;
        case kRunVerifyAborted: return RunOutcome::VerifyAborted;
        case kRunVerifyFailed: return RunOutcome::VerifyFailed;
        default: return RunOutcome::NotEnded;
    }
}

}  // namespace

int CBackupEngine::VerifyBackup() {
    if (!m_doc.m_JobOptions.m_bVerify) return kRunCompleted;
    m_damagedEntries.clear();
    Status("Verifying Backup file...");
    // What this run wrote is read whole, the older entries a share a run.
    const CVerifyRound round(m_doc.GetPathName(), m_doc.m_BackupSettings.m_strBackupFile);
    // Load gives the share of older entries this test covers; the same share is passed to Advance
    // only after a passing test.
    const uint32_t share = round.Load();
    // Handed over, not copied: a rewrite after this test writes every entry again.
    m_zip.m_testScope = {std::move(m_writtenEntries), CVerifyRound::kShares, share};
    m_writtenEntries.clear();
    // For m_verifyPause (1000 ms unless set) the window's messages are pumped in 20 ms sleeps, so
    // it keeps answering; a zero pause tests at once.
    const auto until = std::chrono::steady_clock::now() + m_verifyPause;
    while (std::chrono::steady_clock::now() < until) {
        platform::PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int result = m_zip.TestArchive(true);
    // The scope is emptied so that later tests by the component are not limited to this run's
    // entries.
    m_zip.m_testScope = {};
    // kResultUnchanged counts as a pass just as success does.
    if (result == kResultSuccess || result == kResultUnchanged) {
        round.Advance(share);
        return kRunCompleted;
    }
    if (result == kResultAborted) {
        m_log.AddEntry("User Aborted the Backup while verifying the backup file.\n", lb::kLogSystemError);
        return kRunVerifyAborted;
    }
    m_log.AddEntry("CRITICAL ERROR: The backup file verification FAILED, the file may be corrupt !!\n" +
                       CXceedZip::DescribeCode(kKindResult, result),
                   lb::kLogSystemError);
    return kRunVerifyFailed;
}

void CBackupEngine::CompleteRun(int status) {
    const RunOutcome outcome = OutcomeOf(status, m_log);
    const bool clean = IsClean(outcome);
    const std::string text = FinalStatusText(outcome);
    // Sections of a run that ended early would list files it never wrote.
    if (status == kRunAborted || status == kRunFailed || status == kRunArchiveAborted)
        for (int kind = lb::kLogFileError; kind <= lb::kLogFileRemoved; ++kind) m_log.ClearSection(kind);
    if (!clean) {
        // Only a clean backup keeps a label the run gave the disk.
        if (m_bLabelRecorded) {
            std::string now;
            const std::string& backupFile = m_doc.m_BackupSettings.m_strBackupFile;
            // The recorded label is written back only when the current label can be read and
            // differs from it; a failure to set it is ignored.
            if (platform::GetVolumeLabel(backupFile, now) == 0 && now != m_strRecordedLabel) {
                std::string error;
                platform::SetVolumeLabel(backupFile, m_strRecordedLabel, error);
            }
        }
        m_view.RaiseErrorIndication();
    }
    m_log.m_nDisks = m_run.disks;
    // A backup across disks may have another disk than its last in the drive:
    // the component kept the last part's directory when it read the disks.
    if (platform::PathExists(m_zip.m_strArchivePath) || m_run.disks > 1) {
        ArchiveStatistics s;
        // A result above 1 is logged as a failure, but the fields of s are still copied into the
        // log.
        if (m_zip.ReadArchiveStatistics(s) > 1) {
            m_log.AddEntry("Could not retrieve backup file statistics, the backup file may be corrupt!",
                           lb::kLogSystemError);
        }
        m_log.m_nItemsInBackup = static_cast<int>(s.entries);
        // Each size comes as two 32-bit halves: high 1 and low 5 give 4294967301.
        m_log.m_nCompressedSize = (uint64_t{s.compressedHigh} << 32) | s.compressedLow;
        m_log.m_nUncompressedSize = (uint64_t{s.uncompressedHigh} << 32) | s.uncompressedLow;
        m_log.m_nCompressionRatio = s.ratio;
    } else {
        m_log.AddEntry("Could not retrieve backup file statistics, the backup file does not exist!",
                       lb::kLogSystemError);
    }
    // The next run checks that the backup's folder is still on this volume.
    if (status != kRunAborted && status != kRunFailed && platform::PathExists(m_zip.m_strArchivePath))
        RecordDestinationVolume();
    // The backup is no longer written: other runs of it may go on.
    m_backupLock.Release();
    m_log.AddEntry(text, lb::kLogFooter);
    if (m_doc.m_LogSettings.m_bCreateLog) {
        Status("Writing Log File");
        const std::string path = lb::BackupLogPath(m_settings.GetLogFolder(), m_doc.GetPathName());
        // An empty log path shows an error message and disables View Log instead of saving.
        if (path.empty()) {
            platform::Messages().Show("ERROR: Cannot save Log File!!!\n\nThere is no Filename defined in the job "
                                      "settings for the log file.\nThe job file may be corrupt ?",
                                      m_view.WindowTitle(), platform::MB_OK | platform::MB_ICONSTOP);
            m_view.RaiseErrorIndication();
            m_view.SetViewLogEnabled(false);
        } else {
            platform::CreateFolderPath(platform::FolderPart(path));
            // View Log is enabled only when SaveLogFile returns 1.
            m_view.SetViewLogEnabled(m_log.SaveLogFile(path) == 1);
        }
    }
    // The outcome is set only after the log is saved, so Outcome() reports NotEnded until then.
    m_outcome = outcome;
    m_view.SetStatus(text, IsFailure(outcome) ? kColourRed : kColourBlue, IsFailure(outcome));
    m_view.RunFinished(clean);
    PlayEventSound(clean ? jobmodel::kSoundBackupSuccessful : jobmodel::kSoundBackupFailed);
    m_view.ShowBalloon(clean ? "Backup Finished Successfully" : "Backup Finished with Errors!",
                       DocumentTitle() + ":  " + m_doc.m_BackupSettings.m_strDescription,
                       clean ? kBalloonInfo : kBalloonError);
    // The window closes when closing is on and either the success-only setting is off or the run
    // was clean.
    if (m_settings.GetCloseBackupWindows() && (!m_settings.GetCloseIfSuccess() || clean)) m_view.RequestClose();
}

}  // namespace engine
