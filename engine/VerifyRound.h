#pragma once

#include <cstdint>
#include <string>

namespace engine {

// Where the rolling verification of a backup stands: which share of its
// older entries the next verification reads, so that every entry is read
// again at least every kShares runs. Kept beside the backup's index files;
// a lost or unreadable record starts again at the first share.
class CVerifyRound {
public:
    static constexpr uint32_t kShares = 7;

    CVerifyRound(const std::string& jobPath, const std::string& backupPath);
    uint32_t Load() const;
    // The share after `round` is read next time.
    void Advance(uint32_t round) const;

private:
    std::string m_path;
};

}  // namespace engine
