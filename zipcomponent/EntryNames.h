#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zipcomponent {

inline constexpr uint32_t kFolderAttribute = 16;

// The entry name of a path without the folder's "/": the path relative to "/".
std::string_view EntryNameStem(std::string_view absolutePath);
std::string EntryNameFor(std::string_view absolutePath, bool isFolder);
inline bool IsFolderName(std::string_view name) { return !name.empty() && name.back() == '/'; }
// An entry name that would leave the extraction folder.
bool IsUnsafeName(std::string_view name);
// The last element of a name, a folder's without its "/".
std::string LastComponent(std::string_view name);

}  // namespace zipcomponent
