#pragma once

#include "zipcomponent/CentralDirectory.h"
#include "zipcomponent/CentralRecord.h"
#include "zipcomponent/ZipRecords.h"

#include <string>
#include <vector>

namespace zipcomponent {

// An archive as it is stored, a plain zip or every part of a split one,
// opened so that its entries can be copied as they are into a new one.
struct StoredArchive {
    records::Parts parts;
    records::EndRecord end;
    std::vector<CentralRecord> headers;  // in directory order
    CentralDirectory directory;          // the same entries, to plan an update from

    // False when a part is missing, the archive is damaged, or an entry is
    // one only libzip can read.
    bool Open(const std::string& archivePath);
};

}  // namespace zipcomponent
