/*
 * Builds and searches the contents tree of one backup file. InitRoot makes a root named after the
 * file. ExpandNode fills a node once: from the host's index folders, from a top-level listing with
 * each folder listed when opened (the lazy tree), or from one full listing that fills every folder
 * at once. PopulateFromListing turns listing entries into folder and file nodes through
 * AddFolderPath. CollectPatterns turns a node's mark into include and exclude patterns, and
 * FindPath walks a path from the root, expanding each folder on the way. m_bLazyTree is set while
 * the root expands and decides whether later expansions ask the host for listings.
 */
#include "restore/RestoreTree.h"

#include "platform/FileSystem.h"
#include "platform/MessagePump.h"
#include "zipcomponent/EntryPatterns.h"

#include <algorithm>
#include <strings.h>
#include <unordered_set>

namespace restore {

using selection::SelectionNode;

namespace {

// Added to the attributes of each file node made from a listing.
constexpr uint32_t kNormalFile = 128;

std::string EntryPath(const zipcomponent::ZipContentsItem& item) { return TreePath(item.basePath, item.name); }

// "a/b/c" relative to "a": "b/c"; relative to "": itself.
bool RelativeTo(const std::string& base, const std::string& path, std::string& out) {
    // An empty base takes every path unchanged.
    if (base.empty()) {
        out = path;
        return true;
    }
    // With base "/", "/home/a" gives "home/a", while "docs/a" has no leading slash and is refused.
    if (base == "/") {
        if (path.empty() || path[0] != '/') return false;
        out = path.substr(1);
        return true;
    }
    // The base must be followed by a slash: base "a" refuses "ab/c", and refuses "a" itself, which
    // callers handle apart.
    if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/')
        return false;
    out = path.substr(base.size() + 1);
    return true;
}

}  // namespace

// ("/", "etc") gives "/etc", ("docs", "a.txt") gives "docs/a.txt", and ("", "a") gives "a".
std::string TreePath(const std::string& basePath, const std::string& name) {
    if (basePath.empty()) return name;
    if (basePath.back() == '/') return basePath + name;
    return basePath + "/" + name;
}

bool CRestoreTree::InitRoot(const std::string& backupFile) {
    m_strBackupFile = backupFile;
    // Reset and the cleared lazy flag let a new file's tree start empty and be listed afresh.
    Reset();
    m_bLazyTree = false;
    SelectionNode& root = AddNode(nullptr, platform::FileNamePart(backupFile), selection::kFolderAttribute, false);
    root.state = platform::PathExists(backupFile) ? selection::kNotSelectable : selection::kNotSelected;
    return true;
}

bool CRestoreTree::IsDriveRoot(const SelectionNode& node) {
    // A child of the root named "/", the top of the full paths of our backups.
    return node.parent && !node.parent->parent && node.name == "/";
}

std::string CRestoreTree::GetItemPath(const SelectionNode& node) const {
    std::vector<const SelectionNode*> chain;
    // The root is left out of the chain because its name is the backup file's, not part of any
    // entry path; the root itself gives "".
    for (const SelectionNode* n = &node; n && n->parent; n = n->parent) chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // root, "/", "home", "a.txt" gives "/home/a.txt"; root, "docs", "a.txt" gives
        // "docs/a.txt".
        if (it == chain.rbegin() && IsDriveRoot(**it)) {
            path = "/";
            continue;
        }
        // No slash is added after the leading "/", so paths never start with "//".
        if (!path.empty() && path.back() != '/') path += '/';
        path += (*it)->name;
    }
    return path;
}

SelectionNode* CRestoreTree::Child(SelectionNode& parent, const std::string& name) const {
    for (auto& child : parent.children)
        if (child->name == name) return child.get();
    return nullptr;
}

SelectionNode& CRestoreTree::AddFolderPath(SelectionNode& parent, const std::string& relative,
                                           std::unordered_set<const SelectionNode*>* made) {
    SelectionNode* node = &parent;
    size_t start = 0;
    // A leading slash goes through the "/" child, made if missing.
    if (!relative.empty() && relative[0] == '/') {
        SelectionNode* drive = Child(*node, "/");
        node = drive ? drive : &AddNode(node, "/", selection::kFolderAttribute);
        if (!drive && made) made->insert(node);
        start = 1;
    }
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        // Empty segments from doubled or trailing slashes are skipped.
        if (end > start) {
            const std::string name = relative.substr(start, end - start);
            SelectionNode* child = Child(*node, name);
            node = child ? child : &AddNode(node, name, selection::kFolderAttribute);
            if (!child && made) made->insert(node);
        }
        start = end + 1;
    }
    return *node;
}

void CRestoreTree::PopulateFromListing(const zipcomponent::ZipContents& contents, SelectionNode* parent) {
    if (!parent) parent = Root();
    if (!parent) return;
    const std::string parentPath = GetItemPath(*parent);
    const bool driveParent = IsDriveRoot(*parent);
    // Files are looked for among a folder's children only where an earlier
    // listing may have added them.
    std::unordered_set<const SelectionNode*> made;
    // An empty parent can hold no files from an earlier listing, so duplicates need not be looked
    // for in it.
    if (parent->children.empty()) made.insert(parent);
    // No real folder equals "\n", so the first entry always resolves its folder node.
    std::string previousFolder = "\n";
    SelectionNode* folderNode = parent;
    const int count = contents.GetCount();
    // The listing's items are numbered from 1 to count.
    for (int i = 1; i <= count; ++i) {
        const auto& item = contents.Item(i);
        if (item.skipped) continue;
        // Every 512 entries the progress is shown and messages pumped; the 64-bit product keeps i
        // * 100 from overflowing.
        if (i % 512 == 0) {
            m_host.ShowStatusProgress("Generating File Tree", static_cast<int>(int64_t{i} * 100 / count));
            platform::PumpMessages();
        }
        std::string path = EntryPath(item);
        std::string folder, file;
        const bool isFolder = (item.attributes & selection::kFolderAttribute) != 0;
        // "/home/a.txt" splits into "/home" and "a.txt", "/a.txt" into "/" and "a.txt", and
        // "a.txt" into "" and "a.txt".
        if (!isFolder && !path.empty() && path.back() != '/') {
            const size_t slash = path.rfind('/');
            file = slash == std::string::npos ? path : path.substr(slash + 1);
            folder = slash == std::string::npos ? "" : (slash == 0 ? "/" : path.substr(0, slash));
        } else {
            // Trailing slashes are dropped from folder entries, but "/" alone stays.
            folder = path;
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        }
        std::string relative;
        // Entries outside the parent are skipped; the parent's own entry stays, with an empty
        // relative path.
        if (!RelativeTo(parentPath, folder, relative)) {
            // A listing of a folder holds the folder's own entry too.
            if (folder != parentPath) continue;
            relative.clear();
        }
        if (driveParent) {
            // Below "/" the folders came from the level above.
            if (file.empty()) continue;
            // Under "/" the folder node is looked up for each entry, not cached by previousFolder.
            folderNode = relative.empty() ? parent : &AddFolderPath(*parent, relative, &made);
        } else if (folder != previousFolder) {
            folderNode = &AddFolderPath(*parent, relative, &made);
            previousFolder = folder;
        }
        if (file.empty()) continue;
        // A file already under a folder not made by this listing is not added twice.
        if (!made.count(folderNode) && Child(*folderNode, file)) continue;
        AddNode(folderNode, file, item.attributes | kNormalFile).encrypted = item.encrypted;
    }
    m_host.ClearStatusProgress();
}

void CRestoreTree::SortChildren(SelectionNode& node) {
    // Folders come before files, then names compare without case; the stable sort keeps listing
    // order for equal names.
    std::stable_sort(node.children.begin(), node.children.end(), [](const auto& a, const auto& b) {
        if (a->IsFolder() != b->IsFolder()) return a->IsFolder();
        return ::strcasecmp(a->name.c_str(), b->name.c_str()) < 0;
    });
}

bool CRestoreTree::ExpandNode(SelectionNode& node) {
    // A node is filled only once; later calls return at once.
    if (node.listed) return true;
    if (&node == Root()) {
        const std::vector<std::string> indexPaths = m_host.IndexPaths();
        if (!indexPaths.empty()) {
            m_bLazyTree = true;
            const size_t n = indexPaths.size();
            for (size_t i = 0; i < n; ++i) {
                m_host.ShowStatusProgress("Generating File Tree " + std::to_string(i) + " of " + std::to_string(n),
                                          static_cast<int>(i * 100 / n));
                platform::PumpMessages();
                // The index lists folders: each stays a folder to open.
                if (!indexPaths[i].empty() && indexPaths[i][0] == '/') AddFolderPath(node, indexPaths[i]);
            }
            m_host.ClearStatusProgress();
        } else {
            std::optional<zipcomponent::ZipContents> contents;
            bool firstIsDriveRoot = false;
            if (m_host.ListTopLevelFirst()) {
                // Lists the top-level folders; a listing with entries makes the tree lazy.
                contents = m_host.ListEntries("*/", true, false);
                if (contents && contents->GetCount() > 0) {
                    m_bLazyTree = true;
                    // When the first entry is "/", the backup holds full paths and no top-level
                    // files are looked for.
                    firstIsDriveRoot = EntryPath(contents->Item(1)) == "/";
                } else {
                    contents.reset();
                }
            }
            if (!contents) {
                m_bLazyTree = false;
                // Without a usable top-level listing, one listing of every entry fills the whole
                // tree.
                contents = m_host.ListEntries("", false, false);
            }
            if (contents) PopulateFromListing(*contents, &node);
            if (m_bLazyTree && !firstIsDriveRoot) {
                // Files at the top level of a lazy tree come from a second listing with errors
                // shown.
                auto files = m_host.ListEntries("*", false, true);
                if (files && files->GetCount() > 0) PopulateFromListing(*files, &node);
            }
        }
    } else if (m_bLazyTree) {
        std::string pattern = zipcomponent::EscapeEntryName(GetItemPath(node));
        if (!pattern.empty() && pattern.back() != '/') pattern += '/';
        pattern += '*';
        while (!pattern.empty() && pattern.front() == '/') pattern.erase(0, 1);
        if (auto contents = m_host.ListEntries(pattern, true, true)) PopulateFromListing(*contents, &node);
    }
    // A full listing filled every folder below the root at once.
    if (&node == Root() && !m_bLazyTree) {
        std::vector<SelectionNode*> stack{&node};
        while (!stack.empty()) {
            SelectionNode* n = stack.back();
            stack.pop_back();
            n->listed = true;
            SortChildren(*n);
            for (auto& child : n->children)
                if (child->IsFolder()) stack.push_back(child.get());
        }
    } else {
        SortChildren(node);
    }
    node.listed = true;
    return true;
}

void CRestoreTree::AddNodePattern(const std::string& path, uint32_t attributes, std::vector<std::string>& list) {
    std::string p = zipcomponent::EscapeEntryName(path);
    if (attributes & selection::kFolderAttribute) {
        if (!p.empty() && p.back() != '/') p += '/';
        list.push_back(p);
        list.push_back(p + "*");
    } else {
        list.push_back(p);
    }
}

void CRestoreTree::AddLoadedFolderPatterns(SelectionNode& node, std::vector<std::string>& list) {
    // The folders below count whether or not the user opened them: a mark
    // on the whole tree means every file below it.
    std::vector<SelectionNode*> stack{&node};
    while (!stack.empty()) {
        SelectionNode* n = stack.back();
        stack.pop_back();
        // The starting node is skipped because the caller has already added its own pattern.
        if (n != &node) AddNodePattern(GetItemPath(*n), n->attributes, list);
        ExpandNode(*n);
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            if ((*it)->IsFolder()) stack.push_back(it->get());
    }
}

void CRestoreTree::CollectPatterns(SelectionNode& node, std::vector<std::string>& includes,
                                std::vector<std::string>& excludes) {
    const std::string p = GetItemPath(node);
    const int s = node.state;
    // The root's path is "", so a folder mark on it becomes "*" for the top level only, and a tree
    // or exclusion mark becomes "".
    if (&node == Root()) {
        switch (s) {
            case selection::kFileSelected: AddNodePattern(p, node.attributes, includes); break;
            case selection::kFolderOnly: includes.push_back("*"); break;
            case selection::kFolderTree: includes.push_back(""); break;
            case selection::kExcludedFolder: excludes.push_back(""); break;
            case selection::kFileExcludedInFolder:
            case selection::kFileExcludedInTree: AddNodePattern(p, node.attributes, excludes); break;
            default: break;
        }
        return;
    }
    switch (s) {
        case selection::kFileSelected:
        case selection::kFolderOnly: AddNodePattern(p, node.attributes, includes); break;
        // A whole-tree mark also adds each folder below, expanding the folders as it goes.
        case selection::kFolderTree:
            AddNodePattern(p, node.attributes, includes);
            AddLoadedFolderPatterns(node, includes);
            break;
        case selection::kExcludedFolder:
            AddNodePattern(p, node.attributes, excludes);
            AddLoadedFolderPatterns(node, excludes);
            break;
        case selection::kFileExcludedInFolder:
        case selection::kFileExcludedInTree: AddNodePattern(p, node.attributes, excludes); break;
        default: break;
    }
}

// Returns null when the root is missing or any segment has no child.
SelectionNode* CRestoreTree::FindPath(const std::string& path) {
    SelectionNode* node = Root();
    if (!node) return nullptr;
    ExpandNode(*node);
    size_t start = 0;
    // A leading slash starts the walk at the "/" child.
    if (!path.empty() && path[0] == '/') {
        node = Child(*node, "/");
        start = 1;
    }
    while (node && start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            // Each folder is expanded before its child is looked up, so a lazy tree lists only the
            // folders on the path.
            ExpandNode(*node);
            node = Child(*node, path.substr(start, end - start));
        }
        start = end + 1;
    }
    return node;
}

}  // namespace restore
