/*
 * Converts between a job's stored options and the fields of the Options page, and keeps those
 * fields consistent with whether the backup destination is removable. LoadOptionsPage reads the
 * document into an OptionsPageFields. DestinationMoved, ChooseSpanning and UpdateEnabling adjust
 * the fields when the destination or spanning changes, and SaveOptionsPage checks them and writes
 * them back. The password helpers work directly on the document, marking it modified and telling
 * the user when the change takes effect.
 */
#include "editor/OptionsPage.h"

#include "platform/FileSystem.h"
#include "platform/MessageService.h"
#include "platform/Volumes.h"

#include <algorithm>

namespace editor {

namespace {

// Compression levels by page index 0 to 3. Both the index and its level are stored in the job.
constexpr int kLevels[] = {0, 1, 6, 9};
// Volume names are cut to this many characters when saved or read from the destination.
constexpr size_t kVolumeNameLength = 9;

}  // namespace

OptionsPageFields LoadOptionsPage(const jobmodel::CAppDoc& doc, bool removable) {
    const auto& o = doc.m_JobOptions;
    OptionsPageFields f;
    const auto level = std::find(std::begin(kLevels), std::end(kLevels), o.m_nCompressionLevel);
    // A stored level found in the table maps to its index, so 9 gives 3. Any other level, such as
    // 5, falls back to index 2.
    f.compressionIndex = level == std::end(kLevels) ? 2 : static_cast<int>(level - std::begin(kLevels));
    f.verify = o.m_bVerify != 0;
    f.archive = o.m_bArchiveOldVersions != 0;
    f.purgeDays = o.m_strPurgeDays;
    f.usePassword = o.m_bUsePassword != 0;
    f.useVolumeName = o.m_bUseVolumeName != 0;
    f.volumeName = o.m_strVolumeName;
    f.spanning = o.m_nDiskSpanning;
    f.nonEmpty = o.m_nNonEmptyDiskAction;
    // A non-removable destination cannot span, and ChooseSpanning also resets the non-empty disk
    // action.
    if (!removable) ChooseSpanning(f, jobmodel::kSpanNever);
    return f;
}

void DestinationMoved(OptionsPageFields& fields, bool wasRemovable, bool removable) {
    if (removable) return;
    const bool spanned = fields.spanning == jobmodel::kSpanAlways || fields.spanning == jobmodel::kSpanEnable;
    // Moving off a removable destination while spanning turns archiving on as spanning is dropped.
    // Moving to a removable destination changes nothing.
    if (wasRemovable && spanned) fields.archive = true;
    ChooseSpanning(fields, jobmodel::kSpanNever);
}

void ChooseSpanning(OptionsPageFields& fields, int spanning) {
    fields.spanning = spanning;
    // Without spanning, the non-empty disk action is always reset to appending files.
    if (spanning == jobmodel::kSpanNever) fields.nonEmpty = jobmodel::kAppendFiles;
}

OptionsEnabling UpdateEnabling(OptionsPageFields& f, bool removable) {
    OptionsEnabling e{};
    const bool spans = f.spanning == jobmodel::kSpanAlways || f.spanning == jobmodel::kSpanEnable;
    if (removable) {
        e.volumeNameBox = e.spanning = true;
        e.volumeName = f.useVolumeName;
        e.nonEmpty = spans;
        e.archive = !spans;
        // On a removable destination, spanning and archiving exclude each other: spanning clears
        // and disables archive. Off it, archive is the only option enabled apart from the password
        // and purge controls.
        if (spans) f.archive = false;
    } else {
        e.archive = true;
    }
    e.change = f.usePassword;
    // Purge days are editable only when archiving is both checked and enabled.
    e.purgeDays = f.archive && e.archive;
    return e;
}

bool SaveOptionsPage(const OptionsPageFields& f, jobmodel::CAppDoc& doc) {
    // A checked volume name with no text refuses the save, and nothing is written.
    if (f.useVolumeName && f.volumeName.empty()) {
        platform::Tell("Please Enter the Volume Label Name", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    auto& o = doc.m_JobOptions;
    // The index is clamped before indexing the table, so 5 becomes 3 and level 9.
    o.m_nCompressionIndex = std::clamp(f.compressionIndex, 0, 3);
    o.m_nCompressionLevel = kLevels[o.m_nCompressionIndex];
    o.m_bVerify = f.verify;
    o.m_bArchiveOldVersions = f.archive;
    o.m_strPurgeDays = f.purgeDays;
    o.m_bUsePassword = f.usePassword;
    o.m_bUseVolumeName = f.useVolumeName;
    o.m_strVolumeName = f.volumeName.substr(0, kVolumeNameLength);
    o.m_nDiskSpanning = f.spanning;
    o.m_nNonEmptyDiskAction = f.nonEmpty;
    return true;
}

bool ReadDestinationLabel(const jobmodel::CAppDoc& doc, std::string& name) {
    const std::string& path = doc.m_BackupSettings.m_strBackupFile;
    std::string label;
    // An empty path, or any non-zero result from reading the label, shows the message and leaves
    // name unchanged.
    if (path.empty() || platform::GetVolumeLabel(path, label) != 0) {
        platform::Tell("Cannot Read Volume Label from destination path:\n" + path,
                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    name = label.substr(0, kVolumeNameLength);
    return true;
}

std::string PasswordRefusal(const std::string& current, const std::string& old, const std::string& newPassword,
                            const std::string& confirmation) {
    // The old password is checked only when one is set. An empty return means the change is
    // accepted.
    if (!current.empty() && old != current) return "The Old Password is incorrect !!\n\nPlease re-enter the Old Password";
    if (newPassword != confirmation)
        return "The New Password does not match the Confirmation Password !!\n\nPlease re-enter the Passwords.";
    return "";
}

void TakeNewPassword(jobmodel::CAppDoc& doc, const std::string& newPassword, bool& usePassword) {
    auto& o = doc.m_JobOptions;
    // An unchanged password sets no flag and shows no message. An empty new password also clears
    // the caller's usePassword.
    if (newPassword == o.m_strPassword) return;
    o.m_strPassword = newPassword;
    o.m_bPasswordChanged = 1;
    doc.SetModifiedFlag();
    if (newPassword.empty()) {
        usePassword = false;
        platform::Tell("No password entered, the password will be\nremoved the next time this backup job runs!.",
                       platform::MB_OK | platform::MB_ICONINFORMATION);
    } else {
        platform::Tell("The Password will be changed the next time this backup job runs!\n",
                       platform::MB_OK | platform::MB_ICONINFORMATION);
    }
}

bool RemovePassword(jobmodel::CAppDoc& doc, const std::string& entered) {
    auto& o = doc.m_JobOptions;
    // Only an exact match removes the password. On success the document is marked modified and the
    // change is flagged.
    if (entered != o.m_strPassword) {
        platform::Tell("Invalid Password entered, cannot remove Password!!!", platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    }
    o.m_strPassword.clear();
    o.m_bPasswordChanged = 1;
    doc.SetModifiedFlag();
    platform::Tell("The Password will be removed the next time this backup job runs!\n",
                   platform::MB_OK | platform::MB_ICONINFORMATION);
    return true;
}

}  // namespace editor
