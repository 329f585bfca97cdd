/*
 * Moves the Backup page's values between a job document and a plain fields struct, and checks them
 * before saving. LoadBackupPage reads the job's settings into BackupPageFields, and the tab edits
 * those fields through ChooseFilterMode and AddFileType. SaveBackupPage validates the destination
 * file name and may rewrite it; only after every check passes does it write the fields and the
 * tree's selection back to the job. Each refusal shows a message through platform::Tell and
 * returns false before the job is touched.
 */
#include "editor/BackupPage.h"

#include "jobmodel/FileTypes.h"
#include "platform/FileSystem.h"
#include "platform/MessageService.h"
#include "platform/Volumes.h"

#include <strings.h>

namespace editor {

namespace {

constexpr const char* kDefaultExtension = "velarc";

// Shows an exclamation box and returns false, so a check can refuse in a single return statement.
bool Refuse(const std::string& text) {
    platform::Tell(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return false;
}

// Returns the text after the last dot, or an empty string when there is no dot. For example,
// 'a.tar.velarc' gives 'velarc' and 'backup' gives ''.
std::string Extension(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? "" : fileName.substr(dot + 1);
}

}  // namespace

BackupPageFields LoadBackupPage(const jobmodel::CAppDoc& doc) {
    const auto& backup = doc.m_BackupSettings;
    BackupPageFields fields{backup.m_strBackupFile, backup.m_strDescription, backup.m_nFileFilterMode,
                           jobmodel::SplitFileTypes(backup.m_strFileTypes)};
    // Any stored mode other than include or exclude is read as all files.
    if (fields.filterMode != jobmodel::kFilterInclude && fields.filterMode != jobmodel::kFilterExclude)
        fields.filterMode = jobmodel::kFilterAll;
    return fields;
}

// Files are shown when any stored item lacks the folder attribute; otherwise the profile setting
// decides.
bool InitialShowFiles(const jobmodel::CBackupItemArray& items, bool profileShowFiles) {
    for (int i = 0; i < items.GetCount(); ++i)
        if (!(items.GetAt(i).m_dwAttributes & selection::kFolderAttribute)) return true;
    return profileShowFiles;
}

void ChooseFilterMode(BackupPageFields& fields, int mode) {
    fields.filterMode = mode;
    // Changing the mode drops the old list. All-files mode gets the single entry '*'.
    fields.fileTypes.clear();
    if (mode == jobmodel::kFilterAll) fields.fileTypes.push_back("*");
}

bool AddFileType(BackupPageFields& fields, const std::string& text) {
    // Empty text adds nothing and shows no message.
    if (text.empty()) return false;
    // A folder part is no file type; ":" would split it in the job.
    if (text.find_first_of("/:") != std::string::npos)
        return Refuse("The File Specification '" + text + "' is invalid");
    fields.fileTypes.push_back(text);
    return true;
}

bool SaveBackupPage(BackupPageFields& fields, const CBackupTree& tree, jobmodel::CAppDoc& doc) {
    std::string& path = fields.backupFile;
    // The runner writes only to a whole path it can name.
    if (path.empty() || path[0] != '/' || platform::FileNamePart(path).empty())
        return Refuse("Backup destination filename incomplete!!");
    // Names other systems cannot hold would strand the backup on the disk it was made on.
    const std::string name = platform::FileNamePart(path);
    // Only the name part is checked here; the folder part may hold any characters.
    if (name.find_first_of("\\/:*?\"<>|") != std::string::npos)
        return Refuse("There are invalid characters in the Backup Destination File\n" + name +
                      "\nNote: The following characters are not permitted \\ / : * ? \" < > |\n\nPlease re-enter "
                      "the filename");
    // Peers and the restore find a backup by its extension.
    const std::string extension = Extension(name);
    // The comparison ignores case, so 'Backup.ZIP' passes. 'Backup.bak' prompts the user, and on
    // Yes becomes 'Backup.bak.velarc', because the extension is appended, not replaced.
    if (::strcasecmp(extension.c_str(), kDefaultExtension) != 0 && ::strcasecmp(extension.c_str(), "zip") != 0) {
        const std::string question = "The Backup Destination Filename '" + name + "' is invalid !!\nThe file extension must be ." +
                                     kDefaultExtension + " (default) or .zip\n\nPress 'Yes' to use the default "
                                     "extension or 'No' to Edit it";
        // Any answer but Yes refuses without touching the path, so the user can edit it.
        if (platform::Tell(question, platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) return false;
        path += std::string(".") + kDefaultExtension;
    }
    // A removable disk may be mounted elsewhere next time: only its root is sure.
    platform::VolumeInfo volume;
    platform::GetVolumeInfo(path, volume);
    if (platform::IsRemovable(volume) && !platform::SamePath(platform::FolderPart(path), volume.root)) {
        // Only the file name is kept, moved to the volume root. With root '/media/usb', the path
        // '/media/usb/jobs/b.velarc' becomes '/media/usb/b.velarc'. A root of '/' is dropped to
        // avoid '//b.velarc'.
        const std::string moved = (volume.root == "/" ? "" : volume.root) + "/" + platform::FileNamePart(path);
        platform::Tell("The backup destination file must be in the Root Folder\non a removable disk!\n\nThe Path " +
                           path + " will be modified to " + moved,
                       platform::MB_OK | platform::MB_ICONINFORMATION);
        path = moved;
    }
    // This check comes after the path fixes, and path refers to fields.backupFile, so a corrected
    // path stays in the fields even when this refuses.
    if (tree.ExplicitNodes().empty()) return Refuse("There are no files selected for backup !!");
    auto& backup = doc.m_BackupSettings;
    backup.m_strBackupFile = path;
    backup.m_strDescription = fields.description;
    backup.m_nFileFilterMode = fields.filterMode;
    backup.m_strFileTypes = jobmodel::JoinFileTypes(fields.fileTypes);
    // The job's items are replaced by the tree's explicit marks.
    tree.StoreSelection(backup.m_items);
    return true;
}

}  // namespace editor
