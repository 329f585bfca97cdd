#pragma once

#include <string>
#include <vector>

namespace engine {

// The entries verification found damaged, kept beside the backup's index
// files so that the next run stores their files again, whatever their
// times say.
class CDamagedEntries {
public:
    CDamagedEntries(const std::string& jobPath, const std::string& backupPath);
    std::vector<std::string> Load() const;  // entry names; none when there is no list
    void Save(const std::vector<std::string>& entryNames) const;
    void Clear() const;

private:
    std::string m_path;
};

}  // namespace engine
