#pragma once

#include <string>
#include <vector>

namespace platform {

// One name of a folder, with its type as a DT_ value (links not followed);
// DT_UNKNOWN only where it could not be looked at.
struct FolderEntry {
    std::string name;
    unsigned char type;
};

// The names in a folder of any path length, without "." and "..", in byte
// order. 0, or the errno of opening or reading it.
int ListFolder(const std::string& folder, std::vector<FolderEntry>& entries);

}  // namespace platform
