/*
 * Tests the settings store and related lookups against hive files that IsolatedUser writes in
 * REGEDIT4 text. Missing or wrongly typed values read as "" or 0. Stored switches read as 0 or 1,
 * and setters store 0 or 1. ChooseSettingsRoot picks the machine hive when its key is writable.
 * Otherwise it seeds the user's key once, from the machine values and default folders. Application
 * paths, sound events and the tasks folder are also read from hives.
 */
#include "jobmodel/SettingsRegistry.h"

#include "platform/FileSystem.h"
#include "tests/support/IsolatedUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace jobmodel;
using testsupport::IsolatedUser;

namespace {

// Section header used for the General settings in the current user's hive.
const std::string kGeneralHeader = "[HKEY_CURRENT_USER\\Software\\Vellora Ltd.\\Vellora\\General]\n";

}  // namespace

TEST(SettingsRegistry, MissingValuesReadEmptyOrOff) {
    IsolatedUser user;
    CSettingsRegistry settings(Hive::CurrentUser);
    EXPECT_EQ(settings.GetJobFolder(), "");
    EXPECT_EQ(settings.GetLogFolder(), "");
    EXPECT_EQ(settings.GetTempFolder(), "");
    const int switches[] = {settings.GetUseTempFile(),       settings.GetUseWinTempFolder(),
                            settings.GetUseIndexFiles(),     settings.GetPlaySounds(),
                            settings.GetShowBalloonTips(),   settings.GetHideBackupWindows(),
                            settings.GetHideErrorMessages(), settings.GetCloseBackupWindows(),
                            settings.GetCloseIfSuccess()};
    // Every switch reads 0 when the hive has no value.
    for (int on : switches) EXPECT_EQ(on, 0);
    // A machine hive that does not exist cannot give a key either.
    EXPECT_EQ(CSettingsRegistry(Hive::LocalMachine).GetJobFolder(), "");
}

TEST(SettingsRegistry, StoredValuesFollowTheReadingRules) {
    IsolatedUser user;
    // The stored DWORDs cover zero, a small value, the top bit set alone and all bits set, plus a
    // lower-case value name and values of the wrong type.
    user.WriteHive("user.reg", "REGEDIT4\n\n" + kGeneralHeader +
                                   "\"Job Folder\"=\"/home/ann/Jobs/\"\n"
                                   "\"Log Folder\"=dword:00000001\n"
                                   "\"Temp Folder\"=\"/tmp\"\n"
                                   "\"UseTempFile\"=dword:00000005\n"
                                   "\"UseWinTempFolder\"=dword:ffffffff\n"
                                   "\"UseIndexFiles\"=dword:00000000\n"
                                   "\"Play Sounds\"=\"1\"\n"
                                   "\"show balloon tips\"=dword:7fffffff\n"
                                   "\"Hide Backup Windows\"=dword:80000000\n");
    CSettingsRegistry settings(Hive::CurrentUser);
    // The trailing slash of a stored folder is dropped.
    EXPECT_EQ(settings.GetJobFolder(), "/home/ann/Jobs");
    EXPECT_EQ(settings.GetLogFolder(), "");  // not a string
    EXPECT_EQ(settings.GetTempFolder(), "/tmp");
    // Worked readings: 5 gives 1, 7fffffff gives 1, while ffffffff and 80000000, which have the
    // top bit set, give 0.
    EXPECT_EQ(settings.GetUseTempFile(), 1);
    EXPECT_EQ(settings.GetUseWinTempFolder(), 0);
    EXPECT_EQ(settings.GetUseIndexFiles(), 0);
    EXPECT_EQ(settings.GetPlaySounds(), 0);  // not a DWORD
    // "show balloon tips" is found although written in lower case, so value names match without
    // regard to case.
    EXPECT_EQ(settings.GetShowBalloonTips(), 1);
    EXPECT_EQ(settings.GetHideBackupWindows(), 0);
    EXPECT_EQ(settings.GetHideErrorMessages(), 0);
}

TEST(SettingsRegistry, SettersStoreSwitchesAsZeroOrOne) {
    IsolatedUser user;
    CSettingsRegistry settings(Hive::CurrentUser);
    // Any nonzero value is written as dword 1, so 7 is stored as 00000001.
    settings.SetCloseIfSuccess(7);
    settings.SetHideErrorMessages(0);
    settings.SetLogFolder("/home/ann/Log");
    // Values are written in name order under a single section header.
    EXPECT_EQ(user.ReadHive("user.reg"), "REGEDIT4\n\n" + kGeneralHeader +
                                             "\"Close if Success\"=dword:00000001\n"
                                             "\"Hide Error Messages\"=dword:00000000\n"
                                             "\"Log Folder\"=\"/home/ann/Log\"\n");
    EXPECT_EQ(settings.GetCloseIfSuccess(), 1);
    EXPECT_EQ(settings.GetLogFolder(), "/home/ann/Log");
}

TEST(SettingsRoot, WritableMachineKeyIsTheRoot) {
    IsolatedUser user;
    user.WriteHive("machine.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Vellora Ltd.\\Vellora\\General]\n");
    // A writable machine key wins, and no user hive file is created.
    EXPECT_EQ(ChooseSettingsRoot(), Hive::LocalMachine);
    EXPECT_FALSE(platform::PathExists(user.RegistryDir() + "/user.reg"));
}

TEST(SettingsRoot, FirstStartOfAUserCopiesTheMachineValuesAndMakesTheFolders) {
    IsolatedUser user;
    user.WriteHive("machine.reg",
                   "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Vellora Ltd.\\Vellora\\General]\n"
                   "\"UseWinTempFolder\"=dword:00000001\n\"Play Sounds\"=dword:00000001\n"
                   "\"Job Folder\"=\"/srv/jobs\"\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Vellora Ltd.\\Vellora\\Settings]\n\"Skin\"=dword:00000002\n");
    // Making the machine hive read-only forces the per-user path.
    chmod((user.RegistryDir() + "/machine.reg").c_str(), 0444);
    EXPECT_EQ(ChooseSettingsRoot(), Hive::CurrentUser);

    CSettingsRegistry settings(Hive::CurrentUser);
    const std::string jobs = user.Documents() + "/My Backups/Jobs";
    const std::string logs = user.Documents() + "/My Backups/Log";
    EXPECT_EQ(settings.GetJobFolder(), jobs);
    EXPECT_EQ(settings.GetLogFolder(), logs);
    EXPECT_TRUE(platform::IsFolder(jobs));
    EXPECT_TRUE(platform::IsFolder(logs));
    // Play Sounds is copied from the machine hive.
    EXPECT_EQ(settings.GetPlaySounds(), 1);
    // The temp folder is set to the system temp folder here.
    EXPECT_EQ(settings.GetTempFolder(), platform::GetWindowsTempFolder());
    // Values in other sections are copied too; the DWORD 2 under Settings reads back as switch 1.
    EXPECT_EQ(settings.GetSwitch("Settings", "Skin"), 1);

    // The second start finds the user's key and changes nothing.
    settings.SetJobFolder("/mine");
    // After a user change, a second ChooseSettingsRoot must leave the hive bytes untouched.
    const std::string hive = user.ReadHive("user.reg");
    EXPECT_EQ(ChooseSettingsRoot(), Hive::CurrentUser);
    EXPECT_EQ(user.ReadHive("user.reg"), hive);
}

TEST(SettingsRoot, FirstStartWithoutMachineSettingsStillSetsTheFolders) {
    IsolatedUser user;
    EXPECT_EQ(ChooseSettingsRoot(), Hive::CurrentUser);
    CSettingsRegistry settings(Hive::CurrentUser);
    EXPECT_EQ(settings.GetJobFolder(), user.Documents() + "/My Backups/Jobs");
    // A Temp Folder that exists, so that the options dialog takes OK at once.
    EXPECT_EQ(settings.GetTempFolder(), platform::GetWindowsTempFolder());
    // The temp folder is never empty, even with no machine hive.
    EXPECT_FALSE(settings.GetTempFolder().empty());
}

TEST(AppPaths, ReadFromTheMachineHive) {
    IsolatedUser user;
    // With no App Paths entries, every lookup gives "".
    EXPECT_EQ(GetEditorPath(true), "");
    EXPECT_EQ(GetRunnerPath(false), "");
    EXPECT_EQ(GetRunnerFolder(), "");
    user.WriteHive("machine.reg",
                   "REGEDIT4\n\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vellora.exe]\n"
                   "@=\"/opt/My Apps/vellora\"\n\"Path\"=\"/opt/My Apps\"\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Gorvex.exe]\n"
                   "@=\"/usr/bin/gorvex\"\n\"Path\"=dword:00000001\n");
    EXPECT_EQ(GetEditorPath(false), "/opt/My Apps/vellora");
    // Passing true wraps the path in double quotes, which keeps the space in "My Apps" as one
    // argument.
    EXPECT_EQ(GetEditorPath(true), "\"/opt/My Apps/vellora\"");
    EXPECT_EQ(GetEditorFolder(), "/opt/My Apps");
    EXPECT_EQ(GetRunnerPath(true), "/usr/bin/gorvex");
    // A Path stored as a DWORD is not a string, so the folder reads as "".
    EXPECT_EQ(GetRunnerFolder(), "");
}

TEST(SoundEvents, CopiedFromTheDefaultUserOnlyWhenMissing) {
    IsolatedUser user;
    user.WriteHive("default-user.reg",
                   "REGEDIT4\n\n"
                   "[HKEY_USERS\\.DEFAULT\\AppEvents\\Schemes\\Apps\\VelBackup\\VelBackupStart\\.Current]\n"
                   "@=\"/usr/share/sounds/start.oga\"\n"
                   "[HKEY_USERS\\.DEFAULT\\AppEvents\\Schemes\\Apps\\VelBackup\\VelBackupFailed\\.Current]\n"
                   "@=\"/usr/share/sounds/failed.oga\"\n"
                   "[HKEY_USERS\\.DEFAULT\\AppEvents\\EventLabels\\VelBackupStart]\n@=\"Backup Started\"\n"
                   "[HKEY_USERS\\.DEFAULT\\AppEvents\\EventLabels\\VelBackupFailed]\n@=\"Backup Failed\"\n");
    // Before copying, the user has no sound file for the event.
    EXPECT_EQ(GetSoundFile(kSoundBackupStart), "");
    CopySoundEventsFromDefaultUser();
    EXPECT_EQ(GetSoundFile(kSoundBackupStart), "/usr/share/sounds/start.oga");
    EXPECT_EQ(GetSoundFile(kSoundBackupFailed), "/usr/share/sounds/failed.oga");
    // Events missing from the default user stay empty.
    EXPECT_EQ(GetSoundFile(kSoundBackupSuccessful), "");
    platform::RegValue label;
    ASSERT_EQ(platform::registry::QueryValue(Hive::CurrentUser, "AppEvents\\EventLabels\\VelBackupFailed", "", label),
              0);
    EXPECT_EQ(label, platform::RegValue::String("Backup Failed"));

    platform::registry::SetValue(Hive::CurrentUser, "AppEvents\\Schemes\\Apps\\VelBackup\\VelBackupStart\\.Current",
                                 "", platform::RegValue::String("/home/ann/mine.oga"));
    // A value the user already has is kept, not overwritten by the default user's.
    CopySoundEventsFromDefaultUser();
    EXPECT_EQ(GetSoundFile(kSoundBackupStart), "/home/ann/mine.oga");
}

TEST(TasksFolder, DefaultsBelowTheApplicationFolder) {
    IsolatedUser user;
    // With no SchedulingAgent key, the folder is AppData/Tasks.
    EXPECT_EQ(GetTasksFolder(), user.AppData() + "/Tasks");
    user.WriteHive("machine.reg",
                   "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\SchedulingAgent]\n"
                   "\"TasksFolder\"=\"/var/lib/vellora/tasks\"\n");
    EXPECT_EQ(GetTasksFolder(), "/var/lib/vellora/tasks");
    // The user's home as a shell or Windows writes it.
    const std::string home = std::getenv("HOME");
    // $HOME, ${HOME} and %HOME% are expanded; an unset variable and a lone % stay as written. The
    // doubled backslash in C++ is an escaped backslash in the .reg text, so one backslash is
    // expected.
    for (const auto& [written, meant] : std::vector<std::pair<std::string, std::string>>{
             {"$HOME/Tasks", home + "/Tasks"},
             {"${HOME}/Tasks", home + "/Tasks"},
             {"%HOME%\\\\Tasks", home + "\\Tasks"},
             {"/srv/$UNSET_FOR_TEST/100%", "/srv/$UNSET_FOR_TEST/100%"}}) {
        user.WriteHive("machine.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\SchedulingAgent]\n"
                                      "\"TasksFolder\"=\"" + written + "\"\n");
        EXPECT_EQ(GetTasksFolder(), meant) << written;
    }
}
