#pragma once

#include <string>
#include <vector>

namespace platform {

// One name of a folder, with the type the listing gave (a DT_ value;
// DT_UNKNOWN where the file system does not say).
struct FolderEntry {
    std::string name;
    unsigned char type;
};

// The names in a folder of any path length, without "." and "..", in byte
// order. 0, or the errno of opening or reading it.
int ListFolder(const std::string& folder, std::vector<FolderEntry>& entries);

}  // namespace platform
