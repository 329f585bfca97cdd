#include "engine/DamagedEntries.h"

#include "jobmodel/BackupIndexFile.h"
#include "platform/FileSystem.h"

#include <unistd.h>

namespace engine {

// Without an index folder there is nowhere to keep the list.
CDamagedEntries::CDamagedEntries(const std::string& jobPath, const std::string& backupPath)
    : m_path(jobmodel::CBackupIndexFile(jobPath, backupPath).DamagedListPath()) {}

std::vector<std::string> CDamagedEntries::Load() const {
    std::vector<std::string> names;
    std::string text;
    if (m_path.empty() || platform::ReadWholeFile(m_path, text) != 0) return names;
    // Each name ends in a NUL: a name may hold anything else.
    for (size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
        names.push_back(text.substr(at, end - at));
    return names;
}

void CDamagedEntries::Save(const std::vector<std::string>& entryNames) const {
    std::string text;
    for (const auto& name : entryNames) {
        text += name;
        text += '\0';
    }
    if (m_path.empty()) return;
    platform::CreateFolderPath(platform::FolderPart(m_path));
    platform::WriteFileAtomically(m_path, text);
}

void CDamagedEntries::Clear() const {
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

}  // namespace engine
