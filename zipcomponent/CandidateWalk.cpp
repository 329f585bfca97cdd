#include "zipcomponent/XceedZip.h"

#include "platform/FolderListing.h"
#include "platform/PathAccess.h"
#include "zipcomponent/EntryNames.h"
#include "zipcomponent/EntryPatterns.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace zipcomponent {

namespace {

constexpr size_t kMaxNameLength = 65535;  // the name field of a zip header

// prefix + "/" + name, made in one allocation for each of many files.
std::string PathBelow(std::string_view prefix, std::string_view name) {
    std::string path;
    path.reserve(prefix.size() + 1 + name.size());
    path.append(prefix).append(1, '/').append(name);
    return path;
}

// A folder opened for looking at its files only once one needs looking at.
class LazyFolder {
public:
    explicit LazyFolder(const std::string& path) : m_path(path) {}
    ~LazyFolder() {
        if (m_fd >= 0) ::close(m_fd);
    }
    LazyFolder(const LazyFolder&) = delete;
    LazyFolder& operator=(const LazyFolder&) = delete;
    int Fd() {
        if (!m_tried) m_fd = platform::OpenAnyLength(m_path, O_PATH | O_DIRECTORY);
        m_tried = true;
        return m_fd;
    }

private:
    const std::string& m_path;
    int m_fd = -1;
    bool m_tried = false;
};

}  // namespace

// One walk of the file specifications. Names are unique within a folder's
// listing: only a folder listed twice, or a path named on its own, can
// repeat one. Until that happens no set of names is kept, which a large
// tree would pay for.
class CXceedZip::CandidateWalk {
public:
    CandidateWalk(std::vector<Candidate>& out, std::vector<CollectFailure>& failures,
                  const platform::FileStatusCache* known, const platform::FolderListingCache* listings)
        : m_out(out), m_failures(failures), m_known(known), m_listings(listings) {}

    void Walk(const std::vector<std::string>& patterns, const std::unordered_set<std::string>& linkPatterns);

private:
    void CheckNames();
    // A path named by a file pattern is followed when it is a link (unless it
    // was added to be kept as a link); what a folder listing finds is not.
    // `within` and `name` let a folder's files be looked at without walking
    // the whole path for each.
    void Add(std::string path, bool listed, bool follow, LazyFolder* within = nullptr, const char* name = nullptr,
             const platform::FileStatus* looked = nullptr);
    const platform::FileStatus* LookAt(const std::string& path, bool listed, bool follow, LazyFolder* within,
                                       const char* name, platform::FileStatus& lookedNow);
    void AddFolderFiles(const std::string& folder, std::string_view pattern,
                        const platform::FolderListingCache::Listing* listed);

    std::vector<Candidate>& m_out;
    std::vector<CollectFailure>& m_failures;
    const platform::FileStatusCache* m_known;
    const platform::FolderListingCache* m_listings;
    std::unordered_set<std::string> m_seen;
    std::unordered_set<std::string_view> m_listedFolders;
    bool m_checkingNames = false;
};

void CXceedZip::CandidateWalk::CheckNames() {
    if (m_checkingNames) return;
    m_checkingNames = true;
    m_seen.reserve(m_out.size());
    for (const auto& c : m_out) m_seen.insert(c.Name());
}

const platform::FileStatus* CXceedZip::CandidateWalk::LookAt(const std::string& path, bool listed, bool follow,
                                                             LazyFolder* within, const char* name,
                                                             platform::FileStatus& lookedNow) {
    if (const platform::FileStatus* status = m_known ? m_known->Find(path) : nullptr) return status;
    // A folder the walk listed was looked at then, its link followed.
    if (follow && m_listings)
        if (const auto* listing = m_listings->Find(path)) return &listing->self;
    struct stat st {};
    const int dirFd = within ? within->Fd() : -1;
    const int looking = dirFd >= 0 ? ::fstatat(dirFd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW)
                                   : platform::StatAnyLength(path, st, follow);
    if (looking != 0) {
        // Gone since the folder was listed: nothing to store or report.
        if (!listed || errno != ENOENT) m_failures.push_back({path, kFailCannotOpen, errno});
        return nullptr;
    }
    lookedNow = {static_cast<uint32_t>(st.st_mode), static_cast<uint64_t>(st.st_size), st.st_mtime, st.st_uid,
                 st.st_gid};
    return &lookedNow;
}

void CXceedZip::CandidateWalk::Add(std::string path, bool listed, bool follow, LazyFolder* within, const char* name,
                                   const platform::FileStatus* looked) {
    platform::FileStatus lookedNow;
    const platform::FileStatus* status = looked ? looked : LookAt(path, listed, follow, within, name, lookedNow);
    if (!status) return;
    const bool folder = S_ISDIR(status->mode);
    if (folder && listed) return;
    const size_t stemLength = EntryNameStem(path).size();
    if (stemLength == 0 || (m_checkingNames && !m_seen.insert(EntryNameFor(path, folder)).second)) return;
    Candidate c{std::move(path), folder ? 0 : status->size, status->modified, status->mode, status->owner,
                status->group,   folder,
                !folder && !S_ISREG(status->mode) && !S_ISLNK(status->mode), nullptr};
    if (c.IsLink()) {
        std::string target;
        if (int err = platform::ReadLinkAnyLength(c.path, target)) {
            m_failures.push_back({c.path, kFailCannotOpen, err});
            return;
        }
        c.size = target.size();
        c.linkTarget = std::make_unique<const std::string>(std::move(target));
    }
    if (stemLength + (folder ? 1 : 0) > kMaxNameLength) {
        m_failures.push_back({c.path, kFailNameTooLong, 0});
        return;
    }
    m_out.push_back(std::move(c));
}

void CXceedZip::CandidateWalk::AddFolderFiles(const std::string& folder, std::string_view pattern,
                                              const platform::FolderListingCache::Listing* listed) {
    LazyFolder opened{folder};
    const std::string_view prefix = folder == "/" ? std::string_view() : std::string_view(folder);
    if (listed) {
        for (const auto& f : listed->files)
            if (pattern.empty() || MatchPathPattern(pattern, f.name))
                Add(PathBelow(prefix, f.name), true, false, &opened, f.name.c_str(),
                    f.error == 0 ? &f.status : nullptr);
        return;
    }
    std::vector<platform::FolderEntry> entries;
    if (const int err = platform::ListFolder(folder, entries)) {
        if (err != ENOENT) m_failures.push_back({folder, kFailCannotList, err});
        return;
    }
    // Folders have their own specifications; the listing's type saves a stat.
    for (const auto& e : entries)
        if (e.type != DT_DIR && (pattern.empty() || MatchPathPattern(pattern, e.name)))
            Add(PathBelow(prefix, e.name), true, false, &opened, e.name.c_str());
}

void CXceedZip::CandidateWalk::Walk(const std::vector<std::string>& patterns,
                                    const std::unordered_set<std::string>& linkPatterns) {
    // The listings tell how many candidates there will be at most: the list
    // is made once, not grown through copies of itself.
    if (m_listings) m_out.reserve(m_out.size() + patterns.size() + m_listings->FileCount());
    for (const auto& pattern : patterns) {
        const size_t slash = pattern.rfind('/');
        const std::string_view last = std::string_view(pattern).substr(slash == std::string::npos ? 0 : slash + 1);
        if (slash == std::string::npos || !HasWildcards(last)) {
            CheckNames();
            Add(pattern, false, !linkPatterns.count(pattern));
            continue;
        }
        const std::string folder = slash == 0 ? "/" : pattern.substr(0, slash);
        if (!m_listedFolders.insert(std::string_view(pattern).substr(0, std::max<size_t>(slash, 1))).second)
            CheckNames();
        // The walk looked at the folder itself when it listed it.
        const platform::FolderListingCache::Listing* listed = m_listings ? m_listings->Find(folder) : nullptr;
        // The folder's own entry brings empty folders back.
        if (last == "*") Add(folder, false, true, nullptr, nullptr, listed ? &listed->self : nullptr);
        AddFolderFiles(folder, last == "*" ? std::string_view() : last, listed);
    }
}

void CXceedZip::CollectCandidates(std::vector<Candidate>& out, std::vector<CollectFailure>& failures,
                                  const platform::FileStatusCache* known,
                                  const platform::FolderListingCache* listings) const {
    CandidateWalk(out, failures, known, listings).Walk(m_filePatterns, m_linkPatterns);
}

}  // namespace zipcomponent
