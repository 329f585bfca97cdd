#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zipcomponent {

// Which entries a listing limited to some paths keeps, so that restoring one
// folder of a backup of millions of entries holds a few thousand: whatever
// lies below the paths, each folder's own entries on the way to them, and
// for every other folder on the way one entry below it, which names it.
class ListingScope {
public:
    // Entry names without their "/": "home/ann/Docs".
    explicit ListingScope(const std::vector<std::string>& paths);
    // Called once for each name of a directory, in its order.
    bool Keep(std::string_view name);

private:
    struct Way {
        std::string below;                 // "home/ann/Docs/"
        std::vector<std::string> folders;  // "", "home/", "home/ann/"
        // For each folder on the way, the folder below it named last:
        // entries come folder by folder, so most names repeat it.
        std::vector<std::string> lastNamed;
    };
    std::vector<Way> m_ways;
    std::unordered_set<std::string> m_named;  // folders on the way that have an entry to name them
};

}  // namespace zipcomponent
