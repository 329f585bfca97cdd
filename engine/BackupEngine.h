#pragma once

#include "engine/BackupPathLock.h"
#include "engine/RunContext.h"
#include "engine/RunOutcome.h"
#include "engine/RunView.h"
#include "jobmodel/AppDoc.h"
#include "jobmodel/SettingsRegistry.h"
#include "logbook/LogContent.h"
#include "zipcomponent/XceedZip.h"

#include <chrono>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace engine {

enum RunStatus : int {
    kRunCompleted = 0,
    kRunAborted = 1,
    kRunFailed = 2,
    kRunArchiveAborted = 3,
    kRunArchiveFailed = 4,
    kRunVerifyAborted = 5,
    kRunVerifyFailed = 6,
};

// One backup run of a loaded job: builds the file lists, has the zip
// component write the backup, archives old versions, verifies, and finishes
// with the log, sounds and balloons. Runs on the caller's thread.
class CBackupEngine : public zipcomponent::IXceedZipEvents {
public:
    CBackupEngine(jobmodel::CAppDoc& doc, const jobmodel::CSettingsRegistry& settings, IRunView& view);

    void RunBackup();
    int ShowRunMessage(bool suppressible, const std::string& text, unsigned style);
    int ArchiveOldVersions();
    int VerifyBackup();
    void CompleteRun(int status);

    // Removable media: the destination's drive type, the required volume
    // name and the disk labels.
    bool IsRemovableDestination() const;
    bool CheckVolumeName(bool interactive, std::string* labelRead);
    bool WriteVolumeLabels(int disk);
    static bool SameVolumeName(const std::string& a, const std::string& b);
    // A fixed destination is written on the volume it was written on last
    // time, unless the user chose a new folder or accepts the new volume.
    bool CheckDestinationVolume();
    void RecordDestinationVolume();

    // A line the run's log carries before its own (from whoever started it).
    void NoteBeforeRun(const std::string& note) { m_strRunNote = note; }

    // The clock archive names and purge ages are taken from.
    void SetClock(std::function<std::chrono::system_clock::time_point()> now) { m_now = std::move(now); }
    // How long the run waits, answering its window, before it verifies.
    void SetVerifyPause(std::chrono::milliseconds pause) { m_verifyPause = pause; }

    // The Abort command and a confirmed close.
    void RequestAbort();

    // How the run ended; NotEnded until it does.
    RunOutcome Outcome() const { return m_outcome; }
    // The final status text of the run, empty until it ends.
    std::string FinalStatus() const { return m_outcome == RunOutcome::NotEnded ? "" : FinalStatusText(m_outcome); }
    // The removable destination had no disk when the run gave up on it.
    bool DestinationMissing() const { return m_bDestinationMissing; }
    logbook::CBackupLog& Log() { return m_log; }
    zipcomponent::CXceedZip& Zip() { return m_zip; }

    // Events of the zip component.
    void PrepareFile(zipcomponent::PrepareFileArgs& args) override;
    void FileFailed(const zipcomponent::FileFailedArgs& args) override;
    void WarningRaised(const std::string& file, int code) override;
    void OperationTotals(uint32_t files, uint64_t bytes) override;
    void DescriptionQuery(std::string& text) override;
    void FileProgress(const std::string& file, int percent) override;
    void OverallProgress(const zipcomponent::OverallProgressArgs& args) override;
    void SelectFileForCopy(zipcomponent::SelectFileForCopyArgs& args) override;
    void FileRemoved(const std::string& name, const std::string& basePath) override;
    void DiskRequest(int disk, bool& goOn) override;
    void DiskNotEmpty(int& action) override;

private:
    void Status(const std::string& text) { m_view.SetStatus(text, kColourPlain, false); }
    // Logs a file the component skipped, by the group of its reason.
    void LogSkipped(const std::string& path, int reason);
    // A file error (kind 3) in the component's form, with the system's reason.
    void LogFileError(const std::string& path, int reason, int systemError);
    bool AbortPending();
    // Waits for other runs writing the same backup file; false when the
    // user aborted meanwhile.
    bool AcquireBackupLock();
    // The steps of a run; each that can end it gives the status it ends with.
    int RunSteps();
    int UserAborted(int status);
    bool SpanningRemovable() const;
    void StartLog();
    bool RefuseBackupPath();
    void Preprocess();
    int CheckDestination();
    // False when the user aborted.
    bool BuildFileLists();
    void AddItemToLists(const jobmodel::CBackupItem& item);
    uint32_t PartLimit() const;
    void PrepareUpdate(uint32_t partLimit);
    void SurveyFiles();
    int WriteAndVerify();
    void AddFileSpecifications();
    // The archive step's own steps.
    class FolderCursor;
    struct FolderFacts;
    int ArchiveFailed(const std::string& text, int result);
    bool PrepareArchiveStep();
    int ReadBackupForArchive(std::shared_ptr<const zipcomponent::DirectoryIndex>& index);
    // False when the user aborted.
    bool FindOldVersions(const zipcomponent::DirectoryIndex& index);
    void LookAtDiskCopy(FolderCursor& cursor, const std::string& path, const char* name, bool follow,
                        time_t storedTime, bool& obsolete, bool& changed);
    int MakeArchiveZip();
    void PurgeArchives();
    int WriteBackup();
    bool DeleteBackupFile();
    void WriteIndexFile();
    void PlayEventSound(const char* eventName);
    std::string DocumentTitle() const;

    jobmodel::CAppDoc& m_doc;
    const jobmodel::CSettingsRegistry& m_settings;
    IRunView& m_view;
    zipcomponent::CXceedZip m_zip;
    CBackupPathLock m_backupLock;
    platform::FileStatusCache m_knownFiles;  // filled by the archive step, read by the survey
    platform::FolderListingCache m_folderListings;  // filled by the walk, read by the survey
    logbook::CBackupLog m_log;

    uint32_t m_nPreparedFiles = 0;
    int m_nLastWriteResult = 0;
    std::vector<std::string> m_damagedEntries;  // found by this run's verification
    std::unordered_set<std::string> m_writtenEntries;  // entry names this run wrote
    bool m_bArchiveFailed = false;
    // The stored names whose copies go to the archive zip, once for each copy.
    std::unordered_multiset<std::string> m_archiveList;
    std::vector<std::string> m_archivedFolders;
    RunOutcome m_outcome = RunOutcome::NotEnded;
    std::string m_strRunNote;
    bool m_bDestinationMissing = false;
    std::string m_strRecordedLabel;
    bool m_bDiskNotEmpty = false;
    bool m_bLabelRecorded = false;
    std::chrono::milliseconds m_verifyPause{1000};
    RunContext m_run;
    std::function<std::chrono::system_clock::time_point()> m_now = [] { return std::chrono::system_clock::now(); };
};

}  // namespace engine
