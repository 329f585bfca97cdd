#pragma once

#include "zipcomponent/ArchiveSource.h"
#include "zipcomponent/CentralDirectory.h"

#include <zip.h>

#include <string>

namespace zipcomponent {

// The component's result for a libzip open error.
int OpenResult(int zipError);
// Opens a plain or split archive for reading.
zip_t* OpenForReading(const std::string& path, int& result, int flags = ZIP_RDONLY);
// Opens the archive for a rewrite whose result goes to the target's write path.
zip_t* OpenForRewrite(const ArchiveFileTarget& target, int& result);
// The directory as libzip reads it; the archive is closed afterwards.
void TakeDirectory(zip_t* za, CentralDirectory& directory);

}  // namespace zipcomponent
