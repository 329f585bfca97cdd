/*
 * Tests CBackupTree against real folders in an isolated user's root: the computer node and sorted
 * listings, a job's items applied to the tree and stored back, refused selections and their
 * messages, the quick selection of the user's folders, and a click over a folder of 300 files
 * counting as one change. The fixture makes folders with mixed-case names, a hidden folder, a zip
 * file, an empty folder and a symbolic link to it. Messages the tree shows are collected by
 * InstalledMessages and compared as texts.
 */
#include "editor/BackupTree.h"

#include "tests/support/InstalledMessages.h"
#include "tests/support/IsolatedUser.h"

#include <gtest/gtest.h>

#include <filesystem>

using editor::CBackupTree;
using namespace selection;
namespace fs = std::filesystem;

namespace {

// Members are built in declaration order, so the isolated user and the message capture exist
// before the tree is made.
class BackupTreeTest : public ::testing::Test {
protected:
    testsupport::IsolatedUser user;
    testsupport::InstalledMessages messages;
    CBackupTree tree;
    std::string data;

    void SetUp() override {
        data = user.Root() + "/data";
        testsupport::WriteFile(data + "/Letters/ann.txt", "a");
        testsupport::WriteFile(data + "/letters2/bob.txt", "b");
        testsupport::WriteFile(data + "/.hidden/c.txt", "c");
        testsupport::WriteFile(data + "/backup.zip", "zip");
        fs::create_directories(data + "/Zeta");
        fs::create_directory_symlink(data + "/Zeta", data + "/zeta-link");
    }
    // Expand lists the node before its child names are read, in the order the tree keeps them.
    std::vector<std::string> Children(const std::string& path) {
        SelectionNode* node = tree.FindPath(path);
        EXPECT_NE(node, nullptr) << path;
        tree.Expand(*node);
        std::vector<std::string> names;
        for (const auto& child : node->children) names.push_back(child->name);
        return names;
    }
};

}  // namespace

TEST_F(BackupTreeTest, TheComputerHoldsOneDriveAndFoldersListSortedWithHiddenOnes) {
    tree.InitRoot();
    ASSERT_EQ(tree.Root()->name, "Computer");
    EXPECT_EQ(tree.Root()->state, kNotSelectable);
    ASSERT_EQ(tree.Root()->children.size(), 1u);
    EXPECT_EQ(tree.GetItemPath(*tree.Root()->children[0]), "/");
    // Selecting data as kNotSelected with reporting off makes the nodes down to it exist and
    // leaves them unmarked.
    ASSERT_NE(tree.SelectPath(data, kNotSelected, false), nullptr);
    // Not byte order, which would put Zeta before letters2 and Letters before .hidden's
    // neighbours; the expected order matches names compared without regard to case.
    EXPECT_EQ(Children(data), (std::vector<std::string>{".hidden", "Letters", "letters2", "Zeta", "zeta-link"}));
    // Files show only with m_bShowFiles, which takes effect when InitRoot builds the tree again.
    tree.m_bShowFiles = true;
    tree.InitRoot();
    tree.SelectPath(data, kNotSelected, false);
    EXPECT_EQ(Children(data),
              (std::vector<std::string>{".hidden", "backup.zip", "Letters", "letters2", "Zeta", "zeta-link"}));
    EXPECT_FALSE(tree.FindPath(data + "/backup.zip")->IsFolder());  // a zip file is a file
    // A symbolic link to a folder counts as a folder.
    EXPECT_TRUE(tree.FindPath(data + "/zeta-link")->IsFolder());
    EXPECT_TRUE(Children(data + "/Zeta").empty());
}

TEST_F(BackupTreeTest, TheJobsItemsAreAppliedAndStoredBackInOrder) {
    jobmodel::CBackupItemArray items;
    items.AddItem(data + "/Letters", kFolderTree, 16);
    items.AddItem(data + "/Letters/ann.txt", kFileExcludedInTree, 32);
    items.AddItem(data + "/letters2/bob.txt", kFileSelected, 32);
    // A path that does not exist: dropped when the job loads and not stored back.
    items.AddItem(user.Root() + "/gone", kFolderTree, 16);
    tree.m_pItems = &items;
    tree.InitRoot();
    EXPECT_TRUE(messages.Texts().empty());  // missing paths are not reported on loading
    ASSERT_NE(tree.m_pFirstSelected, nullptr);
    EXPECT_EQ(tree.GetItemPath(*tree.m_pFirstSelected), data + "/Letters");
    EXPECT_EQ(tree.FindPath(data + "/Letters/ann.txt")->state, kFileExcludedInTree);
    // data has a marked node below it, so it shows kSomethingBelow; the root stays kNotSelectable.
    EXPECT_EQ(tree.FindPath(data)->state, kSomethingBelow);
    EXPECT_EQ(tree.Root()->state, kNotSelectable);
    jobmodel::CBackupItemArray stored;
    tree.StoreSelection(stored);
    // Three of the four items come back, in the job's order, with their states and attributes
    // unchanged.
    ASSERT_EQ(stored.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stored.GetAt(i).m_strPath, items.GetAt(i).m_strPath);
        EXPECT_EQ(stored.GetAt(i).m_nState, items.GetAt(i).m_nState);
        EXPECT_EQ(stored.GetAt(i).m_dwAttributes, items.GetAt(i).m_dwAttributes);
    }
}

TEST_F(BackupTreeTest, RefusalsAndMessages) {
    tree.InitRoot();
    int modified = 0;
    tree.m_onModified = [&] { ++modified; };
    // With reporting on, a missing path gives null and a "Path not found" message, and counts as
    // no change of the job.
    EXPECT_EQ(tree.SelectPath(user.Root() + "/gone", kFolderTree, true), nullptr);
    SelectionNode* letters = tree.SelectPath(data + "/Letters", kFolderTree, true);
    ASSERT_NE(letters, nullptr);
    EXPECT_EQ(modified, 1);
    // The same path as a second node, as a second drive would give.
    SelectionNode duplicate;
    duplicate.name = "Letters";
    duplicate.parent = tree.FindPath(data);
    duplicate.attributes = kFolderAttribute;
    duplicate.state = kNotSelected;
    EXPECT_EQ(tree.SetItemState(duplicate, kFolderTree), kNotSelected);
    // The root cannot be excluded and keeps kNotSelectable.
    EXPECT_EQ(tree.SetItemState(*tree.Root(), kExcludedFolder), kNotSelectable);
    const std::vector<std::string> expected = {
        "Path not found.\n" + user.Root() + "/gone",
        "Error: The folder path you selected (" + data + "/Letters" +
            ") already exists !\n\n(This path may be the same as one you have selected on another drive.)\nZip "
            "compatible files (Such as Vellora files) do not\nallow duplicate paths, therefore this selection will be "
            "cancelled.",
        "This item cannot be excluded !"};
    EXPECT_EQ(messages.Texts(), expected);
    // The duplicate-path message is the second one and carries the stop icon.
    EXPECT_EQ(messages.Messages()[1].style, platform::MB_OK | platform::MB_ICONSTOP);
    // Only Letters became explicit; both refusals left the explicit list alone.
    EXPECT_EQ(tree.ExplicitNodes().size(), 1u);
}

TEST_F(BackupTreeTest, QuickSelectMarksTheUsersFoldersAndExcludesMediaInsideDocuments) {
    // Music kept inside the documents folder, videos beside it.
    testsupport::WriteFile(user.Home() + "/.config/user-dirs.dirs",
                           "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"$HOME/Documents/Music\"\n"
                           "XDG_VIDEOS_DIR=\"$HOME/Videos\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
    for (const char* folder : {"/Documents/Music", "/Documents/My Backups", "/Videos", "/Desktop"})
        fs::create_directories(user.Home() + folder);
    tree.InitRoot();
    // Documents as a folder tree plus its two excluded subfolders make three nodes, Documents
    // first.
    const auto marked = tree.QuickSelect(CBackupTree::kMyDocuments);
    ASSERT_EQ(marked.size(), 3u);
    EXPECT_EQ(tree.GetItemPath(*marked[0]), user.Documents());
    EXPECT_EQ(marked[0]->state, kFolderTree);
    EXPECT_EQ(tree.FindPath(user.Documents() + "/Music")->state, kExcludedFolder);
    EXPECT_EQ(tree.FindPath(user.Documents() + "/My Backups")->state, kExcludedFolder);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{
                                    "NOTE: The following folders have been excluded. \nThese folders are not "
                                    "recommended for general backups.\n\nMy Music\nMy Backups\n\n(You may still "
                                    "click the red 'X' on the tree to select them if required.)"});
    messages.Clear();
    ASSERT_EQ(tree.QuickSelect(CBackupTree::kDesktop).size(), 1u);
    EXPECT_EQ(tree.FindPath(user.Home() + "/Desktop")->state, kFolderTree);
    // The missing favourites folder marks nothing and reports its path.
    EXPECT_TRUE(tree.QuickSelect(CBackupTree::kFavourites).empty());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Path not found.\n" + user.Home() + "/Favorites"});
}

// A click that carries a mark to a whole folder of files is one change of
// the job, not one per file; the files listed before keep their marks.
TEST_F(BackupTreeTest, AClickOnABigFolderIsOneChange) {
    // f7 is marked before its folder is listed; listing the folder afterwards keeps that same node
    // rather than making a new one.
    for (int i = 0; i < 300; ++i) testsupport::WriteFile(data + "/many/f" + std::to_string(i) + ".txt", "x");
    tree.m_bShowFiles = true;
    tree.InitRoot();
    SelectionNode* file = tree.SelectPath(data + "/many/f7.txt", kFileSelected, true);
    ASSERT_NE(file, nullptr);
    int modified = 0;
    tree.m_onModified = [&] { ++modified; };
    SelectionNode* many = tree.FindPath(data + "/many");
    ASSERT_NE(many, nullptr);
    tree.Expand(*many);
    EXPECT_EQ(many->children.size(), 300u);
    EXPECT_EQ(tree.FindPath(data + "/many/f7.txt"), file);
    tree.m_bIncludeSubfolders = false;
    // Without subfolders a click on the folder gives kFolderOnly; the mark reaches all 300 files,
    // yet the job is told of one change.
    tree.Click(*many);
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(many->state, kFolderOnly);
}
