/*
 * Implements CBackupEngine's checks on the backup's disk. It compares volume labels, asks for the
 * right removable disk, checks that a fixed destination folder is still on the volume it was last
 * written to, writes numbered labels on removable disks, and handles disk prompts and non-empty
 * disks. RecordDestinationVolume keeps each job's folder and volume identity in settings, and
 * CheckDestinationVolume reads that record back. Both of them skip removable destinations, which
 * are told apart by label instead.
 */
#include "engine/BackupEngine.h"

#include "platform/FileSystem.h"
#include "platform/FolderListing.h"
#include "platform/MessageService.h"
#include "platform/Volumes.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace engine {

namespace lb = logbook;

namespace {

// Nine characters leave room for the two-digit disk number of a label.
std::string Comparable(const std::string& name) {
    // Cutting to nine characters drops the disk number that a written label carries, and trimming
    // drops its padding, so "Weekly   03" compares as "Weekly".
    std::string cut = name.substr(0, 9);
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    return cut;
}

}  // namespace

bool CBackupEngine::SameVolumeName(const std::string& a, const std::string& b) {
    const std::string x = Comparable(a), y = Comparable(b);
    // After cutting, the lengths must match exactly; the bytes are then compared without case,
    // with the cast keeping tolower defined for bytes above 127.
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(x[i])) != std::tolower(static_cast<unsigned char>(y[i])))
            return false;
    return true;
}

bool CBackupEngine::IsRemovableDestination() const {
    return platform::IsRemovableVolume(m_doc.m_BackupSettings.m_strBackupFile);
}

bool CBackupEngine::CheckVolumeName(bool interactive, std::string* labelRead) {
    const auto& options = m_doc.m_JobOptions;
    // Fixed disks pass at once; only removable ones are checked for a disk and a label.
    if (!IsRemovableDestination()) return true;
    for (;;) {
        platform::VolumeInfo info;
        const int err = platform::GetVolumeInfo(m_doc.m_BackupSettings.m_strBackupFile, info);
        // A drive with no disk: whatever the job asks of labels, nothing is
        // written until the disk is in.
        if (err) {
            // The flag stays set when the check gives up because the disk is not readable, and it
            // is cleared before each retry.
            m_bDestinationMissing = true;
            if (!interactive) return false;
            const std::string text = info.root + " is not accessible.\n" + platform::GetSystemErrorText(err);
            if (ShowRunMessage(false, text, platform::MB_RETRYCANCEL | platform::MB_ICONEXCLAMATION) !=
                platform::IDRETRY) {
                m_log.AddEntry(text, lb::kLogSystemError);
                return false;
            }
            m_bDestinationMissing = false;
            continue;
        }
        // Without label checking, a readable disk is enough.
        if (!options.m_bUseVolumeName) return true;
        std::string label;
        platform::GetVolumeLabel(m_doc.m_BackupSettings.m_strBackupFile, label);
        // The label is handed out as read, uncut, before it is compared.
        if (labelRead) {
            *labelRead = label;
            m_bLabelRecorded = true;
        }
        if (SameVolumeName(label, options.m_strVolumeName)) return true;
        // A non-interactive mismatch fails without a prompt; WriteVolumeLabels uses this to decide
        // whether a label must be written.
        if (!interactive) return false;
        const std::string current = Comparable(label), required = Comparable(options.m_strVolumeName);
        // The buffer has fixed room plus the length of each inserted string, with the required
        // name counted twice because the text shows it twice.
        std::vector<char> text(2048 + current.size() + 2 * required.size() + info.root.size());
        std::snprintf(text.data(), text.size(),
                      "The Volume Name ' %s ' currently in drive %s\ndoes not match the Volume Name ' %s ' required "
                      "for this backup !\n\n- Insert the backup disk with the volume name ' %s '\n  and press Retry "
                      "to continue.\n- Press Ignore to rename the volume and use this disk.\n- Press Abort to "
                      "Cancel.\n",
                      current.c_str(), info.root.c_str(), required.c_str(), required.c_str());
        const int answer =
            ShowRunMessage(false, text.data(), platform::MB_ABORTRETRYIGNORE | platform::MB_ICONEXCLAMATION);
        // Ignore accepts this disk as it is, and Retry loops to read the volume again. Abort, or
        // any other answer, fails.
        if (answer == platform::IDIGNORE) return true;
        if (answer != platform::IDRETRY) return false;
    }
}

namespace {

// Per job, the folder its backup was last written to and that folder's
// volume, as "FOLDER<tab>IDENTITY".
constexpr const char* kDestinationVolumes = "Destination Volumes";

}  // namespace

bool CBackupEngine::CheckDestinationVolume() {
    // Removable disks are told apart by their labels and the disk requests.
    if (IsRemovableDestination()) return true;
    const std::string folder = platform::FolderPart(m_doc.m_BackupSettings.m_strBackupFile);
    // The record is keyed by the job's path and holds "FOLDER<tab>IDENTITY", as
    // RecordDestinationVolume writes it.
    const std::string recorded = m_settings.GetString(kDestinationVolumes, m_doc.GetPathName());
    const size_t tab = recorded.find('\t');
    // A first run, or a backup the user moved to another folder.
    if (tab == std::string::npos || recorded.compare(0, tab, folder) != 0) return true;
    const std::string expected = recorded.substr(tab + 1);
    const std::string now = platform::VolumeIdentity(folder);
    // An identity that cannot be read, or one that matches, lets the run go on. Only a known and
    // different identity asks the user.
    if (now.empty() || now == expected) return true;
    const std::string text = "The backup folder " + folder + " is not on the disk this backup was written to.\n" +
                             "Expected: " + expected + "\nFound: " + now + "\n\n" +
                             "Its disk may not be mounted. Nothing was written there.\n" +
                             "Use the disk now found there for this backup from now on?";
    // Yes only lets this run go on; the settings keep the old identity until
    // RecordDestinationVolume stores the new one.
    if (ShowRunMessage(false, text, platform::MB_YESNO | platform::MB_ICONEXCLAMATION) == platform::IDYES) return true;
    m_log.AddEntry("The backup folder " + folder + " is not on the disk this backup was written to (expected " +
                       expected + ", found " + now + "): nothing was written. Mount the backup's disk and run the "
                       "backup again.",
                   lb::kLogSystemError);
    return false;
}

void CBackupEngine::RecordDestinationVolume() {
    if (IsRemovableDestination()) return;
    const std::string folder = platform::FolderPart(m_doc.m_BackupSettings.m_strBackupFile);
    const std::string identity = platform::VolumeIdentity(folder);
    // Without an identity or a saved job path there is nothing to key or store.
    if (identity.empty() || m_doc.GetPathName().empty()) return;
    const std::string value = folder + "\t" + identity;
    // Settings are written only when the value has changed.
    if (m_settings.GetString(kDestinationVolumes, m_doc.GetPathName()) != value)
        m_settings.SetString(kDestinationVolumes, m_doc.GetPathName(), value);
}

bool CBackupEngine::WriteVolumeLabels(int disk) {
    const auto& options = m_doc.m_JobOptions;
    // Nothing is written for fixed disks, for jobs without labels, or when the label already
    // matches the job's name.
    if (!IsRemovableDestination() || !options.m_bUseVolumeName || CheckVolumeName(false, nullptr)) return true;
    std::string name = options.m_strVolumeName.substr(0, 9);
    name.resize(9, ' ');
    char label[32];
    // A precision of 2 pads the number with zeros: the name "Weekly" and disk 3 give "Weekly
    // 03".
    std::snprintf(label, sizeof label, "%s%1.2i", name.c_str(), disk);
    std::string error;
    if (platform::SetVolumeLabel(m_doc.m_BackupSettings.m_strBackupFile, label, error) == 0) return true;
    // A failed label is shown and logged as a file warning only; the caller decides whether to
    // stop.
    ShowRunMessage(true, "Could not write volume label to disk !\n" + error, platform::MB_OK);
    char text[64];
    std::snprintf(text, sizeof text, "Could not write volume label to disk number %i: ", disk);
    m_log.AddEntry(text + error, lb::kLogFileWarning);
    return false;
}

void CBackupEngine::DiskRequest(int disk, bool& goOn) {
    platform::VolumeInfo volume;
    platform::GetVolumeInfo(m_zip.m_strArchivePath, volume);
    const std::string& drive = volume.root;
    char text[1024];
    const int op = m_zip.GetActiveOperation();
    if (op == zipcomponent::kWriting) {
        // For disk 0 while writing, the text depends on whether DiskNotEmpty marked the disk as
        // already holding files.
        if (disk == 0) {
            std::snprintf(text, sizeof text,
                          m_bDiskNotEmpty ? "The disk in drive %s already contains files !\nPlease insert a new disk "
                                            "in the drive."
                                          : "Cannot access the file(s) on drive %s\n\nPossible reasons are:\nNo disk "
                                            "is inserted or the drive is not ready.\nThe disk is write protected.\n"
                                            "Some files on the disk are currently in use.",
                          drive.c_str());
        } else {
            // Before asking for disk `disk`, the disk still in the drive is labelled `disk - 1`,
            // and `disk` is kept as the number of disks so far.
            WriteVolumeLabels(disk - 1);
            m_run.disks = disk;
            std::snprintf(text, sizeof text, "Please Insert Disk No. %i into drive %s", disk, drive.c_str());
        }
    } else if (op == zipcomponent::kTesting) {
        if (disk == 0)
            std::snprintf(text, sizeof text, "Backup File Verification:\nPlease Insert the LAST disk into drive %s",
                          drive.c_str());
        else
            std::snprintf(text, sizeof text, "Backup File Verification:\nPlease Insert Disk No. %i into drive %s",
                          disk, drive.c_str());
    } else if (disk == 0) {
        std::snprintf(text, sizeof text, "Please Insert the LAST disk into drive %s", drive.c_str());
    } else {
        std::snprintf(text, sizeof text, "Please Insert Disk No. %i into drive %s", disk, drive.c_str());
    }
    // The flag is used once: a later prompt shows the not-accessible text unless DiskNotEmpty sets
    // it again.
    m_bDiskNotEmpty = false;
    const std::string prompt = std::string(text) + "\n\nPress OK to continue or Cancel to abort.";
    // The prompt repeats until OK finds a readable volume; Cancel stops with goOn false.
    for (;;) {
        if (ShowRunMessage(false, prompt, platform::MB_OKCANCEL | platform::MB_ICONEXCLAMATION) != platform::IDOK) {
            goOn = false;
            return;
        }
        if (platform::GetVolumeInfo(m_zip.m_strArchivePath, volume) == 0) break;
    }
    // Reading and testing need only a readable disk; writing also checks the label and makes the
    // backup's folder.
    if (op != zipcomponent::kWriting) {
        goOn = true;
        return;
    }
    if (!CheckVolumeName(true, nullptr)) {
        goOn = false;
        return;
    }
    const std::string folder = platform::FolderPart(m_doc.m_BackupSettings.m_strBackupFile);
    const int err = platform::CreateFolderPath(folder);
    if (err && err != ENOSPC) {
        m_log.AddEntry("Could not create destination folder for backup: " + folder, lb::kLogSystemError);
        goOn = false;
        return;
    }
    goOn = true;
}

void CBackupEngine::DiskNotEmpty(int& action) {
    action = m_doc.m_JobOptions.m_nNonEmptyDiskAction;
    // Setting the flag makes the next disk-0 request say that the disk already holds files.
    m_bDiskNotEmpty = true;
    const std::string& backupFile = m_doc.m_BackupSettings.m_strBackupFile;
    if (action == jobmodel::kEraseFiles) {
        // Erasing is only done on a removable volume; any other destination turns the action into
        // an abort.
        if (!IsRemovableDestination()) {
            ShowRunMessage(true, "Internal Error while erasing files from the backup disk!!\nThe Backup will be aborted.",
                           platform::MB_OK | platform::MB_ICONSTOP);
            m_log.AddEntry("Internal Error while erasing files from the backup disk!!\n", lb::kLogSystemError);
            action = jobmodel::kAbortBackup;
            return;
        }
        m_view.SetStatus("Deleting Existing Files from media", kColourPlain, false);
        platform::VolumeInfo volume;
        bool erased = platform::GetVolumeInfo(backupFile, volume) == 0;
        std::vector<platform::FolderEntry> entries;
        // When the root cannot be listed, the entries stay empty and the erase counts as failed.
        if (erased && platform::ListFolder(volume.root, entries) != 0) erased = false;
        // A disk is erased for good, as the shell's silent delete does.
        for (const auto& e : entries) {
            std::error_code ec;
            const std::string path = (volume.root == "/" ? "" : volume.root) + "/" + e.name;
            // A failed entry marks the erase as failed, but the loop still removes the rest.
            if (std::filesystem::remove_all(path, ec) == static_cast<std::uintmax_t>(-1) || ec) erased = false;
        }
        // The backup file's folder is made again, since it went with everything else on the disk.
        erased = erased && platform::CreateFolderPath(platform::FolderPart(backupFile)) == 0;
        // Only a full erase clears the flag and sets the action to 1.
        if (erased) m_bDiskNotEmpty = false;
        action = erased ? 1 : 2;
        m_view.SetStatus("Zipping Files...", kColourPlain, false);
        return;
    }
    if (action == jobmodel::kAppendFiles) {
        // Appending moves an existing backup file to the recycle bin; a failure is only logged as
        // a warning, and the action is still 1.
        if (platform::PathExists(backupFile) && !platform::DeleteToRecycleBin(backupFile))
            m_log.AddEntry("Error: Cannot Delete the existing backup file " + backupFile + "\n" +
                               platform::GetSystemErrorText(errno) + "\n\n",
                           lb::kLogFileWarning);
        action = 1;
    }
}

}  // namespace engine
