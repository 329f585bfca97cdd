#include "engine/VerifyRound.h"

#include "jobmodel/BackupIndexFile.h"
#include "platform/FileSystem.h"

#include <cstdlib>

namespace engine {

// Without an index folder there is nowhere to keep it: every run reads the first share.
CVerifyRound::CVerifyRound(const std::string& jobPath, const std::string& backupPath)
    : m_path(jobmodel::CBackupIndexFile(jobPath, backupPath).VerifyRoundPath()) {}

uint32_t CVerifyRound::Load() const {
    std::string text;
    if (m_path.empty() || platform::ReadWholeFile(m_path, text) != 0) return 0;
    char* end = nullptr;
    const unsigned long round = std::strtoul(text.c_str(), &end, 10);
    return end != text.c_str() && round < kShares ? static_cast<uint32_t>(round) : 0;
}

void CVerifyRound::Advance(uint32_t round) const {
    if (m_path.empty()) return;
    platform::CreateFolderPath(platform::FolderPart(m_path));
    platform::WriteFileAtomically(m_path, std::to_string((round + 1) % kShares) + "\n");
}

}  // namespace engine
