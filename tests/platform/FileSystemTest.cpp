/*
 * Checks the platform path and file helpers against a real disk: path comparison, nested folder
 * creation, whole-file replacement through links, moving to the trash or deleting where there is
 * none, file times and attribute numbers, error texts and path parts, and sorted folder listings.
 * Tests that touch the disk work under an IsolatedUser root. One test sets the media list variable
 * and clears it at its end. The others share no state.
 */
#include "platform/FileSystem.h"
#include "platform/FolderListing.h"

#include "tests/support/IsolatedUser.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <utime.h>

using namespace platform;
using testsupport::IsolatedUser;
namespace fs = std::filesystem;

TEST(FileSystem, SamePathIsCaseSensitiveAndIgnoresATrailingSeparator) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/home/ann/Docs", "/home/ann/Docs", true}, {"/home/ann/Docs/", "/home/ann/Docs", true},
        {"/home/ann/Docs", "/home/ann/docs", false}, {"/", "/", true},
        {"/home/ann", "/home/ann/Docs", false},
    };
    // The "/" case makes sure that the root, which is nothing but a separator, still equals itself
    // after a trailing separator is ignored.
    for (const auto& c : cases) EXPECT_EQ(SamePath(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(FileSystem, CreateFolderPathMakesEveryMissingFolder) {
    IsolatedUser user;
    const std::string deep = user.Root() + "/a/b/c";
    EXPECT_EQ(CreateFolderPath(deep), 0);
    EXPECT_TRUE(IsFolder(deep));
    // Calling again on a folder path that already exists must still give 0, not an error.
    EXPECT_EQ(CreateFolderPath(deep), 0);
    EXPECT_EQ(CreateFolderPath("relative/path"), EINVAL);
    testsupport::WriteFile(user.Root() + "/file", "x");
    // A regular file part-way along the path must give a non-zero error, and the next check shows
    // that nothing was made below it.
    EXPECT_NE(CreateFolderPath(user.Root() + "/file/sub"), 0);
    EXPECT_FALSE(PathExists(user.Root() + "/file/sub"));
}

TEST(FileSystem, AtomicWriteReplacesWholeFilesAndKeepsTheirMode) {
    IsolatedUser user;
    const std::string path = user.Root() + "/job.vlj";
    ASSERT_EQ(WriteFileAtomically(path, "first"), 0);
    // The mode is changed between the writes so that the second write has to carry 0600 over to
    // the file that replaces the first.
    chmod(path.c_str(), 0600);
    // The length 7 is passed so the embedded NUL is data, not the end of the string. The read-back
    // shows that the write goes by length.
    ASSERT_EQ(WriteFileAtomically(path, std::string("sec\0ond", 7)), 0);
    EXPECT_EQ(testsupport::ReadFile(path), std::string("sec\0ond", 7));
    struct stat st {};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(WriteFileAtomically(user.Root() + "/missing/job.vlj", "x"), ENOENT);
    size_t leftovers = 0;
    // Any name that starts with a dot counts as a leftover. None may remain after the two
    // successful writes or the failed one.
    for (const auto& e : fs::directory_iterator(user.Root())) leftovers += e.path().filename().string()[0] == '.';
    EXPECT_EQ(leftovers, 0u);
}

TEST(FileSystem, AtomicWriteThroughALinkChangesTheFileAndKeepsTheLink) {
    IsolatedUser user;
    const std::string real = user.Root() + "/synced/Daily.vlj";
    testsupport::WriteFile(real, "old");
    // This makes a chain of links: again.vlj points by absolute path to Daily.vlj, and Daily.vlj
    // points by relative path to synced/Daily.vlj. The write must follow both links, change only
    // the final file, and leave both links in place.
    fs::create_symlink("synced/Daily.vlj", user.Root() + "/Daily.vlj");
    fs::create_symlink(user.Root() + "/Daily.vlj", user.Root() + "/again.vlj");
    EXPECT_EQ(WriteFileAtomically(user.Root() + "/again.vlj", "new"), 0);
    EXPECT_TRUE(fs::is_symlink(user.Root() + "/Daily.vlj"));
    EXPECT_TRUE(fs::is_symlink(user.Root() + "/again.vlj"));
    EXPECT_EQ(testsupport::ReadFile(real), "new");
}

TEST(FileSystem, DeleteToRecycleBinMovesIntoTheTrash) {
    IsolatedUser user;
    // With the data folder gone, the trash does not exist yet, so the first delete has to make it.
    fs::remove_all(user.DataHome());
    const std::string path = user.Root() + "/old.velidx";
    testsupport::WriteFile(path, "index");
    EXPECT_TRUE(DeleteToRecycleBin(path));
    EXPECT_FALSE(PathExists(path));
    EXPECT_EQ(testsupport::ReadFile(user.TrashFiles() + "/old.velidx"), "index");
    // The path no longer exists, so a second delete returns false.
    EXPECT_FALSE(DeleteToRecycleBin(path));
}

TEST(FileSystem, DeleteToRecycleBinDeletesForGoodWhereThereIsNoTrash) {
    IsolatedUser user;
    const std::string usb = user.Root() + "/media/usb";
    const std::string media = user.Root() + "/media.txt";
    // The tab-separated media list marks the usb folder as a removable vfat volume, and the
    // variable points the code at this list.
    testsupport::WriteFile(media, usb + "\tremovable\tvfat\tUSB\n");
    setenv("VELLORA_MEDIA", media.c_str(), 1);
    struct Case {
        std::string path;
        bool trashed;
    };
    // Files on the removable volume, including those in subfolders, are deleted for good. A file
    // under the root goes to the trash.
    std::vector<Case> cases = {
        {usb + "/Backup.velarc", false}, {usb + "/parts/Backup.z01", false}, {user.Root() + "/here.velarc", true}};
    // Another fixed volume than the Trash's, where this machine has one.
    struct stat home {}, shm {};
    // This case is added only when /dev/shm is writable and is on another device than the root.
    if (stat(user.Root().c_str(), &home) == 0 && stat("/dev/shm", &shm) == 0 && home.st_dev != shm.st_dev &&
        access("/dev/shm", W_OK) == 0)
        cases.push_back({"/dev/shm/vellora-test-" + std::to_string(getpid()) + ".velarc", false});
    for (const auto& c : cases) {
        testsupport::WriteFile(c.path, "data");
        EXPECT_TRUE(DeleteToRecycleBin(c.path)) << c.path;
        EXPECT_FALSE(PathExists(c.path)) << c.path;
        // A trashed file is looked for by its bare name under the trash files folder.
        EXPECT_EQ(PathExists(user.TrashFiles() + "/" + FileNamePart(c.path)), c.trashed) << c.path;
    }
    unsetenv("VELLORA_MEDIA");
}

TEST(FileSystem, FileTimesAndAttributes) {
    IsolatedUser user;
    const std::string path = user.Root() + "/.hidden";
    testsupport::WriteFile(path, "x");
    // The first field of utimbuf is the access time and the second is the modification time. That
    // is why 1200000000 is expected as the last write.
    struct utimbuf times {1000000000, 1200000000};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    FileTimes t = GetFileTimes(path);
    ASSERT_TRUE(t.lastWrite && t.lastAccess && t.creation);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*t.lastWrite), 1200000000);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*t.lastAccess), 1000000000);
    FileTimes none = GetFileTimes(user.Root() + "/missing");
    // For a missing path, all three times are empty.
    EXPECT_FALSE(none.lastWrite || none.lastAccess || none.creation);

    EXPECT_EQ(GetFileAttributes(user.Root()), 16u);
    EXPECT_EQ(GetFileAttributes(path), 32u | 2u);
    chmod(path.c_str(), 0444);
    // The expected value shows that the change to 0444 adds 1 to the 32 | 2 seen before.
    EXPECT_EQ(GetFileAttributes(path), 32u | 2u | 1u);
    EXPECT_EQ(GetFileAttributes(user.Root() + "/missing"), 0u);
}

TEST(FileSystem, SystemTextsAndFolders) {
    EXPECT_EQ(GetSystemErrorText(ENOENT), "No such file or directory");
    // An unknown error number must still give a text of at most 300 bytes.
    EXPECT_LE(GetSystemErrorText(123456).size(), 300u);
    const std::string temp = GetWindowsTempFolder();
    EXPECT_TRUE(IsFolder(temp));
    EXPECT_NE(temp.back(), '/');
    EXPECT_EQ(FileNamePart("/a/b/Daily.vlj"), "Daily.vlj");
    EXPECT_EQ(FolderPart("/a/b/Daily.vlj"), "/a/b");
    // The folder part of a file in the root is "/", not an empty string.
    EXPECT_EQ(FolderPart("/Daily.vlj"), "/");
    std::string label;
    EXPECT_EQ(GetVolumeLabel("/", label), 0);
}

// A folder's names in byte order with their types, beyond PATH_MAX too;
// a folder that cannot be read says why.
TEST(FileSystem, ListFolderGivesSortedNamesAndTypesAtAnyPathLength) {
    IsolatedUser user;
    // Made a step at a time: no single call takes a path this long.
    std::string deep = user.Root();
    // The test holds a descriptor for each level and makes the next level relative to it, so no
    // single call sees more than a 200-byte name.
    int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    // Each pass adds 201 bytes, and the loop stops once the path is at least 5000 bytes.
    while (deep.size() < 5000) {
        const std::string part(200, 'd');
        ASSERT_EQ(::mkdirat(fd, part.c_str(), 0755), 0);
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        deep += "/" + part;
    }
    // "b.txt" is made before "A.txt", so creation order differs from byte order, in which "A"
    // sorts before "b".
    for (const char* name : {"b.txt", "A.txt"}) ::close(::openat(fd, name, O_CREAT | O_WRONLY, 0644));
    ASSERT_EQ(::mkdirat(fd, "sub", 0755), 0);
    // The expected DT_LNK shows that the listing reports the link itself, not the type of its
    // target.
    ASSERT_EQ(::symlinkat("b.txt", fd, "link"), 0);
    ::close(fd);
    std::vector<FolderEntry> entries;
    ASSERT_EQ(ListFolder(deep, entries), 0);
    std::vector<std::pair<std::string, int>> got;
    for (const auto& e : entries) got.emplace_back(e.name, e.type);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                       {"A.txt", DT_REG}, {"b.txt", DT_REG}, {"link", DT_LNK}, {"sub", DT_DIR}}));
    EXPECT_EQ(ListFolder(user.Root() + "/missing", entries), ENOENT);
    // The vector held four entries from the call before, so this shows that a failed listing
    // clears it.
    EXPECT_TRUE(entries.empty());
}
