// What a Linux home folder holds besides plain files and folders: every item
// under a selection is stored or reported, and a second run of an unchanged
// tree finds nothing to do.

#include "tests/engine/RunFixture.h"

#include "tests/support/Unprivileged.h"
#include "zipcomponent/XceedZip.h"

#include <zip.h>

#include <climits>
#include <map>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace enginetest;

namespace {

class WalkRun : public BackupRun {
protected:
    // The old versions a run kept: none means it found nothing changed.
    std::vector<std::string> ArchiveZips() const {
        // Only the folder holding the backup is read, not the folders below it, and every name
        // containing _Archived_ counts, so a test that expects none must start from a folder
        // without any.
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(platform::FolderPart(backup)))
            if (Has(e.path().filename().string(), "_Archived_")) found.push_back(e.path().string());
        return found;
    }
    zipcomponent::ZipContents Contents() const {
        zipcomponent::CXceedZip zip;
        zip.m_strArchivePath = backup;
        zipcomponent::ZipContents contents;
        // A listing that does not return 0 records a failure without stopping the test, and the
        // contents are returned even then.
        EXPECT_EQ(zip.ListContents(contents, 0), 0);
        return contents;
    }
    // Stored names carry no leading slash, so each one gets a slash added before it is compared
    // with the absolute path. Items are numbered from 1 to GetCount. The result points into one
    // static listing that every call refills, so a pointer is good only until the next call to
    // Entry; nullptr means that no entry has the path.
    const zipcomponent::ZipContentsItem* Entry(const std::string& path) const {
        static zipcomponent::ZipContents contents;
        contents = Contents();
        for (int i = 1; i <= contents.GetCount(); ++i)
            if ("/" + contents.Item(i).name == path) return &contents.Item(i);
        return nullptr;
    }
    // Restores the whole backup below `folder` with our own extraction.
    void Restore(const std::string& folder) const {
        // Entries keep their absolute paths below `folder`, so a file taken from /p/q comes back
        // at folder + /p/q, which is where the tests read it back.
        zipcomponent::CXceedZip zip;
        zip.m_strArchivePath = backup;
        zip.m_strExtractFolder = folder;
        ASSERT_EQ(zip.ExtractFiles(), zipcomponent::kResultSuccess);
    }
    // A second run over an unchanged tree: nothing added, updated or archived.
    void ExpectNothingChangesOnTheNextRun(jobmodel::CAppDoc& doc) {
        // This needs an earlier run of the same job to compare against. The log must show (none)
        // directly under both headings, so any file listed there fails the check.
        ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
        EXPECT_TRUE(ArchiveZips().empty());
        const std::string log = LogText();
        EXPECT_TRUE(Has(log, "New Files Added:\n================\n(none)")) << log;
        EXPECT_TRUE(Has(log, "Existing Files Updated:\n=======================\n(none)")) << log;
    }
};

// The error_code overload reports failure through `ec` instead of throwing, so a path that is no
// link, or cannot be read, gives an empty string.
std::string LinkTarget(const std::string& path) {
    std::error_code ec;
    return fs::read_symlink(path, ec).string();
}

}  // namespace

TEST_F(WalkRun, LinksInsideTheTreeAreStoredOnceAsLinksAndSelectedLinksAreFollowed) {
    WriteFile(data + "/docs/a.txt", "a");
    const std::map<std::string, std::string> links = {
        {data + "/loop", "."},          {data + "/up", ".."},    {data + "/dangling", "nowhere"},
        {data + "/out", "/etc"},        {data + "/docs/self", "../docs"},
        {data + "/file-link", "docs/a.txt"}};
    // create_symlink stores each target text exactly as given, so relative targets stay relative
    // and `dangling` points at nothing.
    for (const auto& [link, target] : links) fs::create_symlink(target, link);
    // A selected folder that is a link to another disk's folder.
    const std::string elsewhere = user.Root() + "/other-disk/Documents";
    WriteFile(elsewhere + "/deep/down/g.txt", "g");
    const std::string selectedLink = user.Root() + "/Documents";
    fs::create_symlink(elsewhere, selectedLink);
    SetAge(data, 3600);
    auto doc = NewJob({{6, data}, {6, selectedLink}});

    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    EXPECT_TRUE(Tested());
    // The file is stored under the link's path and not under `elsewhere`, which shows that the
    // selected link was followed.
    EXPECT_TRUE(Stored(selectedLink + "/deep/down/g.txt"));
    const std::string zipinfo = testsupport::RunProgram("unzip", {"-Z", backup}).out;
    const std::string log = LogText();
    for (const auto& [link, target] : links) {
        // Zip entry names drop the leading slash of the absolute path.
        const std::string name = link.substr(1);
        // unzip -Z prints one line per entry that starts with a Unix mode string and ends with the
        // name. The character just after the previous newline is therefore the file type, and 'l'
        // means a link.
        const auto line = zipinfo.find(" " + name + "\n");
        ASSERT_NE(line, std::string::npos) << name;
        EXPECT_EQ(zipinfo[zipinfo.rfind('\n', line) + 1], 'l') << name;  // stored as a link
        EXPECT_TRUE(Has(log, link + "\n")) << link;                        // and logged like a file
    }
    // Neither the looping link nor the link to /etc is walked, so nothing beneath them goes in.
    EXPECT_FALSE(Stored(data + "/loop/a.txt"));
    EXPECT_FALSE(Stored(data + "/out/passwd"));

    // Links that were stored must also compare as unchanged, or this run would store them again.
    ExpectNothingChangesOnTheNextRun(doc);
    const std::string restored = user.Root() + "/restored";
    Restore(restored);
    // Each restored link keeps its exact target text, including the dangling one and the one that
    // leaves the tree.
    for (const auto& [link, target] : links) EXPECT_EQ(LinkTarget(restored + link), target) << link;
    EXPECT_EQ(ReadFile(restored + selectedLink + "/deep/down/g.txt"), "g");
}

// A bind mount shows one folder at two paths. Its files go in once: under
// the second path where the first is excluded, else under the first, with
// the second reported.
TEST_F(WalkRun, AFolderReachedTwiceByABindMountGoesInOnceAndIsReported) {
    const std::string x = data + "/src/x", y = data + "/src/y";
    WriteFile(x + "/deep/deep.txt", "deep\n");
    fs::create_directories(y);
    // A bind mount needs privileges the test may lack, so the test skips instead of failing when
    // it has none.
    if (::mount(x.c_str(), y.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    // The destructor detaches the mount on every way out of the test, including an ASSERT that
    // returns early; MNT_DETACH unmounts even while the folder is still in use.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{y};
    SetAge(data, 3600);

    // With x excluded, y is the only path to the files, so they must go in under y and nothing is
    // reported.
    auto excluded = NewJob({{6, data}, {jobmodel::kStateExcludedFolder, x}});
    ASSERT_EQ(Run(excluded), "Backup Completed Successfully.");
    EXPECT_TRUE(Stored(y + "/deep/deep.txt"));
    EXPECT_FALSE(Stored(x + "/deep/deep.txt"));
    EXPECT_FALSE(Has(LogText(), "already backed up as")) << LogText();

    // The next job starts with no backup at all, so what ends up stored comes from its run alone.
    fs::remove(backup);
    auto both = NewJob({{6, data}});
    ASSERT_EQ(Run(both), "Backup Completed Successfully.");
    EXPECT_TRUE(Stored(x + "/deep/deep.txt"));
    EXPECT_FALSE(Stored(y + "/deep/deep.txt"));
    EXPECT_TRUE(Has(LogText(), y + ": already backed up as " + x)) << LogText();
}

TEST_F(WalkRun, NamesThatAreNotUtf8AreStoredAndRestoredWithTheirBytes) {
    // The names are a lone high byte that is not valid UTF-8, two bytes that never occur in UTF-8,
    // a valid UTF-8 name and a name with a tab; each is written with its raw bytes.
    const std::vector<std::string> names = {"caf\xe9.txt", "\xff\xfe", "ok-\xc3\xa9.txt", "tab\there"};
    for (const auto& n : names) WriteFile(data + "/names/" + n, "bytes of " + n);
    SetAge(data, 3600);
    auto doc = NewJob({{6, data}});
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    EXPECT_TRUE(Tested());
    // Entry compares raw bytes, so a name converted to another encoding on the way in would not be
    // found.
    for (const auto& n : names) EXPECT_NE(Entry(data + "/names/" + n), nullptr) << n;
    ExpectNothingChangesOnTheNextRun(doc);
    const std::string restored = user.Root() + "/restored";
    Restore(restored);
    // Each file's content carries its own name, so a restore that swapped two files would also
    // fail here.
    for (const auto& n : names) EXPECT_EQ(ReadFile(restored + data + "/names/" + n), "bytes of " + n) << n;
}

namespace {

// Makes folders below `top` until the path is at least `length` bytes long,
// folder by folder, as no single call could take the whole path, and puts
// a file there. Returns the deepest folder.
std::string MakeDeepFolder(const std::string& top, size_t length, const std::string& fileName) {
    // Every step adds 201 bytes, a slash plus 200 letters, so the path ends less than 201 bytes
    // past `length`. Each mkdirat and openat gets only that short name, relative to the open
    // parent.
    const std::string part(200, 'd');
    std::string deep = top;
    fs::create_directories(deep);
    // The O_PATH descriptors only anchor the relative calls, and each one is closed once the next
    // level is open, so only one is open at a time.
    int fd = ::open(deep.c_str(), O_PATH | O_DIRECTORY);
    while (deep.size() < length) {
        EXPECT_EQ(::mkdirat(fd, part.c_str(), 0755), 0);
        const int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY);
        ::close(fd);
        fd = next;
        deep += "/" + part;
    }
    const int file = ::openat(fd, fileName.c_str(), O_WRONLY | O_CREAT, 0644);
    EXPECT_EQ(::write(file, "leaf", 4), 4);
    ::close(file);
    ::close(fd);
    return deep;
}

}  // namespace

TEST_F(WalkRun, PathsLongerThanTheSystemTakesAreWalkedAndStored) {
    // A path of PATH_MAX + 500 bytes cannot be handed whole to open or stat, yet the run still has
    // to store the file at its end.
    const std::string deep = MakeDeepFolder(data + "/long", PATH_MAX + 500, "leaf.txt");
    auto doc = NewJob({{6, data}});
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    EXPECT_NE(Entry(deep + "/leaf.txt"), nullptr);
    // Info-ZIP's unzip takes no name this long; 7-Zip does.
    EXPECT_EQ(testsupport::RunProgram("7z", {"t", backup}).exitCode, 0);
    ExpectNothingChangesOnTheNextRun(doc);
}

TEST_F(WalkRun, APathTooLongForAZipEntryIsAFileError) {
    // A zip entry name has a 16-bit length field, so it can hold at most 65535 bytes. The stored
    // name drops the leading slash but adds /far.txt, which makes it at least 65543 bytes, so it
    // cannot fit.
    const std::string deep = MakeDeepFolder(data + "/longer", 65536, "far.txt");
    auto doc = NewJob({{6, data}});
    // One file that cannot be stored makes the run end with file errors, not fail as a whole.
    EXPECT_EQ(Run(doc), "Backup COMPLETED, Some FILE ERRORS Occurred !!!");
    EXPECT_TRUE(Has(LogText(), deep + "/far.txt : Error Code 24 - The path is too long to be stored in a zip file."));
    // A file this test did not write still goes in, and 7z still reads the archive, so the one bad
    // path costs only itself.
    EXPECT_TRUE(Stored(data + "/letters/ann.txt"));
    EXPECT_EQ(testsupport::RunProgram("7z", {"t", backup}).exitCode, 0);
}

TEST_F(WalkRun, TimesOutsideThe32BitRangeDoNotMakeAFileChangeOnEveryRun) {
    // Each case gives the modification time set on a file and the value the backup must list for
    // it.
    const struct {
        const char* name;
        time_t mtime;
        time_t stored;
    } cases[] = {
        {"2040.txt", 2208988800, 2208988800},      // after 2038-01-19
        {"1960.txt", -315619200, -315619200},      // before 1970
        {"2150.txt", 5602953600, 4294967295},      // past what the field holds: its last second
    };
    // The 2150 case expects 4294967295, which is 2^32 − 1, the field's last value. The next run
    // must treat that clamped value as matching the file's real time, or the file would count as
    // changed on every run.
    for (const auto& c : cases) {
        WriteFile(data + "/times/" + c.name, c.name);
        // Both access and modification times are set; flag 0 follows links, and these files are
        // plain files.
        const struct timespec times[2] = {{c.mtime, 0}, {c.mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (data + "/times/" + c.name).c_str(), times, 0), 0);
    }
    auto doc = NewJob({{6, data + "/times"}});
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    for (const auto& c : cases) {
        const auto* entry = Entry(data + "/times/" + c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->modified, c.stored) << c.name;
    }
    ExpectNothingChangesOnTheNextRun(doc);
    const std::string restored = user.Root() + "/restored";
    Restore(restored);
    // Only the 2040 file's time is read back after the restore, and it must come back exactly,
    // even though it lies past the signed 32-bit range.
    struct stat st {};
    ASSERT_EQ(::stat((restored + data + "/times/2040.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 2208988800);
}

TEST_F(WalkRun, AFileReplacedByAFifoAfterTheSurveyIsExcludedNotOpened) {
    auto doc = NewJob({{6, data}});
    const std::string victim = data + "/notes.md";
    // The hook runs as the run reaches each file. It swaps notes.md for a FIFO only when that file
    // comes up and is still a regular file, so the swap happens once.
    const std::string status = Run(doc, [&](CBackupEngine&) {
        view.onCurrentFile = [&](const std::string& path) {
            // Opening a FIFO for reading blocks until a writer opens it, so a run that opened it
            // would hang; the test passes only if the run looks at the file again and leaves it
            // out.
            if (path != victim || !fs::is_regular_file(victim)) return;
            fs::remove(victim);
            ASSERT_EQ(::mkfifo(victim.c_str(), 0644), 0);
        };
    });
    // Leaving out a file that became a FIFO is not a file error, so the status stays clean.
    EXPECT_EQ(status, "Backup Completed Successfully.");
    EXPECT_FALSE(Stored(victim));
    EXPECT_TRUE(Stored(data + "/letters/ann.txt"));
    const std::string log = LogText();
    EXPECT_TRUE(Has(log, "Files Excluded:\n===============\n" + victim)) << log;
    EXPECT_FALSE(Has(log, "New Files Added:\n================\n" + victim)) << log;
}

TEST_F(WalkRun, ExcludePatternsMatchTheSameWayWhenWritingAndWhenArchiving) {
    // F.TMP tests case in matching, and README tests a name without a dot.
    WriteFile(data + "/F.TMP", "upper case");
    WriteFile(data + "/README", "no dot");
    SetAge(data, 3600);
    const struct {
        const char* types;
        std::vector<std::string> left, kept;
    } cases[] = {
        {"*.tmp:", {"/F.TMP", "/scratch.tmp"}, {"/README", "/notes.md"}},
        {"*.MD:", {"/notes.md"}, {"/README", "/F.TMP"}},
    };
    // *.tmp must catch F.TMP, so matching ignores case, and README, which has no extension, is
    // kept by both patterns.
    for (const auto& c : cases) {
        // Removing the backup folder makes each case start with no backup and no archive zips.
        fs::remove_all(platform::FolderPart(backup));
        auto doc = NewJob({{6, data}});
        doc.m_BackupSettings.m_nFileFilterMode = jobmodel::kFilterExclude;
        doc.m_BackupSettings.m_strFileTypes = c.types;
        ASSERT_EQ(Run(doc), "Backup Completed Successfully.") << c.types;
        for (const auto& f : c.left) EXPECT_FALSE(Stored(data + f)) << c.types << f;
        for (const auto& f : c.kept) EXPECT_TRUE(Stored(data + f)) << c.types << f;
        // If archiving matched differently from writing, the second run would archive or update a
        // left-out file, and this check would fail.
        ExpectNothingChangesOnTheNextRun(doc);
    }
}

// Permissions bind only a user without special rights: these runs go through
// the real runner as such a user.
class UnprivilegedRun : public WalkRun {
protected:
    // The path of the copied runner program that RunAsUser starts.
    std::string runner;

    // Skips the whole test, before the base fixture is set up, when no unprivileged user is
    // available.
    void SetUp() override {
        std::string why;
        if (!testsupport::Unprivileged::Available(why)) GTEST_SKIP() << "cannot run unprivileged: " << why;
        WalkRun::SetUp();
        // Beside the tree, so the unprivileged user can start it wherever the build is.
        runner = user.Root() + "/bin/gorvex";
        fs::create_directories(user.Root() + "/bin");
        fs::copy_file(GORVEX_PROGRAM, runner);
    }
    // Prepare comes first and the permissions are set afterwards, and they are set again on every
    // call, so each run as the user meets them.
    testsupport::ProcessResult RunAsUser() {
        testsupport::Unprivileged::Prepare(user.Root());
        // The tree's owner lost the rights the test took away; root kept them.
        for (const auto& [path, mode] : modes) fs::permissions(path, mode);
        // The runner is given only the saved job file; the tests read its exit code and its
        // output.
        auto result = testsupport::Unprivileged::Run(runner, {jobPath});
        return result;
    }
    // Paths and the modes RunAsUser gives them before each run; when empty, every permission stays
    // as it is.
    std::vector<std::pair<std::string, fs::perms>> modes;
};

TEST_F(UnprivilegedRun, FoldersThatCannotBeListedOrEnteredAreFileErrorsWithTheirReason) {
    WriteFile(data + "/closed/x.txt", "x");
    WriteFile(data + "/no-search/y.txt", "y");
    WriteFile(data + "/no-read/z.txt", "z");
    WriteFile(data + "/no-read/below/w.txt", "w");
    const std::string locked = user.Root() + "/locked";
    WriteFile(locked + "/v.txt", "v");
    // closed has no rights at all. no-search can be listed but not entered, so its files fail to
    // open. no-read can be entered but not listed, so nothing below it is reached, including
    // below/w.txt. locked is a selected item with no rights.
    modes = {{data + "/closed", fs::perms::none},
             {data + "/no-search", fs::perms::owner_read | fs::perms::owner_write},
             {data + "/no-read", fs::perms::owner_write | fs::perms::owner_exec},
             {locked, fs::perms::none}};
    NewJob({{6, data}, {6, locked}});
    const auto result = RunAsUser();
    // Exit code 1 goes with the file-errors status, which the runner writes to standard error.
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_TRUE(Has(result.err, "Backup COMPLETED, Some FILE ERRORS Occurred !!!")) << result.out << result.err;
    EXPECT_TRUE(Stored(data + "/letters/ann.txt"));
    const std::string log = LogText();
    for (const std::string& folder : {data + "/closed", data + "/no-read", locked})
        EXPECT_TRUE(Has(log, folder + " : Error Code 23 - The folder cannot be listed. (Permission denied)"))
            << folder << "\n" << log;
    EXPECT_TRUE(Has(log, data + "/no-search/y.txt : Error Code 16 - The file cannot be opened for reading. "
                                "(Permission denied)"))
        << log;
}

TEST_F(UnprivilegedRun, AChangedFileThatCannotBeOpenedKeepsItsStoredCopy) {
    auto doc = NewJob({{6, data}});
    // A first run as the user stores notes.md, which gives the later runs a copy to keep.
    ASSERT_EQ(RunAsUser().exitCode, 0);
    const std::string secret = data + "/notes.md";
    WriteFile(secret, "# notes, changed\n");
    // Changing the file first makes it due for an update, and taking every right away then makes
    // it unreadable.
    modes = {{secret, fs::perms::none}};
    // Two runs show that failing to read the changed file neither archives nor drops the stored
    // copy, on the second run as well as the first.
    for (int run = 0; run < 2; ++run) {
        const auto result = RunAsUser();
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_TRUE(ArchiveZips().empty()) << run;
        EXPECT_TRUE(Stored(secret)) << run;
        EXPECT_TRUE(Has(LogText(), secret + " : Error Code 16 - The file cannot be opened for reading. "
                                            "(Permission denied)"));
    }
}

namespace {

// Adds entries no run of ours would write: an absolute name, a name with a
// control character, and a second entry of a stored file's name.
void AddStrangeEntries(const std::string& backup, const std::string& storedName) {
    int error = 0;
    // Flags 0 open the existing backup and fail if it is missing.
    zip_t* za = zip_open(backup.c_str(), 0, &error);
    ASSERT_NE(za, nullptr);
    // libzip will not add a second entry under a name it already holds, so the twin goes in under
    // a name of the same length with its last byte changed, and is renamed afterwards.
    std::string twin = storedName;
    twin.back() = '#';
    for (const std::string& name : {std::string("/abs/name.txt"), std::string("home/bad\x01name.txt"), twin}) {
        // Each entry holds the eight bytes of "stranger", and ZIP_FL_ENC_RAW keeps each name's
        // bytes as given, including the control character.
        zip_source_t* data = zip_source_buffer(za, "stranger", 8, 0);
        ASSERT_GE(zip_file_add(za, name.c_str(), data, ZIP_FL_ENC_RAW), 0) << name;
    }
    ASSERT_EQ(zip_close(za), 0);
    // The twin takes the stored name in both of its headers.
    std::string bytes = ReadFile(backup);
    // Swapping strings of equal length leaves every offset and size in the file unchanged, so the
    // zip stays readable. Every occurrence is replaced, both in the local header and in the
    // central directory.
    for (size_t at; (at = bytes.find(twin)) != std::string::npos;) bytes.replace(at, twin.size(), storedName);
    WriteFile(backup, bytes);
}

}  // namespace

TEST_F(WalkRun, EntriesThatNameNoSelectedPathLeaveTheBackupOnce) {
    auto doc = NewJob({{6, data}});
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    // Entry names carry no leading slash.
    const std::string notes = (data + "/notes.md").substr(1);
    AddStrangeEntries(backup, notes);
    const auto before = Entries();
    // Two entries now carry notes.md's name.
    ASSERT_EQ(std::count(before.begin(), before.end(), notes), 2);

    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    const std::string log = LogText();
    // The log shows each dropped entry with a slash put before its name, which is why the first
    // one reads //abs/name.txt.
    for (const std::string removed : {"//abs/name.txt", "/home/bad\x01name.txt"})
        EXPECT_TRUE(Has(log, removed + "\n")) << removed << "\n" << log;
    const auto names = Entries();
    EXPECT_EQ(std::count(names.begin(), names.end(), notes), 1);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return Has(n, "name.txt"); }), 0);
    // All the dropped entries went into a single archive zip.
    ASSERT_EQ(ArchiveZips().size(), 1u);
    // Nothing of them is left to archive again: the next run keeps no old
    // versions beside the one archive zip.
    fs::remove(ArchiveZips()[0]);
    ExpectNothingChangesOnTheNextRun(doc);
}
