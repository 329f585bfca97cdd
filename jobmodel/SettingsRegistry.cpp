/*
 * Reads and writes the application's settings in the Windows registry, and finds the program, task
 * and sound paths kept there. CSettingsRegistry works under one root hive, chosen by
 * ChooseSettingsRoot, and addresses each value by a section below the settings key. String reads
 * accept only string types and dword reads only four-byte dwords; absent or mistyped values give
 * empty, zero or a default. The free functions read fixed system keys, copy default-user keys into
 * the current user and expand environment variables in the tasks folder path.
 */
#include "jobmodel/SettingsRegistry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "platform/FileSystem.h"
#include "platform/SpecialFolders.h"

namespace jobmodel {

namespace reg = platform::registry;

namespace {

constexpr const char* kAppPathsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr const char* kEditorExe = "Vellora.exe";
constexpr const char* kRunnerExe = "Gorvex.exe";
constexpr const char* kSoundScheme = "AppEvents\\Schemes\\Apps\\VelBackup";

std::string SectionKey(const std::string& section) { return std::string(kSettingsKey) + "\\" + section; }

// A REG_SZ value up to its terminating zero; empty for other types.
std::string ReadStringValue(Hive hive, const std::string& key, const std::string& name) {
    platform::RegValue value;
    if (reg::QueryValue(hive, key, name, value) != 0) return "";
    if (value.type != platform::REG_SZ && value.type != platform::REG_EXPAND_SZ) return "";
    // Cut at the first NUL; with none, find gives npos and the whole data is kept.
    return value.data.substr(0, value.data.find('\0'));
}

std::string QuotedIfSpaced(std::string path, bool quote) {
    // Quotes only a path that holds a space; an empty path stays empty.
    if (quote && path.find(' ') != std::string::npos) return "\"" + path + "\"";
    return path;
}

}  // namespace

std::string CSettingsRegistry::GetString(const std::string& section, const std::string& name) const {
    const std::string key = SectionKey(section);
    // A section that cannot be created or opened for reading gives "".
    if (reg::CreateKey(m_root, key, reg::Access::Read) != 0) return "";
    return ReadStringValue(m_root, key, name);
}

void CSettingsRegistry::SetString(const std::string& section, const std::string& name,
                                  const std::string& value) const {
    reg::SetValue(m_root, SectionKey(section), name, platform::RegValue::String(value));
}

namespace {

std::optional<int32_t> ReadDWord(Hive root, const std::string& key, const std::string& name) {
    if (reg::CreateKey(root, key, reg::Access::Read) != 0) return std::nullopt;
    platform::RegValue value;
    if (reg::QueryValue(root, key, name, value) != 0) return std::nullopt;
    if (value.type != platform::REG_DWORD || value.data.size() != 4) return std::nullopt;
    uint32_t raw = 0;
    // Assembled from the last byte down, so the stored bytes are little-endian: 07 00 00 00 gives
    // 7.
    for (int i = 3; i >= 0; --i) raw = (raw << 8) | static_cast<unsigned char>(value.data[static_cast<size_t>(i)]);
    return static_cast<int32_t>(raw);
}

constexpr int kDefaultRemindAfterDays = 7;

}  // namespace

int CSettingsRegistry::GetSwitch(const std::string& section, const std::string& name) const {
    const auto value = ReadDWord(m_root, SectionKey(section), name);
    // Only a positive value counts as on; absent, zero or negative values give 0.
    return value && *value > 0 ? 1 : 0;
}

int CSettingsRegistry::GetRemindAfterDays() const {
    const auto value = ReadDWord(m_root, SectionKey(kGeneralSection), "Remind After Days");
    // An absent value gives 7 days, and a negative one is raised to 0.
    return value ? std::max(0, *value) : kDefaultRemindAfterDays;
}

void CSettingsRegistry::SetDWord(const std::string& section, const std::string& name, uint32_t value) const {
    reg::SetValue(m_root, SectionKey(section), name, platform::RegValue::DWord(value));
}

std::string CSettingsRegistry::GetFolder(const char* name) const {
    std::string folder = GetString(kGeneralSection, name);
    // Drops one trailing separator but keeps a folder that is the separator alone.
    if (folder.size() > 1 && folder.back() == platform::kPathSeparator) folder.pop_back();
    return folder;
}

Hive ChooseSettingsRoot() {
    const std::string general = SectionKey(kGeneralSection);
    // The first hive whose general section opens with full access is used, local machine before
    // current user.
    if (reg::OpenKey(Hive::LocalMachine, general, reg::Access::Full) == 0) return Hive::LocalMachine;
    if (reg::OpenKey(Hive::CurrentUser, general, reg::Access::Full) == 0) return Hive::CurrentUser;

    // Otherwise the current user is set up. Readable machine settings are copied into it, and the
    // job and log folders are made below the personal folder and stored.
    if (reg::OpenKey(Hive::LocalMachine, kSettingsKey, reg::Access::Read) == 0)
        jobmodel::CopyKeyTree(Hive::LocalMachine, kSettingsKey, Hive::CurrentUser, "Software", "Vellora Ltd.\\Vellora");
    CSettingsRegistry settings(Hive::CurrentUser);
    const std::string personal = platform::GetPersonalFolder();
    if (!personal.empty()) {
        const std::string jobs = personal + "/My Backups/Jobs";
        const std::string logs = personal + "/My Backups/Log";
        platform::CreateFolderPath(jobs);
        platform::CreateFolderPath(logs);
        settings.SetJobFolder(jobs);
        settings.SetLogFolder(logs);
    }
    // Nothing else gives the Temp Folder a value: the system's is the default.
    if (settings.GetUseWinTempFolder() || settings.GetTempFolder().empty())
        settings.SetTempFolder(platform::GetWindowsTempFolder());
    return Hive::CurrentUser;
}

int CopyKeyTree(Hive srcHive, const std::string& srcPath, Hive dstHive, const std::string& dstParent,
                const std::string& dstName) {
    return reg::CopyKeyTree(srcHive, srcPath, dstHive, dstParent, dstName);
}

std::string GetEditorPath(bool quote) {
    return QuotedIfSpaced(ReadStringValue(Hive::LocalMachine, std::string(kAppPathsKey) + kEditorExe, ""), quote);
}

std::string GetRunnerPath(bool quote) {
    return QuotedIfSpaced(ReadStringValue(Hive::LocalMachine, std::string(kAppPathsKey) + kRunnerExe, ""), quote);
}

std::string GetEditorFolder() {
    return ReadStringValue(Hive::LocalMachine, std::string(kAppPathsKey) + kEditorExe, "Path");
}

std::string GetRunnerFolder() {
    return ReadStringValue(Hive::LocalMachine, std::string(kAppPathsKey) + kRunnerExe, "Path");
}

int RegisterProgramPaths(const std::string& binFolder) {
    const std::pair<const char*, const char*> programs[] = {{kEditorExe, "vellora"}, {kRunnerExe, "gorvex"}};
    // Each program gets its full path as the default value and its folder as "Path". The first
    // error stops the loop and is returned, possibly after the editor's entries were already
    // written.
    for (const auto& [key, program] : programs) {
        const std::string path = std::string(kAppPathsKey) + key;
        if (int err = reg::SetValue(Hive::LocalMachine, path, "", platform::RegValue::String(binFolder + "/" + program)))
            return err;
        if (int err = reg::SetValue(Hive::LocalMachine, path, "Path", platform::RegValue::String(binFolder))) return err;
    }
    return 0;
}

std::string GetSoundFile(const std::string& eventName) {
    return ReadStringValue(Hive::CurrentUser, std::string(kSoundScheme) + "\\" + eventName + "\\.Current", "");
}

void CopySoundEventsFromDefaultUser() {
    // Copying happens only while the current user has no sound for the backup start event, so it
    // repeats until that sound exists.
    if (!GetSoundFile(kSoundBackupStart).empty()) return;
    const std::string source = std::string(".DEFAULT\\") + kSoundScheme;
    if (reg::OpenKey(Hive::Users, source, reg::Access::Read) == 0)
        jobmodel::CopyKeyTree(Hive::Users, source, Hive::CurrentUser, "AppEvents\\Schemes\\Apps", "VelBackup");
    for (const char* event : {kSoundBackupFailed, kSoundBackupStart, kSoundBackupSuccessful}) {
        const std::string label = std::string(".DEFAULT\\AppEvents\\EventLabels\\") + event;
        if (reg::OpenKey(Hive::Users, label, reg::Access::Read) == 0)
            jobmodel::CopyKeyTree(Hive::Users, label, Hive::CurrentUser, "AppEvents\\EventLabels", event);
    }
}

namespace {

// "$NAME", "${NAME}" and "%NAME%" replaced by the environment's values, as
// a shell or Windows would; unknown names are left as written.
std::string ExpandVariables(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t nameStart = std::string::npos, nameEnd = 0, after = 0;
        if (text[i] == '%') {
            const size_t close = text.find('%', i + 1);
            if (close != std::string::npos) nameStart = i + 1, nameEnd = close, after = close + 1;
        } else if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{') {
            const size_t close = text.find('}', i + 2);
            if (close != std::string::npos) nameStart = i + 2, nameEnd = close, after = close + 1;
        } else if (text[i] == '$') {
            size_t end = i + 1;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
            nameStart = i + 1, nameEnd = end, after = end;
        }
        // A name is looked up only when a form matched and the name is not empty. A lone "$", an
        // empty name or an unclosed "%" falls through and is copied as written.
        const char* value =
            nameStart != std::string::npos && nameEnd > nameStart
                ? std::getenv(text.substr(nameStart, nameEnd - nameStart).c_str())
                : nullptr;
        // An unknown or unmatched name copies just the opening sign, and scanning resumes one
        // character later, so a closing "%" may start another name. With TEMP set to C:\T,
        // "%TEMP%\x" becomes "C:\T\x".
        if (!value) {
            out += text[i++];
            continue;
        }
        out += value;
        i = after;
    }
    return out;
}

}  // namespace

std::string GetTasksFolder() {
    std::string folder = ExpandVariables(
        ReadStringValue(Hive::LocalMachine, "SOFTWARE\\Microsoft\\SchedulingAgent", "TasksFolder"));
    // The system's tasks folder is used when it is set and expands to something non-empty.
    // Otherwise the result is Tasks below the application data folder, or "" when that folder is
    // unknown.
    if (!folder.empty()) return folder;
    std::string appData;
    if (!platform::GetAppDataFolder(appData)) return "";
    return appData + "/Tasks";
}

}  // namespace jobmodel
