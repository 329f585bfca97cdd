/*
 * Keeps the Backup tab's selection tree of the local file system: a fixed Computer node with a
 * single '/' drive below it. InitRoot rebuilds these two nodes and applies the job's stored items
 * through SelectPath. SelectPath walks each path, listing folders on the way with Expand.
 * SetItemState guards every mark change, refusing a duplicate path or the exclusion of a node that
 * is not a file-system object, and calls m_onModified once per outermost change. StoreSelection
 * writes the explicit marks back into a job item array, so the marks go through the job and
 * survive a rebuild.
 */
#include "editor/BackupTree.h"

#include "platform/FileSystem.h"
#include "platform/FolderListing.h"
#include "platform/MessagePump.h"
#include "platform/MessageService.h"
#include "platform/SpecialFolders.h"
#include "jobmodel/SettingsRegistry.h"

#include <algorithm>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_set>

namespace editor {

using selection::SelectionNode;

namespace {

constexpr const char* kCaption = "Vellora";

// The path below the drive, which two drives could share.
std::string WithoutRoot(const std::string& path) { return path.size() > 1 ? path.substr(1) : std::string(); }

}  // namespace

void CBackupTree::InitRoot() {
    Reset();
    m_pFirstSelected = nullptr;
    // Computer is flagged as listed, so Expand returns at once for it.
    SelectionNode& computer = AddNode(nullptr, "Computer", selection::kFolderAttribute, false);
    computer.listed = true;
    // '/' is the single drive, and Drive() takes it as Computer's first child.
    AddNode(&computer, "/", selection::kFolderAttribute);
    if (!m_pItems) return;
    for (int i = 0; i < m_pItems->GetCount(); ++i) {
        const auto& item = m_pItems->GetAt(i);
        // A missing path gives no message and no node.
        SelectionNode* node = SelectPath(item.m_strPath, item.m_nState, false);
        if (node && !m_pFirstSelected) m_pFirstSelected = node;
    }
}

SelectionNode* CBackupTree::Drive() { return Root()->children.front().get(); }

// Computer gives '' and the drive gives '/'. Below the drive, names are joined, so a child 'home'
// of '/' gives '/home' rather than '//home'.
std::string CBackupTree::GetItemPath(const SelectionNode& node) const {
    if (!node.parent) return "";
    if (!node.parent->parent) return "/";
    const std::string parent = GetItemPath(*node.parent);
    return (parent == "/" ? "" : parent) + "/" + node.name;
}

namespace {

// The number of entries read between message pumps in a large folder.
constexpr size_t kEntriesBetweenPumps = 4096;

}  // namespace

void CBackupTree::Expand(SelectionNode& node) {
    // A folder is listed only once. Files, and nodes that are not file-system objects, are never
    // listed.
    if (node.listed || !node.IsFolder() || !node.fileSystemObject) return;
    // Set before listing, so a failed listing is not retried and the folder stays without
    // children.
    node.listed = true;
    const std::string folder = GetItemPath(node);
    std::vector<platform::FolderEntry> entries;
    if (platform::ListFolder(folder, entries) != 0) return;
    struct Found {
        std::string name;
        bool folder;
    };
    std::vector<Found> found;
    size_t looked = 0;
    for (auto& e : entries) {
        // A huge folder: the window keeps repainting while it is looked at.
        if (++looked % kEntriesBetweenPumps == 0) platform::PumpMessages();
        // A link to a folder is a folder here: picking it backs up what it
        // points to. Only links need a look of their own.
        bool isFolder = e.type == DT_DIR;
        if (e.type == DT_LNK) {
            struct stat st {};
            // stat follows the link. A broken link fails here and counts as a file.
            isFolder = ::stat((folder + "/" + e.name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        // Folders are always kept; files only while show-files is on.
        if (isFolder || m_bShowFiles) found.push_back({std::move(e.name), isFolder});
    }
    // Sorted case-folded, with a byte comparison to break ties: 'a' comes before 'B', and 'Readme'
    // before 'readme'.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        const int folded = ::strcasecmp(a.name.c_str(), b.name.c_str());
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
    // A node made earlier by SelectPath keeps its place and its mark.
    std::unordered_set<std::string> known;
    // Children made earlier by Walk are skipped, so no duplicate is added and their mark stays.
    for (const auto& child : node.children) known.insert(child->name);
    for (const auto& f : found)
        if (!known.count(f.name)) AddNode(&node, f.name, f.folder ? selection::kFolderAttribute : 0);
    // The same order again, applied stably to all the children, places the earlier-made children
    // among the new ones.
    std::stable_sort(node.children.begin(), node.children.end(), [](const auto& a, const auto& b) {
        const int folded = ::strcasecmp(a->name.c_str(), b->name.c_str());
        return folded != 0 ? folded < 0 : a->name < b->name;
    });
}

SelectionNode* CBackupTree::Walk(const std::string& path, bool make) {
    // Only absolute paths are walked; '' or 'home' give null.
    if (path.empty() || path[0] != '/') return nullptr;
    SelectionNode* node = Drive();
    // Splits on '/' and skips empty parts, so '/home//user/' walks 'home' and then 'user'. '/'
    // alone returns the drive.
    for (size_t start = 1; start < path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        // Listing first lets the walk find an existing child instead of making a second node with
        // the same name.
        if (make) Expand(*node);
        auto it = std::find_if(node->children.begin(), node->children.end(),
                               [&](const auto& child) { return child->name == name; });
        if (it == node->children.end()) {
            if (!make) return nullptr;
            // Not listed (a file while files are not shown): made for the mark.
            AddNode(node, name, platform::IsFolder(path.substr(0, end)) ? selection::kFolderAttribute : 0);
            it = std::prev(node->children.end());
        }
        node = it->get();
    }
    return node;
}

SelectionNode* CBackupTree::FindPath(const std::string& path) { return Walk(path, false); }

SelectionNode* CBackupTree::SelectPath(const std::string& path, int state, bool reportMissing) {
    // Only an existing path is walked, so a missing one creates no node.
    SelectionNode* node = platform::PathExists(path) ? Walk(path, true) : nullptr;
    if (!node) {
        if (reportMissing)
            platform::Messages().Show("Path not found.\n" + path, kCaption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return nullptr;
    }
    SetItemState(*node, state);
    return node;
}

int CBackupTree::SetItemState(SelectionNode& node, int state) {
    // Only a node that is becoming explicit is checked against the other explicit marks, comparing
    // paths without their leading '/'. On a clash, the old state is returned unchanged.
    if (selection::IsExplicit(state) && !selection::IsExplicit(node.state)) {
        const std::string path = WithoutRoot(GetItemPath(node));
        for (const SelectionNode* marked : ExplicitNodes()) {
            if (marked == &node || !platform::SamePath(WithoutRoot(GetItemPath(*marked)), path)) continue;
            platform::Messages().Show("Error: The folder path you selected (/" + path +
                                          ") already exists !\n\n(This path may be the same as one you have "
                                          "selected on another drive.)\nZip compatible files (Such as Vellora files) "
                                          "do not\nallow duplicate paths, therefore this selection will be cancelled.",
                                      kCaption, platform::MB_OK | platform::MB_ICONSTOP);
            return node.state;
        }
    }
    // A node that is not a file-system object cannot simply be unmarked. It shows 'something
    // below' while explicit marks lie under it, and otherwise 'not selectable'.
    if ((state == selection::kNotSelected || state == selection::kSomethingBelow) && !node.fileSystemObject)
        state = node.explicitBelow > 0 ? selection::kSomethingBelow : selection::kNotSelectable;
    if (state == selection::kExcludedFolder && !node.fileSystemObject) {
        platform::Messages().Show("This item cannot be excluded !", kCaption,
                                  platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return node.state;
    }
    // The count stays raised across the base call, which may set other nodes' states through this
    // override, so only the outermost call reports a change.
    ++m_nNesting;
    const int stored = CSelectionTree::SetItemState(node, state);
    --m_nNesting;
    // Once per user action, not once for every node the state is carried to.
    if (m_nNesting == 0 && m_onModified) m_onModified();
    return stored;
}

std::vector<SelectionNode*> CBackupTree::QuickSelect(QuickSelectItem item) {
    std::vector<SelectionNode*> marked;
    // Empty folder paths are skipped without a message. Each marked node is collected so the view
    // can scroll to it.
    auto mark = [&](const std::string& path, int state, bool report) {
        if (path.empty()) return false;
        SelectionNode* node = SelectPath(path, state, report);
        if (node) marked.push_back(node);
        return node != nullptr;
    };
    switch (item) {
        case kFavourites:
            // Linux keeps no Favorites folder.
            mark(platform::GetHomeFolder() + "/Favorites", selection::kFolderTree, true);
            break;
        case kMyDocuments: {
            const std::string documents = platform::GetPersonalFolder();
            // Nothing is excluded when the documents folder itself could not be marked.
            if (!mark(documents, selection::kFolderTree, true)) break;
            std::string excluded;
            const std::pair<std::string, const char*> below[] = {{platform::GetMusicFolder(), "My Music\n"},
                                                                 {platform::GetVideosFolder(), "My Videos\n"},
                                                                 {documents + "/My Backups", "My Backups\n"}};
            for (const auto& [path, line] : below) {
                // A folder counts as inside only when it starts with the documents path plus '/'.
                // With documents at '/home/u/Documents', '/home/u/DocumentsOld/x' is not inside,
                // while '/home/u/Documents/Music' is.
                const bool inside = path.size() > documents.size() && path.compare(0, documents.size() + 1, documents + "/") == 0;
                // An exclusion that fails shows no message and is left out of the note.
                if (inside && mark(path, selection::kExcludedFolder, false)) excluded += line;
            }
            if (!excluded.empty())
                platform::Messages().Show("NOTE: The following folders have been excluded. \nThese folders are not "
                                          "recommended for general backups.\n\n" +
                                              excluded +
                                              "\n(You may still click the red 'X' on the tree to select them if "
                                              "required.)",
                                          kCaption, platform::MB_OK | platform::MB_ICONINFORMATION);
            break;
        }
        case kScheduledTasks: mark(jobmodel::GetTasksFolder(), selection::kFolderTree, true); break;
        case kDesktop: mark(platform::GetDesktopFolder(), selection::kFolderTree, true); break;
    }
    return marked;
}

void CBackupTree::StoreSelection(jobmodel::CBackupItemArray& items) const {
    // The array is cleared first, so it holds only the current explicit marks.
    items.RemoveAll();
    for (const SelectionNode* node : ExplicitNodes())
        items.AddItem(GetItemPath(*node), node->state, node->IsFolder() ? selection::kFolderAttribute : 32);
}

}  // namespace editor
