/*
 * Builds, for each requested path, the folder prefixes that lead to it, then decides for each
 * directory name whether a restricted listing keeps it. Keep carries state from one call to the
 * next, so names must come in directory order, in a single pass.
 */
#include "zipcomponent/ListingScope.h"

namespace zipcomponent {

ListingScope::ListingScope(const std::vector<std::string>& paths) {
    for (std::string_view path : paths) {
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        Way& way = m_ways.emplace_back();
        // An empty path, such as "/", leaves below empty; every name then matches it, so the whole
        // listing is kept.
        way.below = path.empty() ? std::string() : std::string(path) + "/";
        // For "home/ann/Docs" the prefixes are "", "home/" and "home/ann/"; the last component
        // itself is covered by below.
        for (size_t slash = 0;; ++slash) {
            way.folders.emplace_back(path.substr(0, slash));
            slash = path.find('/', slash);
            if (slash == std::string_view::npos) break;
        }
        way.lastNamed.resize(way.folders.size());
    }
}

bool ListingScope::Keep(std::string_view name) {
    bool keep = false;
    for (Way& way : m_ways) {
        if (name.substr(0, way.below.size()) == way.below) return true;
        for (size_t i = 0; i < way.folders.size(); ++i) {
            const std::string& folder = way.folders[i];
            if (name.substr(0, folder.size()) != folder) continue;
            const std::string_view rest = name.substr(folder.size());
            const size_t slash = rest.find('/');
            // Right inside the folder: a file, or a folder's own entry.
            if (slash == std::string_view::npos || slash + 1 == rest.size()) return true;
            // Deeper: the first entry below a folder names it.
            const std::string_view below = name.substr(0, folder.size() + slash + 1);
            // Consecutive names under the same subfolder skip the set lookup.
            if (below == way.lastNamed[i]) continue;
            way.lastNamed[i].assign(below);
            // m_named is shared by all ways, so a folder already named for one path is not kept
            // again for another.
            if (m_named.emplace(below).second) keep = true;
        }
    }
    return keep;
}

}  // namespace zipcomponent
