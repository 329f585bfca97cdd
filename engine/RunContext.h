#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// What one backup run learns as it goes, shared by its steps.
struct RunContext {
    // The file lists the selection expands to.
    std::vector<std::string> folders;
    std::vector<std::string> singleFiles;
    std::vector<std::string> excludedFolders;
    std::vector<std::string> excludedFiles;
    // Folders the walk could not list: what the backup holds below them is
    // left alone, not taken for deleted.
    std::vector<std::string> unlistedFolders;
    bool useTempFile = false;
    std::string tempFolder;
    bool passwordChanged = false;
    int disks = 1;
    bool splitActive = false;
    uint32_t surveyFiles = 0;
    uint64_t surveyBytes = 0;
    bool warningSeen = false;
    bool abortRequested = false;
};

}  // namespace engine
