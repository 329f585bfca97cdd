/*
 * Holds the rules behind the program options dialog, apart from its widgets: it reads the settings
 * into a ProgramOptions, derives which controls are enabled, checks the folders on OK and writes
 * the settings back. A missing folder is offered for creation through the message service. The
 * check stops at the first folder that is refused or cannot be made.
 */
#include "editor/ProgramOptions.h"

#include "platform/FileSystem.h"
#include "platform/MessageService.h"
#include "platform/ProgramLaunch.h"


namespace editor {

namespace {

constexpr const char* kCaption = "Vellora";

// A folder that is there, or that the user let us make.
bool FolderReady(const std::string& folder, const std::string& question, unsigned icon) {
    if (platform::IsFolder(folder)) return true;
    if (platform::Messages().Show(question, kCaption, platform::MB_YESNO | icon) != platform::IDYES) return false;
    if (const int err = platform::CreateFolderPath(folder)) {
        platform::Messages().Show(platform::GetSystemErrorText(err), kCaption, platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    }
    return true;
}

}  // namespace

ProgramOptions LoadProgramOptions(const jobmodel::CSettingsRegistry& s) {
    ProgramOptions o;
    o.jobFolder = s.GetJobFolder();
    o.logFolder = s.GetLogFolder();
    o.tempFolder = s.GetTempFolder();
    // Not read from the store, so the temp-file location controls always start enabled, whatever
    // was saved.
    o.useTempFile = true;
    o.useWinTempFolder = s.GetUseWinTempFolder();
    o.playSounds = s.GetPlaySounds();
    o.showBalloonTips = s.GetShowBalloonTips();
    o.remindAfterDays = s.GetRemindAfterDays();
    o.useIndexFiles = s.GetUseIndexFiles();
    o.hideBackupWindows = s.GetHideBackupWindows();
    o.hideErrorMessages = s.GetHideErrorMessages();
    o.closeBackupWindows = s.GetCloseBackupWindows();
    o.closeIfSuccess = s.GetCloseIfSuccess();
    return o;
}

ProgramOptionsEnabling OptionsEnabling(const ProgramOptions& o) {
    // Each dependent box follows its parent box. The temp folder edit needs a temp file outside
    // the system folder: for example, useTempFile true with useWinTempFolder true enables the
    // location but disables the edit.
    return {o.hideBackupWindows, o.closeBackupWindows, o.useTempFile, o.useTempFile && !o.useWinTempFolder};
}

bool FillSystemTempFolder(ProgramOptions& o, const std::string& systemTemp) {
    if (systemTemp.empty()) {
        platform::Messages().Show("Unable to locate Temp Folder!", kCaption, platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    }
    o.tempFolder = systemTemp;
    return true;
}

FolderField CheckFolders(const ProgramOptions& o) {
    // Checked in the order Jobs, Log, Temp, stopping at the first refusal. The Temp folder is
    // skipped when the system folder is used.
    if (!FolderReady(o.jobFolder, "The Job Folder '" + o.jobFolder + "'\n does not exist!\n\nDo You wish to create it?", 0))
        return FolderField::Jobs;
    if (!FolderReady(o.logFolder, "The Log Folder '" + o.logFolder + "'\n does not exist!\n\nDo You wish to create it?",
                     platform::MB_ICONQUESTION))
        return FolderField::Log;
    if (!o.useWinTempFolder &&
        !FolderReady(o.tempFolder, "The Temp Folder " + o.tempFolder + "\n does not exist!\n\nDo You wish to create it?",
                     platform::MB_ICONQUESTION))
        return FolderField::Temp;
    return FolderField::None;
}

void SaveProgramOptions(const ProgramOptions& o, const jobmodel::CSettingsRegistry& s) {
    s.SetJobFolder(o.jobFolder);
    s.SetLogFolder(o.logFolder);
    s.SetUseTempFile(o.useTempFile);
    s.SetUseWinTempFolder(o.useWinTempFolder);
    s.SetTempFolder(o.tempFolder);
    s.SetPlaySounds(o.playSounds);
    s.SetShowBalloonTips(o.showBalloonTips);
    s.SetUseIndexFiles(o.useIndexFiles);
    s.SetHideBackupWindows(o.hideBackupWindows);
    s.SetHideErrorMessages(o.hideErrorMessages);
    s.SetCloseBackupWindows(o.closeBackupWindows);
    s.SetCloseIfSuccess(o.closeIfSuccess);
    s.SetRemindAfterDays(o.remindAfterDays);
}

bool OpenSoundSettings() {
    const std::pair<const char*, const char*> programs[] = {{"gnome-control-center", "sound"},
                                                            {"systemsettings", "kcm_notifications"}};
    // Tries each desktop's settings program in turn. A program counts only when FindProgram finds
    // it and StartDetachedProgram returns 0 for it.
    for (const auto& [program, argument] : programs) {
        const std::string found = platform::FindProgram(program);
        if (!found.empty() && platform::StartDetachedProgram(found, {argument}) == 0) return true;
    }
    platform::Messages().Show("Error Opening Control Panel - \n\nNo sound settings program was found.", kCaption,
                              platform::MB_OK | platform::MB_ICONSTOP);
    return false;
}

}  // namespace editor
