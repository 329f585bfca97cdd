#pragma once

#include <string>

namespace zipcomponent {

// Where the work files of one archive are built off its own disk: a folder
// in the system's temporary folder for this user and this archive path
// alone, made when missing, so that the runs of another archive of the same
// name never take its files for leftovers of their own.
std::string ScratchFolder(const std::string& archivePath);
// The same folder's path, without making it.
std::string ScratchFolderPath(const std::string& archivePath);

}  // namespace zipcomponent
